/*
 * Turns request bodies into input structs and card answers into JSON, without touching a card or
 * keeping any state. The parsers fetch members through field and optional_field, which report an
 * absent key, then hand the text to hex_of or byte_of for conversion. The bulk parsers check the
 * array in list_of and apply the single-item parser to each element, so one bad item raises before
 * the caller receives a list. The serializers are layered the same way, lists on top of single
 * results.
 */
#include "vek/container/readerapi/Serializer.hpp"

#include "framework/logging/Log.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <array>
#include <cctype>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace orv::vek::container::readerapi {
namespace {

using framework::InvalidArgumentException;
using framework::logging::channel_core;
using framework::logging::error;
using framework::memory::ByteBuffer;
using ::readerapi::ccid::feature_t;
using web::json::value;

// Read in both directions, by to_string and to_feature, so a feature added here becomes both
// accepted as input and printable.
const std::array<std::pair<feature_t, const char*>, 3> feature_names = {{
    {::readerapi::ccid::VERIFY_PIN_DIRECT, "VERIFY_PIN_DIRECT"},
    {::readerapi::ccid::MODIFY_PIN_DIRECT, "MODIFY_PIN_DIRECT"},
    {::readerapi::ccid::GET_TLV_PROPERTIES, "GET_TLV_PROPERTIES"},
}};

// A body that is not an object is reported like a missing key. The result refers into body and is
// valid only while body lives.
const value& field(const value& body, const char* key)
{
    if (!body.is_object() || !body.has_field(key)) {
        FRAMEWORK_LOG(channel_core, error, "JSON field \"" << key << "\" not found in input data");
        FRAMEWORK_THROW(InvalidArgumentException("A required parameter is missing."));
    }
    return body.at(key);
}

// Only absence gives nullopt: a key holding JSON null counts as present, and the text conversion
// that follows then raises for the wrong type.
std::optional<std::reference_wrapper<const value>> optional_field(const value& body, const char* key)
{
    if (body.is_object() && body.has_field(key)) {
        return std::cref(body.at(key));
    }
    return std::nullopt;
}

ByteBuffer hex_of(const value& text)
{
    return ByteBuffer::fromHexString(text.as_string());
}

// A text without any hex digit keeps the standard library's std::invalid_argument; anything
// that is not exactly one byte (a sign, a longer number, trailing characters) is refused
// instead of being cut to its low 8 bits.
std::uint8_t byte_of(const value& json, const char* key)
{
    const std::string& text = json.as_string();
    std::size_t end = 0;
    long long number = 0;
    try {
        number = std::stoll(text, &end, 16);
    } catch (const std::out_of_range&) {
        // A number too long even for long long gets the same refusal as 1FF: the -1 fails the
        // range test below.
        end = 0;
        number = -1;
    }
    const auto first = text.find_first_not_of(" \t\n\v\f\r");
    // The sign needs its own test because stoll accepts it: "-0" gives 0 with the whole text
    // consumed and would pass the other conditions.
    const bool signed_text = first != std::string::npos && (text[first] == '-' || text[first] == '+');
    // "a4" and "0xA4" both give 164 and pass; "1FF" gives 511 and is out of range; "4G" stops at
    // end 1 of 2 characters.
    if (signed_text || end != text.size() || number < 0 || number > 0xFF) {
        FRAMEWORK_THROW(InvalidArgumentException("The field \"" + std::string(key) + "\" is not one byte of hex."));
    }
    return static_cast<std::uint8_t>(number);
}

const web::json::array& list_of(const value& body)
{
    if (!body.is_array()) {
        FRAMEWORK_LOG(channel_core, error, "Expected an array as input");
        FRAMEWORK_THROW(InvalidArgumentException("A required parameter is missing."));
    }
    // The size is checked before any item is converted, so an oversized list costs no parsing of
    // its elements.
    if (body.as_array().size() > max_list_items) {
        FRAMEWORK_LOG(channel_core, error, "A list of more than " << max_list_items << " items");
        FRAMEWORK_THROW(InvalidArgumentException("Too many items in the list."));
    }
    return body.as_array();
}

// The last two bytes form the word, high byte first: 0x90 0x00 gives 0x90 * 256 + 0 = 36864,
// printed as "9000". A single byte is printed alone, and an empty answer gives "0".
std::string status_word_text(const ByteBuffer& response)
{
    unsigned int word = 0;
    if (response.size() >= 2) {
        word = response[response.size() - 2] * 256u + response.back();
    } else if (response.size() == 1) {
        word = response.front();
    }
    std::ostringstream text;
    text << std::hex << word;
    return text.str();
}

}  // namespace

