#pragma once

#include <string>

namespace readerapi::pcsc {

// Identiv readers, whose SRI tickets get the ticket channel.
bool isIdentivReader(const std::string& readerName);

// The PIN-pad readers whose CCID features are reached through pseudo-APDUs.
bool isPseudoApduReader(const std::string& readerName);

}  // namespace readerapi::pcsc
