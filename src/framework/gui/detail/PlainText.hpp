#pragma once

#include <string>

namespace framework::gui::detail {

// The text as GTK may show it: up to its first NUL, with invalid UTF-8 sequences replaced.
std::string plain_text(const std::string& text);

}  // namespace framework::gui::detail
