/*
 * Translates plugin states to words and back through one table, searched from either side. A
 * search without a match raises.
 */
#include "vek/core/records/PluginStatus.hpp"

#include "framework/BasicException.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <utility>

namespace orv::vek::plugin {
namespace {

// A new state needs its entry here, or both functions reject it.
constexpr std::pair<plugin_status_t, const char*> words[] = {
    {INIT, "INIT"}, {DOWNLOADING, "DOWNLOADING"}, {INSTALLED, "INSTALLED"}, {DOWNLOAD_ERROR, "DOWNLOAD_ERROR"}, {ERROR, "ERROR"},
};

// Being noreturn, it lets both searches end without a return value.
[[noreturn]] void invalid_status()
{
    FRAMEWORK_THROW(framework::InvalidArgumentException("Invalid plugin status argument"));
}

}  // namespace

std::string to_string(plugin_status_t status)
{
    for (const auto& [value, word] : words) {
        if (value == status) {
            return word;
        }
    }
    invalid_status();
}

plugin_status_t from_string(const std::string& text)
{
    for (const auto& [value, word] : words) {
        // Whole words are compared: "installed" gives INSTALLED, "DOWNLOAD" gives nothing.
        if (boost::iequals(text, word)) {
            return value;
        }
    }
    invalid_status();
}

}  // namespace orv::vek::plugin
