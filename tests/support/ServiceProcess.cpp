/*
 * Runs the service program against a temporary folder tree and lets a test configure, start, watch
 * and stop it. Settings, environment and descriptor limit are collected first and take effect at
 * the next launch(), which writes the settings file and creates the process. start() adds the wait
 * for readiness, judged from the log and the port. The other queries read the process through its
 * pid in /proc, or the files it leaves in its data folder.
 */
#include "support/ServiceProcess.hpp"

#include "support/FreePort.hpp"
#include "support/WaitUntil.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace orv::test {
namespace {

constexpr char serving_line[] = "Serving with the plug-ins";

// Tries one real TCP connection to the loopback address and closes it at once, so the service sees
// a short connection without data.
bool port_accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

// The paths derive from root_, which is declared before them and so exists first. process_ is
// declared after root_, so the process object is destroyed before the folder is removed.
ServiceProcess::ServiceProcess(std::string program)
    : program_(std::move(program)),
      programData_(root_ / "programdata"),
      homes_(root_ / "homes"),
      home_(homes_ / "tester"),
      temp_(root_ / "tmp"),
      port_(freeLoopbackPort())
{
    for (const auto& folder : {programData_, home_, temp_, root_ / "ca-certificates"}) {
        std::filesystem::create_directories(folder);
    }
    environment_ = {
        {"ORV_PROGRAM_DATA", programData_.string()},
        {"ORV_HOMES_DIR", homes_.string()},
        {"HOME", home_.string()},
        {"XDG_CONFIG_HOME", (home_ / ".config").string()},
        {"XDG_DATA_HOME", (home_ / ".local" / "share").string()},
        {"TMPDIR", temp_.string()},
        {"ORV_SYSTEMD_UNIT_DIR", (root_ / "units").string()},
        // The machine's own authorities are never changed by a test.
        {"ORV_CA_CERTIFICATES_DIR", (root_ / "ca-certificates").string()},
        {"ORV_CA_UPDATE_COMMAND", "true"},
        // The service is checked for leaks even when the test program itself is not.
        {"ASAN_OPTIONS", std::nullopt},
    };
}

ServiceProcess::~ServiceProcess()
{
    if (running()) {
        stop(std::chrono::seconds(10));
    }
}

// The value goes into the file as it stands, so a JSON string must bring its own quotes: the text
// "\"abc\"", not "abc".
void ServiceProcess::setSetting(const std::string& key, const std::string& jsonValue)
{
    settings_[key] = jsonValue;
}

void ServiceProcess::setEnvironment(const std::string& name, std::optional<std::string> value)
{
    environment_[name] = std::move(value);
}

void ServiceProcess::setDescriptorLimit(rlim_t limit)
{
    descriptorLimit_ = limit;
}

// Builds one flat object with the port first. With port_ 40001 and a setting "a" of "true" the
// file reads {"port":40001,"a":true}. A "port" setting replaces the number in the file but not
// port_, which start() and certificatePem() go on using.
void ServiceProcess::writeSettings() const
{
    std::filesystem::create_directories(dataFolder());
    if (settingsText_) {
        writeFile(dataFolder() / "orv_config.json", *settingsText_);
        return;
    }
    const auto port = settings_.find("port");
    std::ostringstream json;
    json << "{\"port\":" << (port != settings_.end() ? port->second : std::to_string(port_));
    for (const auto& [key, value] : settings_) {
        if (key != "port") {
            json << ",\"" << key << "\":" << value;
        }
    }
    json << "}";
    writeFile(dataFolder() / "orv_config.json", json.str());
}

void ServiceProcess::setSettingsText(std::optional<std::string> text)
{
    settingsText_ = std::move(text);
}

std::unique_ptr<ChildProcess> ServiceProcess::launchAnother(
    const std::vector<std::string>& wrapper, const std::vector<std::string>& words,
    const std::map<std::string, std::optional<std::string>>& environment) const
{
    ChildProcess::Options options;
    // Entries of the argument replace those of the same name in this world's environment,
    // including with nullopt, which removes the variable.
    std::map<std::string, std::optional<std::string>> changes = environment_;
    for (const auto& [name, value] : environment) {
        changes[name] = value;
    }
    options.environment = environment_with(changes);
    options.stderrToOutput = true;
    // With wrapper {"w"} and words {"x"} the arguments are w, the program's path, x. The caller
    // owns the process: stop(), signal() and running() do not reach it, and descriptorLimit_ is
    // not applied.
    std::vector<std::string> argv = wrapper;
    argv.push_back(program_);
    argv.insert(argv.end(), words.begin(), words.end());
    return std::make_unique<ChildProcess>(argv, options);
}

void ServiceProcess::launch()
{
    if (running()) {
        throw std::runtime_error("the service is already running");
    }
    writeSettings();
    struct stat status {};
    // Remembers the inode of the log left by an earlier start, or 0 when there is none. log()
    // hides the file while it still has that inode; otherwise the serving line of the earlier run
    // could pass for this one's.
    previousLog_ = ::stat(logFile().c_str(), &status) == 0 ? status.st_ino : 0;
    ChildProcess::Options options;
    options.environment = environment_with(environment_);
    options.descriptorLimit = descriptorLimit_;
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{program_}, options);
}

