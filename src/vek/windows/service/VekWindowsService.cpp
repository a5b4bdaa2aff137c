#include "vek/windows/service/VekWindowsService.hpp"

#include "framework/logging/FileLogger.hpp"
#include "framework/logging/Log.hpp"
#include "framework/logging/LoggerList.hpp"
#include "framework/platform/KnownFolders.hpp"
#include "vek/VekException.hpp"
#include "vek/core/VekFireFox.hpp"
#include "vek/core/VekRegistry.hpp"
#include "vek/core/VekServer.hpp"
#include "vek/windows/service/BoundTlsIdentity.hpp"
#include "vek/windows/service/ServiceCertificate.hpp"
#include "vek/windows/service/VekServiceDefaults.hpp"
#include "windows/service/WindowsServiceException.hpp"

#include <boost/filesystem/operations.hpp>

#include <exception>
#include <utility>

namespace orv::vek::windows::service {
namespace {

namespace logging = framework::logging;
namespace platform = framework::platform;
using ::windows::service::WindowsServiceException;

constexpr char logger_name[] = "orv-logger";
constexpr char service_log_file[] = "orv.log";
constexpr char smart_card_list_file[] = "smartcard_list.txt";
constexpr int failure_exit_code = 1;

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
    return (platform::executable_path().parent_path() / smart_card_list_file).string();
}

VekWindowsService::VekWindowsService() : outcome_(std::make_shared<Outcome>()) {}
VekWindowsService::~VekWindowsService() = default;
VekWindowsService::VekWindowsService(VekWindowsService&&) noexcept = default;
VekWindowsService& VekWindowsService::operator=(VekWindowsService&&) noexcept = default;

void VekWindowsService::run(const std::vector<std::string>&)
{
    try {
        const config::VekConfig base =
            createConfig(DEFAULT_PORT, DEFAULT_BASE_ADDRESS, "", config::run_mode_t::server, DEFAULT_TIMEOUT);
        const VekRegistry registry(base);
        const config::VekConfig& settings = registry.getConfig();
        const boost::filesystem::path logFile = settings.getApplicationDataPath() / service_log_file;
        boost::filesystem::create_directories(logFile.parent_path());
        setup_logger(logFile, registry.getLogLevel());

        CertificateAndConfig certificate = generateCertificateIfNeeded(ServiceEndpoint{
            settings, static_cast<int>(registry.getPort()), static_cast<int>(registry.getTimeout())});
        firefox::add_ssl_certificate_to_firefox(certificate.first, certificate.second);
        serve_bound_certificates();
        server_ = std::make_unique<server::VekServer>(std::move(certificate.second));
    } catch (...) {
        outcome_->fail(exit_code_of(std::current_exception()));
        throw;
    }
    serve();
}

void VekWindowsService::stop()
{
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
