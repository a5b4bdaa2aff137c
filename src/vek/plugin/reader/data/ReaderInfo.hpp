#pragma once

#include "vek/plugin/reader/data/CardInfo.hpp"

#include <optional>
#include <string>

namespace orv::vek::reader {

// One attached reader as the card-readers routes report it.
struct ReaderInfo {
    bool pinpad = false;
    // The reader id that names the reader in URLs.
    std::string id;
    // The reader name as the reader library lists it (UTF-8).
    std::string name;
    // Present exactly when a card was found and read.
    std::optional<CardInfo> card;
};

}  // namespace orv::vek::reader
