#pragma once

#include "framework/gui/GuiTypes.hpp"

#include <cstdint>
#include <string>

namespace orv::vek::consent {

// A consent request as the consent plug-in parses it: the dialog's texts, icon, placement and
// time-out, how long the consent lasts (`days`, 0 for no end) and what it is for (`type`: a
// container name or "all").
struct VekConsentData {
    std::string title;
    std::string text;
    framework::gui::alert_level_t alert_level = framework::gui::alert_level_t::information;
    framework::gui::alert_position_t alert_position = framework::gui::alert_position_t::standard;
    std::int32_t days = 0;
    std::string type;
    std::int32_t timeout = 0;

    struct days_tag {};
};

}  // namespace orv::vek::consent
