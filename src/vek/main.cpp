// vek-service: the service (no argument), the per-user agents ("client", "service"), the dialog
// processes (the dialog words, "consent", "clipboard"), and "install" and "uninstall".
#include "framework/gui/Gui.hpp"
#include "framework/logging/Log.hpp"
#include "framework/memory/ByteBuffer.hpp"
#include "framework/memory/SecureWipe.hpp"
#include "framework/platform/KnownFolders.hpp"
#include "vek/ErrorCode.hpp"
#include "vek/plugin/consent/data/Serializer.hpp"
#include "vek/plugin/service/data/Serializer.hpp"
#include "vek/rest/VekRestListener.hpp"
#include "vek/windows/service/ServiceCertificate.hpp"
#include "vek/windows/service/VekServiceDefaults.hpp"
#include "vek/windows/service/VekWindowsService.hpp"
#include "windows/service/WindowsService.hpp"
#include "windows/service/WindowsServiceException.hpp"
#include "windows/service/WindowsServiceInstaller.hpp"
#include "windows/service/WindowsServiceMain.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <exception>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>

namespace {

namespace logging = framework::logging;
namespace svc = ::windows::service;
using orv::vek::windows::service::SERVICE_NAME;
using orv::vek::windows::service::SERVICE_UNIT_NAME;
using orv::vek::windows::service::VekWindowsService;

constexpr int failure_exit_code = 1;

// The words that take exactly one further argument.
constexpr const char* dialog_words[] = {"consent",        "inputdialog",    "pin",           "openfolderdialog",
                                        "openfiledialog", "savefiledialog", "messagedialog", "clipboard"};

bool is_dialog_word(const std::string& word)
{
    return std::find(std::begin(dialog_words), std::end(dialog_words), word) != std::end(dialog_words);
}

namespace gui = framework::gui;
using orv::vek::service::Serializer;

// The answer on standard output exactly, without a line end, written past the stream buffers
// so that no copy of a PIN stays in them.
void write_answer(const std::string& text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::system_error(errno, std::generic_category(), "Cannot write the answer");
        }
        written += static_cast<std::size_t>(n);
    }
}

// The text and PIN dialogs: the answer, then 0 when accepted (an empty text too), 1 when
// cancelled, closed or timed out, so that a caller can tell an empty answer from none.
int answer_text(std::pair<bool, std::string> answer)
{
    try {
        write_answer(answer.second);
    } catch (...) {
        framework::memory::secure_wipe(answer.second);
        throw;
    }
    framework::memory::secure_wipe(answer.second);
    return answer.first ? 0 : 1;
}

// The pickers check their start folder as an agent of a shared desktop would.
orv::vek::config::VekConfig picker_config()
{
    return orv::vek::windows::service::createConfig(10443, orv::vek::windows::service::DEFAULT_BASE_ADDRESS, "",
                                                    orv::vek::config::run_mode_t::client, 60);
}

// True when the user answered Yes; any failure is a No.
bool showConsentDialog(const std::string& hex)
{
    try {
        const auto bytes = framework::memory::ByteBuffer::fromHexString(hex);
        const auto data =
            orv::vek::consent::Serializer::parseConsentData(web::json::value::parse(std::string(bytes.begin(), bytes.end())));
        return gui::Gui::showMessageBox(data.title, data.text, gui::buttons_t::yes_no, data.alert_level,
                                        data.alert_position, static_cast<std::uint32_t>(data.timeout));
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::error, e);
        return false;
    }
}

// 0 when the clipboard holds the code, in any letter case, and is then emptied; else 1.
int checkClipboard(const std::string& code)
{
    if (!boost::algorithm::iequals(gui::Gui::loadFromClipboard(), code, std::locale::classic())) {
        return 1;
    }
    gui::Gui::clearClipboard();
    return 0;
}

