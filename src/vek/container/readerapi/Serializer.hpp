#pragma once

#include "vek/container/readerapi/ReaderApiInputs.hpp"

#include <cpprest/json.h>

#include <string>
#include <vector>

namespace orv::vek::container::readerapi {

// The feature's page name; a value outside the three raises framework::InvalidArgumentException.
std::string to_string(::readerapi::ccid::feature_t feature);
// A page name in any letter case; another name raises framework::InvalidArgumentException.
::readerapi::ccid::feature_t to_feature(const std::string& name);

// The JSON of the container's bodies and answers. A missing key logs which one and raises
// framework::InvalidArgumentException "A required parameter is missing." (801); a value of the
// wrong JSON type raises web::json::json_exception (800); bad hex text the hex-text exception
// (801). A byte field ("cla" to "le") must be one byte of hex (either case, "0x" allowed):
// other values raise framework::InvalidArgumentException (801) rather than being cut to 8 bits,
// and a text without a hex digit std::invalid_argument (900). Lists are read whole, at most
// max_list_items, before the caller acts on any item.
class Serializer {
public:
    static OpenSessionInput parseOpenSessionInput(const web::json::value& body);
    static CommandInput parseCommandInput(const web::json::value& body);
    static BulkCommandInput parseBulkCommandInput(const web::json::value& body);
    static ApduInput parseApduInput(const web::json::value& body);
    static BulkApduInput parseBulkApduInput(const web::json::value& body);
    static CcidInput parseCcidInput(const web::json::value& body);

    static web::json::value serializeString(const std::string& text);
    static web::json::value serializeBoolean(bool value);
    // Upper-case hex, two digits per byte.
    static web::json::value serializeHex(const framework::memory::ByteBuffer& bytes);
    // {"tx", "rx" (only when the answer has data), "sw" (lower-case hex, no leading zeros)}.
    static web::json::value serializeCommandResult(const framework::memory::ByteBuffer& tx,
                                                   const framework::memory::ByteBuffer& response);
    static web::json::value serializeCommandResults(const std::vector<CommandResult>& results);
    // {"id": the page name, "control_code": the 32-bit code}.
    static web::json::value serializeFeature(const ::readerapi::ccid::Feature& feature);
    static web::json::value serializeFeatures(const std::vector<::readerapi::ccid::Feature>& features);
};

}  // namespace orv::vek::container::readerapi
