/*
 * Reads typed values out of the collected form fields on demand. Required fields go through text,
 * which logs and raises when a name is absent, while flags and rel_path test for the field first
 * and so never raise for its absence.
 */
#include "vek/plugin/filex/data/VekFileExchangeDownloadInput.hpp"

#include "framework/BasicException.hpp"
#include "framework/logging/Log.hpp"

#include <boost/algorithm/string/predicate.hpp>

namespace orv::vek::filex {

namespace logging = framework::logging;

void DownloadInput::missing(const std::string& name)
{
    FRAMEWORK_LOG(logging::channel_core, logging::error, "JSON field \"" << name << "\" not found in input data");
    FRAMEWORK_THROW(framework::InvalidArgumentException("A required parameter is missing."));
}

std::string DownloadInput::text(const std::string& name) const
{
    const auto field = fields_.find(name);
    if (field == fields_.end()) {
        // Does not return, so the iterator is not used below when it points past the end.
        missing(name);
    }
    const auto& value = field->second.at("value");
    return std::string(value.begin(), value.end());
}

bool DownloadInput::flag(const std::string& name) const
{
    // An absent field is simply false; the check comes first because text would raise.
    return has(name) && boost::algorithm::iequals(text(name), "true");
}

std::string DownloadInput::entity() const { return text("entity"); }
std::string DownloadInput::type() const { return text("type"); }
std::string DownloadInput::filename() const { return text("filename"); }
bool DownloadInput::implicit_creation_type() const { return flag("implicit_creation_type"); }
bool DownloadInput::notify_on_completion() const { return flag("notify_on_completion"); }

std::vector<std::string> DownloadInput::rel_path() const
{
    if (!has("rel_path")) {
        return {};
    }
    std::vector<std::string> pieces;
    const std::string value = text("rel_path");
    std::size_t start = 0;
    for (std::size_t comma = value.find(','); comma != std::string::npos; comma = value.find(',', start)) {
        pieces.push_back(value.substr(start, comma - start));
        start = comma + 1;
    }
    // The rest after the last comma is a piece too: "a,,b" gives "a", "" and "b", and "a," gives
    // "a" and "".
    pieces.push_back(value.substr(start));
    return pieces;
}

}  // namespace orv::vek::filex
