// The desktop shell: the application handle and its builder.
//
// An App owns one Frontend (GTK or headless), the generated context (configuration, permission
// table, embedded assets), the managed state (one shared object per type), the plug-ins in their
// registration order, the path resolver, the file-system and asset scopes, and the one handler
// of the program's own commands. Pages talk to it through the front end: a call named
// "plugin:<kind>|<operation>" is checked against the permission table and goes to the plug-in of
// that kind; any other name goes to the CommandHandler unchecked.
//
// Thread-safety: App's methods may be called from any thread. Window operations are carried out on
// the event-loop thread (a call from another thread waits for it). Managed state must be registered
// before the threads that read it start (the builder, or the set-up hook).
#pragma once

#include <any>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/acl.hpp"
#include "platform/shell/assets.hpp"
#include "platform/shell/command_handler.hpp"
#include "platform/shell/frontend.hpp"
#include "platform/shell/geometry.hpp"
#include "platform/shell/paths.hpp"
#include "platform/shell/scope.hpp"
#include "support/fatal.hpp"
#include "support/result.hpp"

namespace tamrix::shell {

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of a minisign public key file (comment line and key line)
  std::vector<std::string> installer_args;
};

struct AppContext {
  std::string identifier;
  std::string product_name;
  std::string version;
  std::vector<WindowOptions> windows;    // created when the event loop is ready
  std::vector<std::string> asset_scope;  // glob patterns
  std::vector<std::string> deep_link_schemes;
  UpdaterConfig updater;
  AssetTable assets;
  Acl acl;
};

enum class RunEventKind { Ready, ExitRequested, Exit, CloseRequested, WindowDestroyed };

struct RunEvent {
  RunEventKind kind;
  std::string label;             // CloseRequested, WindowDestroyed
  std::optional<int> exit_code;  // ExitRequested
};

class App;

// The events each page listens to. Listeners belong to the page, not to its window: another page
// of the window loading, closing or reloading leaves them alone; the page's own hello, its going
// and its window's going take them away. Thread-safe.
class PageListeners {
 public:
  void listen(PageId page, const std::string& label, PageReply to_page, std::string event);
  void unlisten(PageId page, const std::string& event);
  void drop_page(PageId page);
  void drop_window(const std::string& label);
  // The channels of the pages that listen to `event`: of every window, or of the window `label`.
  std::vector<PageReply> listening(const std::optional<std::string>& label, const std::string& event) const;

 private:
  struct Page {
    std::string label;
    PageReply to_page;
    std::set<std::string> events;
  };
  mutable std::mutex mutex_;
  std::map<PageId, Page> pages_;
};

// One plug-in operation call after the permission check.
struct PluginCall {
  std::string kind;
  std::string operation;
  nlohmann::json args;
  std::string window_label;
  // The calling page, and the channel that reaches it alone (it carries the events the page listens to).
  PageId page = 0;
  PageReply to_page;
  std::vector<const ScopeLists*> command_scopes;  // of the grants that applied
  const ScopeLists* global_scope = nullptr;       // of the plug-in's kind, when the table has one
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  // The kind the interface names in "plugin:<kind>|<operation>" (a plug-in may serve several).
  virtual std::vector<std::string> kinds() const = 0;
  // Called once when the application is built (or at once when registered later), in order.
  virtual Status init(App&) { return {}; }
  // Serves an operation; false when the plug-in has no such operation.
  virtual bool handle(App&, const PluginCall&, const Responder&) { return false; }
  // Every run event, before the application's own handler sees it.
  virtual void on_run_event(App&, const RunEvent&) {}
};

// A window by label. Every call looks the window up afresh; a missing window gives "window not found".
class Window {
 public:
  Window(App& app, std::string label) : app_(&app), label_(std::move(label)) {}
  const std::string& label() const { return label_; }

  Status show() const;
  Status hide() const;
  Status close() const;
  Status set_focus() const;
  Status minimize() const;
  Status unminimize() const;
  Status maximize() const;
  Status unmaximize() const;
  Status set_theme(Theme theme) const;
  Status set_size(LogicalSize size) const;
  Status set_position(PhysicalPosition position) const;
  Status set_title(const std::string& title) const;
  Result<bool> is_visible() const;
  Result<bool> is_minimized() const;
  Result<bool> is_maximized() const;
  Result<PhysicalSize> inner_size() const;
  Result<PhysicalPosition> outer_position() const;
  Result<double> scale_factor() const;
  Result<std::optional<Monitor>> current_monitor() const;

 private:
  App* app_;
  std::string label_;
};

class App final : public FrontendHost {
 public:
  ~App() override;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppContext& context() const { return context_; }
  const PathResolver& path() const { return paths_; }
  PathScope& fs_scope() { return fs_scope_; }
  PathScope& asset_scope() { return asset_scope_; }
  Frontend& frontend() { return *frontend_; }

