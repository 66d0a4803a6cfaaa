// Tests platform/shell/gtk_frontend.cpp, app/startup.cpp and platform/shell/plugins.cpp in real windows.
// Real windows on an Xvfb display (started by with_display.sh): pages load from the embedded
// assets through the URI scheme, a command goes from the page to C++ and back, an event reaches
// the page, a second launch of the real executable hands its arguments over and exits 0, and the
// window-state file leaves out the quick pane and the workspace selector, and a reloaded page hears
// and answers only what is its own.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "app/app_config.hpp"
#include "app/startup.hpp"
#include "other_client.hpp"
#include "platform/shell/gtk/gtk_frontend.hpp"
#include "platform/shell/plugins.hpp"
#include "settings/application_windows.hpp"
#include "settings/quick_pane.hpp"
#include "support/fs.hpp"
#include "support/process.hpp"
#include "testing/private_home.hpp"

using namespace tamrix;

namespace {

struct PackedAsset {
  std::string path;
  std::vector<unsigned char> bytes;
  std::size_t original;
};

std::vector<PackedAsset> pack(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<PackedAsset> out;
  for (const auto& [path, text] : files) {
    std::vector<unsigned char> packed(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = packed.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                          reinterpret_cast<const uint8_t*>(text.data()), &size, packed.data());
    packed.resize(size);
    out.push_back({path, std::move(packed), text.size()});
  }
  return out;
}

// Besides the round trip and the event: a big answer full of characters that a script literal would
// have to escape arrives exactly, and a script among the local files never runs from the asset scheme.
// The first load listens, leaves a call unanswered and loads again: the page of the second load counts
// its calls from 1 again, and must take neither the first page's answer for the same number nor its
// events.
const char* MAIN_PAGE = R"(<!doctype html><html><head><title>TamRix</title></head><body><div id="root"></div><script>
(async () => {
  if (await window.__TAMRIX__.invoke('first_load')) {
    await window.__TAMRIX__.listen('ping', (e) => window.__TAMRIX__.invoke('report', { stale_event: e.payload }));
    window.__TAMRIX__.invoke('held');
    location.reload();
    return;
  }
  await window.__TAMRIX__.listen('ping', (e) => window.__TAMRIX__.invoke('report', { event: e.payload }));
  const again = await window.__TAMRIX__.invoke('again');
  await window.__TAMRIX__.invoke('report', { again });
  const v = await window.__TAMRIX__.invoke('echo', { value: 41 });
  await window.__TAMRIX__.invoke('report', { echo: v });
  const text = '"\\<\/script>\u2028\u2029é漢字\n'.repeat(100000);
  const back = await window.__TAMRIX__.invoke('echo_text', { text });
  await window.__TAMRIX__.invoke('report', { text_intact: back === text });
  const file = await window.__TAMRIX__.invoke('local_script');
  const script = await new Promise((resolve) => {
    const s = document.createElement('script');
    s.src = window.__TAMRIX__.convertFileSrc(file);
    s.onload = () => resolve(window.__ran === true ? 'ran' : 'loaded without running');
    s.onerror = () => resolve(window.__ran === true ? 'ran' : 'refused');
    document.head.append(s);
  });
  await window.__TAMRIX__.invoke('report', { script });
})();
</script></body></html>)";

const char* SELECTOR_PAGE = R"(<!doctype html><html><head></head><body><div id="root"></div><script>
window.__TAMRIX__.invoke('report', { selector: window.__TAMRIX__.label });
window.__TAMRIX__.invoke('plugin:updater|check').catch((e) => window.__TAMRIX__.invoke('report', { refused: e }));
</script></body></html>)";

}  // namespace