std::string to_string(feature_t feature)
{
    for (const auto& [id, name] : feature_names) {
        if (id == feature) {
            return name;
        }
    }
    FRAMEWORK_THROW(InvalidArgumentException("Ccid feature not supported"));
}

feature_t to_feature(const std::string& name)
{
    for (const auto& [id, text] : feature_names) {
        if (boost::algorithm::iequals(name, text)) {
            return id;
        }
    }
    FRAMEWORK_THROW(InvalidArgumentException("Ccid feature not supported"));
}

OpenSessionInput Serializer::parseOpenSessionInput(const value& body)
{
    return {static_cast<std::int64_t>(field(body, "timeout").as_integer())};
}

CommandInput Serializer::parseCommandInput(const value& body)
{
    return {hex_of(field(body, "tx"))};
}

BulkCommandInput Serializer::parseBulkCommandInput(const value& body)
{
    BulkCommandInput commands;
    for (const value& item : list_of(body)) {
        commands.push_back(parseCommandInput(item).tx);
    }
    return commands;
}

ApduInput Serializer::parseApduInput(const value& body)
{
    ApduInput input;
    input.cla = byte_of(field(body, "cla"), "cla");
    input.ins = byte_of(field(body, "ins"), "ins");
    input.p1 = byte_of(field(body, "p1"), "p1");
    input.p2 = byte_of(field(body, "p2"), "p2");
    if (const auto data = optional_field(body, "data")) {
        input.data = hex_of(*data);
    }
    // An explicit "00" is stored as 0, while an absent key leaves le as ApduInput initialises it.
    if (const auto le = optional_field(body, "le")) {
        input.le = byte_of(*le, "le");
    }
    return input;
}

BulkApduInput Serializer::parseBulkApduInput(const value& body)
{
    BulkApduInput apdus;
    for (const value& item : list_of(body)) {
        apdus.push_back(parseApduInput(item));
    }
    return apdus;
}

CcidInput Serializer::parseCcidInput(const value& body)
{
    CcidInput input;
    input.feature = to_feature(field(body, "feature").as_string());
    input.apdu = hex_of(field(body, "apdu"));
    return input;
}

value Serializer::serializeString(const std::string& text)
{
    return value::string(text);
}

value Serializer::serializeBoolean(bool flag)
{
    return value::boolean(flag);
}

value Serializer::serializeHex(const ByteBuffer& bytes)
{
    return value::string(bytes.toHexString());
}

value Serializer::serializeCommandResult(const ByteBuffer& tx, const ByteBuffer& response)
{
    value result = value::object();
    result["tx"] = serializeHex(tx);
    // An answer of exactly two bytes is a status word alone, so "rx" is left out instead of being
    // an empty text.
    if (response.size() > 2) {
        result["rx"] = serializeHex(response.substr(0, response.size() - 2));
    }
    result["sw"] = value::string(status_word_text(response));
    return result;
}

value Serializer::serializeCommandResults(const std::vector<CommandResult>& results)
{
    value list = value::array(results.size());
    for (std::size_t index = 0; index < results.size(); ++index) {
        list[index] = serializeCommandResult(results[index].tx, results[index].response);
    }
    return list;
}

value Serializer::serializeFeature(const ::readerapi::ccid::Feature& feature)
{
    value result = value::object();
    result["id"] = value::string(to_string(feature.id));
    // The cast selects the unsigned 64-bit overload of number, whatever integer type controlCode
    // has.
    result["control_code"] = value::number(static_cast<std::uint64_t>(feature.controlCode));
    return result;
}

// A feature missing from feature_names makes to_string raise, which fails the whole list and not
// just that entry.
value Serializer::serializeFeatures(const std::vector<::readerapi::ccid::Feature>& features)
{
    value list = value::array(features.size());
    for (std::size_t index = 0; index < features.size(); ++index) {
        list[index] = serializeFeature(features[index]);
    }
    return list;
}

}  // namespace orv::vek::container::readerapi
