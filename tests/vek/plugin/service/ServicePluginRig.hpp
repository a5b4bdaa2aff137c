#pragma once

#include "vek/plugin/PluginHostRig.hpp"
#include "vek/plugin/service/ServicePlugin.hpp"

#include <cpprest/json.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>

namespace orv::test {

// The service plug-in of a normal-mode agent on a free loopback port, with the program it
// starts for its dialogs.
class ServicePluginRig {
public:
    explicit ServicePluginRig(const std::filesystem::path& program,
                              vek::config::run_mode_t mode = vek::config::run_mode_t::service)
    {
        plugin = host.open(
            [&](const vek::VekRegistry& registry) {
                vek::config::VekConfig config = registry.getConfig();
                config.setExecPath(program.string());
                return std::make_unique<vek::service::ServicePlugin>(config);
            },
            mode);
    }

    HttpsReply post(const std::string& route, const std::string& body,
                    const std::string& contentType = "application/json") const
    {
        return host.https.client().request("POST", "/v2/service/" + route, PluginHostRig::pageHeaders(), body,
                                           contentType);
    }

    std::future<HttpsReply> postAsync(const std::string& route, const std::string& body) const
    {
        return host.https.client().requestAsync("POST", "/v2/service/" + route, PluginHostRig::pageHeaders(), body);
    }

    // The "data" of a success answer; fails the test for any other answer.
    static web::json::value data(const HttpsReply& reply)
    {
        EXPECT_EQ(reply.status, 200) << reply.body;
        if (reply.status != 200) {
            return web::json::value::null();
        }
        EXPECT_TRUE(reply.json().at("success").as_bool()) << reply.body;
        return reply.json().at("data");
    }

    PluginHostRig host;
    std::unique_ptr<vek::service::ServicePlugin> plugin;
};

}  // namespace orv::test
