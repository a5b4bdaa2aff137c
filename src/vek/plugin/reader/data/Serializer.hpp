#pragma once

#include "vek/plugin/reader/data/CardInfo.hpp"
#include "vek/plugin/reader/data/ReaderInfo.hpp"

#include <cpprest/json.h>

#include <vector>

namespace orv::vek::reader {

// The JSON forms of the card-readers answers.
class Serializer {
public:
    // {"atr", "description": [...]}; logs the card at debug level.
    static web::json::value serialize(const CardInfo& card);
    // {"id", "name", "pinpad", "card"}; "card" only when the reader holds a card that was read.
    static web::json::value serialize(const ReaderInfo& reader);
    static web::json::value serialize(const std::vector<ReaderInfo>& readers);
};

}  // namespace orv::vek::reader
