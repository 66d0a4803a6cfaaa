#include "app/startup.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "analysis/search_repair.hpp"
#include "app/app_config.hpp"
#include "app/auth_callback.hpp"
#include "app/crash_reporter.hpp"
#include "asr/alignment_worker.hpp"
#include "asr/cuda_engine.hpp"
#include "asr/worker_protocol.hpp"
#include "commands/commands.hpp"
#include "db/database_files.hpp"
#include "export/davinci_plugin.hpp"
#include "export/davinci_socket_server.hpp"
#include "export/export_runs.hpp"
#include "files/directory_watcher.hpp"
#include "files/media_player.hpp"
#include "ipc/invoke.hpp"
#include "jobs/task_queue_setup.hpp"
#include "media/indexing_settings.hpp"
#include "normalize/numbers.hpp"
#include "platform/crash/client.hpp"
#include "platform/shell/gtk/gtk_frontend.hpp"
#include "platform/shell/log.hpp"
#include "platform/shell/plugins.hpp"
#include "records/record.hpp"
#include "settings/app_paths.hpp"
#include "settings/application_windows.hpp"
#include "settings/auth_callback.hpp"
#include "settings/config_store.hpp"
#include "settings/env.hpp"
#include "settings/logging.hpp"
#include "settings/model_paths.hpp"
#include "settings/preferences.hpp"
#include "settings/quick_pane.hpp"
#include "settings/recovery.hpp"
#include "settings/settings_records.hpp"
#include "support/fatal.hpp"
#include "support/fs.hpp"
#include "support/process.hpp"
#include "support/stale_files.hpp"
#include "support/stop_request.hpp"
#include "support/text.hpp"
#include "support/thread_pool.hpp"
#include "tasks/task_commands.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::app {
namespace {

constexpr std::string_view STARTUP_LOG_TARGET = "tamrix_lib";
constexpr std::size_t CONTEXT_STACK = 8u << 20;

}  // namespace

// ---- process entry ----------------------------------------------------------------------------