// One dialog in the caller's session; the argument is the request as hex of its JSON text.
int runDialog(const std::string& word, const std::string& argument)
{
    if (word == "consent") {
        return showConsentDialog(argument) ? 0 : 1;
    }
    if (word == "clipboard") {
        return checkClipboard(argument);
    }
    if (word == "inputdialog") {
        const auto input = Serializer::parseInputDialogInputHex(argument);
        return answer_text(gui::Gui::showInputDialog(input.title, input.text, input.timeout));
    }
    if (word == "pin") {
        const auto input = Serializer::parsePinDialogInputHex(argument);
        return answer_text(gui::Gui::showPinDialog(input.title, input.text, input.timeout));
    }
    if (word == "openfolderdialog") {
        const auto input = Serializer::parseFolderDialogInputHex(argument, picker_config());
        write_answer(gui::Gui::showFolderDialog(input.title, input.path, input.timeout));
        return 0;
    }
    if (word == "openfiledialog") {
        const auto input = Serializer::parseOpenFileDialogInputHex(argument, picker_config());
        write_answer(gui::Gui::showOpenFileDialog(input.title, input.path, input.extensions, input.timeout));
        return 0;
    }
    if (word == "savefiledialog") {
        const auto input = Serializer::parseSaveFileDialogInputHex(argument, picker_config());
        write_answer(gui::Gui::showSaveFileDialog(input.title, input.filename, input.path, input.timeout));
        return 0;
    }
    // "messagedialog"
    const auto input = Serializer::parseMessageDialogInputHex(argument);
    return gui::Gui::showMessageBox(input.title, input.text, input.buttons, input.alert_level, input.alert_position,
                                    input.timeout)
               ? 0
               : 1;
}

// Roles of the program that this build does not have yet: a clear refusal instead of a silent 0.
int not_built(const std::string& word)
{
    std::cerr << "vek-service: \"" << word << "\" is not available in this build" << std::endl;
    return failure_exit_code;
}

// A TCP port on which nothing listens on 127.0.0.1 now; the agent's server takes it next.
unsigned int findFreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::system_error(errno, std::system_category(), "open");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const char* failed = nullptr;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        failed = "bind";
    } else if (::listen(fd, 1) != 0) {
        failed = "listen";
    } else if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        failed = "getsockname";
    }
    const int error = errno;
    ::close(fd);
    if (failed != nullptr) {
        throw std::system_error(error, std::system_category(), failed);
    }
    return ntohs(address.sin_port);
}

// The full path of the running program.
std::string getModuleFileName()
{
    try {
        return framework::platform::executable_path().string();
    } catch (const std::exception&) {
        FRAMEWORK_THROW(svc::WindowsServiceException("Failed to get the module file name.",
                                                     svc::last_system_error(), std::current_exception()));
    }
}

int runService()
{
    VekWindowsService service;
    const auto outcome = service.outcome();
    svc::WindowsServiceMain::startServiceCtrlDispatcher(SERVICE_NAME, svc::WindowsService(std::move(service)));
    const int exitCode = outcome->exitCode();
    if (orv::vek::rest::running_handlers() > 0) {
        // A handler stuck in a card call must not keep the stopped service alive, nor run on
        // while the process's static objects are destroyed.
        FRAMEWORK_LOG(logging::channel_core, logging::warning, "Stopped with requests still running");
        std::_Exit(exitCode);
    }
    return exitCode;
}

int dispatch(int argc, char** argv)
{
    if (argc < 2) {
        return runService();
    }
    const std::string word = argv[1];
    if (word == "client" || word == "service") {
        VekWindowsService agent;
        const unsigned int port = findFreePort();
        if (word == "client") {
            agent.startCitrixClient(port);
        } else {
            agent.startServiceClient(port);
        }
        return 0;
    }
    if (is_dialog_word(word)) {
        if (argc != 3) {
            return static_cast<int>(orv::vek::error_code_t::invalid_arguments);
        }
        return runDialog(word, argv[2]);
    }
    if (word == "install") {
        svc::WindowsServiceInstaller::installService(SERVICE_UNIT_NAME, getModuleFileName(), SERVICE_NAME);
        return 0;
    }
    if (word == "uninstall") {
        orv::vek::windows::service::removeServiceCertificate();
        svc::WindowsServiceInstaller::uninstallService(SERVICE_UNIT_NAME);
        return 0;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return dispatch(argc, argv);
    } catch (const svc::WindowsServiceException& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::error, e);
        std::cerr << "vek-service: " << e.what() << " (" << e.code().message() << ")" << std::endl;
        return e.code().value() != 0 ? e.code().value() : failure_exit_code;
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::error, e);
        std::cerr << "vek-service: " << e.what() << std::endl;
        return failure_exit_code;
    }
}
