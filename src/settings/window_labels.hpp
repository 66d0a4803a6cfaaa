// The labels of the program's three windows. Pages, the permission table, window-state
// persistence and the command bodies that open and close windows all name windows by these.
#pragma once

#include <string_view>

namespace tamrix::settings {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kSelectorLabel = "workspace-selector";
inline constexpr std::string_view kQuickPaneLabel = "quick-pane";

}  // namespace tamrix::settings