  // Managed state by type: one object per type for the life of the application.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard lock(state_mutex_);
    if (!states_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value))).second)
      fatal(std::string("managed state registered twice: ") + typeid(T).name());
  }
  template <class T>
  T* try_state() const {
    std::lock_guard lock(state_mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }
  // The state registered under `type`, or null; for callers that look state up by type index.
  void* managed_state(std::type_index type) const {
    std::lock_guard lock(state_mutex_);
    auto it = states_.find(type);
    return it == states_.end() ? nullptr : it->second.get();
  }
  template <class T>
  T& state() const {
    T* p = try_state<T>();
    if (!p) fatal(std::string("managed state not registered: ") + typeid(T).name());
    return *p;
  }

  // Registers a plug-in after the build (the set-up adds some); it is initialised at once.
  Status register_plugin(std::unique_ptr<Plugin> plugin);
  template <class T>
  T* plugin() const {
    std::lock_guard lock(plugin_mutex_);
    for (const auto& p : plugins_)
      if (auto* t = dynamic_cast<T*>(p.get())) return t;
    return nullptr;
  }

  std::optional<Window> get_window(const std::string& label);
  std::vector<std::string> window_labels();
  Status create_window(const WindowOptions& options);
  Result<std::optional<Monitor>> primary_monitor();
  Result<std::optional<Monitor>> monitor_from_point(double x, double y);
  Result<std::vector<Monitor>> available_monitors();
  Result<CursorPosition> cursor_position();

  // Events to the pages: `emit_all` reaches every page that listens to the event, in every window,
  // `emit_to` only those of the window with that label. Callable from any thread; delivered on the event loop in the
  // order of one thread's calls. The text forms take a payload already serialised (record keys in
  // their declared order).
  Status emit_all(std::string_view event, const nlohmann::json& payload);
  Status emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload);
  Status emit_json_text(std::string_view event, std::string_view payload_json);
  Status emit_json_text_to(std::string_view label, std::string_view event, std::string_view payload_json);

  // Asks the event loop to end with `code`; the exit event follows.
  void exit(int code);
  // Runs the event loop until it ends: the configured windows are created, the set-up hook runs,
  // then `on_event` sees Ready and every later event. Returns the exit code.
  int run(std::function<void(App&, const RunEvent&)> on_event);

  // Runs `fn` on the event-loop thread and returns its result (at once when already there).
  template <class F>
  auto on_loop(F&& fn) -> decltype(fn()) {
    using R = decltype(fn());
    if (!loop_running_.load() || frontend_->on_event_loop_thread()) return fn();
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    frontend_->post([promise, f = std::forward<F>(fn)]() mutable {
      if constexpr (std::is_void_v<R>) {
        f();
        promise->set_value();
      } else {
        promise->set_value(f());
      }
    });
    return future.get();
  }

  // FrontendHost
  void on_page_message(const std::string& label, PageId page, const std::string& message, bool trusted_origin,
                       PageReply reply) override;
  void on_page_closed(PageId page) override;
  void on_close_requested(const std::string& label) override;
  void on_window_destroyed(const std::string& label) override;
  std::optional<Asset> embedded_asset(const std::string& path) override;
  Result<std::filesystem::path> scoped_file(const std::string& absolute_path) override;

 private:
  friend class AppBuilder;
  friend class Window;
  App(AppContext context, std::unique_ptr<Frontend> frontend);
  void dispatch_run_event(const RunEvent& event);
  void answer_page(const PageReply& reply, const nlohmann::json& id, bool ok, const std::string& json_text);
  void route_plugin_call(const std::string& label, PageId page, const PageReply& to_page, const std::string& name,
                         nlohmann::json args, bool trusted_origin, const Responder& responder);
  Status deliver_event(const std::optional<std::string>& label, std::string_view event, std::string_view payload_json);

  AppContext context_;
  std::unique_ptr<Frontend> frontend_;
  PathResolver paths_;
  PathScope fs_scope_;
  PathScope asset_scope_;
  std::shared_ptr<CommandHandler> handler_;
  std::function<Status(App&)> setup_;
  std::function<void(App&, const RunEvent&)> on_event_;

  mutable std::mutex state_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  mutable std::mutex plugin_mutex_;
  std::vector<std::shared_ptr<Plugin>> plugins_;
  PageListeners listeners_;
  std::atomic<bool> loop_running_{false};
  std::atomic<bool> loop_ended_{false};
};

class AppBuilder {
 public:
  AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> value) {
    states_.push_back([value](App& app) { app.manage<T>(value); });
    return *this;
  }
  AppBuilder& setup(std::function<Status(App&)> hook);
  AppBuilder& invoke_handler(std::shared_ptr<CommandHandler> handler);
  // Creates the application: plug-ins are initialised in order (a plug-in may end the process
  // here, as the single-instance plug-in does on a second launch), then the managed state.
  Result<std::unique_ptr<App>> build(AppContext context, std::unique_ptr<Frontend> frontend);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::vector<std::function<void(App&)>> states_;
  std::function<Status(App&)> setup_;
  std::shared_ptr<CommandHandler> handler_;
};

}  // namespace tamrix::shell
