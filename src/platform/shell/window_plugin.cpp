// The shell's own kinds that the interface calls: windows, web views, application information and
// paths. A window operation acts on the window named by the "label" argument, else on the caller.
#include <filesystem>

#include "platform/shell/plugins.hpp"

namespace tamrix::shell {
namespace {

nlohmann::json monitor_json(const Monitor& m) {
  return {{"name", m.name},
          {"position", {{"x", m.position.x}, {"y", m.position.y}}},
          {"size", {{"width", m.size.width}, {"height", m.size.height}}},
          {"workArea",
           {{"position", {{"x", m.work_area_position.x}, {"y", m.work_area_position.y}}},
            {"size", {{"width", m.work_area_size.width}, {"height", m.work_area_size.height}}}}},
          {"scaleFactor", m.scale_factor}};
}

// The window's existence decides the answer of operations that have one fixed value here.
template <class T>
Result<T> if_window(const Result<bool>& exists, T value) {
  if (!exists) return failure(exists.error());
  return value;
}

template <class T>
void answer(const Responder& r, const Result<T>& v) {
  if (v) r.resolve(nlohmann::json(*v));
  else r.reject(v.error());
}
void answer(const Responder& r, const Status& v) {
  if (v) r.resolve(nullptr);
  else r.reject(v.error());
}
void answer_monitor(const Responder& r, const Result<std::optional<Monitor>>& m) {
  if (!m) r.reject(m.error());
  else if (!*m) r.resolve(nullptr);
  else r.resolve(monitor_json(**m));
}

class WindowPlugin final : public Plugin {
 public:
  std::vector<std::string> kinds() const override { return {"window", "webview", "app", "path"}; }

  bool handle(App& app, const PluginCall& call, const Responder& r) override {
    if (call.kind == "app") return app_info(app, call, r);
    if (call.kind == "path") return path_op(app, call, r);
    std::string label = call.args.contains("label") && call.args["label"].is_string()
                            ? call.args["label"].get<std::string>()
                            : call.window_label;
    const std::string& op = call.operation;
    if (call.kind == "webview") {
      if (op == "get_all_webviews") {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& l : app.window_labels()) out.push_back({{"label", l}, {"windowLabel", l}});
        r.resolve(out);
        return true;
      }
      if (op == "create_webview_window") {
        WindowOptions o;
        const auto& opt = call.args.contains("options") ? call.args["options"] : call.args;
        o.label = opt.value("label", std::string());
        o.page = opt.value("url", std::string("index.html"));
        o.title = opt.value("title", std::string());
        o.size = {opt.value("width", 800.0), opt.value("height", 600.0)};
        o.visible = opt.value("visible", true);
        if (o.label.empty()) {
          r.reject_invalid_args("plugin:webview|create_webview_window", "label", "expected a text");
          return true;
        }
        answer(r, app.create_window(o));
        return true;
      }
      return false;
    }
    Frontend& f = app.frontend();
    auto run = [&](auto fn) { return app.on_loop(fn); };
    if (op == "get_all_windows") {
      r.resolve(app.window_labels());
      return true;
    }
    if (op == "primary_monitor") {
      answer_monitor(r, app.primary_monitor());
      return true;
    }
    if (op == "available_monitors") {
      auto all = app.available_monitors();
      if (!all) {
        r.reject(all.error());
        return true;
      }
      nlohmann::json out = nlohmann::json::array();
      for (const auto& m : *all) out.push_back(monitor_json(m));
      r.resolve(out);
      return true;
    }
    if (op == "cursor_position") {
      auto c = app.cursor_position();
      if (c) r.resolve({{"x", c->x}, {"y", c->y}});
      else r.reject(c.error());
      return true;
    }
    if (op == "monitor_from_point") {
      answer_monitor(r, app.monitor_from_point(call.args.value("x", 0.0), call.args.value("y", 0.0)));
      return true;
    }
    if (op == "current_monitor") {
      answer_monitor(r, run([&] { return f.current_monitor(label); }));
      return true;
    }
    using Action = Status (Frontend::*)(const std::string&);
    static const std::map<std::string, Action, std::less<>> actions = {
        {"show", &Frontend::show},
        {"hide", &Frontend::hide},
        {"close", &Frontend::close},
        {"set_focus", &Frontend::focus},
        {"minimize", &Frontend::minimize},
        {"maximize", &Frontend::maximize},
        {"unmaximize", &Frontend::unmaximize},
        {"unminimize", &Frontend::unminimize},
    };
    if (auto it = actions.find(op); it != actions.end()) {
      answer(r, run([&] { return (f.*(it->second))(label); }));
      return true;
    }
    using Query = Result<bool> (Frontend::*)(const std::string&) const;
    static const std::map<std::string, Query, std::less<>> queries = {
        {"is_visible", &Frontend::is_visible},     {"is_minimized", &Frontend::is_minimized},
        {"is_maximized", &Frontend::is_maximized}, {"is_fullscreen", &Frontend::is_fullscreen},
        {"is_focused", &Frontend::is_focused},     {"is_decorated", &Frontend::is_decorated},
        {"is_resizable", &Frontend::is_resizable},
    };
    if (auto it = queries.find(op); it != queries.end()) {
      answer(r, run([&] { return (f.*(it->second))(label); }));
      return true;
    }
    if (op == "toggle_maximize" || op == "internal_toggle_maximize") {
      answer(r, run([&]() -> Status {
               auto m = f.is_maximized(label);
               if (!m) return failure(m.error());
               return *m ? f.unmaximize(label) : f.maximize(label);
             }));
      return true;
    }
    if (op == "is_closable" || op == "is_minimizable" || op == "is_maximizable" || op == "is_enabled") {
      answer(r, run([&] { return if_window(f.is_visible(label), true); }));
      return true;
    }
    if (op == "is_always_on_top") {
      answer(r, run([&] { return if_window(f.is_visible(label), false); }));
      return true;
    }
    if (op == "title") {
      answer(r, run([&] { return f.title(label); }));
      return true;
    }
    if (op == "set_title") {
      if (!call.args.contains("value") || !call.args["value"].is_string()) {
        r.reject_invalid_args("set_title", "value", "expected a text");
        return true;
      }
      std::string title = call.args["value"].get<std::string>();
      answer(r, run([&] { return f.set_title(label, title); }));
      return true;
    }
    if (op == "scale_factor") {
      answer(r, run([&] { return f.scale_factor(label); }));
      return true;
    }
    if (op == "inner_size" || op == "outer_size") {
      auto s = run([&] { return op == "inner_size" ? f.inner_size(label) : f.outer_size(label); });
      if (s) r.resolve({{"width", s->width}, {"height", s->height}});
      else r.reject(s.error());
      return true;
    }
    if (op == "inner_position" || op == "outer_position") {
      auto p = run([&] { return f.outer_position(label); });
      if (p) r.resolve({{"x", p->x}, {"y", p->y}});
      else r.reject(p.error());
      return true;
    }
    if (op == "set_size" || op == "set_min_size") {
      const auto& v = call.args.contains("value") ? call.args["value"] : call.args;
      LogicalSize s{v.value("width", 0.0), v.value("height", 0.0)};
      answer(r, run([&] { return op == "set_size" ? f.set_size(label, s) : f.set_min_size(label, s); }));
      return true;
    }
    if (op == "set_position") {
      const auto& v = call.args.contains("value") ? call.args["value"] : call.args;
      PhysicalPosition p{v.value("x", 0), v.value("y", 0)};
      answer(r, run([&] { return f.set_position(label, p); }));
      return true;
    }
    if (op == "set_fullscreen") {
      answer(r, run([&] { return f.set_fullscreen(label, call.args.value("value", false)); }));
      return true;
    }
    if (op == "theme") {
      answer(r, run([&] { return if_window(f.is_visible(label), std::string("dark")); }));
      return true;
    }
    if (op == "start_dragging" || op == "set_ignore_cursor_events") {
      answer(r, run([&] { return if_window(f.is_visible(label), nullptr); }));
      return true;
    }
    return false;
  }