TEST(ShellDisplay, WindowsCommandsEventsSecondLaunchAndWindowState) {
  auto tmp = fs::PrivateTempDir::create("tamrix-display-");
  ASSERT_TRUE(tmp);
  tamrix::testing::use_private_home(tmp->path());

  auto frontend = shell::make_gtk_frontend();
  ASSERT_TRUE(frontend) << frontend.error();

  auto packed = pack({{"/index.html", MAIN_PAGE},
                      {"/workspace-selector.html", SELECTOR_PAGE},
                      {"/quick-pane.html", "<!doctype html><html><head></head><body></body></html>"}});
  std::vector<shell::EmbeddedAsset> table;
  for (const auto& p : packed) table.push_back({p.path, p.bytes.data(), p.bytes.size(), p.original});
  shell::AppContext context = app::build_app_context(table);

  struct Seen {
    std::mutex m;
    std::optional<int> echo;
    std::optional<std::string> event, selector, refused, script, again;
    int events = 0, stale_events = 0, loads = 0;
    std::optional<shell::Responder> held;
    std::optional<bool> text_intact;
    std::vector<std::string> second_launch_args;
    std::optional<int> second_launch_status;
    std::string second_launch_output;  // shown when the second launch fails
    bool selector_visible = false, quick_pane_hidden = false, main_visible = false;
    bool done = false;
  } seen;

  const auto local_script = tmp->path() / "home" / "Footage" / "tool.js";
  std::filesystem::create_directories(local_script.parent_path());
  ASSERT_TRUE(fs::atomic_write(local_script, "window.__ran = true;"));

  shell::App* app_ptr = nullptr;
  auto finish_when_ready = [&] {
    std::lock_guard lock(seen.m);
    if (seen.done || !seen.echo || !seen.event || !seen.selector || !seen.refused || !seen.text_intact ||
        !seen.script || !seen.again)
      return;
    seen.done = true;
    // The second launch is the real executable; it must find this instance and end at once.
    std::thread([&] {
      auto out = process::run({TAMRIX_BINARY_DIR "/app/tamrix", "tamrix://auth/callback?from=second"});
      {
        std::lock_guard lock2(seen.m);
        seen.second_launch_status = out ? out->exit.code : -1;
        seen.second_launch_output =
            out ? "signal " + std::to_string(out->exit.signal) + ": " + out->stderr_text : out.error();
      }
      // Closing the main window ends the application by the exit rule.
      app_ptr->frontend().post([&] { (void)app_ptr->get_window("main")->close(); });
    }).detach();
  };

  auto handler = std::make_shared<shell::FunctionCommandHandler>([&](shell::CommandCall call, shell::Responder r) {
    if (call.name == "echo") {
      r.resolve(call.args.value("value", 0) + 1);
      return true;
    }
    if (call.name == "echo_text") {
      r.resolve(call.args.value("text", std::string()));
      return true;
    }
    if (call.name == "local_script") {
      r.resolve(fs::path_text(local_script));
      return true;
    }
    if (call.name == "first_load") {
      std::lock_guard lock(seen.m);
      r.resolve(++seen.loads == 1);
      return true;
    }
    if (call.name == "held") {
      std::lock_guard lock(seen.m);
      seen.held = r;
      return true;
    }
    if (call.name == "again") {
      std::lock_guard lock(seen.m);
      // The first page's answer goes out first: were it taken by the page asking now, its own would
      // find nothing waiting for it.
      if (seen.held) seen.held->resolve("the first page's answer");
      r.resolve("its own answer");
      return true;
    }
    if (call.name != "report") return false;
    {
      std::lock_guard lock(seen.m);
      if (call.args.contains("echo")) {
        seen.echo = call.args["echo"].get<int>();
        (void)call.app->emit_to("main", "ping", "pong");
      }
      if (call.args.contains("event")) {
        seen.event = call.args["event"].get<std::string>();
        ++seen.events;
      }
      if (call.args.contains("stale_event")) ++seen.stale_events;
      if (call.args.contains("again")) seen.again = call.args["again"].get<std::string>();
      if (call.args.contains("selector")) seen.selector = call.args["selector"].get<std::string>();
      if (call.args.contains("refused")) seen.refused = call.args["refused"].get<std::string>();
      if (call.args.contains("text_intact")) seen.text_intact = call.args["text_intact"].get<bool>();
      if (call.args.contains("script")) seen.script = call.args["script"].get<std::string>();
    }
    r.resolve(nullptr);
    finish_when_ready();
    return true;
  });

  shell::AppBuilder builder;
  builder.plugin(shell::make_single_instance_plugin([&](shell::App&, std::vector<std::string> args, std::string) {
    std::lock_guard lock(seen.m);
    seen.second_launch_args = std::move(args);
  }));
  builder.plugin(std::make_unique<shell::WindowStatePlugin>(
      shell::WindowStateOptions{".window-state.json", {"quick-pane", "workspace-selector"}}));
  builder.plugin(shell::make_window_plugin());
  builder.plugin(shell::make_updater_plugin({}));
  builder.invoke_handler(handler);
  builder.setup([&](shell::App& a) -> Status {
    if (!a.asset_scope().allow_directory(local_script.parent_path(), true)) return failure("the asset scope refused");
    if (auto st = settings::create_quick_pane_window(a); !st) return st;
    if (auto st = settings::setup_main_window(a); !st) return st;
    if (auto st = settings::open_workspace_selector(a); !st) return st;
    seen.main_visible = a.get_window("main")->is_visible().value_or(false);
    seen.selector_visible = a.get_window("workspace-selector")->is_visible().value_or(false);
    seen.quick_pane_hidden = !a.get_window("quick-pane")->is_visible().value_or(true);
    return {};
  });
  auto app = builder.build(std::move(context), std::move(*frontend));
  ASSERT_TRUE(app) << app.error();
  app_ptr = app->get();
  // A stuck page must fail the test, not hang it; the limit leaves the web processes minutes to start on a
  // busy disk, and stays inside the test's own time limit.
  std::atomic<bool> finished{false};
  std::thread watchdog([&, a = app_ptr] {
    for (int i = 0; i < 5000 && !finished.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!finished.load()) a->exit(2);
  });
  int code = (*app)->run(app::on_run_event);
  finished.store(true);
  watchdog.join();

  EXPECT_EQ(code, 0);
  EXPECT_TRUE(seen.main_visible);
  EXPECT_TRUE(seen.selector_visible);
  EXPECT_TRUE(seen.quick_pane_hidden);
  EXPECT_EQ(seen.echo, 42);
  EXPECT_EQ(seen.event, "pong");
  EXPECT_EQ(seen.events, 1);
  EXPECT_EQ(seen.stale_events, 0);
  EXPECT_EQ(seen.loads, 2);
  EXPECT_EQ(seen.again, "its own answer");
  EXPECT_EQ(seen.selector, "workspace-selector");
  EXPECT_EQ(seen.refused, "Command plugin:updater|check not allowed by ACL");
  EXPECT_EQ(seen.text_intact, true);
  EXPECT_EQ(seen.script, "refused");
  EXPECT_EQ(seen.second_launch_status, 0) << seen.second_launch_output;
  ASSERT_EQ(seen.second_launch_args.size(), 2u);
  EXPECT_EQ(seen.second_launch_args[1], "tamrix://auth/callback?from=second");

  auto state_text = fs::read_file(tmp->path() / "config" / "com.norva.tamrix" / ".window-state.json");
  ASSERT_TRUE(state_text) << state_text.error();
  auto state = nlohmann::json::parse(*state_text);
  EXPECT_TRUE(state.contains("main"));
  EXPECT_FALSE(state.contains("quick-pane"));
  EXPECT_FALSE(state.contains("workspace-selector"));
  EXPECT_GE(state["main"]["width"].get<double>(), 1000.0);
}

