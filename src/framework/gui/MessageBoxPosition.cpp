/*
 * Converts a message box position into the point for the box's top-left corner.
 * get_message_box_position first rejects values out of range, then finds the position's pair of
 * edges in a table and computes x and y independently with the same arithmetic. It works on plain
 * sizes and makes no GTK calls.
 */
#include "framework/gui/MessageBoxPosition.hpp"

#include "framework/BasicException.hpp"

#include <array>

namespace framework::gui {

namespace {

// Where the box lies along one axis of the work area.
enum class edge_t { start, middle, end };

struct placement {
    alert_position_t position;
    edge_t x;
    edge_t y;
};

// Standard has no row on purpose: the failed lookup is what yields nullopt for it. Any other
// member needs a row, or its box would be left unplaced.
constexpr std::array<placement, 9> placements{{
    {alert_position_t::center, edge_t::middle, edge_t::middle},
    {alert_position_t::bottom, edge_t::middle, edge_t::end},
    {alert_position_t::top, edge_t::middle, edge_t::start},
    {alert_position_t::right, edge_t::end, edge_t::middle},
    {alert_position_t::left, edge_t::start, edge_t::middle},
    {alert_position_t::bottom_right, edge_t::end, edge_t::end},
    {alert_position_t::bottom_left, edge_t::start, edge_t::end},
    {alert_position_t::top_left, edge_t::start, edge_t::start},
    {alert_position_t::top_right, edge_t::end, edge_t::start},
}};

int place(edge_t edge, int area, int box)
{
    switch (edge) {
    case edge_t::start:
        return 0;
    case edge_t::middle:
        // Each half is truncated separately, so an area of 100 and a box of 51 give 50 - 25 = 25,
        // not the 24 of (100 - 51) / 2.
        return area / 2 - box / 2;
    case edge_t::end:
        break;
    }
    // A box larger than the area gives a negative offset: 300 - 400 = -100.
    return area - box;
}

}  // namespace

void check_alert_position(alert_position_t position)
{
    // The enumeration can hold any 8-bit value, so a cast number may lie outside its members. The
    // test relies on top_right being the highest one.
    if (static_cast<unsigned>(position) > static_cast<unsigned>(alert_position_t::top_right)) {
        FRAMEWORK_THROW(InvalidArgumentException("Invalid alert position")
                        << tag<alert_position_tag>(static_cast<int>(position)));
    }
}

std::optional<Point> get_message_box_position(alert_position_t position, const Size& workArea, const Size& box)
{
    check_alert_position(position);
    for (const auto& entry : placements) {
        if (entry.position == position) {
            return Point{place(entry.x, workArea.width, box.width), place(entry.y, workArea.height, box.height)};
        }
    }
    return std::nullopt;
}

}  // namespace framework::gui
