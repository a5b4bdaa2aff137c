#pragma once

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

namespace orv::vek::config {
class VekConfig;
}

namespace orv::vek::utils {

// Starts programs from the service's processes and waits for them, without a time-out. What a
// program writes is kept up to detail::output_limit bytes; one that writes more is stopped
// there (its process group killed), so the call ends and the output stays bounded.
class VekUtilities {
public:
    // Runs the configuration's `exec_path` with `args` split at blanks into its arguments
    // (the dialog word and its argument), never through a shell. True when it exits with 0.
    // Raises VekIoNotificationException "ORV executable not found" when `exec_path` does not
    // exist; false when it cannot be started.
    static bool executeVekCommand(const config::VekConfig& config, const std::string& args);

    // The same with the dialog word and exactly one further argument, handed over unchanged
    // (never split, never read by a shell): a page's text with blanks or quotes stays one text.
    static bool executeVekCommand(const config::VekConfig& config, const std::string& word,
                                  const std::string& argument);

    // The same, returning what the program wrote to its standard output (a carriage return
    // before a line feed dropped); empty when it cannot be started.
    static std::string executeVekCommandWithOutput(const config::VekConfig& config, const std::string& args);

    // The same with whether the program exited with 0; (false, "") when it cannot be started.
    static std::pair<bool, std::string> executeVekCommandWithAnswer(const config::VekConfig& config,
                                                                    const std::string& args);

    // The same for a program that must end within `limit` (a dialog with a time-out of its
    // own): one still running then is stopped. (false, "") unless it exits with 0; the output
    // it captured is wiped once copied.
    static std::pair<bool, std::string> executeVekCommandWithAnswer(const config::VekConfig& config,
                                                                    const std::string& args,
                                                                    std::chrono::milliseconds limit);

    // Runs a page's command line with /bin/sh -c: its exit code and its standard output and
    // standard error together in the order written, read through a pipe of the call's own; 137
    // with the output up to the limit for a command stopped there. (4294967295, "") when the
    // shell cannot be started.
    static std::pair<std::uint32_t, std::string> executeUnsecureCommandWithOutput(const std::string& command);

    // The user's home, where folder pickers open; empty in a process of root, whose home is no
    // user's (the service).
    static boost::filesystem::path getUserHomeDir();

    // The folder of the user's own files of the service (the file-exchange mapping): the user's
    // application-data folder / "MRD" / "Orvanta", or the configuration's
    // `application_data_path` in a process of root.
    static boost::filesystem::path getUserAppDataPath(const config::VekConfig& config);
};

}  // namespace orv::vek::utils
