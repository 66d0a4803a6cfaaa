#include "app/startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app_config.hpp"
#include "app/auth_callback.hpp"
#include "app/crash_reporter.hpp"
#include "app/quick_pane.hpp"
#include "app/windows.hpp"
#include "platform/shell/log.hpp"
#include "platform/shell/plugins.hpp"
#include "commands/commands.hpp"
#include "db/database_files.hpp"
#include "ipc/invoke.hpp"
#include "jobs/task_queue_setup.hpp"
#include "db/workspace_store.hpp"
#include "records/record.hpp"
#include "workspace/workspace_commands.hpp"
#include "settings/app_paths.hpp"
#include "settings/auth_callback.hpp"
#include "settings/config_store.hpp"
#include "settings/model_paths.hpp"
#include "settings/preferences.hpp"
#include "settings/settings_records.hpp"
#include "settings/env.hpp"
#include "settings/logging.hpp"
#include "support/fatal.hpp"
#include "support/process.hpp"
#include "support/text.hpp"
#include "support/thread_pool.hpp"

namespace tamrix::app {
namespace {

constexpr std::string_view kTarget = "tamrix_lib";
constexpr std::size_t kContextStack = 8u << 20;

}  // namespace

// ---- process entry ----------------------------------------------------------------------------

WorkerBodies& worker_bodies() {
  static WorkerBodies bodies;
  return bodies;
}

namespace {
bool first_argument_is(const std::vector<std::string>& args, std::string_view literal) {
  return args.size() >= 2 && text::is_valid_utf8(args[1]) && args[1] == literal;
}
int missing_worker(std::string_view role) {
  std::fprintf(stderr, "the %.*s role is not part of this build\n", static_cast<int>(role.size()), role.data());
  return 1;
}
}  // namespace

bool is_ctc_alignment_worker_mode(const std::vector<std::string>& args) {
  return first_argument_is(args, "ctc-alignment-worker");
}
bool is_crispasr_worker_mode(const std::vector<std::string>& args) { return first_argument_is(args, "crispasr-worker"); }

std::optional<int> run_worker_role(const std::vector<std::string>& args, const WorkerBodies& bodies) {
  if (is_ctc_alignment_worker_mode(args))
    return bodies.run_ctc_alignment_worker ? bodies.run_ctc_alignment_worker() : missing_worker("ctc-alignment-worker");
  if (is_crispasr_worker_mode(args))
    return bodies.run_crispasr_worker ? bodies.run_crispasr_worker() : missing_worker("crispasr-worker");
  return std::nullopt;
}

void dispatch_worker_mode() {
  auto status = run_worker_role(shell::process_arguments(), worker_bodies());
  if (!status) return;
  std::fflush(nullptr);
  std::_Exit(*status);
}

// ---- set-up -----------------------------------------------------------------------------------

SetupHooks& setup_hooks() {
  // The subsystems that exist in this build; later ones add their steps where they are built.
  static SetupHooks hooks = [] {
    SetupHooks h;
    h.init_storage_directory = [](const std::filesystem::path& folder) -> Result<std::filesystem::path> {
      if (auto st = db::configure_storage_directory(folder); !st) return failure(st.error());
      return db::storage_directory();
    };
    h.init_config_store = [](shell::App&) { return settings::init_config_store(settings::AppPaths::from_environment()); };
    h.local_model_directory = [](shell::App&) {
      settings::set_local_model_dir_override(settings::local_model_dir_setting(settings::AppPaths::from_environment()));
    };
    h.init_task_queue = [](shell::App& app) { return jobs::init_app_task_queue(app); };
    h.read_preferences_file = [](shell::App&) {
      return settings::read_preferences_file(settings::AppPaths::from_environment());
    };
    h.list_workspace_records = [](shell::App&) -> Result<std::vector<WorkspaceSummary>> {
      auto records = db::list_workspace_records(db::app_database_path());
      if (!records) return failure(records.error());
      std::vector<WorkspaceSummary> out;
      for (const auto& r : *records) out.push_back({r.local_path});
      return out;
    };
    return h;
  }();
  return hooks;
}

Status setup_app(shell::App& app) {
  const SetupHooks& hooks = setup_hooks();
  // Workspaces that commands create or activate are opened to the interface's file access.
  shell::App* app_ptr = &app;
  workspace::set_workspace_scope_hook([app_ptr](const std::string& path) { return allow_workspace_scope(*app_ptr, path); });
  log::info(kTarget, "Application starting up");
  log::debug(kTarget, "App handle initialized for package: " + app.context().product_name);
  log::info(kTarget, "Environment profile: production");

  if (hooks.init_wetext_resources) {
    if (auto st = hooks.init_wetext_resources(app); !st) {
      log::error(kTarget, "Failed to initialize WeText FST resources: " + st.error());
      return st;
    }
  }
  if (hooks.start_davinci_socket_server) {
    auto port = hooks.start_davinci_socket_server(app);
    if (!port) {
      log::error(kTarget, "Failed to start DaVinci socket server: " + port.error());
      return failure(port.error());
    }
    log::info(kTarget, "DaVinci WebSocket server listening on 127.0.0.1:" + std::to_string(*port));
  }
  if (auto url = extract_auth_callback_url(shell::process_arguments())) store_pending_auth_callback(app, *url);

  auto local = app.path().app_local_data_dir();
  if (!local) return failure("Failed to resolve app local data path: " + local.error());
  Result<std::filesystem::path> storage = *local;
  if (hooks.init_storage_directory) storage = hooks.init_storage_directory(*local);
  if (!storage) {
    log::error(kTarget, "Failed to initialize application storage: " + storage.error());
    return failure(storage.error());
  }
  log::info(kTarget, "Application databases will be stored in " + storage->string());

  if (auto st = app.register_plugin(shell::make_stronghold_plugin(*storage / "salt.txt")); !st) return st;

  if (hooks.init_config_store) {
    auto path = hooks.init_config_store(app);
    if (!path) {
      log::error(kTarget, "Failed to initialize config store: " + path.error());
      return failure(path.error());
    }
    log::info(kTarget, "Config store ready at " + path->string());
  }
  if (hooks.local_model_directory) hooks.local_model_directory(app);
  if (hooks.init_task_queue)
    if (auto st = hooks.init_task_queue(app); !st) return st;

  if (auto st = app.register_plugin(std::make_unique<shell::GlobalShortcutPlugin>()); !st) return st;
  std::optional<std::string> stored = hooks.read_preferences_file ? hooks.read_preferences_file(app) : std::nullopt;
  std::string accelerator = stored.value_or(std::string(DEFAULT_QUICK_PANE_SHORTCUT));
  log::info(kTarget, "Registering quick pane shortcut: " + accelerator);
  if (auto st = register_global_shortcut(app, std::string(kQuickPaneShortcutId), accelerator, quick_pane_shortcut_handler);
      !st) {
    // A combination that the system will not grab (another program holds it, or there is no X11
    // display) leaves the program usable without it; the user picks another in the settings.
    if (!st.error().starts_with("Failed to register shortcut '")) return st;
    log::warn(kTarget, "Quick pane shortcut not available: " + st.error());
  }
  if (auto st = create_quick_pane_window(app); !st) log::error(kTarget, "Failed to create quick pane: " + st.error());

  Result<std::vector<WorkspaceSummary>> workspaces = std::vector<WorkspaceSummary>{};
  if (hooks.list_workspace_records) workspaces = hooks.list_workspace_records(app);
  if (!workspaces) {
    log::error(kTarget, "Failed to load workspaces at startup: " + workspaces.error());
    return failure(workspaces.error());
  }
  if (!workspaces->empty()) {
    if (auto st = allow_workspace_scope(app, workspaces->front().local_path); !st)
      log::warn(kTarget, "Failed to allow startup workspace directory: " + st.error());
    if (auto st = setup_main_window(app); !st) {
      log::error(kTarget, "Failed to show main window: " + st.error());
      return st;
    }
  } else {
    if (auto st = hide_main_window(app); !st) {
      log::error(kTarget, "Failed to hide main window: " + st.error());
      return st;
    }
    if (auto st = open_workspace_selector(app); !st) {
      log::error(kTarget, "Failed to create workspace selector window: " + st.error());
      return st;
    }
  }
  return {};
}

// ---- run events -------------------------------------------------------------------------------

bool should_exit_on_window_closed(std::string_view label, bool main_visible) {
  if (label == kMainLabel) return true;
  if (label == kSelectorLabel) return !main_visible;
  return false;
}

void on_run_event(shell::App& app, const shell::RunEvent& event) {
  if (event.kind == shell::RunEventKind::Exit) {
    log::info(kTarget, "Application exiting \xE2\x80\x94 performing cleanup");
    if (auto r = unregister_global_shortcut(app, std::string(kQuickPaneShortcutId)); !r)
      log::warn(kTarget, "Failed to unregister quick pane shortcut: " + r.error());
    log::info(kTarget, "Cleanup complete");
    return;
  }
  if (event.kind == shell::RunEventKind::CloseRequested) {
    bool visible = false;
    if (auto main = app.get_window(std::string(kMainLabel)))
      if (auto v = main->is_visible(); v) visible = *v;
    if (should_exit_on_window_closed(event.label, visible)) {
      log::info(kTarget, "Application window closed; exiting");
      app.exit(0);
    }
  }
}

// ---- commands served by start-up until the command table exists --------------------------------

namespace {

void answer(const shell::Responder& r, const Status& st) {
  if (st) r.resolve(nullptr);
  else r.reject(st.error());
}

class StartupCommands final : public shell::CommandHandler {
 public:
  bool invoke(shell::CommandCall call, shell::Responder r) override {
    shell::App& app = *call.app;
    const std::string& name = call.name;
    if (name == "get_default_quick_pane_shortcut") {
      r.resolve(std::string(DEFAULT_QUICK_PANE_SHORTCUT));
      return true;
    }
    using Body = Status (*)(shell::App&);
    static const std::pair<std::string_view, Body> window_commands[] = {
        {"show_quick_pane", show_quick_pane},
        {"dismiss_quick_pane", dismiss_quick_pane},
        {"toggle_quick_pane", toggle_quick_pane},
        {"show_workspace_selector",
         [](shell::App& a) -> Status {
           if (auto st = hide_main_window(a); !st) return st;
           return open_workspace_selector(a);
         }},
    };
    for (const auto& [command, body] : window_commands) {
      if (name != command) continue;
      // Window work waits for the event loop, so it runs off the loop's thread.
      ThreadPool::shared().post([&app, body, r] { answer(r, body(app)); });
      return true;
    }
    if (name == "complete_workspace_selection") {
      auto id = records::read_argument<std::optional<std::int32_t>>(call.args, name, "workspaceId");
      auto first = records::read_argument<std::optional<bool>>(call.args, name, "openFirstMedia");
      if (!id) return r.reject(id.error()), true;
      if (!first) return r.reject(first.error()), true;
      nlohmann::json payload = {{"openFirstMedia", first->value_or(false)}, {"workspaceId", id->value_or(0)}};
      ThreadPool::shared().post([&app, r, payload] {
        // The main window is shown before the selector closes, so that close does not end the application.
        if (auto st = setup_main_window(app); !st) return r.reject(st.error());
        if (auto selector = app.get_window(std::string(kSelectorLabel))) (void)selector->close();
        (void)app.emit_json_text("workspace-selection-completed",
                                 R"({"openFirstMedia":)" + payload["openFirstMedia"].dump() + R"(,"workspaceId":)" +
                                     payload["workspaceId"].dump() + "}");
        r.resolve(nullptr);
      });
      return true;
    }
    if (name == "list_workspaces") {
      ThreadPool::shared().post([r] {
        auto list = db::list_workspace_records(db::app_database_path());
        if (!list) return r.reject(list.error());
        std::string text = "[";
        for (std::size_t i = 0; i < list->size(); ++i) text += (i ? "," : "") + records::write_text((*list)[i]);
        r.resolve_json_text(text + "]");
      });
      return true;
    }
    if (name == "update_quick_pane_shortcut") {
      const auto& a = call.args;
      if (a.contains("shortcut") && !a["shortcut"].is_null() && !a["shortcut"].is_string()) {
        r.reject_invalid_args(name, "shortcut", "expected a text or null");
        return true;
      }
      std::optional<std::string> shortcut;
      if (a.contains("shortcut") && a["shortcut"].is_string()) shortcut = a["shortcut"].get<std::string>();
      ThreadPool::shared().post([&app, shortcut, r] { answer(r, update_quick_pane_shortcut(app, shortcut)); });
      return true;
    }
    if (name == "send_native_notification") {
      const auto& a = call.args;
      if (!a.contains("title") || !a["title"].is_string()) {
        r.reject_invalid_args(name, "title", "expected a text");
        return true;
      }
      if (a.contains("body") && !a["body"].is_null() && !a["body"].is_string()) {
        r.reject_invalid_args(name, "body", "expected a text or null");
        return true;
      }
      std::string title = a["title"].get<std::string>();
      std::optional<std::string> body;
      if (a.contains("body") && a["body"].is_string()) body = a["body"].get<std::string>();
      ThreadPool::shared().post([&app, title, body, r] { answer(r, send_native_notification(app, title, body)); });
      return true;
    }
    return false;
  }
};

std::function<std::shared_ptr<shell::CommandHandler>()>& handler_factory() {
  static std::function<std::shared_ptr<shell::CommandHandler>()> f;
  return f;
}

struct ContextJob {
  std::span<const shell::EmbeddedAsset> assets;
  shell::AppContext context;
};

shell::AppContext build_context_on_big_stack(std::span<const shell::EmbeddedAsset> assets) {
  ContextJob job{assets, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<ContextJob*>(p);
        pthread_setname_np(pthread_self(), "tamrix-context");
        j->context = build_app_context(j->assets);
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  return std::move(job.context);
}

log::Level to_log_level(shell::LogLevel level) {
  switch (level) {
    case shell::LogLevel::Trace: return log::Level::Trace;
    case shell::LogLevel::Debug: return log::Level::Debug;
    case shell::LogLevel::Info: return log::Level::Info;
    case shell::LogLevel::Warn: return log::Level::Warn;
    case shell::LogLevel::Error: return log::Level::Error;
  }
  return log::Level::Info;
}

}  // namespace

std::shared_ptr<shell::CommandHandler> startup_command_handler() { return std::make_shared<StartupCommands>(); }

namespace {

// The application as the command table's bodies see it.
class ShellAppHandle final : public ipc::AppHandle {
 public:
  explicit ShellAppHandle(shell::App& app) : app_(app) {}
  void* managed_state(std::type_index type) override { return app_.managed_state(type); }
  Status emit_json_text(std::string_view event, std::string_view payload_json) override {
    return app_.emit_json_text(event, payload_json);
  }
  Status emit_json_text_to(std::string_view label, std::string_view event, std::string_view payload_json) override {
    return app_.emit_json_text_to(label, event, payload_json);
  }

