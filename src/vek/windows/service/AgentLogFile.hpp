#pragma once

#include "framework/logging/LogLevel.hpp"

#include <boost/filesystem/path.hpp>

namespace orv::vek::windows::service {

// Sets up the log of an agent on `port`: <temp>/MRD/Orvanta/orv_<port>.log, its folders made
// with mode 0700. When a folder on the way is a symbolic link or is not the user's own (a
// shared temporary folder another user prepared), the agent logs to standard error instead.
void setup_agent_logger(const boost::filesystem::path& tempFolder, unsigned int port,
                        framework::logging::log_level_t level);

}  // namespace orv::vek::windows::service
