// Where a card container's PIN comes from: the page, the PIN pad or the desktop's dialog (in an
// agent, the fake dialog process; in the service, an agent route nobody serves).
#include "vek/plugin/card/PinChoice.hpp"

#include "framework/BasicException.hpp"
#include "vek/config/VekConfig.hpp"

#include "support/FakeProgramCalls.hpp"
#include "support/FreePort.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"

#include <cpprest/http_headers.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using orv::vek::config::run_mode_t;
using orv::vek::config::VekConfig;
using orv::vek::plugin::card::no_dialog_pin_message;
using orv::vek::plugin::card::no_pin_source_message;
using orv::vek::plugin::card::use_chosen_pin;

class PinChoice : public ::testing::Test {
protected:
    VekConfig config(run_mode_t mode) const
    {
        VekConfig result("https://localhost", orv::test::freeLoopbackPort(), 2, "uid", (folder / "data").string(),
                         (folder / "cards").string());
        result.run_mode = mode;
        result.setExecPath(ORV_FAKE_VEK_SERVICE);
        return result;
    }

    // "pin <PIN>", "pinpad", or the text of the refusal.
    std::string chosen(run_mode_t mode, const std::optional<std::string>& pin, bool pinpad, bool osDialog) const
    {
        std::string used = "nothing";
        try {
            use_chosen_pin(
                config(mode), {}, pin, pinpad, osDialog, [&](const std::string& given) { used = "pin " + given; },
                [&] { used = "pinpad"; });
        } catch (const framework::InvalidArgumentException& e) {
            EXPECT_EQ(used, "nothing") << "a source was used before the refusal";
            return e.what();
        }
        return used;
    }

    orv::test::TempFolder folder;
    orv::test::FakeProgramCalls calls{folder / "calls"};
    orv::test::ScopedEnvironment answer{"ORV_FAKE_ANSWER", std::string("2580")};
};

TEST_F(PinChoice, FirstSourceThatAppliesWins)
{
    orv::test::ScopedEnvironment exitCode("ORV_FAKE_EXIT_CODE", std::string("0"));
    const struct {
        std::optional<std::string> pin;
        bool pinpad;
        bool osDialog;
        std::string outcome;
        bool dialogShown;
    } cases[] = {
        {"1234", true, true, "pin 1234", false},
        {"", false, false, "pin ", false},
        {std::nullopt, true, true, "pinpad", false},
        {std::nullopt, false, true, "pin 2580", true},
        {std::nullopt, false, false, no_pin_source_message, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        calls.clear();
        EXPECT_EQ(chosen(run_mode_t::client, c.pin, c.pinpad, c.osDialog), c.outcome);
        EXPECT_EQ(calls.lines().size(), c.dialogShown ? 1u : 0u);
    }
}

TEST_F(PinChoice, ADialogWithoutAPinIsRefused)
{
    {
        // The user closed the dialog in an agent.
        orv::test::ScopedEnvironment exitCode("ORV_FAKE_EXIT_CODE", std::string("1"));
        EXPECT_EQ(chosen(run_mode_t::client, std::nullopt, false, true), no_dialog_pin_message);
    }
    // The service without an agent to ask starts no dialog process.
    calls.clear();
    EXPECT_EQ(chosen(run_mode_t::server, std::nullopt, false, true), no_dialog_pin_message);
    EXPECT_TRUE(calls.lines().empty());
}

}  // namespace