WorkerBodies& worker_bodies() {
  static WorkerBodies bodies{asr::run_ctc_alignment_worker, asr::run_crispasr_worker};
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
bool is_crispasr_worker_mode(const std::vector<std::string>& args) {
  return first_argument_is(args, "crispasr-worker");
}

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

namespace {

// The application as the command table's bodies see it: the shell's managed state, and the shell
// application itself for the bodies that work on windows, shortcuts and scopes. The directory watcher
// sends its events through it too, and so do the task executors and the plug-in bridge.
class ShellAppHandle final : public ipc::AppHandle {
 public:
  explicit ShellAppHandle(shell::App& app) : app_(app) {}
  void* managed_state(std::type_index type) override {
    if (type == std::type_index(typeid(shell::App))) return &app_;
    return app_.managed_state(type);
  }
  Status emit_json_text(std::string_view event, std::string_view payload_json) override {
    return app_.emit_json_text(event, payload_json);
  }
  Status emit_json_text_to(std::string_view label, std::string_view event, std::string_view payload_json) override {
    return app_.emit_json_text_to(label, event, payload_json);
  }

 private:
  shell::App& app_;
};

// The start's repair of transcript search parts and subtitle vectors left unwritten; its thread is
// joined at the exit.
struct SearchRefreshAtStart {
  std::jthread thread;
};

// Starts the plug-in bridge and registers it as managed state: the bound port, nothing while the
// port is taken (the bridge reports that and keeps retrying; start-up goes on), or a failure text.
Result<std::optional<std::uint16_t>> start_davinci_socket_server(shell::App& app) {
  auto port = exporting::socket_port_from_environment();
  if (!port) return failure(port.error());
  exporting::SocketServerConfig config;
  config.port = *port;
  config.plugin_folder = davinci::davinci_plugin_dir;
  config.events = std::make_shared<ShellAppHandle>(app);
  auto server = exporting::start_davinci_socket_server(std::move(config));
  if (!server) return failure(server.error());
  const auto bound = (*server)->port();
  app.manage(std::move(*server));
  return bound;
}

Result<std::filesystem::path> init_storage_directory(const std::filesystem::path& folder) {
  if (auto st = db::configure_storage_directory(folder); !st) return failure(st.error());
  return db::storage_directory();
}

// Builds the queue, registers the handlers, resumes pending executions and registers the queue as
// managed state; the directory watcher, which exists before the queue does, queues its automatic
// indexing from here on.
Status init_task_queue(shell::App& app) {
  if (auto st = jobs::init_app_task_queue(app, std::make_shared<ShellAppHandle>(app)); !st) return st;
  auto* queue = app.try_state<tasks::AppTaskQueueState>();
  auto* watcher = app.try_state<files::DirectoryWatcherState>();
  if (queue && watcher) {
    watcher->set_enqueue([q = queue->queue](std::int32_t workspace_id, std::string_view task_type,
                                            std::string_view engine_name,
                                            const std::string& parameters_json) -> Status {
      auto id = q->enqueue_task_execution({.project_space_id = workspace_id,
                                           .task_type = std::string(task_type),
                                           .engine_name = std::string(engine_name),
                                           .parameters_json = parameters_json});
      if (!id) return failure(id.error());
      return {};
    });
  }
  return {};
}

}  // namespace

Status setup_app(shell::App& app) {
  app.manage<files::DirectoryWatcherState>(std::make_shared<files::DirectoryWatcherState>(
      std::make_shared<ShellAppHandle>(app), files::EnqueueTaskExecution{}));
  app.manage<files::MediaPlayerRegistry>(std::make_shared<files::MediaPlayerRegistry>());
  log::info(STARTUP_LOG_TARGET, "Application starting up");
  log::debug(STARTUP_LOG_TARGET, "App handle initialized for package: " + app.context().product_name);
  log::info(STARTUP_LOG_TARGET, "Environment profile: production");

  if (auto st = normalize::init_wetext_resources(settings::AppPaths::from_environment()); !st) {
    log::error(STARTUP_LOG_TARGET, "Failed to initialize WeText FST resources: " + st.error());
    return st;
  }
  auto port = start_davinci_socket_server(app);
  if (!port) {
    log::error(STARTUP_LOG_TARGET, "Failed to start DaVinci socket server: " + port.error());
    return failure(port.error());
  }
  if (*port) log::info(STARTUP_LOG_TARGET, "DaVinci WebSocket server listening on 127.0.0.1:" + std::to_string(**port));
  if (auto url = extract_auth_callback_url(shell::process_arguments())) store_pending_auth_callback(app, *url);

  auto local = app.path().app_local_data_dir();
  if (!local) return failure("Failed to resolve app local data path: " + local.error());
  Result<std::filesystem::path> storage = init_storage_directory(*local);
  if (!storage) {
    log::error(STARTUP_LOG_TARGET, "Failed to initialize application storage: " + storage.error());
    return failure(storage.error());
  }
  log::info(STARTUP_LOG_TARGET, "Application databases will be stored in " + storage->string());
  // A kill between the atomic writer's write and its rename leaves the temp file behind; no other
  // process writes into the application's own folders, and nothing here has written yet.
  for (const auto& dir : {app.path().app_local_data_dir(), app.path().app_config_dir()}) {
    if (!dir) continue;
    for (const auto& file : fs::remove_stale_temp_files(*dir))
      log::info(STARTUP_LOG_TARGET, "Removed the unfinished write " + file.string());
  }

  if (auto st = app.register_plugin(shell::make_stronghold_plugin(*storage / "salt.txt")); !st) return st;

  auto config_path = settings::init_config_store(settings::AppPaths::from_environment());
  if (!config_path) {
    log::error(STARTUP_LOG_TARGET, "Failed to initialize config store: " + config_path.error());
    return failure(config_path.error());
  }
  log::info(STARTUP_LOG_TARGET, "Config store ready at " + config_path->string());
  media::local_model_directory(settings::AppPaths::from_environment());
  // Before the queue runs an interrupted export again under a new partial name.
  for (const auto& file : exporting::remove_exports_of_ended_runs())
    log::info(STARTUP_LOG_TARGET, "Removed what an interrupted export left: " + file.string());
  if (auto st = init_task_queue(app); !st) return st;

  if (auto st = app.register_plugin(std::make_unique<shell::GlobalShortcutPlugin>()); !st) return st;
  // A stored shortcut that does not read as a key combination, or that the system will not grab
  // (another program holds it, or there is no X11 display), is treated as a damaged start-up file:
  // logged, then the default is tried, then the program goes on without a shortcut. The user can
  // always start the program and pick another in the settings.
  std::optional<std::string> stored = settings::read_preferences_file(settings::AppPaths::from_environment());
  const std::string fallback(settings::DEFAULT_QUICK_PANE_SHORTCUT);
  std::vector<std::string> accelerators{stored.value_or(fallback)};
  if (accelerators.front() != fallback) accelerators.push_back(fallback);
  for (const std::string& accelerator : accelerators) {
    log::info(STARTUP_LOG_TARGET, "Registering quick pane shortcut: " + accelerator);
    auto st = settings::register_global_shortcut(app, std::string(settings::QUICK_PANE_SHORTCUT_ID), accelerator,
                                                 settings::quick_pane_shortcut_handler);
    if (st) break;
    log::warn(STARTUP_LOG_TARGET, "Quick pane shortcut not available: " + st.error());
    if (&accelerator == &accelerators.back()) log::warn(STARTUP_LOG_TARGET, "Starting without a quick pane shortcut");
  }
  if (auto st = settings::create_quick_pane_window(app); !st)
    log::error(STARTUP_LOG_TARGET, "Failed to create quick pane: " + st.error());

  auto workspaces = workspace::list_workspace_records(db::app_database_path());
  if (!workspaces) {
    log::error(STARTUP_LOG_TARGET, "Failed to load workspaces at startup: " + workspaces.error());
    return failure(workspaces.error());
  }
  // Transcripts saved while their search part or vectors could not be written (the vector database
  // locked or full, the program ended in between) get them now, beside the start-up; the exit stops
  // it between files and waits for it.
  app.manage<SearchRefreshAtStart>(std::make_shared<SearchRefreshAtStart>(std::jthread(
      [records = *workspaces](const std::stop_token& stop) { analysis::repair_marked_searches(records, stop); })));
  if (!workspaces->empty()) {
    if (auto st = settings::allow_workspace_scope(app, workspaces->front().local_path); !st)
      log::warn(STARTUP_LOG_TARGET, "Failed to allow startup workspace directory: " + st.error());
    if (auto st = settings::setup_main_window(app); !st) {
      log::error(STARTUP_LOG_TARGET, "Failed to show main window: " + st.error());
      return st;
    }
  } else {
    if (auto st = settings::hide_main_window(app); !st) {
      log::error(STARTUP_LOG_TARGET, "Failed to hide main window: " + st.error());
      return st;
    }
    if (auto st = settings::open_workspace_selector(app); !st) {
      log::error(STARTUP_LOG_TARGET, "Failed to create workspace selector window: " + st.error());
      return st;
    }
  }
  return {};
}

// ---- run events -------------------------------------------------------------------------------

bool should_exit_on_window_closed(std::string_view label, bool main_visible) {
  if (label == MAIN_LABEL) return true;
  if (label == SELECTOR_LABEL) return !main_visible;
  return false;
}

std::function<void()>& after_players_teardown() {
  static std::function<void()> step;
  return step;
}

void on_run_event(shell::App& app, const shell::RunEvent& event) {
  if (event.kind == shell::RunEventKind::Exit) {
    log::info(STARTUP_LOG_TARGET, "Application exiting \xE2\x80\x94 performing cleanup");
    auto* paths = app.try_state<settings::AppPaths>();
    // A save the page makes from now on would only bring back the session this exit ends.
    if (paths) settings::stop_recovery_saves(*paths);
    if (auto* watchers = app.try_state<files::DirectoryWatcherState>()) watchers->stop_all();
    // A running export is stopped and takes its partial file and folder with it; a background one
    // runs again at the next start, and none starts in between.
    if (auto* queue = app.try_state<tasks::AppTaskQueueState>(); queue && queue->queue) queue->queue->close_for_exit();
    if (const auto stopped = exporting::stop_running_exports(); stopped > 0)
      log::info(STARTUP_LOG_TARGET, "Stopped " + std::to_string(stopped) + " running export(s)");
    if (auto* refresh = app.try_state<SearchRefreshAtStart>(); refresh && refresh->thread.joinable()) {
      refresh->thread.request_stop();
      refresh->thread.join();
    }
    if (auto* players = app.try_state<files::MediaPlayerRegistry>()) players->destroy_all();
    if (auto& step = after_players_teardown()) step();
    // The GPU engine server would otherwise live on until the kernel reaps it with us.
    asr::stop_cuda_engine();
    if (auto* bridge = app.try_state<exporting::SocketServerState>()) bridge->stop();
    if (auto r = settings::unregister_global_shortcut(app, std::string(settings::QUICK_PANE_SHORTCUT_ID)); !r)
      log::warn(STARTUP_LOG_TARGET, "Failed to unregister quick pane shortcut: " + r.error());
    // Only an exit whose clean-up has all run is a normal one; until then a crash leaves the session to
    // be offered at the next start.
    if (paths) settings::remove_session_snapshot(*paths);
    log::info(STARTUP_LOG_TARGET, "Cleanup complete");
    return;
  }
  if (event.kind == shell::RunEventKind::CloseRequested) {
    // The window goes right after this. The player's video lies in X windows inside it, which X destroys
    // with it; an engine torn down after that meets windows that are gone, and its X error ends the program.
    if (auto* players = app.try_state<files::MediaPlayerRegistry>()) (void)players->destroy_player(event.label);
    bool visible = false;
    if (auto main = app.get_window(std::string(MAIN_LABEL)))
      if (auto v = main->is_visible(); v) visible = *v;
    if (should_exit_on_window_closed(event.label, visible)) {
      log::info(STARTUP_LOG_TARGET, "Application window closed; exiting");
      app.exit(0);
    }
  }
}

// ---- assembly helpers -------------------------------------------------------------------------

namespace {

struct ContextJob {
  std::span<const shell::EmbeddedAsset> assets;
  shell::AppContext context;
};

shell::AppContext build_context_on_big_stack(std::span<const shell::EmbeddedAsset> assets) {
  ContextJob job{assets, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, CONTEXT_STACK);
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

namespace {

// The one bridge from the shell's command handler to the command table.
class ApplicationCommands final : public shell::CommandHandler {
 public:
  bool invoke(shell::CommandCall call, shell::Responder r) override {
    ipc::AppHandle& handle = handle_for(*call.app);
    return ipc::invoke_from_shell(commands::command_table(), handle, std::move(call), std::move(r));
  }

 private:
  ipc::AppHandle& handle_for(shell::App& app) {
    std::lock_guard lock(mutex_);
    if (!handle_ || app_ != &app) {
      handle_ = std::make_unique<ShellAppHandle>(app);
      app_ = &app;
    }
    return *handle_;
  }
  std::mutex mutex_;
  shell::App* app_ = nullptr;
  std::unique_ptr<ShellAppHandle> handle_;
};

}  // namespace

std::shared_ptr<shell::CommandHandler> application_command_handler() { return std::make_shared<ApplicationCommands>(); }

// ---- assembly ---------------------------------------------------------------------------------

void run() {
  files::prepare_player_process();
  log::init_logging();
  shell::set_log_sink([](shell::LogLevel level, std::string_view target, std::string_view message) {
    log::log(to_log_level(level), target, message);
  });
  auto handler = application_command_handler();
  // The command descriptions are built once, as the bindings builder does; the handler dispatches
  // by name alone.
  records::TypeCollection types;
  (void)commands::export_command_bindings(types);

  std::string dsn;
  if (auto v = settings::env_lookup("SENTRY_DSN"); !v) {
    log::warn(STARTUP_LOG_TARGET, "Failed to load SENTRY_DSN from env config: " + v.error());
  } else if (*v) {
    dsn = **v;
  }

  std::optional<std::string> reporter_socket;
  for (const auto& arg : shell::process_arguments()) {
    if (!arg.starts_with("--crash-reporter-server")) continue;
    const auto eq = arg.rfind('=');
    reporter_socket = eq == std::string::npos ? arg : arg.substr(eq + 1);
    break;
  }
  // The crash-reporter process reports for the application it serves and opens no run of its own.
  const auto crash_client = set_up_crash_reporting(dsn, !reporter_socket);
  if (reporter_socket && serve_crash_reporter(*reporter_socket, *crash_client)) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  // Without it there is only no native crash capture; start-up goes on either way.
  if (!reporter_socket) (void)start_crash_reporter(*crash_client);

  auto exe = process::current_executable();
  if (exe.empty()) fatal("failed to resolve running executable for updater: no path");
  auto install_arg = settings::updater_install_dir(exe.string());
  if (!install_arg) fatal(install_arg.error());

  shell::AppBuilder builder;
  builder.plugin(shell::make_crash_reporting_plugin(
      {[crash_client](const shell::CrashBreadcrumb& b) { crash::add_breadcrumb(b.level, b.category, b.message); },
       [crash_client](std::string envelope) { crash_client->send(std::move(envelope)); }}));
  builder.plugin(shell::make_sql_plugin());
  builder.plugin(std::make_unique<shell::KvStorePlugin>());
  // A second launch opened a health record at its start like any run; it closes it as exited when it
  // hands over, or the record would count every opened sign-in link as a crash of the release.
  builder.plugin(shell::make_single_instance_plugin(emit_auth_callback,
                                                    [crash_client] { end_crash_reporting_run(*crash_client); }));
  builder.plugin(std::make_unique<shell::WindowStatePlugin>(
      shell::WindowStateOptions{".window-state.json", {std::string(QUICK_PANE_LABEL), std::string(SELECTOR_LABEL)}}));
  shell::UpdaterConfig updater = updater_config();
  updater.installer_args = {*install_arg};
  builder.plugin(shell::make_updater_plugin(updater));
  builder.plugin(shell::make_log_plugin());
  builder.plugin(shell::make_process_plugin());
  builder.plugin(shell::make_shell_plugin());
  builder.plugin(std::make_unique<shell::NotificationPlugin>());
  builder.plugin(shell::make_deep_link_plugin({std::string(URL_SCHEME)}));
  builder.plugin(shell::make_fs_plugin());
  builder.plugin(shell::make_http_plugin());
  builder.plugin(shell::make_persisted_scope_plugin());
  builder.plugin(shell::make_dialog_plugin());
  builder.plugin(shell::make_clipboard_plugin());
  builder.plugin(shell::make_opener_plugin());
  builder.plugin(shell::make_os_plugin());
  builder.plugin(shell::make_window_plugin());
  builder.manage(std::make_shared<settings::PendingAuthCallbackState>());
  // The folders the settings, preference, vault, recovery and hot-word commands work in.
  builder.manage(std::make_shared<settings::AppPaths>(settings::AppPaths::from_environment()));
  builder.setup(setup_app);
  builder.invoke_handler(handler);

  shell::AppContext context = build_context_on_big_stack(embedded_ui_assets());
  context.updater.installer_args = {*install_arg};
  auto frontend = shell::make_frontend(context.identifier);
  if (!frontend) fatal("error while building the application: " + frontend.error());
  auto app = builder.build(std::move(context), std::move(*frontend));
  if (!app) fatal("error while building the application: " + app.error());
  // A logout or a `kill` asks the program to end as closing its window does, so the exit's clean-up runs.
  shell::App& running = **app;
  auto stop = process::on_stop_request([&running](std::string_view signal) {
    log::info(STARTUP_LOG_TARGET, "Received " + std::string(signal) + "; exiting");
    running.exit(0);
  });
  if (!stop) log::warn(STARTUP_LOG_TARGET, stop.error());
  int code = (*app)->run(on_run_event);
  end_crash_reporting_run(*crash_client);
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace tamrix::app
