// The main window, the selector and the workspace scopes on a headless shell application.
#include "settings/application_windows.hpp"

#include <gtest/gtest.h>

#include "support/fs.hpp"
#include "testing/work_area.hpp"
#include "testing/workspace_fixtures.hpp"

namespace tamrix::settings::testing {
using shell::testing::work_area;
using workspace::testing::headless_app;

TEST(ApplicationWindows, MainWindowAndSelectorSizing) {
  struct Case {
    std::uint32_t w, h;
    double scale;
    double lw, lh;
    std::int32_t x, y;
    double selector;
  };
  const Case cases[] = {
      {1920, 1040, 1.0, 1728, 936, 96, 52, 960},
      {1366, 728, 1.0, 1366 * 0.9, 700, 68, 14, 960},
      {3840, 2080, 1.5, 2304, 1248, 192, 104, 960},
      {1280, 680, 1.25, 1000, 700, 15, -97, 960},
      {5120, 2800, 1.0, 4608, 2520, 256, 140, 5120 * 0.3333333333333333},
  };
  for (const auto& c : cases) {
    auto p = main_window_placement(work_area(0, 0, c.w, c.h, c.scale));
    EXPECT_DOUBLE_EQ(p.logical_width, c.lw) << c.w;
    EXPECT_DOUBLE_EQ(p.logical_height, c.lh) << c.w;
    EXPECT_EQ(p.x, c.x) << c.w;
    EXPECT_EQ(p.y, c.y) << c.w;
    EXPECT_DOUBLE_EQ(workspace_selector_width(work_area(0, 0, c.w, c.h, c.scale)), c.selector) << c.w;
  }
  auto big = main_window_placement(work_area(0, 0, 3840, 2080, 1.5));
  EXPECT_EQ(big.physical_width, 3456u);
  EXPECT_EQ(big.physical_height, 1872u);
}

TEST(ApplicationWindows, MainWindowIsSizedCentredShownAndFocused) {
  auto a = headless_app(true);
  ASSERT_TRUE(a->get_window("main")->hide());
  ASSERT_TRUE(setup_main_window(*a));
  auto main = a->get_window("main");
  EXPECT_EQ(main->is_visible(), true);
  EXPECT_EQ(a->frontend().is_focused("main"), true);
  EXPECT_EQ(main->inner_size()->width, 1728u);
  EXPECT_EQ(main->inner_size()->height, 936u);
  EXPECT_EQ(main->outer_position()->x, 96);
  EXPECT_EQ(main->outer_position()->y, 52);
  ASSERT_TRUE(hide_main_window(*a));
  EXPECT_EQ(main->is_visible(), false);

  auto none = headless_app(false);
  EXPECT_EQ(setup_main_window(*none).error(), "Main window not found");
  EXPECT_TRUE(hide_main_window(*none));
}

TEST(ApplicationWindows, SelectorIsBuiltOnceAtItsSize) {
  auto a = headless_app(true);
  ASSERT_TRUE(open_workspace_selector(*a));
  ASSERT_TRUE(a->get_window("main")->set_position({5, 5}));
  ASSERT_TRUE(a->get_window("workspace-selector")->set_position({7, 7}));
  ASSERT_TRUE(open_workspace_selector(*a));  // already open: left as it is
  auto selector = a->get_window("workspace-selector");
  EXPECT_EQ(selector->inner_size()->width, 960u);
  EXPECT_EQ(selector->inner_size()->height, 640u);
  EXPECT_EQ(selector->outer_position()->x, 7);
  EXPECT_EQ(a->frontend().is_resizable("workspace-selector"), false);
  EXPECT_EQ(a->frontend().title("workspace-selector"), "Choose Workspace");
  EXPECT_EQ(a->window_labels().size(), 2u);
}

TEST(ApplicationWindows, WorkspaceScopeAdmitsTheFolderAndItsDataFolder) {
  auto tmp = fs::PrivateTempDir::create("tamrix-scope-");
  ASSERT_TRUE(tmp);
  auto folder = tmp->path() / "Footage";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directory_symlink(folder, tmp->path() / "link");
  auto a = headless_app(true);
  std::string missing = (tmp->path() / "gone").string() + "/";
  auto st = allow_workspace_scope(*a, missing);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().starts_with("Failed to resolve workspace directory " + missing + " for scope permissions: "))
      << st.error();
  ASSERT_TRUE(allow_workspace_scope(*a, (tmp->path() / "link").string() + "/"));
  EXPECT_TRUE(a->fs_scope().is_allowed(folder / "clip.mp4"));
  EXPECT_TRUE(a->asset_scope().is_allowed(folder / ".tamrix" / "proxy" / "p.mp4"));
  EXPECT_FALSE(a->fs_scope().is_allowed(tmp->path() / "other.mp4"));
  EXPECT_EQ(a->fs_scope().allowed_patterns(),
            (std::vector<std::string>{std::filesystem::canonical(folder).string() + "/**",
                                      (std::filesystem::canonical(folder) / ".tamrix").string() + "/**"}));
}

}  // namespace tamrix::settings::testing
