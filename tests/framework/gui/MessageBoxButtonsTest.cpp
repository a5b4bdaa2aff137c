/*
 * Checks which answers a button set offers, in order, and whether a given answer counts as true
 * for that set. Both tests cast plain ints to buttons_t, so values outside the sets 0 to 3 are
 * covered too; these behave as the single ok button does.
 */
#include "framework/gui/MessageBoxButtons.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace gui = framework::gui;
using gui::answer_t;
using gui::buttons_t;

TEST(MessageBoxButtons, ButtonsShownFromLeftToRight)
{
    const std::pair<int, std::vector<answer_t>> cases[] = {
        {0, {answer_t::ok}},
        {1, {answer_t::ok, answer_t::cancel}},
        {2, {answer_t::yes, answer_t::no}},
        {3, {answer_t::yes, answer_t::no, answer_t::cancel}},
        {4, {answer_t::ok}},
        {200, {answer_t::ok}},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(gui::message_box_buttons(static_cast<buttons_t>(value)), expected) << value;
    }
}

TEST(MessageBoxButtons, OnlyOkOrYesAmongTheShownButtonsAnswersTrue)
{
    struct Case {
        int buttons;
        answer_t answer;
        bool expected;
    };
    // An answer is judged against its set: ok gives true for 0 and 1 but false for 2, which shows
    // yes and no, and yes gives false for 0.
    const Case cases[] = {
        {0, answer_t::ok, true},      {0, answer_t::none, false},    {1, answer_t::ok, true},
        {1, answer_t::cancel, false}, {1, answer_t::none, false},    {2, answer_t::yes, true},
        {2, answer_t::no, false},     {2, answer_t::ok, false},      {3, answer_t::yes, true},
        {3, answer_t::no, false},     {3, answer_t::cancel, false},  {3, answer_t::none, false},
        {0, answer_t::yes, false},    {7, answer_t::ok, true},       {7, answer_t::yes, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gui::message_box_result(static_cast<buttons_t>(c.buttons), c.answer), c.expected)
            << "buttons " << c.buttons << ", answer " << static_cast<int>(c.answer);
    }
}

}  // namespace
