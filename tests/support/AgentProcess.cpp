/*
 * Starts a second process in a service's world and follows it through its log file, whose name
 * carries the port. The constructor notes which logs exist, then launches; port() looks for a log
 * that is not among them and keeps the number, and log() and waitForLog() build on that. Signals,
 * exit codes and output go through the ChildProcess. The two functions at the end prepare files
 * for an agent that runs as another user.
 */
#include "support/AgentProcess.hpp"

#include "support/WaitUntil.hpp"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orv::test {

AgentProcess::AgentProcess(const ServiceProcess& service, const std::string& word, const Options& options)
    : temp_(options.ownFolder ? *options.ownFolder / "tmp" : service.tempFolder())
{
    std::map<std::string, std::optional<std::string>> environment = options.environment;
    if (options.ownFolder) {
        std::filesystem::create_directories(temp_);
        environment["HOME"] = options.ownFolder->string();
        environment["XDG_DATA_HOME"] = (*options.ownFolder / "data").string();
        environment["XDG_CONFIG_HOME"] = (*options.ownFolder / "config").string();
        environment["TMPDIR"] = temp_.string();
    }
    // The list must be complete before the launch, or the new agent's own log could count as an
    // earlier one and port() would not find it. The error code turns a log folder that does not
    // exist yet into an empty listing.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(logFolder(), error)) {
        earlierLogs_.insert(entry.path().filename().string());
    }
    process_ = service.launchAnother(options.wrapper, {word}, environment);
}

AgentProcess::~AgentProcess()
{
    // A zero time-out only asks whether the agent has ended. One that outlasts SIGTERM for 10
    // seconds is killed when process_ is destroyed.
    if (!process_->wait(std::chrono::milliseconds(0))) {
        stop(std::chrono::seconds(10));
    }
}

std::filesystem::path AgentProcess::logFolder() const
{
    return temp_ / "MRD" / "Orvanta";
}

int AgentProcess::port(std::chrono::milliseconds timeout)
{
    if (port_) {
        return *port_;
    }
    const bool found = waitUntil(
        [this] {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(logFolder(), error)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("orv_", 0) == 0 && entry.path().extension() == ".log" && earlierLogs_.count(name) == 0) {
                    // stoi stops at the first character that is no digit: "orv_18080.log" gives
                    // "18080.log" and then 18080.
                    port_ = std::stoi(name.substr(4));
                    return true;
                }
            }
            return false;
        },
        timeout);
    if (!found) {
        throw std::runtime_error("the agent wrote no log file below " + logFolder().string() + "; output:\n" +
                                 output());
    }
    return *port_;
}

std::string AgentProcess::log()
{
    // The name comes from port(), so a first call may wait for the log to appear and throws if it
    // does not.
    std::ifstream in(logFolder() / ("orv_" + std::to_string(port()) + ".log"));
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool AgentProcess::waitForLog(const std::string& text, std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return log().find(text) != std::string::npos; }, timeout);
}

std::optional<int> AgentProcess::stop(std::chrono::milliseconds timeout)
{
    process_->signal(SIGTERM);
    return process_->wait(timeout);
}

std::optional<int> AgentProcess::wait(std::chrono::milliseconds timeout)
{
    return process_->wait(timeout);
}

void AgentProcess::signal(int number) const
{
    process_->signal(number);
}

// The time-out applies to each line, so reading goes on while lines keep coming and ends at the
// first silence or the end of the output. Lines returned here are used up; a later call gives only
// newer ones.
std::string AgentProcess::output(std::chrono::milliseconds timeout)
{
    std::string text;
    while (const auto line = process_->readLine(timeout)) {
        text += *line + "\n";
    }
    return text;
}

// Climbs from the data folder to the parent of programData() inclusive, since another user needs
// search permission on each folder of the path. With programData() at /t/w/pd, /t/w is opened and
// /t is not. The data folder must lie below that end point, or the loop would not reach it.
void open_settings_to_other_users(const ServiceProcess& service)
{
    for (auto folder = service.dataFolder(); folder != service.programData().parent_path().parent_path();
         folder = folder.parent_path()) {
        std::filesystem::permissions(folder, std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
    }
    std::filesystem::permissions(service.dataFolder() / "orv_config.json", std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
}

std::filesystem::path folder_of_other_user(const ServiceProcess& service)
{
    const std::filesystem::path own = service.programData().parent_path() / "other-user";
    std::filesystem::create_directories(own / "tmp");
    // Both folders need the chown, as it does not reach into a folder's contents; giving files to
    // another uid takes root's rights.
    for (const auto& folder : {own, own / "tmp"}) {
        if (::chown(folder.c_str(), 65534, 65534) != 0) {
            throw std::runtime_error("cannot hand " + folder.string() + " to the other user");
        }
    }
    return own;
}

}  // namespace orv::test
