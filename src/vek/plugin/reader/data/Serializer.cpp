#include "vek/plugin/reader/data/Serializer.hpp"

#include "framework/logging/Log.hpp"

#include <utility>

namespace orv::vek::reader {

using web::json::value;

value Serializer::serialize(const CardInfo& card)
{
    std::vector<value> descriptions;
    descriptions.reserve(card.description.size());
    for (const auto& text : card.description) {
        descriptions.push_back(value::string(text));
    }
    value json = value::object();
    json["atr"] = value::string(card.atr);
    json["description"] = value::array(std::move(descriptions));

    using framework::logging::channel_core;
    using framework::logging::debug;
    FRAMEWORK_LOG(channel_core, debug, "Found card");
    FRAMEWORK_LOG(channel_core, debug, " - ATR " << card.atr);
    FRAMEWORK_LOG(channel_core, debug, " - Descriptions " << json.at("description").serialize());
    return json;
}

value Serializer::serialize(const ReaderInfo& reader)
{
    value json = value::object();
    json["id"] = value::string(reader.id);
    json["name"] = value::string(reader.name);
    json["pinpad"] = value::boolean(reader.pinpad);
    if (reader.card) {
        json["card"] = serialize(*reader.card);
    }
    return json;
}

value Serializer::serialize(const std::vector<ReaderInfo>& readers)
{
    std::vector<value> entries;
    entries.reserve(readers.size());
    for (const auto& reader : readers) {
        entries.push_back(serialize(reader));
    }
    return value::array(std::move(entries));
}

}  // namespace orv::vek::reader
