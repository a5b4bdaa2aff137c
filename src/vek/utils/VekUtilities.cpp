#include "vek/utils/VekUtilities.hpp"

#include "framework/logging/Log.hpp"
#include "framework/memory/SecureWipe.hpp"
#include "framework/platform/KnownFolders.hpp"
#include "vek/VekException.hpp"
#include "vek/config/VekConfig.hpp"
#include "vek/utils/ChildProcess.hpp"

#include <boost/filesystem/operations.hpp>

#include <unistd.h>

#include <utility>
#include <vector>

namespace orv::vek::utils {
namespace {

namespace logging = framework::logging;

// The program and its argument vector: `exec_path`, then `words`.
std::vector<std::string> own_command(const config::VekConfig& config, std::vector<std::string> words)
{
    const auto& program = config.getExecPath();
    boost::system::error_code error;
    if (program.empty() || !boost::filesystem::exists(program, error)) {
        FRAMEWORK_THROW(VekIoNotificationException("ORV executable not found"));
    }
    words.insert(words.begin(), program.string());
    // Only the command word: the argument may carry a request text.
    FRAMEWORK_LOG(logging::channel_core, logging::debug,
                  "Running " << program.string() << " " << (words.size() > 1 ? words[1] : ""));
    return words;
}

// The words of `args`, split at blanks.
std::vector<std::string> own_command(const config::VekConfig& config, const std::string& args)
{
    std::vector<std::string> words;
    std::size_t position = 0;
    while ((position = args.find_first_not_of(" \t", position)) != std::string::npos) {
        const std::size_t end = args.find_first_of(" \t", position);
        words.push_back(args.substr(position, end - position));
        position = end;
    }
    return own_command(config, std::move(words));
}

bool exits_with_zero(const std::vector<std::string>& arguments)
{
    const auto result = detail::run_child(arguments.front(), arguments, detail::output_t::inherit);
    return result && result->exitCode == 0;
}

}  // namespace

bool VekUtilities::executeVekCommand(const config::VekConfig& config, const std::string& args)
{
    return exits_with_zero(own_command(config, args));
}

bool VekUtilities::executeVekCommand(const config::VekConfig& config, const std::string& word,
                                    const std::string& argument)
{
    return exits_with_zero(own_command(config, std::vector<std::string>{word, argument}));
}

std::string VekUtilities::executeVekCommandWithOutput(const config::VekConfig& config, const std::string& args)
{
    const auto arguments = own_command(config, args);
    const auto result = detail::run_child(arguments.front(), arguments, detail::output_t::standard_output);
    return result ? result->output : std::string();
}

std::pair<bool, std::string> VekUtilities::executeVekCommandWithAnswer(const config::VekConfig& config,
                                                                      const std::string& args)
{
    const auto arguments = own_command(config, args);
    auto result = detail::run_child(arguments.front(), arguments, detail::output_t::standard_output);
    if (!result) {
        return {false, std::string()};
    }
    return {result->exitCode == 0, std::move(result->output)};
}

std::pair<bool, std::string> VekUtilities::executeVekCommandWithAnswer(const config::VekConfig& config,
                                                                      const std::string& args,
                                                                      std::chrono::milliseconds limit)
{
    const auto arguments = own_command(config, args);
    auto result = detail::run_child(arguments.front(), arguments, detail::output_t::standard_output, limit);
    if (!result || result->exitCode != 0) {
        if (result) {
            framework::memory::secure_wipe(result->output);
        }
        return {false, std::string()};
    }
    return {true, std::move(result->output)};
}

std::pair<std::uint32_t, std::string> VekUtilities::executeUnsecureCommandWithOutput(const std::string& command)
{
    // Running the page's command line is this route's purpose; nothing of it is logged, as it
    // may carry anything.
    FRAMEWORK_LOG(logging::channel_core, logging::debug, "Running a command line of " << command.size() << " bytes");
    const auto result = detail::run_child("/bin/sh", {"sh", "-c", command}, detail::output_t::combined);
    if (!result) {
        return {4294967295u, std::string()};
    }
    return {result->exitCode, result->output};
}

boost::filesystem::path VekUtilities::getUserHomeDir()
{
    if (geteuid() == 0) {
        return {};
    }
    return framework::platform::user_profile_folder().string();
}

boost::filesystem::path VekUtilities::getUserAppDataPath(const config::VekConfig& config)
{
    if (geteuid() == 0) {
        return config.getApplicationDataPath();
    }
    return boost::filesystem::path((framework::platform::user_app_data_folder() / "MRD" / "Orvanta").string());
}

}  // namespace orv::vek::utils
