#pragma once

namespace framework::logging {

// A lower number is more severe; a logger set to level n keeps records of level 0 to n.
enum log_level_t : int { error = 0, warning = 1, notify = 2, info = 3, debug = 4, full = 5 };

// Log channels; a logger on channel_framework receives every channel.
constexpr int channel_framework = 0;
constexpr int channel_readerapi = 0x20000;
constexpr int channel_core = 0x40000;
constexpr int channel_windows_service = 0x70000;

}  // namespace framework::logging
