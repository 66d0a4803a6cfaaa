/*
 * Checks the choices the application makes as it starts and ends: which closed window ends it,
 * which argument is a login link or a worker role, which window may call which command, and which
 * pages are built in. These tests call plain functions in-process and mostly walk tables whose
 * failure message is the last argument of the row. The crash reporter test instead spawns the
 * built program and talks to it over a Unix socket, so it needs that binary in the build folder.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <regex>

#include <cstring>
#include <thread>

#include "app/app_config.hpp"
#include "app/auth_callback.hpp"
#include "app/startup.hpp"
#include "platform/shell/headless_frontend.hpp"
#include "support/fs.hpp"
#include "support/process.hpp"

using namespace tamrix;

// The flag changes the answer for the selector alone: true keeps the application running, false
// ends it. Labels are compared exactly, so "Main" is not "main".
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
  struct Case {
    V args;
    std::optional<std::string> want;
  };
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
      // User information or a port is never part of the callback form.
      {{"tamrix", "tamrix://auth:8080/callback"}, std::nullopt},
      {{"tamrix", "tamrix://auth:/callback"}, std::nullopt},
      {{"tamrix", "tamrix://me@auth/callback"}, std::nullopt},
      {{"tamrix", "tamrix://evil.example:x@auth/callback?code=1"}, std::nullopt},
      {{"tamrix", "tamrix://@auth/callback"}, std::nullopt},
      {{"tamrix", "tamrix://me@auth/callback", "tamrix://auth/callback?ok"}, "tamrix://auth/callback?ok"},
      {{"tamrix", "tamrix://auth/callback?a=1", "tamrix://auth/callback?a=2"}, "tamrix://auth/callback?a=1"},
      {{"tamrix", "tamrix://[auth/callback", "tamrix://auth/callback?ok"}, "tamrix://auth/callback?ok"},
      {{"tamrix", "tamrix://auth/callback?q=a b"}, "tamrix://auth/callback?q=a%20b"},
      {{"tamrix"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(app::extract_auth_callback_url(c.args), c.want) << c.args.back();
}

TEST(AppEntry, DispatchesOnTheFirstArgumentOnly) {
  app::WorkerBodies bodies;
  // The two bodies return different numbers, so the status alone tells which one ran:
  // "ctc-alignment-worker" followed by "crispasr-worker" must give 3, not 2.
  bodies.run_ctc_alignment_worker = [] { return 3; };
  bodies.run_crispasr_worker = [] { return 2; };
  using V = std::vector<std::string>;
  struct Case {
    V args;
    // Empty means that no role was named, which stays distinct from a worker that ended with 0.
    std::optional<int> status;
  };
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
  // The label goes in twice and the last argument stays true, so the checks below differ only in
  // command and label.
  auto allowed = [&](const char* op, const char* label) {
    return shell::resolve_grants(acl, op, label, label, true).has_value();
  };
  EXPECT_FALSE(allowed("plugin:clipboard-manager|read_text", "quick-pane"));
  EXPECT_TRUE(allowed("plugin:window|hide", "quick-pane"));
  // The main window does not hold a superset of the other windows' grants: hiding is granted to
  // the quick pane and refused here.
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
  // Walks the names in the table itself, so a new command takes part without being listed here;
  // each bool adds 0 or 1.
  for (const auto& [name, grants] : acl.grants) {
    main += allowed(name.c_str(), "main");
    selector += allowed(name.c_str(), "workspace-selector");
    quick += allowed(name.c_str(), "quick-pane");
  }
  // Exact totals catch a grant gained or lost on a command that no check above names, and have to
  // be updated with the table. Main reaches 186 of 187, which agrees with the refused hide above.
  EXPECT_EQ(acl.grants.size(), 187u);
  EXPECT_EQ(main, 186u);
  EXPECT_EQ(selector, 179u);
  EXPECT_EQ(quick, 91u);
}

TEST(AppConfig, EmbedsTheThreePages) {
  auto ctx = app::build_app_context(app::embedded_ui_assets());
  // Group 1 captures only values that start with a slash, so a full https address is not looked
  // up. The pattern itself contains a parenthesis followed by a quote, which would end a raw
  // string without the "re" delimiter.
  const std::regex reference(R"re((?:src|href)="(/[^"]+)")re");
  const std::pair<const char*, const char*> pages[] = {{"/index.html", "TamRix"},
                                                       {"/workspace-selector.html", "TamRix Workspace Selector"},
                                                       {"/quick-pane.html", "TamRix Quick Pane"}};
  for (const auto& [page, title] : pages) {
    auto bytes = ctx.assets.get(page);
    ASSERT_TRUE(bytes) << page;
    EXPECT_NE(bytes->find("id=\"root\""), std::string::npos) << page;
    EXPECT_NE(bytes->find(std::string("<title>") + title + "</title>"), std::string::npos) << page;
    // Every script, style sheet and image a page names is embedded too.
    for (auto it = std::sregex_iterator(bytes->begin(), bytes->end(), reference); it != std::sregex_iterator(); ++it)
      EXPECT_TRUE(ctx.assets.get((*it)[1].str())) << page << " names " << (*it)[1];
  }
  // An unknown path must come back empty and not fall back to a page such as the index.
  EXPECT_FALSE(ctx.assets.get("/nope.html"));
  // Only the main window is declared in the context, though three pages are embedded. The
  // assertion also guards the index on the next line.
  ASSERT_EQ(ctx.windows.size(), 1u);
  EXPECT_EQ(ctx.windows[0].label, "main");
  // Pinned by hand, so it changes together with the application's version.
  EXPECT_EQ(ctx.version, "2.7.2");
}

TEST(AppCrashReporter, ServesItsApplicationUntilItIsGoneThenEndsWithZero) {
  auto tmp = fs::PrivateTempDir::create("tamrix-reporter-");
  ASSERT_TRUE(tmp);
  std::string socket = (tmp->path() / "temp-socket-test").string();
  // Both folders in the environment point into tmp; the last check, for headless.json, relies on
  // that for the runtime folder.
  auto child = process::Child::spawn({TAMRIX_BINARY_DIR "/app/tamrix", "--crash-reporter-server=" + socket},
                                     {.env = {{"TAMRIX_FRONTEND", "headless"},
                                              {"XDG_RUNTIME_DIR", tmp->path().string()},
                                              {"TMPDIR", tmp->path().string()}}});
  ASSERT_TRUE(child) << child.error();
  int fd = -1;
  // A loaded machine starts the program slowly (minutes, on a busy disk): wait for the socket itself,
  // or for the program's end.
  while (fd < 0) {
    // Two layers: the outer one fails if the wait itself fails, the inner one stays empty while
    // the child runs. Asking before each attempt is what ends this loop when the program dies
    // early, since it has no time limit.
    auto ended = child->try_wait();
    ASSERT_TRUE(ended) << ended.error();
    ASSERT_FALSE(*ended) << "the reporter ended before it listened: code " << (*ended)->code << ", signal "
                         << (*ended)->signal;
    // The type has to match the listening socket: on Linux, connecting with another type is
    // refused however long one waits.
    fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    // Zeroed first, and the copy below stops one byte short, so the path stays terminated.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    // Fails as long as the socket file is absent or nobody listens on it; the next round starts
    // with a new descriptor.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      fd = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ASSERT_GE(fd, 0);
  ::close(fd);  // the application is gone
  // Waits only after the connection is closed, because the reporter is expected to serve as long
  // as its application is connected.
  auto exit = child->wait();
  EXPECT_EQ(exit.code, 0);
  // The temporary folder still exists at this point, so a missing socket file means the reporter
  // removed it itself.
  EXPECT_FALSE(std::filesystem::exists(socket));
  EXPECT_FALSE(std::filesystem::exists(tmp->path() / "com.norva.tamrix" / "headless.json"));
}
