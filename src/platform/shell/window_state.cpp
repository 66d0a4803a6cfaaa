// Window state: each tracked window's size, maximised, decorations and full-screen state, kept in
// ".window-state.json" in the application configuration folder. Positions and visibility are
// neither recorded nor restored. Windows on the deny list, and the headless front end's, are never recorded.
#include <algorithm>

#include "platform/shell/log.hpp"
#include "platform/shell/plugins.hpp"
#include "support/fs.hpp"
#include "support/json_reader.hpp"
#include "support/stale_files.hpp"

namespace tamrix::shell {

namespace {
constexpr std::string_view WINDOW_STATE_LOG_TARGET = "tamrix_shell::window_state";
}

std::filesystem::path WindowStatePlugin::file(App& app) const {
  auto dir = app.path().app_config_dir();
  return dir ? *dir / options_.file_name : std::filesystem::path(options_.file_name);
}

bool WindowStatePlugin::tracked(const std::string& label) const {
  return std::find(options_.denylist.begin(), options_.denylist.end(), label) == options_.denylist.end();
}

namespace {

// What a stored window entry may hold; anything else means the file is not ours to trust.
std::optional<std::string> window_state_problem(const nlohmann::json& state) {
  if (!state.is_object()) return "expected an object of windows";
  for (const auto& [label, entry] : state.items()) {
    if (!entry.is_object()) return "the entry of window `" + label + "` is not an object";
    for (const char* key : {"width", "height"})
      if (entry.contains(key) && !entry[key].is_number())
        return "`" + std::string(key) + "` of window `" + label + "` is not a number";
    for (const char* key : {"maximized", "decorated", "fullscreen"})
      if (entry.contains(key) && !entry[key].is_boolean())
        return "`" + std::string(key) + "` of window `" + label + "` is not true or false";
  }
  return std::nullopt;
}

}  // namespace

Status WindowStatePlugin::init(App& app) {
  const auto path = file(app);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return {};  // first run
  auto text = fs::read_file(path);
  Result<nlohmann::json> parsed = text ? json::parse(*text) : Result<nlohmann::json>(failure(text.error()));
  std::optional<std::string> problem = parsed ? window_state_problem(*parsed) : parsed.error();
  if (problem) {
    // A damaged or foreign file must not stop the program from starting: the windows open at
    // their default places and the next save writes a fresh file.
    auto aside = fs::set_aside(path);
    log_warn(WINDOW_STATE_LOG_TARGET, "Window state file " + path.string() + " cannot be read (" + *problem + "); " +
                                          (aside ? "moved to " + aside->string() : aside.error()) +
                                          ", using the default window state");
    return {};
  }
  std::lock_guard lock(mutex_);
  state_ = std::move(*parsed);
  for (auto it = state_.begin(); it != state_.end();) {
    if (!tracked(it.key())) it = state_.erase(it);
    else ++it;
  }
  return {};
}

void WindowStatePlugin::record(App& app, const std::string& label) {
  if (!tracked(label)) return;
  Frontend& f = app.frontend();
  auto size = f.inner_size(label);
  if (!size) return;
  auto scale = f.scale_factor(label);
  double s = scale ? *scale : 1.0;
  nlohmann::json entry = {
      {"width", size->width / s},
      {"height", size->height / s},
      {"maximized", f.is_maximized(label).value_or(false)},
      {"decorated", f.is_decorated(label).value_or(true)},
      {"fullscreen", f.is_fullscreen(label).value_or(false)},
  };
  std::lock_guard lock(mutex_);
  state_[label] = std::move(entry);
}

Status WindowStatePlugin::save(App& app) {
  // The headless front end's windows are on no screen: their sizes are nominal, and a headless run that
  // ends normally (a test's or a service's SIGTERM) would shrink the desktop's next windows to them.
  if (app.frontend().kind() == "headless") return {};
  for (const auto& label : app.window_labels()) app.on_loop([&] { record(app, label); });
  std::string text;
  {
    std::lock_guard lock(mutex_);
    text = json::dump(state_, 2);
  }
  auto path = file(app);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  return fs::atomic_write(path, text + "\n");
}

Status WindowStatePlugin::restore(App& app, const std::string& label) {
  if (!tracked(label)) return {};
  nlohmann::json entry;
  {
    std::lock_guard lock(mutex_);
    if (!state_.contains(label) || !state_[label].is_object()) return {};
    entry = state_[label];
  }
  return app.on_loop([&]() -> Status {
    Frontend& f = app.frontend();
    if (!f.has_window(label)) return failure("window not found");
    if (entry["width"].is_number() && entry["height"].is_number())
      if (auto st = f.set_size(label, {entry["width"].get<double>(), entry["height"].get<double>()}); !st) return st;
    if (entry.value("decorated", true) != f.is_decorated(label).value_or(true))
      if (auto st = f.set_decorations(label, entry.value("decorated", true)); !st) return st;
    if (entry.value("maximized", false))
      if (auto st = f.maximize(label); !st) return st;
    if (entry.value("fullscreen", false))
      if (auto st = f.set_fullscreen(label, true); !st) return st;
    return {};
  });
}

void WindowStatePlugin::on_run_event(App& app, const RunEvent& event) {
  switch (event.kind) {
    case RunEventKind::Ready:
      for (const auto& label : app.window_labels())
        if (auto st = restore(app, label); !st)
          log_warn(WINDOW_STATE_LOG_TARGET, "Failed to restore window state: " + st.error());
      break;
    case RunEventKind::CloseRequested:
      // The window is about to go: its last state is what the next start should see.
      record(app, event.label);
      if (auto st = save(app); !st) log_warn(WINDOW_STATE_LOG_TARGET, "Failed to save window state: " + st.error());
      break;
    case RunEventKind::Exit:
      if (auto st = save(app); !st) log_warn(WINDOW_STATE_LOG_TARGET, "Failed to save window state: " + st.error());
      break;
    default: break;
  }
}

bool WindowStatePlugin::handle(App& app, const PluginCall& call, const Responder& r) {
  if (call.operation == "filename") {
    r.resolve(options_.file_name);
    return true;
  }
  if (call.operation == "save_window_state") {
    if (auto st = save(app); !st) r.reject(st.error());
    else r.resolve(nullptr);
    return true;
  }
  if (call.operation == "restore_state") {
    std::string label = call.args.value("label", call.window_label);
    if (auto st = restore(app, label); !st) r.reject(st.error());
    else r.resolve(nullptr);
    return true;
  }
  return false;
}

}  // namespace tamrix::shell