TEST(ShellDisplay, GlobalShortcutTogglesTheQuickPaneAndNotificationsShow) {
  if (!process::find_program("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  auto tmp = fs::PrivateTempDir::create("tamrix-display-");
  ASSERT_TRUE(tmp);
  tamrix::testing::use_private_home(tmp->path());
  auto frontend = shell::make_gtk_frontend();
  ASSERT_TRUE(frontend) << frontend.error();

  std::atomic<int> presses{0};
  auto counting = [&](shell::App& a) -> Status {
    ++presses;
    return settings::toggle_quick_pane(a);
  };
  struct Outcome {
    bool shown_after_first = false, hidden_after_second = false, old_combination_dead = false,
         new_combination_live = false;
    std::optional<bool> unregistered, unregistered_again;
    Status notification;
    Status rebound, empty_accelerator, bad_accelerator, held, after_held;
    std::optional<bool> record_after_held;
    std::optional<Result<nlohmann::json>> dialog;
  } out;

  shell::AppBuilder builder;
  builder.plugin(std::make_unique<shell::NotificationPlugin>());
  builder.plugin(shell::make_window_plugin());
  builder.setup([&](shell::App& a) -> Status {
    if (auto st = a.register_plugin(std::make_unique<shell::GlobalShortcutPlugin>()); !st) return st;
    if (auto st = settings::create_quick_pane_window(a); !st) return st;
    return settings::register_global_shortcut(a, "quick-pane.toggle", "Ctrl+Shift+.", counting);
  });
  auto built = builder.build(app::build_app_context(app::embedded_ui_assets()), std::move(*frontend));
  ASSERT_TRUE(built) << built.error();
  shell::App& a = **built;

  // Key events can take seconds to arrive on a loaded machine: wait for the count, not a time.
  // What each press took goes into the failure's message, to tell a slow key tool from a slow server.
  std::string timeline;
  auto since = [start = std::chrono::steady_clock::now()] {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  };
  auto press = [&](const char* keys, int expect) {
    timeline += std::string(keys) + ": sent at " + since() + " ms";
    (void)process::run({"xdotool", "key", keys});
    timeline += ", the key tool ended at " + since() + " ms";
    // Each round wakes the window loop and the display server, so a loaded machine delays the count
    // instead of failing it.
    for (int i = 0; i < 1000 && presses.load() < expect; ++i) {
      if (i % 5 == 0) {
        a.frontend().post([] {});
        round_trip_from_other_client();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    timeline += ", count " + std::to_string(presses.load()) + " at " + since() + " ms\n";
    return presses.load();
  };
  // The count rises as the handler starts, a moment before the pane is shown or hidden.
  auto pane_becomes = [&](bool visible) {
    for (int i = 0; i < 250; ++i) {
      if (a.get_window("quick-pane")->is_visible().value_or(false) == visible) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  std::thread driver([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    out.shown_after_first = press("ctrl+shift+period", 1) == 1 && pane_becomes(true);
    out.hidden_after_second = press("ctrl+shift+period", 2) == 2 && pane_becomes(false);
    // Re-binding the id releases the old combination.
    out.rebound = settings::register_global_shortcut(a, "quick-pane.toggle", "Ctrl+Alt+K", counting);
    // Events arrive in order: had the old combination fired, the new one would make the count 4.
    (void)process::run({"xdotool", "key", "ctrl+shift+period"});
    out.new_combination_live = press("ctrl+alt+k", 3) >= 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    out.old_combination_dead = presses.load() == 3;
    // A combination another program holds: the re-bind fails and leaves no stale record behind,
    // so the next re-bind works.
    if (hold_key_in_other_client("j", true, false)) {
      out.held = settings::register_global_shortcut(a, "quick-pane.toggle", "Ctrl+J", counting);
      release_key_in_other_client();
    }
    out.after_held = settings::register_global_shortcut(a, "quick-pane.toggle", "Ctrl+Alt+L", counting);
    out.empty_accelerator = settings::register_global_shortcut(a, "quick-pane.toggle", "   ", counting);
    out.bad_accelerator = settings::register_global_shortcut(a, "quick-pane.toggle", "Ctrl+Nope", counting);
    if (auto r = settings::unregister_global_shortcut(a, "quick-pane.toggle"); r) out.unregistered = *r;
    if (auto r = settings::unregister_global_shortcut(a, "quick-pane.toggle"); r) out.unregistered_again = *r;
    out.notification = settings::send_native_notification(a, "<b>Export & done</b>", std::nullopt);
    // A confirmation dialog answers false when it is dismissed with Escape.
    std::promise<Result<nlohmann::json>> answer;
    a.frontend().post([&] {
      a.frontend().show_dialog("", "confirm", {{"message", "Remove the clip?"}},
                               [&](Result<nlohmann::json> r) { answer.set_value(std::move(r)); });
    });
    auto future = answer.get_future();
    for (int i = 0; i < 50 && future.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready; ++i)
      (void)process::run({"xdotool", "key", "Escape"});
    if (future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) out.dialog = future.get();
    a.exit(0);
  });
  int code = a.run(nullptr);
  driver.join();

  EXPECT_EQ(code, 0);
  EXPECT_TRUE(out.shown_after_first) << timeline;
  EXPECT_TRUE(out.hidden_after_second) << timeline;
  EXPECT_TRUE(out.rebound) << out.rebound.error();
  EXPECT_TRUE(out.old_combination_dead) << timeline;
  EXPECT_TRUE(out.new_combination_live) << timeline;
  ASSERT_FALSE(out.held);
  EXPECT_EQ(out.held.error(), "Failed to register shortcut 'Ctrl+J': the key combination is held by another program");
  EXPECT_TRUE(out.after_held) << out.after_held.error();
  EXPECT_EQ(out.empty_accelerator.error(), "Shortcut accelerator cannot be empty");
  EXPECT_TRUE(out.bad_accelerator.error().starts_with("Invalid shortcut accelerator 'Ctrl+Nope': "))
      << out.bad_accelerator.error();
  EXPECT_EQ(out.unregistered, true);
  EXPECT_EQ(out.unregistered_again, false);
  EXPECT_TRUE(out.notification) << out.notification.error();
  ASSERT_TRUE(out.dialog.has_value());
  ASSERT_TRUE(*out.dialog);
  EXPECT_EQ(**out.dialog, nlohmann::json(false));
}
