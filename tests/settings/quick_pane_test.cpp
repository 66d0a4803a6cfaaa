// The quick pane's placement and the shortcut id rule.
#include "settings/quick_pane.hpp"

#include <gtest/gtest.h>

#include "testing/work_area.hpp"

using namespace tamrix;

using shell::testing::work_area;

TEST(QuickPane, CentresOnTheWholeMonitor) {
  // A 500 by 72 pane at scale 1.5 is 750 by 108 pixels: x = 1920 + (2560 - 750) / 2 = 2825, y =
  // (1440 - 108) / 2 = 666.
  EXPECT_EQ(settings::quick_pane_position(work_area(1920, 0, 2560, 1440, 1.5)).x, 2825);
  EXPECT_EQ(settings::quick_pane_position(work_area(1920, 0, 2560, 1440, 1.5)).y, 666);
  auto p = settings::quick_pane_position(work_area(0, 0, 1000, 100, 1.1));  // h = 79 (79.2 truncated)
  EXPECT_EQ(p.y, (100 - 79) / 2);
}

// Surrounding spaces are trimmed first, so blanks alone count as empty, while an inner space or a
// non-ASCII letter is refused.
TEST(QuickPaneShortcutIds, FollowTheIdRule) {
  EXPECT_EQ(settings::validate_shortcut_id("   ").error(), "Shortcut id cannot be empty");
  EXPECT_TRUE(settings::validate_shortcut_id("a b").error().starts_with("Shortcut id may only contain"));
  EXPECT_TRUE(settings::validate_shortcut_id("\xC3\xA4").error().starts_with("Shortcut id may only contain"));
  EXPECT_TRUE(settings::validate_shortcut_id("  quick-pane.toggle "));
}
