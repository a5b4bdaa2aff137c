// The file exchange asking the user: the running service's container posts its folder pickers
// and modals to a normal-mode agent in a desktop session of the test's own, and a shared-desktop
// agent's own container starts the dialog process itself; answered with xdotool.
#include "support/AgentProcess.hpp"
#include "support/SharedDialogSession.hpp"
#include "support/FileExchangeService.hpp"
#include "support/MappedFolders.hpp"

#include <cpprest/json.h>
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orv::test::AgentProcess;
using orv::test::DialogSession;
using orv::test::FileExchangeService;
using orv::test::HttpsReply;
using orv::test::MappedFolders;
using web::json::value;

constexpr auto answer_time = 30s;

class FileExchangePicker : public orv::test::SharedDialogSession {
protected:
    FileExchangePicker() { fx.process().setSetting("log_level", "\"debug\""); }

    // What the service and the agent logged, for a failed case.
    void TearDown() override
    {
        if (HasFailure()) {
            std::cerr << "--- service log\n" << fx.process().log() << "--- agent log\n"
                      << (agent_ ? agent_->log() : std::string()) << "\n";
        }
    }

    void startWithAgent(const std::string& word)
    {
        fx.start();
        AgentProcess::Options options;
        options.environment = session().variables();
        agent_ = std::make_unique<AgentProcess>(fx.process(), word, options);
        agentPort_ = agent_->port();
        ASSERT_TRUE(fx.process().waitForLog("Registered new agent with port " + std::to_string(agentPort_), 20s))
            << fx.process().log();
    }

    // The answer's data, or its error code as a number.
    static value answer(std::future<HttpsReply>& reply)
    {
        EXPECT_EQ(reply.wait_for(answer_time), std::future_status::ready);
        const HttpsReply got = reply.get();
        const value json = got.json();
        return json.at("success").as_bool() ? json.at("data") : json.at("code");
    }

    static std::string typeBody(const std::string& extra)
    {
        return R"({"entity":"Docs","type":"Invoices","timeout":30)" + extra + "}";
    }

    FileExchangeService fx{ORV_VEK_SERVICE_PATH, ORV_FILEX_CONTAINER_PATH};
    MappedFolders folders;
    std::unique_ptr<AgentProcess> agent_;
    int agentPort_ = 0;
};

TEST_F(FileExchangePicker, TypesAreMappedAndReMappedThroughThePicker)
{
    startWithAgent("service");
    const fs::path start = folders.make("Start");
    const fs::path chosen = folders.make("Gewählt");
    const fs::path other = folders.make("Other");
    const std::string startAt = R"(,"init_tabs_path":[")" + start.string() + R"("])";

    // Cancelled: 355 and nothing stored; the picker was asked to open at init_tabs_path.
    auto cancelled = fx.postAsync("create-type", typeBody(startAt));
    cancelPicker();
    EXPECT_EQ(answer(cancelled).as_integer(), 355);
    EXPECT_EQ(fx.post("list-types", "{}").json().at("data").serialize(), "[]");
    EXPECT_NE(fx.process().log().find(R"("path":")" + start.string() + R"(")"), std::string::npos);

    auto created = fx.postAsync("create-type", typeBody(startAt));
    choosePickerFolder(chosen);
    EXPECT_EQ(answer(created).at("abs_path").as_string(), chosen.string());

    // update-type opens at the mapped folder; cancelling keeps the mapping, a choice re-maps.
    auto keep = fx.postAsync("update-type", typeBody(""));
    cancelPicker();
    EXPECT_EQ(answer(keep).as_integer(), 355);
    EXPECT_EQ(fx.post("list-type", typeBody("")).json().at("data").at("abs_path").as_string(), chosen.string());
    auto moved = fx.postAsync("update-type", typeBody(""));
    choosePickerFolder(other);
    EXPECT_EQ(answer(moved).at("abs_path").as_string(), other.string());
    EXPECT_EQ(fx.post("list-type", typeBody("")).json().at("data").at("abs_path").as_string(), other.string());
    EXPECT_NE(fx.process().log().find(R"("path":")" + chosen.string() + R"(")"), std::string::npos);
}

TEST_F(FileExchangePicker, ShowModalAnswersTheUsersChoice)
{
    startWithAgent("service");
    const struct {
        const char* modal;
        const char* keys;  // nullptr: left open until its time-out
        bool accepted;
    } cases[] = {
        {"info", "Return", true},
        {"choice", "Return", true},
        {"choice", "alt+n", false},
        {"choice", nullptr, false},
    };
    for (const auto& c : cases) {
        const std::string title = std::string("Frage «") + c.modal + "»";
        SCOPED_TRACE(title + (c.keys ? c.keys : " time-out"));
        auto reply = fx.postAsync("show-modal", R"({"title":")" + title + R"(","text":"Weiter?","modal":")" + c.modal +
                                                    R"(","timeout":)" + (c.keys ? "30" : "1") + "}");
        if (c.keys != nullptr) {
            session().focusWindow(title);
            session().xdotool().key(c.keys);
        }
        EXPECT_EQ(answer(reply).as_bool(), c.accepted);
    }
}

// In a shared-desktop agent the container runs in the user's session and starts the picker itself.
TEST_F(FileExchangePicker, SharedDesktopAgentsContainerStartsThePickerItself)
{
    fx.process().setSetting("citrix", R"({"enabled":true,"register_interval":30,"inactive_counter":3})");
    startWithAgent("client");
    const fs::path start = folders.make("Start");
    const fs::path chosen = folders.make("Gewählt");
    // The page reaches its user's agent through the service's port route.
    const orv::test::HttpsClient client(fx.process().port(), fx.process().certificatePem());
    auto created = client.requestAsync("POST",
                                       "/v2/agent/" + std::to_string(agentPort_) + "/containers/file-exchange-v1-4-3/create-type",
                                       {{"Origin", FileExchangeService::page_origin}},
                                       typeBody(R"(,"init_tabs_path":[")" + start.string() + R"("])"));
    choosePickerFolder(chosen);
    EXPECT_EQ(answer(created).at("abs_path").as_string(), chosen.string());
    EXPECT_TRUE(agent_->waitForLog(" openfolderdialog")) << agent_->log();
    EXPECT_EQ(fx.process().log().find("Sending request to"), std::string::npos);
}

}  // namespace
