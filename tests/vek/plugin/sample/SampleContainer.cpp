// A container built the way every container is (orv_add_container, the exports of
// VekPluginAdapter, a StaticRestListener), for the frame's tests. One source builds two
// libraries with their own id (compile definitions), to be loaded side by side; the second
// registers no reader provider (ORV_SAMPLE_WITHOUT_READERS).
//
// Routes (relative path; the sample's routes take GET and POST):
//   echo                 200 with what arrived: method, URIs, origin, body, configuration
//   throw?kind=K         K "invalid-argument" raises InvalidArgumentException, anything else
//                        raises something that is no std::exception
//   log?level=N[&channel=C]  one line at level N (channel C, the plug-in channel by default)
//   log-exception        one exception whose description has three lines, logged at error
//   escape               raises something that is no std::exception past the listener
//   wait-for?file=F      writes F.started, waits (10 s at most) until F exists, then answers as echo
//   readers              connects to every reader through the library's own reader factory:
//                        [{"name", "atr"}] ("atr" empty without a card)

#include "framework/BasicException.hpp"
#include "framework/logging/Log.hpp"
#include "readerapi/core/CardReaderFactory.hpp"
#include "vek/plugin/CardReaderRegistration.hpp"
#include "vek/plugin/VekPluginAdapter.hpp"
#include "vek/rest/VekRestUtils.hpp"
#include "vek/rest/VekStaticRestListener.hpp"

#include "support/WaitUntil.hpp"

#include <cpprest/uri.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace logging = framework::logging;
using orv::vek::config::VekConfig;
using orv::vek::rest::HttpRequest;
using orv::vek::rest::HttpResponse;
using orv::vek::rest::RequestHandlerEntry;
using web::json::value;

// Not derived from std::exception: what a foreign library might throw.
struct ForeignFailure {
    int code;
};

std::string query_value(const HttpRequest& request, const std::string& key, const std::string& fallback)
{
    const auto query = web::uri::split_query(request.requestUri().query());
    const auto found = query.find(key);
    return found == query.end() ? fallback : web::uri::decode(found->second);
}

std::string header_value(const HttpRequest& request, const std::string& name)
{
    const auto found = request.headers().find(name);
    return found == request.headers().end() ? "" : found->second;
}

HttpResponse echo(const VekConfig& config, const HttpRequest& request)
{
    value data = value::object();
    data["id"] = value::string(ORV_SAMPLE_ID);
    data["method"] = value::string(request.method());
    data["request-uri"] = value::string(request.requestUri().to_string());
    data["relative-uri"] = value::string(request.relativeUri().to_string());
    data["origin"] = value::string(header_value(request, "Origin"));
    data["body"] = request.jsonBody();
    value received = value::object();
    received["uid"] = value::string(config.getUid());
    received["port"] = value::number(config.getPort());
    received["run_mode"] = value::number(static_cast<int>(config.getRunMode()));
    received["container_name"] = value::string(config.getContainerName());
    received["application_data_path"] = value::string(config.getApplicationDataPath().string());
    received["access_control_allow_headers"] = value::string(config.getNetworkConfig().access_control_allow_headers);
    data["config"] = received;
    return orv::vek::rest::make_success_response(data, config, request.headers());
}

HttpResponse raise(const VekConfig&, const HttpRequest& request)
{
    if (query_value(request, "kind", "") == "invalid-argument") {
        FRAMEWORK_THROW(framework::InvalidArgumentException("The sample refuses this request."));
    }
    throw ForeignFailure{7};
}

HttpResponse log_line(const VekConfig& config, const HttpRequest& request)
{
    const int level = std::stoi(query_value(request, "level", "3"));
    const int channel = std::stoi(query_value(request, "channel", std::to_string(logging::channel_core)));
    framework::logging::log(logging::LogMessage{__PRETTY_FUNCTION__, __FILE__, __LINE__,
                                                query_value(request, "text", "sample line at level " +
                                                                                 std::to_string(level))},
                            channel, static_cast<logging::log_level_t>(level));
    return orv::vek::rest::make_success_response(value::null(), config, request.headers());
}

HttpResponse log_exception(const VekConfig& config, const HttpRequest& request)
{
    const framework::InvalidArgumentException failure("The sample's logged exception.");
    failure.addTag("first", "one");
    failure.addTag("second", "two");
    FRAMEWORK_LOG_EXCEPTION(logging::channel_core, logging::error, failure);
    return orv::vek::rest::make_success_response(value::null(), config, request.headers());
}

HttpResponse wait_for(const VekConfig& config, const HttpRequest& request)
{
    const std::filesystem::path file = query_value(request, "file", "");
    std::ofstream(file.string() + ".started").put('1');
    orv::test::waitUntil([&] { return std::filesystem::exists(file); }, std::chrono::seconds(10));
    return echo(config, request);
}

HttpResponse readers(const VekConfig& config, const HttpRequest& request)
{
    std::vector<value> found;
    for (const std::string& name : readerapi::CardReaderFactory::listCardReaders()) {
        value reader = value::object();
        reader["name"] = value::string(name);
        auto channel = readerapi::CardReaderFactory::createCardReader(name).tryPoll(std::chrono::milliseconds(0));
        reader["atr"] = value::string(channel ? channel->getATR().toHexString() : "");
        found.push_back(reader);
    }
    return orv::vek::rest::make_success_response(value::array(std::move(found)), config, request.headers());
}

std::vector<RequestHandlerEntry> sample_routes()
{
    std::vector<RequestHandlerEntry> routes;
    for (const char* method : {"GET", "POST"}) {
        routes.emplace_back("echo", method, echo);
        routes.emplace_back("throw", method, raise);
        routes.emplace_back("log", method, log_line);
        routes.emplace_back("log-exception", method, log_exception);
        routes.emplace_back("readers", method, readers);
        routes.emplace_back("wait-for", method, wait_for);
    }
    return routes;
}

class SampleContainer {
public:
    explicit SampleContainer(const VekConfig& config) : listener_(config, sample_routes()) {}

    const char* id() const { return ORV_SAMPLE_ID; }
    const char* name() const { return ORV_SAMPLE_NAME; }
    const char* version() const { return ORV_SAMPLE_VERSION; }

    // "/escape" raises past the listener, as a faulty plug-in object would.
    HttpResponse handle_http_request(const HttpRequest& request) const
    {
        if (request.relativeUri().path() == "/escape") {
            throw ForeignFailure{9};
        }
        return listener_(request);
    }

private:
    orv::vek::rest::StaticRestListener listener_;
};

}  // namespace

#ifdef ORV_SAMPLE_WITHOUT_READERS
// No entry step: this library's own reader factory stays without a provider.
ORV_VEK_PLUGIN_EXPORTS(SampleContainer, ORV_SAMPLE_ID, nullptr);
#else
ORV_VEK_PLUGIN_EXPORTS(SampleContainer, ORV_SAMPLE_ID, orv::vek::plugin::register_card_readers);
#endif
