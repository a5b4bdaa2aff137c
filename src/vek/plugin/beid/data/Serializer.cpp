/*
 * Converts between the JSON of the eID container and its typed inputs and results. The two request
 * parsers share the helpers for the PIN source and the PIN, and reading the PIN is their last
 * step, so a missing or malformed field raises before any PIN has been decrypted. Algorithm names
 * go both ways through one table, which is searched by word for requests and indexed by enum value
 * for answers.
 */
#include "vek/plugin/beid/data/Serializer.hpp"

#include "framework/logging/Log.hpp"
#include "framework/memory/SecureWipe.hpp"
#include "vek/rest/JsonFields.hpp"
#include "vek/security/VekSecurity.hpp"

#include <cstddef>
#include <string>

namespace orv::vek::plugin::beid {
namespace {

using framework::memory::ByteBuffer;
using web::json::value;
namespace mapping = ::beid::mapping;

struct AlgorithmWord {
    mapping::algorithm_reference_t reference;
    const char* word;    // as a request names it, in any letter case
    const char* answer;  // as an answer writes it
};
// Rows must stay in the order of the enum values, since serialize uses the value as an index, and
// `word` must be lower case, since the comparison lowers only the request's text.
constexpr AlgorithmWord algorithm_words[] = {
    {mapping::md5, "md5", "MD5"},
    {mapping::sha1, "sha1", "SHA1"},
    {mapping::sha256, "sha256", "SHA256"},
    {mapping::sha512, "sha512", "SHA512"},
};

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Both strings must end together: "SHA1" matches "sha1" at i = 4, while "sha" stops at i = 3 with
// '1' still left in the word and fails.
bool equal_ignoring_ascii_case(const std::string& text, const char* word)
{
    std::size_t i = 0;
    for (; i < text.size() && word[i] != '\0'; ++i) {
        if (ascii_lower(text[i]) != word[i]) {
            return false;
        }
    }
    return i == text.size() && word[i] == '\0';
}

// "pinpad" and "os_dialog", required in this order.
void read_pin_source(const value& body, PinSource& source)
{
    source.pinpad = rest::required_field(body, "pinpad").as_bool();
    source.os_dialog = rest::required_field(body, "os_dialog").as_bool();
}

// Without a "pin" field the optional stays empty, which sends the choice on to the PIN pad or
// dialog. The input gets its own copy, so the local string has to be wiped separately.
void read_pin(const config::VekConfig& config, const value& body, PinSource& source)
{
    if (const value* pin = rest::find_field(body, "pin")) {
        std::string plain = security::decrypt_pin(config, *pin);
        source.pin.emplace(plain);
        framework::memory::secure_wipe(plain);
    }
}

}  // namespace

SignInput Serializer::parseSignInput(const config::VekConfig& config, const value& body)
{
    SignInput input;
    read_pin_source(body, input);
    input.algorithm = parseAlgorithmReference(rest::required_field(body, "algorithm_reference"));
    input.data = ByteBuffer::fromBase64String(rest::required_field(body, "data").as_string());
    read_pin(config, body, input);
    return input;
}

VerifyPinInput Serializer::parseVerifyPinInput(const config::VekConfig& config, const value& body)
{
    VerifyPinInput input;
    read_pin_source(body, input);
    read_pin(config, body, input);
    return input;
}

// The first matching row wins; a value that is not a JSON string raises in as_string before the
// table is searched.
mapping::algorithm_reference_t Serializer::parseAlgorithmReference(const value& word)
{
    const std::string& text = word.as_string();
    for (const auto& entry : algorithm_words) {
        if (equal_ignoring_ascii_case(text, entry.word)) {
            return entry.reference;
        }
    }
    FRAMEWORK_LOG(framework::logging::channel_core, framework::logging::error, "Invalid algorithm reference: " << text);
    FRAMEWORK_THROW(framework::InvalidArgumentException("The algorithm reference is invalid."));
}

// The value must be one of the table's four.
value Serializer::serialize(mapping::algorithm_reference_t algorithm)
{
    return value::string(algorithm_words[algorithm].answer);
}

value Serializer::serialize(const std::vector<mapping::algorithm_reference_t>& algorithms)
{
    // Sized up front so each element is assigned by index; no algorithms give an empty array, not
    // null.
    value list = value::array(algorithms.size());
    for (std::size_t i = 0; i < algorithms.size(); ++i) {
        list[i] = serialize(algorithms[i]);
    }
    return list;
}

// Binary fields become text in two ways: the serial number as hexadecimal, the raw file as Base64.
value Serializer::serialize(const ::beid::datamodel::TokenInfo& tokenInfo)
{
    value document = value::object();
    document["version"] = value::number(tokenInfo.version);
    document["serial_number"] = value::string(tokenInfo.serial_number.toHexString());
    document["label"] = value::string(tokenInfo.label);
    document["prn_generation"] = value::number(tokenInfo.prn_generation);
    document["eid_compliant"] = value::number(tokenInfo.eid_compliant);
    document["graphical_perso_version"] = value::number(tokenInfo.graphical_perso_version);
    document["electrical_perso_version"] = value::number(tokenInfo.electrical_perso_version);
    document["electrical_perso_interface_version"] = value::number(tokenInfo.electrical_perso_interface_version);
    document["version_rfu"] = value::number(tokenInfo.version_rfu);
    document["raw_data"] = value::string(tokenInfo.raw_data.toBase64String());
    return document;
}

value Serializer::serialize(const std::string& text)
{
    return value::string(text);
}

}  // namespace orv::vek::plugin::beid
