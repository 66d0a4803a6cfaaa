#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "app/app_config.hpp"
#include "app/auth_callback.hpp"
#include "app/quick_pane.hpp"
#include "app/startup.hpp"
#include "app/windows.hpp"
#include "platform/shell/headless_frontend.hpp"
#include "support/fs.hpp"
#include "support/process.hpp"

using namespace tamrix;

namespace {
shell::Monitor work_area(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, double scale) {
  shell::Monitor m;
  m.position = {x, y};
  m.size = {w, h};
  m.work_area_position = {x, y};
  m.work_area_size = {w, h};
  m.scale_factor = scale;
  return m;
}
}  // namespace

TEST(AppWindows, MainWindowAndSelectorSizing) {
  struct Case { std::uint32_t w, h; double scale; double lw, lh; std::int32_t x, y; double selector; };
  const Case cases[] = {
      {1920, 1040, 1.0, 1728, 936, 96, 52, 960},
      {1366, 728, 1.0, 1366 * 0.9, 700, 68, 14, 960},
      {3840, 2080, 1.5, 2304, 1248, 192, 104, 960},
      {1280, 680, 1.25, 1000, 700, 15, -97, 960},
      {5120, 2800, 1.0, 4608, 2520, 256, 140, 5120 * 0.3333333333333333},
  };
  for (const auto& c : cases) {
    auto p = app::main_window_placement(work_area(0, 0, c.w, c.h, c.scale));
    EXPECT_DOUBLE_EQ(p.logical_width, c.lw) << c.w;
    EXPECT_DOUBLE_EQ(p.logical_height, c.lh) << c.w;
    EXPECT_EQ(p.x, c.x) << c.w;
    EXPECT_EQ(p.y, c.y) << c.w;
    EXPECT_DOUBLE_EQ(app::workspace_selector_width(work_area(0, 0, c.w, c.h, c.scale)), c.selector) << c.w;
  }
  auto big = app::main_window_placement(work_area(0, 0, 3840, 2080, 1.5));
  EXPECT_EQ(big.physical_width, 3456u);
  EXPECT_EQ(big.physical_height, 1872u);
}

TEST(AppQuickPane, CentresOnTheWholeMonitor) {
  EXPECT_EQ(app::quick_pane_position(work_area(1920, 0, 2560, 1440, 1.5)).x, 2825);
  EXPECT_EQ(app::quick_pane_position(work_area(1920, 0, 2560, 1440, 1.5)).y, 666);
  auto p = app::quick_pane_position(work_area(0, 0, 1000, 100, 1.1));  // h = 79 (79.2 truncated)
  EXPECT_EQ(p.y, (100 - 79) / 2);
}

TEST(AppShortcutIds, FollowTheIdRule) {
  EXPECT_EQ(app::validate_shortcut_id("   ").error(), "Shortcut id cannot be empty");
  EXPECT_TRUE(app::validate_shortcut_id("a b").error().starts_with("Shortcut id may only contain"));
  EXPECT_TRUE(app::validate_shortcut_id("\xC3\xA4").error().starts_with("Shortcut id may only contain"));
  EXPECT_TRUE(app::validate_shortcut_id("  quick-pane.toggle "));
}

TEST(AppExitRule, OnlyMainOrALoneSelectorEndsTheApplication) {
  EXPECT_TRUE(app::should_exit_on_window_closed("main", true));
  EXPECT_TRUE(app::should_exit_on_window_closed("main", false));
  EXPECT_TRUE(app::should_exit_on_window_closed("workspace-selector", false));
  EXPECT_FALSE(app::should_exit_on_window_closed("workspace-selector", true));
  EXPECT_FALSE(app::should_exit_on_window_closed("quick-pane", false));
  EXPECT_FALSE(app::should_exit_on_window_closed("Main", false));
}

