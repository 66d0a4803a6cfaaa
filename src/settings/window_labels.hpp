// The labels of the program's three windows. Pages, the permission table, window-state
// persistence and the command bodies that open and close windows all name windows by these.
#pragma once

#include <string_view>

namespace tamrix::settings {

inline constexpr std::string_view MAIN_LABEL = "main";
inline constexpr std::string_view SELECTOR_LABEL = "workspace-selector";
inline constexpr std::string_view QUICK_PANE_LABEL = "quick-pane";

}  // namespace tamrix::settings
