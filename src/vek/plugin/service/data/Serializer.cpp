#include "vek/plugin/service/data/Serializer.hpp"

#include "framework/BasicException.hpp"
#include "framework/logging/Log.hpp"
#include "framework/memory/ByteBuffer.hpp"
#include "framework/platform/KnownFolders.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/rest/JsonFields.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <optional>
#include <string_view>

namespace orv::vek::service {
namespace {

namespace gui = framework::gui;
namespace logging = framework::logging;
using rest::find_field;
using rest::required_field;
using rest::string_field_or;
using rest::uint32_field_or;
using web::json::value;

// The Windows system folder, which a page's picker request names when it means "wherever":
// outside the service it opens in the user's home instead.
constexpr char system_folder_text[] = "C:\\WINDOWS\\system32";

template <class E>
E parse_word(const value& json, std::optional<E> (*parse)(std::string_view), const char* invalid)
{
    const auto word = parse(json.as_string());
    if (!word) {
        FRAMEWORK_THROW(framework::InvalidArgumentException(invalid));
    }
    return *word;
}

gui::buttons_t parse_buttons(const value& json)
{
    return parse_word(json, gui::buttons_from_word, "Invalid button type");
}

gui::alert_level_t parse_alert_level(const value& json)
{
    return parse_word(json, gui::alert_level_from_word, "Invalid alert level");
}

gui::alert_position_t parse_alert_position(const value& json)
{
    return parse_word(json, gui::alert_position_from_word, "Invalid alert position");
}

std::filesystem::path validate_path(const config::VekConfig& config, const std::filesystem::path& path)
{
    if (config.run_mode == config::run_mode_t::server || !boost::algorithm::iequals(path.string(), system_folder_text)) {
        return path;
    }
    try {
        std::filesystem::path home = framework::platform::user_profile_folder();
        if (!home.empty()) {
            return home;
        }
        FRAMEWORK_LOG(logging::channel_core, logging::warning,
                      "Failed to get the special folder path: the user has no home folder");
    } catch (const std::exception& e) {
        FRAMEWORK_LOG(logging::channel_core, logging::warning, "Failed to get the special folder path: " << e.what());
    }
    return {};
}

std::filesystem::path path_field(const value& json, const config::VekConfig& config)
{
    return validate_path(config, std::filesystem::path(string_field_or(json, "path", "")));
}

value parse_hex(const std::string& hex)
{
    const auto bytes = framework::memory::ByteBuffer::fromHexString(hex);
    return value::parse(std::string(bytes.begin(), bytes.end()));
}

// The title and text of the dialogs that require both, then the time-out.
template <class Input>
Input parse_texts(const value& json)
{
    Input input;
    input.title = required_field(json, "title").as_string();
    input.text = required_field(json, "text").as_string();
    input.timeout = uint32_field_or(json, "timeout", default_dialog_timeout);
    return input;
}

}  // namespace

InputDialogInput Serializer::parseInputDialogInput(const value& json)
{
    return parse_texts<InputDialogInput>(json);
}

PinDialogInput Serializer::parsePinDialogInput(const value& json)
{
    return parse_texts<PinDialogInput>(json);
}

FolderDialogInput Serializer::parseFolderDialogInput(const value& json, const config::VekConfig& config)
{
    FolderDialogInput input;
    input.title = string_field_or(json, "title", "");
    input.path = path_field(json, config);
    input.timeout = uint32_field_or(json, "timeout", default_dialog_timeout);
    return input;
}

OpenFileDialogInput Serializer::parseOpenFileDialogInput(const value& json, const config::VekConfig& config)
{
    OpenFileDialogInput input;
    input.title = string_field_or(json, "title", "");
    input.path = path_field(json, config);
    if (const value* extensions = find_field(json, "extensions")) {
        for (const auto& extension : extensions->as_array()) {
            input.extensions.push_back(extension.as_string());
        }
    }
    input.timeout = uint32_field_or(json, "timeout", default_dialog_timeout);
    return input;
}

SaveFileDialogInput Serializer::parseSaveFileDialogInput(const value& json, const config::VekConfig& config)
{
    SaveFileDialogInput input;
    input.title = string_field_or(json, "title", "");
    input.path = path_field(json, config);
    input.filename = string_field_or(json, "filename", "");
    input.timeout = uint32_field_or(json, "timeout", default_dialog_timeout);
    return input;
}

MessageDialogInput Serializer::parseMessageDialogInput(const value& json)
{
    MessageDialogInput input;
    input.title = required_field(json, "title").as_string();
    input.text = required_field(json, "text").as_string();
    input.timeout = uint32_field_or(json, "timeout", default_dialog_timeout);
    if (const value* buttons = find_field(json, "buttons")) {
        input.buttons = parse_buttons(*buttons);
    }
    input.default_button_text = string_field_or(json, "default_button_text", input.default_button_text);
    input.alternative_button_text = string_field_or(json, "alternative_button_text", input.alternative_button_text);
    if (const value* level = find_field(json, "alert_level")) {
        input.alert_level = parse_alert_level(*level);
    }
    if (const value* position = find_field(json, "alert_position")) {
        input.alert_position = parse_alert_position(*position);
    }
    return input;
}

UnsecureCommandInput Serializer::parseUnsecureCommandInput(const value& json)
{
    return {required_field(json, "command").as_string()};
}

InputDialogInput Serializer::parseInputDialogInputHex(const std::string& hex)
{
    return parseInputDialogInput(parse_hex(hex));
}

PinDialogInput Serializer::parsePinDialogInputHex(const std::string& hex)
{
    return parsePinDialogInput(parse_hex(hex));
}

FolderDialogInput Serializer::parseFolderDialogInputHex(const std::string& hex, const config::VekConfig& config)
{
    return parseFolderDialogInput(parse_hex(hex), config);
}

OpenFileDialogInput Serializer::parseOpenFileDialogInputHex(const std::string& hex, const config::VekConfig& config)
{
    return parseOpenFileDialogInput(parse_hex(hex), config);
}

SaveFileDialogInput Serializer::parseSaveFileDialogInputHex(const std::string& hex, const config::VekConfig& config)
{
    return parseSaveFileDialogInput(parse_hex(hex), config);
}

MessageDialogInput Serializer::parseMessageDialogInputHex(const std::string& hex)
{
    return parseMessageDialogInput(parse_hex(hex));
}

value Serializer::serialize(bool flag)
{
    value json = value::object();
    json["flag"] = value::boolean(flag);
    return json;
}

value Serializer::serialize(const std::string& text)
{
    value json = value::object();
    json["value"] = value::string(text);
    return json;
}

value Serializer::serialize(const std::pair<bool, std::string>& answer)
{
    value json = value::object();
    json["flag"] = value::boolean(answer.first);
    json["value"] = value::string(answer.second);
    return json;
}

}  // namespace orv::vek::service
