#pragma once

#include "vek/plugin/service/data/DialogInputs.hpp"

#include <cpprest/json.h>

#include <string>
#include <utility>

namespace orv::vek::config {
class VekConfig;
}

namespace orv::vek::service {

// The service plug-in's request bodies as records, and its answers as JSON. A missing required
// member logs "JSON field "<key>" not found in input data" and raises
// framework::InvalidArgumentException "A required parameter is missing."; a member of another
// JSON type raises web::json::json_exception; a word outside its list raises
// framework::InvalidArgumentException "Invalid button type", "Invalid alert level" or
// "Invalid alert position". The pickers' start folder goes through the start-path check of the
// configuration's run mode.
class Serializer {
public:
    static InputDialogInput parseInputDialogInput(const web::json::value& json);
    static PinDialogInput parsePinDialogInput(const web::json::value& json);
    static FolderDialogInput parseFolderDialogInput(const web::json::value& json, const config::VekConfig& config);
    static OpenFileDialogInput parseOpenFileDialogInput(const web::json::value& json, const config::VekConfig& config);
    static SaveFileDialogInput parseSaveFileDialogInput(const web::json::value& json, const config::VekConfig& config);
    static MessageDialogInput parseMessageDialogInput(const web::json::value& json);
    static UnsecureCommandInput parseUnsecureCommandInput(const web::json::value& json);

    // The dialog process's forms: the request's UTF-8 JSON text as hexadecimal (either case);
    // bad hex raises framework::memory::InvalidHexStringException.
    static InputDialogInput parseInputDialogInputHex(const std::string& hex);
    static PinDialogInput parsePinDialogInputHex(const std::string& hex);
    static FolderDialogInput parseFolderDialogInputHex(const std::string& hex, const config::VekConfig& config);
    static OpenFileDialogInput parseOpenFileDialogInputHex(const std::string& hex, const config::VekConfig& config);
    static SaveFileDialogInput parseSaveFileDialogInputHex(const std::string& hex, const config::VekConfig& config);
    static MessageDialogInput parseMessageDialogInputHex(const std::string& hex);

    // {"flag"}, {"value"}, {"flag", "value"}.
    static web::json::value serialize(bool flag);
    static web::json::value serialize(const std::string& value);
    static web::json::value serialize(const std::pair<bool, std::string>& answer);
};

}  // namespace orv::vek::service
