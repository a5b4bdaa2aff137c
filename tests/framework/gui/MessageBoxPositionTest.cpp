/*
 * Checks where a message box is placed for each alert position, given the sizes of the work area
 * and of the box. The result is an optional point: the nine placed positions give coordinates,
 * standard gives nullopt, and a value above 9 throws InvalidArgumentException from both the
 * placement function and the separate check. Coordinates count from the top left corner of the
 * work area and may be negative.
 */
#include "framework/gui/MessageBoxPosition.hpp"

#include "framework/ExceptionDescription.hpp"

#include <gtest/gtest.h>

namespace {

namespace gui = framework::gui;
using gui::alert_position_t;

struct PositionCase {
    alert_position_t position;
    gui::Point expected;
};

// Centred coordinates are half the area minus half the box, 960 - 150 = 810 and 520 - 75 = 445;
// the far edges are the area minus the box, 1920 - 300 = 1620 and 1040 - 150 = 890.
TEST(MessageBoxPosition, PlacementTableOnAWorkArea)
{
    // A 1920 by 1040 work area (a panel below) and a 300 by 150 box.
    const PositionCase cases[] = {
        {alert_position_t::center, {810, 445}},    {alert_position_t::bottom, {810, 890}},
        {alert_position_t::top, {810, 0}},         {alert_position_t::right, {1620, 445}},
        {alert_position_t::left, {0, 445}},        {alert_position_t::bottom_right, {1620, 890}},
        {alert_position_t::bottom_left, {0, 890}}, {alert_position_t::top_left, {0, 0}},
        {alert_position_t::top_right, {1620, 0}},
    };
    for (const auto& c : cases) {
        const auto point = gui::get_message_box_position(c.position, {1920, 1040}, {300, 150});
        // ASSERT ends the test here, since reading an empty optional below would be undefined.
        ASSERT_TRUE(point.has_value()) << gui::to_word(c.position);
        EXPECT_EQ(point->x, c.expected.x) << gui::to_word(c.position);
        EXPECT_EQ(point->y, c.expected.y) << gui::to_word(c.position);
    }
}

TEST(MessageBoxPosition, HalvesTruncateEachOnItsOwn)
{
    // 1279/2 - 301/2 = 639 - 150, not (1279 - 301) / 2 = 489.
    const auto point = gui::get_message_box_position(alert_position_t::center, {1279, 1023}, {301, 151});
    ASSERT_TRUE(point.has_value());
    EXPECT_EQ(point->x, 489);
    EXPECT_EQ(point->y, 511 - 75);
    // A box larger than the work area goes past its start rather than being clamped.
    const auto large = gui::get_message_box_position(alert_position_t::center, {200, 100}, {301, 151});
    ASSERT_TRUE(large.has_value());
    EXPECT_EQ(large->x, 100 - 150);
    EXPECT_EQ(large->y, 50 - 75);
}

TEST(MessageBoxPosition, StandardLeavesThePlacementToTheSystem)
{
    EXPECT_EQ(gui::get_message_box_position(alert_position_t::standard, {1920, 1040}, {300, 150}), std::nullopt);
}

TEST(MessageBoxPosition, AValueAboveNineIsRejected)
{
    for (const int value : {10, 11, 255}) {
        const auto position = static_cast<alert_position_t>(value);
        try {
            gui::get_message_box_position(position, {1920, 1040}, {300, 150});
            // Reached when nothing was thrown; the failure is recorded and the loop goes on to the
            // next value.
            ADD_FAILURE() << value << " was accepted";
        } catch (const framework::InvalidArgumentException& e) {
            EXPECT_STREQ(e.what(), "Invalid alert position");
            // The fixed message does not carry the rejected number, so the description has to.
            EXPECT_NE(framework::describeException(e).find(std::to_string(value)), std::string::npos);
        }
        EXPECT_THROW(gui::check_alert_position(position), framework::InvalidArgumentException);
    }
    EXPECT_NO_THROW(gui::check_alert_position(alert_position_t::top_right));
}

}  // namespace