TEST(AppAuthCallback, ExtractsTheFirstQualifyingLink) {
  using V = std::vector<std::string>;
  struct Case { V args; std::optional<std::string> want; };
  const Case cases[] = {
      {{"tamrix", "tamrix://auth/callback?code=1&state=2"}, "tamrix://auth/callback?code=1&state=2"},
      {{"tamrix", "  tamrix://auth/callback?x=1 \n"}, "tamrix://auth/callback?x=1"},
      {{"tamrix", "TAMRIX://auth/callback"}, std::nullopt},
      {{"tamrix", "Tamrix://auth/callback"}, std::nullopt},
      {{"tamrix", "tamrix://AUTH/callback"}, std::nullopt},
      {{"tamrix", "tamrix://auth/callback/"}, std::nullopt},
      {{"tamrix", "tamrix://auth/Callback"}, std::nullopt},
      {{"tamrix", "tamrix://auth"}, std::nullopt},
      {{"tamrix", "tamrix:/auth/callback"}, std::nullopt},
      {{"tamrix", "tamrix://auth:8080/callback"}, "tamrix://auth:8080/callback"},
      {{"tamrix", "tamrix://me@auth/callback"}, "tamrix://me@auth/callback"},
      {{"tamrix", "tamrix://auth/callback?a=1", "tamrix://auth/callback?a=2"}, "tamrix://auth/callback?a=1"},
      {{"tamrix", "tamrix://[auth/callback", "tamrix://auth/callback?ok"}, "tamrix://auth/callback?ok"},
      {{"tamrix", "tamrix://auth/callback?q=a b"}, "tamrix://auth/callback?q=a%20b"},
      {{"tamrix"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(app::extract_auth_callback_url(c.args), c.want) << c.args.back();
}

TEST(AppEntry, DispatchesOnTheFirstArgumentOnly) {
  app::WorkerBodies bodies;
  bodies.run_ctc_alignment_worker = [] { return 3; };
  bodies.run_crispasr_worker = [] { return 2; };
  using V = std::vector<std::string>;
  struct Case { V args; std::optional<int> status; };
  const Case cases[] = {
      {{"tamrix"}, std::nullopt},
      {{"tamrix", "crispasr-worker", "x"}, 2},
      {{"tamrix", "ctc-alignment-worker", "crispasr-worker"}, 3},
      {{"tamrix", "CRISPASR-WORKER"}, std::nullopt},
      {{"tamrix", "--crispasr-worker"}, std::nullopt},
      {{"tamrix", "crispasr-worker=1"}, std::nullopt},
      {{"tamrix", "crispasr-worker "}, std::nullopt},
      {{"tamrix", "tamrix://auth/callback"}, std::nullopt},
      {{"tamrix", "other", "crispasr-worker"}, std::nullopt},
      {{"tamrix", "--crash-reporter-server=/tmp/x"}, std::nullopt},
      {{"tamrix", "crispasr-worker\xff"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(app::run_worker_role(c.args, bodies), c.status) << c.args.back();
}

TEST(AppPermissions, GroupsGrantWhatTheirWindowsNeed) {
  auto acl = app::command_permissions();
  auto allowed = [&](const char* op, const char* label) {
    return shell::resolve_grants(acl, op, label, label, true).has_value();
  };
  EXPECT_FALSE(allowed("plugin:clipboard-manager|read_text", "quick-pane"));
  EXPECT_TRUE(allowed("plugin:window|hide", "quick-pane"));
  EXPECT_FALSE(allowed("plugin:window|hide", "main"));
  EXPECT_TRUE(allowed("plugin:updater|check", "main"));
  EXPECT_TRUE(allowed("plugin:window-state|save_window_state", "main"));
  EXPECT_FALSE(allowed("plugin:updater|check", "workspace-selector"));
  EXPECT_FALSE(allowed("plugin:window-state|restore_state", "workspace-selector"));
  EXPECT_TRUE(allowed("plugin:window|close", "workspace-selector"));
  EXPECT_FALSE(allowed("plugin:window|close", "other"));
  EXPECT_FALSE(allowed("plugin:shell|execute", "main"));
  EXPECT_FALSE(allowed("plugin:store|get", "main"));
  std::size_t main = 0, selector = 0, quick = 0;
  for (const auto& [name, grants] : acl.grants) {
    main += allowed(name.c_str(), "main");
    selector += allowed(name.c_str(), "workspace-selector");
    quick += allowed(name.c_str(), "quick-pane");
  }
  EXPECT_EQ(acl.grants.size(), 187u);
  EXPECT_EQ(main, 186u);
  EXPECT_EQ(selector, 179u);
  EXPECT_EQ(quick, 91u);
}

TEST(AppConfig, EmbedsTheThreePages) {
  auto ctx = app::build_app_context(app::embedded_ui_assets());
  for (const char* page : {"/index.html", "/workspace-selector.html", "/quick-pane.html"}) {
    auto bytes = ctx.assets.get(page);
    ASSERT_TRUE(bytes) << page;
    EXPECT_NE(bytes->find("id=\"root\""), std::string::npos) << page;
  }
  EXPECT_TRUE(ctx.assets.get("/generated/bindings.js"));
  EXPECT_FALSE(ctx.assets.get("/nope.html"));
  ASSERT_EQ(ctx.windows.size(), 1u);
  EXPECT_EQ(ctx.windows[0].label, "main");
  EXPECT_EQ(ctx.version, "2.7.2");
}

TEST(AppCrashReporter, ServesItsApplicationUntilItIsGoneThenEndsWithZero) {
  auto tmp = fs::PrivateTempDir::create("tamrix-reporter-");
  ASSERT_TRUE(tmp);
  std::string socket = (tmp->path() / "temp-socket-test").string();
  auto child = process::Child::spawn({TAMRIX_BINARY_DIR "/app/tamrix", "--crash-reporter-server=" + socket},
                                     {.env = {{"TAMRIX_FRONTEND", "headless"}, {"XDG_RUNTIME_DIR", tmp->path().string()}}});
  ASSERT_TRUE(child) << child.error();
  int fd = -1;
  for (int i = 0; i < 200 && fd < 0; ++i) {
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      fd = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ASSERT_GE(fd, 0);
  ::close(fd);  // the application is gone
  auto exit = child->wait();
  EXPECT_EQ(exit.code, 0);
  EXPECT_FALSE(std::filesystem::exists(socket));
  EXPECT_FALSE(std::filesystem::exists(tmp->path() / "com.norva.tamrix" / "headless.json"));
}

namespace {
// The application built on the headless front end and not run: window operations act at once.
std::unique_ptr<shell::App> headless_app(bool with_main) {
  auto context = app::build_app_context(app::embedded_ui_assets());
  auto built = shell::AppBuilder().build(std::move(context), shell::make_headless_frontend({}));
  EXPECT_TRUE(built);
  if (with_main) {
    EXPECT_TRUE((*built)->create_window(app::main_window_options()));
  }
  return std::move(*built);
}
}  // namespace

TEST(AppWindows, MainWindowIsSizedCentredShownAndFocused) {
  auto a = headless_app(true);
  ASSERT_TRUE(a->get_window("main")->hide());
  ASSERT_TRUE(app::setup_main_window(*a));
  auto main = a->get_window("main");
  EXPECT_EQ(main->is_visible(), true);
  EXPECT_EQ(a->frontend().is_focused("main"), true);
  EXPECT_EQ(main->inner_size()->width, 1728u);
  EXPECT_EQ(main->inner_size()->height, 936u);
  EXPECT_EQ(main->outer_position()->x, 96);
  EXPECT_EQ(main->outer_position()->y, 52);
  ASSERT_TRUE(app::hide_main_window(*a));
  EXPECT_EQ(main->is_visible(), false);

  auto none = headless_app(false);
  EXPECT_EQ(app::setup_main_window(*none).error(), "Main window not found");
  EXPECT_TRUE(app::hide_main_window(*none));
}

TEST(AppWindows, SelectorIsBuiltOnceAtItsSize) {
  auto a = headless_app(true);
  ASSERT_TRUE(app::open_workspace_selector(*a));
  ASSERT_TRUE(a->get_window("main")->set_position({5, 5}));
  ASSERT_TRUE(a->get_window("workspace-selector")->set_position({7, 7}));
  ASSERT_TRUE(app::open_workspace_selector(*a));  // already open: left as it is
  auto selector = a->get_window("workspace-selector");
  EXPECT_EQ(selector->inner_size()->width, 960u);
  EXPECT_EQ(selector->inner_size()->height, 640u);
  EXPECT_EQ(selector->outer_position()->x, 7);
  EXPECT_EQ(a->frontend().is_resizable("workspace-selector"), false);
  EXPECT_EQ(a->frontend().title("workspace-selector"), "Choose Workspace");
  EXPECT_EQ(a->window_labels().size(), 2u);
}

TEST(AppWindows, WorkspaceScopeAdmitsTheFolderAndItsDataFolder) {
  auto tmp = fs::PrivateTempDir::create("tamrix-scope-");
  ASSERT_TRUE(tmp);
  auto folder = tmp->path() / "Footage";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directory_symlink(folder, tmp->path() / "link");
  auto a = headless_app(true);
  std::string missing = (tmp->path() / "gone").string() + "/";
  auto st = app::allow_workspace_scope(*a, missing);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().starts_with("Failed to resolve workspace directory " + missing + " for scope permissions: "))
      << st.error();
  ASSERT_TRUE(app::allow_workspace_scope(*a, (tmp->path() / "link").string() + "/"));
  EXPECT_TRUE(a->fs_scope().is_allowed(folder / "clip.mp4"));
  EXPECT_TRUE(a->asset_scope().is_allowed(folder / ".tamrix" / "proxy" / "p.mp4"));
  EXPECT_FALSE(a->fs_scope().is_allowed(tmp->path() / "other.mp4"));
  EXPECT_EQ(a->fs_scope().allowed_patterns(),
            (std::vector<std::string>{std::filesystem::canonical(folder).string() + "/**",
                                      (std::filesystem::canonical(folder) / ".tamrix").string() + "/**"}));
}
