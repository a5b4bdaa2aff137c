#pragma once

#include "beid/mapping/BasicBelgiumEidCard.hpp"

#include <string>

namespace orv::vek::card::beid {

// The eID card in the named reader, taken at once (no wait for an insertion), its transaction
// begun. No card raises readerapi::CardNotPresentException "No Belgium eID card found." (the
// poll's time-out nested); a card of another ATR VekWrongCardException before any command.
::beid::mapping::BelgiumEidCard pollForBelgiumEidCard(const std::string& readerName);

}  // namespace orv::vek::card::beid
