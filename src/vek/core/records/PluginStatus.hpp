#pragma once

#include <string>

namespace orv::vek::plugin {

// The state of a stored container.
enum plugin_status_t : int { INIT = 0, DOWNLOADING = 1, INSTALLED = 2, DOWNLOAD_ERROR = 3, ERROR = 4 };

// "INIT", "DOWNLOADING", "INSTALLED", "DOWNLOAD_ERROR" or "ERROR"; any other value raises
// framework::InvalidArgumentException "Invalid plugin status argument".
std::string to_string(plugin_status_t status);
// The five words in any letter case; any other text raises "Invalid plugin status argument".
plugin_status_t from_string(const std::string& text);

}  // namespace orv::vek::plugin
