#include "vek/windows/service/VekWindowsService.hpp"

#include "framework/ExceptionDescription.hpp"
#include "framework/filesystem/ProcessLock.hpp"
#include "framework/filesystem/StoredFiles.hpp"
#include "framework/logging/FileLogger.hpp"
#include "framework/logging/Log.hpp"
#include "framework/logging/LoggerList.hpp"
#include "framework/platform/KnownFolders.hpp"
#include "vek/VekException.hpp"
#include "vek/config/AtomicFile.hpp"
#include "vek/core/VekFireFox.hpp"
#include "vek/windows/service/BrowserTrust.hpp"
#include "vek/core/VekRegistry.hpp"
#include "vek/server/VekServer.hpp"
#include "vek/windows/service/BoundTlsIdentity.hpp"
#include "vek/windows/service/ServiceCertificate.hpp"
#include "vek/windows/service/VekServiceDefaults.hpp"
#include "windows/service/WindowsServiceException.hpp"

#include <boost/filesystem/operations.hpp>

#include <exception>
#include <filesystem>
#include <iostream>
#include <utility>

namespace orv::vek::windows::service {
namespace {

namespace logging = framework::logging;
namespace platform = framework::platform;
using ::windows::service::WindowsServiceException;

constexpr char logger_name[] = "orv-logger";
constexpr char service_log_file[] = "orv.log";
constexpr char smart_card_list_file[] = "smartcard_list.txt";
// The known-card list of Debian's pcsc-tools, read when the program's folder holds none.
constexpr char system_smart_card_list[] = "/usr/share/pcsc/smartcard_list.txt";
// Held by the running service: a second one on the same data folder ends at once.
constexpr char data_folder_lock_file[] = "orv.lock";
// The data folder and the folders above it that a start makes (the users' agents read it).
constexpr mode_t data_folder_mode = 0755;
constexpr int failure_exit_code = 1;

// A start that fails says why in the log and, always, on standard error (the journal).
void report_start_failure(const std::exception_ptr& failure) noexcept
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::error, e);
        std::cerr << "vek-service: the service could not start: " << framework::describeException(e) << std::endl;
    } catch (...) {
        std::cerr << "vek-service: the service could not start" << std::endl;
    }
}

// The lock on the data folder, taken before anything in it is touched.
std::unique_ptr<framework::filesystem::ProcessLock> lock_data_folder(const boost::filesystem::path& folder)
{
    framework::filesystem::create_folders(folder.string(), data_folder_mode);
    auto lock = framework::filesystem::ProcessLock::tryTake(std::filesystem::path(folder.string()) /
                                                            data_folder_lock_file);
    if (!lock) {
        FRAMEWORK_THROW(VekException("Another vek-service uses the data folder")
                        << framework::tag<config::file_path_>(folder.string()));
    }
    return std::make_unique<framework::filesystem::ProcessLock>(std::move(*lock));
}

int exit_code_of(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const WindowsServiceException& e) {
        return e.code().value() != 0 ? e.code().value() : failure_exit_code;
    } catch (...) {
        return failure_exit_code;
    }
}

}  // namespace

config::VekConfig createConfig(int port, const std::string& host, const std::string& uid,
                               config::run_mode_t runMode, int timeout)
{
    config::VekConfig config(host, port, timeout, uid, getApplicationDataPath(), getSmartCardListPath());
    config.run_mode = runMode;
    config.setCertName(CERT_NAME);
    config.setCertSubject(CERT_SUBJECT);
    config.setExecPath(get_executable_path());
    return config;
}

void setup_logger(const boost::filesystem::path& logFile, logging::log_level_t level)
{
    const auto& loggers = logging::LoggerList::instance();
    if (loggers.contains(logger_name)) {
        return;
    }
    logging::FileLogger::Config settings;
    settings.path = logFile.string();
    settings.level = level;
    settings.maxFiles = 5;
    settings.maxSize = 5242880;
    loggers.add(logging::Logger(std::make_unique<logging::FileLogger>(logger_name, settings)));
}

boost::filesystem::path getApplicationDataPath()
{
    return platform::orvanta_data_folder().string();
}

boost::filesystem::path getTempFolderPath()
{
    return platform::temp_folder().string();
}

boost::filesystem::path getSmartCardListPath()
{
    const auto own = platform::executable_path().parent_path() / smart_card_list_file;
    if (!std::filesystem::exists(own) && std::filesystem::exists(system_smart_card_list)) {
        return system_smart_card_list;
    }
    return own.string();
}

VekWindowsService::VekWindowsService()
    : serverMutex_(std::make_unique<std::mutex>()), outcome_(std::make_shared<Outcome>())
{
}
VekWindowsService::~VekWindowsService() = default;
VekWindowsService::VekWindowsService(VekWindowsService&&) noexcept = default;
VekWindowsService& VekWindowsService::operator=(VekWindowsService&&) noexcept = default;

void VekWindowsService::run(const std::vector<std::string>&)
{
    try {
        dataFolderLock_ = lock_data_folder(getApplicationDataPath());
        const config::VekConfig base =
            createConfig(DEFAULT_PORT, DEFAULT_BASE_ADDRESS, "", config::run_mode_t::server, DEFAULT_TIMEOUT);
        const VekRegistry registry(base);
        const config::VekConfig& settings = registry.getConfig();
        const boost::filesystem::path logFile = settings.getApplicationDataPath() / service_log_file;
        setup_logger(logFile, registry.getLogLevel());
        registry.setDamagedFilesAside();

        CertificateAndConfig certificate = generateCertificateIfNeeded(ServiceEndpoint{
            settings, static_cast<int>(registry.getPort()), static_cast<int>(registry.getTimeout())});
        firefox::add_ssl_certificate_to_firefox(certificate.first, certificate.second);
        // Every start, like the Firefox records: a renewed certificate replaces the old one, and
        // homes made since the last start get it too.
        trustServiceCertificate(certificate.first, registry.getSystemTrustSettings());
        serve_bound_certificates();
        auto server = std::make_unique<server::VekServer>(std::move(certificate.second));
        // A stop that came while the service started is the server's first request: it ends
        // once its plug-ins are open.
        const std::lock_guard<std::mutex> lock(*serverMutex_);
        server_ = std::move(server);
        if (stopRequested_) {
            server_->stop();
        }
    } catch (...) {
        report_start_failure(std::current_exception());
        outcome_->fail(exit_code_of(std::current_exception()));
        throw;
    }
    serve();
}

void VekWindowsService::stop()
{
    const std::lock_guard<std::mutex> lock(*serverMutex_);
    stopRequested_ = true;
    if (server_) {
        server_->stop();
    }
}

void VekWindowsService::pause()
{
    stop();
}

void VekWindowsService::onContinue()
{
    if (server_) {
        serve();
    }
}

// A server that could not be set up ends the service instead of leaving it reported running
// without listeners.
void VekWindowsService::serve()
{
    if (!server_->start({})) {
        outcome_->fail(failure_exit_code);
        FRAMEWORK_THROW(VekException("The server could not be started."));
    }
}

}  // namespace orv::vek::windows::service