void ServiceProcess::start(std::chrono::milliseconds timeout)
{
    // An ended process also finishes the wait, so a crash is reported at once instead of after the
    // whole time-out. The port is probed only after the log line has appeared.
    launch();
    // The port opens with the first listener; the service logs once all of them are open.
    const bool ready = waitUntil(
        [this] { return !running() || (log().find(serving_line) != std::string::npos && port_accepts(port_)); },
        timeout);
    // ready is also true when the program has ended, hence the second look at running(). After a
    // time-out the program is left running, and its process object stays in place for stop() or
    // the destructor.
    if (!ready || !running()) {
        const auto code = ready ? process_->wait(std::chrono::seconds(1)) : std::nullopt;
        throw std::runtime_error("vek-service did not start on port " + std::to_string(port_) +
                                 (code ? " (exit code " + std::to_string(*code) + ")" : std::string(" (time-out)")) +
                                 "; log:\n" + log());
    }
}

// The result is nullopt both when nothing was launched and when the time-out passes; in the second
// case the program may still be running.
std::optional<int> ServiceProcess::stop(std::chrono::milliseconds timeout)
{
    if (!process_) {
        return std::nullopt;
    }
    process_->signal(SIGTERM);
    return process_->wait(timeout);
}

void ServiceProcess::signal(int number) const
{
    if (process_) {
        process_->signal(number);
    }
}

std::optional<int> ServiceProcess::wait(std::chrono::milliseconds timeout)
{
    return process_ ? process_->wait(timeout) : std::nullopt;
}

bool ServiceProcess::running() const
{
    // A wait of zero length is a poll: no exit code yet means the program still runs.
    return process_ && !process_->wait(std::chrono::milliseconds(0));
}

pid_t ServiceProcess::pid() const
{
    return process_ ? process_->pid() : -1;
}

long ServiceProcess::residentKib() const
{
    std::ifstream status("/proc/" + std::to_string(pid()) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // For "VmRSS:     5120 kB" the text after the 6 characters of the label is parsed;
            // std::stol skips the blanks and stops before the unit, giving 5120. Without a process
            // pid() is -1, the file does not open and the result is -1.
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

int ServiceProcess::openDescriptors() const
{
    std::error_code error;
    std::filesystem::directory_iterator entries("/proc/" + std::to_string(pid()) + "/fd", error);
    // The folder has one entry for each open descriptor of the service; an error on opening it, as
    // for an ended process, gives -1.
    return error ? -1 : static_cast<int>(std::distance(entries, std::filesystem::directory_iterator()));
}

std::string ServiceProcess::log() const
{
    std::ifstream in(logFile());
    struct stat status {};
    if (!in || ::stat(logFile().c_str(), &status) != 0 || (previousLog_ != 0 && status.st_ino == previousLog_)) {
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ServiceProcess::certificatePem() const
{
    std::ifstream table(dataFolder() / "ssl_bindings");
    const std::string key = "0.0.0.0:" + std::to_string(port_);
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string ipPort;
        std::string hash;
        fields >> ipPort >> hash;
        if (ipPort == key) {
            // The parameter is unsigned char because std::tolower is undefined for negative
            // values.
            std::transform(hash.begin(), hash.end(), hash.begin(), [](unsigned char c) { return std::tolower(c); });
            const auto file = dataFolder() / "stores" / "Root" / (hash + ".pem");
            if (std::filesystem::exists(file)) {
                return readFile(file);
            }
        }
    }
    throw std::runtime_error("no certificate is bound to " + key);
}

bool ServiceProcess::waitForLog(const std::string& text, std::chrono::milliseconds timeout) const
{
    // Each poll reads the log afresh through log(), so text from an earlier start does not count.
    return waitUntil([&] { return log().find(text) != std::string::npos; }, timeout);
}

}  // namespace orv::test