 private:
  bool app_info(App& app, const PluginCall& call, const Responder& r) {
    const auto& op = call.operation;
    if (op == "name") r.resolve(app.context().product_name);
    else if (op == "version") r.resolve(app.context().version);
    else if (op == "identifier") r.resolve(app.context().identifier);
    else if (op == "shell_version") r.resolve("1.0.0");
    else if (op == "bundle_type") r.resolve(nullptr);
    else return false;
    return true;
  }

  bool path_op(App& app, const PluginCall& call, const Responder& r) {
    namespace stdfs = std::filesystem;
    const auto& op = call.operation;
    const auto& a = call.args;
    std::string path = a.value("path", std::string());
    if (op == "resolve_directory") {
      std::string name = a.contains("directory") && a["directory"].is_string() ? a["directory"].get<std::string>() : "";
      auto dir = app.path().base_dir(name);
      if (!dir) {
        r.reject(dir.error());
        return true;
      }
      stdfs::path out = *dir;
      if (!path.empty()) out /= path;
      r.resolve(out.string());
      return true;
    }
    if (op == "basename") {
      r.resolve(stdfs::path(path).filename().string());
    } else if (op == "dirname") {
      r.resolve(stdfs::path(path).parent_path().string());
    } else if (op == "extname") {
      auto ext = stdfs::path(path).extension().string();
      r.resolve(ext.empty() ? ext : ext.substr(1));
    } else if (op == "is_absolute") {
      r.resolve(stdfs::path(path).is_absolute());
    } else if (op == "normalize") {
      r.resolve(stdfs::path(path).lexically_normal().string());
    } else if (op == "join" || op == "resolve") {
      stdfs::path out;
      if (a.contains("paths") && a["paths"].is_array())
        for (const auto& p : a["paths"])
          if (p.is_string()) out /= p.get<std::string>();
      if (op == "resolve" && !out.is_absolute()) out = stdfs::current_path() / out;
      r.resolve(out.lexically_normal().string());
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_window_plugin() { return std::make_unique<WindowPlugin>(); }

}  // namespace tamrix::shell