 private:
  shell::App& app_;
};

// Start-up's own commands first (their bodies need the shell), then the command table.
class ApplicationCommands final : public shell::CommandHandler {
 public:
  bool invoke(shell::CommandCall call, shell::Responder r) override {
    if (startup_.invoke(call, r)) return true;
    ipc::AppHandle* handle = handle_for(*call.app);
    ipc::Call ipc_call;
    ipc_call.command = call.name;
    ipc_call.arguments = std::move(call.args);
    ipc_call.app = handle;
    ipc_call.window_label = call.window_label;
    ipc_call.reply = [r](ipc::Answer answer) {
      if (answer.ok) r.resolve_json_text(std::move(answer.json));
      else r.reject_json_text(std::move(answer.json));
    };
    return commands::invoke_handler(std::move(ipc_call));
  }

 private:
  ipc::AppHandle* handle_for(shell::App& app) {
    std::lock_guard lock(mutex_);
    if (!handle_ || app_ != &app) {
      handle_ = std::make_unique<ShellAppHandle>(app);
      app_ = &app;
    }
    return handle_.get();
  }
  StartupCommands startup_;
  std::mutex mutex_;
  shell::App* app_ = nullptr;
  std::unique_ptr<ShellAppHandle> handle_;
};

}  // namespace

std::shared_ptr<shell::CommandHandler> application_command_handler() { return std::make_shared<ApplicationCommands>(); }

void set_command_handler_factory(std::function<std::shared_ptr<shell::CommandHandler>()> factory) {
  handler_factory() = std::move(factory);
}

// ---- assembly ---------------------------------------------------------------------------------

void run() {
  log::init_logging();
  shell::set_log_sink([](shell::LogLevel level, std::string_view target, std::string_view message) {
    log::log(to_log_level(level), target, message);
  });
  auto handler = handler_factory() ? handler_factory()() : application_command_handler();
  // The command descriptions are built once, as the bindings builder does; the handler dispatches
  // by name alone.
  records::TypeCollection types;
  (void)commands::export_command_bindings(types);

  std::string dsn;
  if (auto v = settings::env_lookup("SENTRY_DSN"); !v) {
    log::warn(kTarget, "Failed to load SENTRY_DSN from env config: " + v.error());
  } else if (*v) {
    dsn = **v;
  }

  bool reporter_role = false;
  for (const auto& arg : shell::process_arguments()) {
    if (!arg.starts_with("--crash-reporter-server")) continue;
    reporter_role = true;
    auto eq = arg.rfind('=');
    if (serve_crash_reporter(eq == std::string::npos ? arg : arg.substr(eq + 1))) {
      std::fflush(nullptr);
      std::_Exit(0);
    }
    break;
  }
  // Without it there is only no native crash capture; start-up goes on either way.
  if (!reporter_role) (void)start_crash_reporter();

  auto exe = process::current_executable();
  if (exe.empty()) fatal("failed to resolve running executable for updater: no path");
  auto install_arg = settings::updater_install_dir(exe.string());
  if (!install_arg) fatal(install_arg.error());

  shell::AppBuilder builder;
  builder.plugin(shell::make_crash_reporting_plugin(
      {dsn, std::string(kProductName) + "@" + std::string(kVersion), "production"}));
  builder.plugin(shell::make_sql_plugin());
  builder.plugin(std::make_unique<shell::KvStorePlugin>());
  builder.plugin(shell::make_single_instance_plugin(emit_auth_callback));
  builder.plugin(std::make_unique<shell::WindowStatePlugin>(shell::WindowStateOptions{
      ".window-state.json", {std::string(kQuickPaneLabel), std::string(kSelectorLabel)}}));
  shell::UpdaterConfig updater = updater_config();
  updater.installer_args = {*install_arg};
  builder.plugin(shell::make_updater_plugin(updater));
  builder.plugin(shell::make_log_plugin());
  builder.plugin(shell::make_process_plugin());
  builder.plugin(shell::make_shell_plugin());
  builder.plugin(std::make_unique<shell::NotificationPlugin>());
  builder.plugin(shell::make_deep_link_plugin({std::string(kUrlScheme)}));
  builder.plugin(shell::make_fs_plugin());
  builder.plugin(shell::make_http_plugin());
  builder.plugin(shell::make_persisted_scope_plugin());
  builder.plugin(shell::make_dialog_plugin());
  builder.plugin(shell::make_clipboard_plugin());
  builder.plugin(shell::make_opener_plugin());
  builder.plugin(shell::make_os_plugin());
  builder.plugin(shell::make_window_plugin());
  builder.manage(std::make_shared<settings::PendingAuthCallbackState>());
  builder.setup(setup_app);
  builder.invoke_handler(handler);

  shell::AppContext context = build_context_on_big_stack(embedded_ui_assets());
  context.updater.installer_args = {*install_arg};
  auto frontend = shell::make_frontend(context.identifier);
  if (!frontend) fatal("error while building the application: " + frontend.error());
  auto app = builder.build(std::move(context), std::move(*frontend));
  if (!app) fatal("error while building the application: " + app.error());
  int code = (*app)->run(on_run_event);
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace tamrix::app
