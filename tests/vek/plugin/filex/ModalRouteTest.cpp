/*
 * Calls the show-modal handler directly, without a running service. Each case builds a
 * configuration and a request, passes both on with a lambda as the dialog, and then compares what
 * reached the lambda and what JSON came back. The first three bodies get as far as the dialog; the
 * last three have to fail before it is asked.
 */
#include "vek/plugin/filex/ModalRoute.hpp"

#include "vek/config/VekConfig.hpp"

#include <gtest/gtest.h>

namespace {

using orv::vek::plugin::filex::handle_post_show_modal;
using web::json::value;

// The dialog request the route builds from a page's body, the time-out it passes and the answer
// it gives back, with a dialog that records what it was asked.
TEST(ShowModalRoute, AsksTheDialogAndAnswersItsChoice)
{
    // A time-out in the body wins over the configured one, 9 over 30. With none in the body and 0
    // configured, the key is left out of the request. An unknown modal word or a missing text is
    // 801, a title of the wrong type 800.
    const struct {
        const char* body;
        bool accepted;
        int configTimeout;
        const char* request;  // nullptr: the route fails before asking, with `code`
        int timeout;
        int code;
    } cases[] = {
        {R"({"title":"Save","text":"Keep it?","modal":"Choice","timeout":9})", true, 30,
         R"({"alert_level":"question","alert_position":"standard","alternative_button_text":"No","buttons":"yes_no",)"
         R"("default_button_text":"Yes","text":"Keep it?","timeout":9,"title":"Save"})", 9, 0},
        {R"({"title":"Done","text":"Saved","modal":"INFO"})", false, 30,
         R"({"alert_level":"information","alert_position":"standard","buttons":"ok","default_button_text":"OK",)"
         R"("text":"Saved","timeout":30,"title":"Done"})", 30, 0},
        {R"({"title":"Done","text":"Saved","modal":"info"})", true, 0,
         R"({"alert_level":"information","alert_position":"standard","buttons":"ok","default_button_text":"OK",)"
         R"("text":"Saved","title":"Done"})", 0, 0},
        {R"({"title":"Done","text":"Saved","modal":"warning"})", true, 30, nullptr, 0, 801},
        {R"({"title":"Done","modal":"info"})", true, 30, nullptr, 0, 801},
        {R"({"title":1,"text":"x","modal":"info"})", true, 30, nullptr, 0, 800},
    };
    for (const auto& c : cases) {
        const orv::vek::config::VekConfig config{"https://localhost", 10443, c.configTimeout, "uid", "/data", ""};
        std::vector<std::pair<std::string, int>> asked;
        const auto dialog = [&](const orv::vek::config::VekConfig&, const std::string& request, int timeout) {
            // Keeps every call, so that a second question would be noticed too.
            asked.emplace_back(request, timeout);
            return c.accepted;
        };
        const orv::vek::rest::HttpRequest request(web::uri("/show-modal"), web::uri("/show-modal"), "POST", {},
                                                  value::parse(c.body));
        const value answer = handle_post_show_modal(config, request, dialog).jsonBody();
        // The failure arrives as an answer with a code, not as an exception.
        if (c.request == nullptr) {
            EXPECT_TRUE(asked.empty()) << c.body;
            EXPECT_EQ(answer.at("code").as_integer(), c.code) << c.body;
            continue;
        }
        // Stops the test here if nothing was asked, as the next lines read the first element.
        ASSERT_EQ(asked.size(), 1u) << c.body;
        // Compared as text, so the order of the keys counts as well.
        EXPECT_EQ(asked[0].first, c.request);
        EXPECT_EQ(asked[0].second, c.timeout);
        EXPECT_EQ(answer.at("data").as_bool(), c.accepted);
    }
}

}  // namespace
