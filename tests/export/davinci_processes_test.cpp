// The plug-in's processes: which rows count, the tree they start, and ending real child processes
// that pose as the plug-in's Electron host (a copy of the shell named "electron" running from a
// fake install path).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "davinci_plugin_fixtures.hpp"
#include "export/davinci_processes.hpp"
#include "i18n/messages.hpp"
#include "support/process.hpp"

using namespace tamrix;
using namespace tamrix::testing;
using davinci::PluginProcess;
namespace stdfs = std::filesystem;

namespace {

const stdfs::path ROOT = "/opt/Resolve Plugins";

TEST(DavinciProcesses, RecognisesThePluginHostAtItsExactInstallPath) {
  struct Case {
    std::string executable;
    std::string command_line;
    bool plugin;
  };
  const std::string main_js = "/opt/Resolve Plugins/com.norva.tamrix/main.js";
  const std::vector<Case> cases = {
      {"/usr/lib/electron/electron", "electron " + main_js, true},
      {"/usr/lib/electron/electron", "electron \"" + main_js + "\" --flag", true},
      {"/usr/lib/electron/electron", "electron '" + main_js + "'", true},
      {"/usr/lib/electron/electron", "electron /opt/Resolve Plugins/com.norva.tamrix_dev/main.js", true},
      {"C:\\Program Files\\Resolve\\Electron.EXE", "x \\OPT\\Resolve Plugins\\com.norva.tamrix\\main.js --y", true},
      {"/usr/lib/electron/electron", "electron " + main_js + "x " + main_js, true},
      {"/usr/lib/electron/electron", "electron " + main_js + "x", false},
      {"/usr/lib/electron/electron", "electron /home/me/com.norva.tamrix/main.js", false},
      {"/usr/lib/electron/electron", "electron /opt/Resolve Plugins/com.norva.tamrix.old/main.js", false},
      {"/usr/bin/node", "node " + main_js, false},
      {"/usr/lib/electron/electron-helper", "electron-helper " + main_js, false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(davinci::is_plugin_process({1, 0, c.executable, c.command_line, 0}, ROOT), c.plugin)
        << c.executable << " | " << c.command_line;
  }
}

TEST(DavinciProcesses, TreeFollowsOnlyChildrenStartedAfterTheirParent) {
  const std::string host = "/e/electron";
  const std::string cmd = "electron /opt/Resolve Plugins/com.norva.tamrix/main.js";
  const std::vector<PluginProcess> listing = {
      {1, 0, "/sbin/init", "init", 0},
      {10, 1, host, cmd, 100},
      {11, 10, "/bin/sh", "sh -c worker", 150},               // child of the host
      {12, 11, "/usr/bin/ffmpeg", "ffmpeg", 160},             // grandchild, any name
      {13, 10, "/usr/bin/old", "older than its parent", 50},  // a reused parent id
      {14, 13, "/usr/bin/x", "x", 170},                       // not reached through 13
      {20, 30, "/a", "a", 10},                                // a cycle outside the tree
      {30, 20, "/b", "b", 20},
      {40, 12, "/self", "this program", 200},  // never
  };
  EXPECT_EQ(davinci::collect_plugin_process_tree(listing, ROOT, 40), (std::vector<std::uint32_t>{10, 11, 12}));
  EXPECT_TRUE(davinci::collect_plugin_process_tree({listing[0], listing[2]}, ROOT, 40).empty());
}

// A copy of the shell under another name, so /proc shows that name as the executable.
stdfs::path program_named(const stdfs::path& folder, const std::string& name) {
  stdfs::create_directories(folder);
  const stdfs::path copy = folder / name;
  stdfs::copy_file("/bin/sh", copy, stdfs::copy_options::overwrite_existing);
  stdfs::permissions(copy, stdfs::perms::owner_all);
  return copy;
}

bool has_child(pid_t parent) {
  auto listing = davinci::list_processes();
  return listing && std::any_of(listing->begin(), listing->end(), [&](const PluginProcess& p) {
           return p.parent == static_cast<std::uint32_t>(parent) && !p.executable.empty();
         });
}

void wait_for_child(pid_t parent) {
  // A started program can take minutes to appear on a busy disk; a missing child still ends the wait.
  for (int i = 0; i < 90000 && !has_child(parent); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(has_child(parent));
}

class DavinciProcessClose : public PluginRootTest {
 protected:
  stdfs::path bin = base / "bin";
  std::string main_js = (root / "com.norva.tamrix" / "main.js").string();

  // The shell runs "sleep" as a child (another command follows it), so each host has a descendant.
  process::Child start(const stdfs::path& program, const std::string& script_path) {
    auto child = process::Child::spawn({program.string(), "-c", "sleep 30; :", script_path});
    EXPECT_TRUE(child) << (child ? "" : child.error());
    return std::move(*child);
  }
};

TEST_F(DavinciProcessClose, EndsThePluginHostAndItsChildrenOnly) {
  const davinci::CloseOptions options{root, static_cast<std::uint32_t>(::getpid())};
  auto none = davinci::close_plugin_processes(options);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, 0u);

  const stdfs::path electron = program_named(bin, "electron");
  process::Child host = start(electron, main_js);
  process::Child elsewhere = start(electron, "/home/someone/com.norva.tamrix/main.js");
  process::Child other_name = start(program_named(bin, "node"), main_js);
  wait_for_child(host.pid());

  auto closed = davinci::close_plugin_processes(options);
  ASSERT_TRUE(closed) << closed.error();
  EXPECT_EQ(*closed, 2u);  // the host and its sleep
  EXPECT_EQ(host.wait().signal, 9);
  auto still = elsewhere.try_wait();
  ASSERT_TRUE(still);
  EXPECT_FALSE(*still);
  auto other = other_name.try_wait();
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);
}

TEST_F(DavinciProcessClose, AHostThatKeepsComingBackFailsTheRun) {
  const stdfs::path electron = program_named(bin, "electron");
  // The spawner is not the plug-in; each host it starts is, and it starts a new one when one ends.
  const std::string script = "while :; do '" + electron.string() + "' -c 'sleep 30; :' '" + main_js + "'; done";
  auto spawner = process::Child::spawn({program_named(bin, "spawner").string(), "-c", script});
  ASSERT_TRUE(spawner) << spawner.error();
  wait_for_child(spawner->pid());
  auto closed = davinci::close_plugin_processes({root, static_cast<std::uint32_t>(::getpid())});
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), i18n::lookup_message("rust.davinci_plugin.error.process_close_failed"));
  spawner->kill();
  spawner->wait();
  // What the spawner left running is a plug-in host again; end it for the next test.
  EXPECT_TRUE(davinci::close_plugin_processes({root, static_cast<std::uint32_t>(::getpid())}));
}

}  // namespace
