// Start-up of the desktop application: the assembly (`run`), the set-up hook (`setup_app`), the
// run-event handler with the exit rule, and the worker-role dispatch of the process entry.
//
// Subsystems that are not part of this build yet are reached through `SetupHooks`: a step whose
// hook is empty is skipped. Each later subsystem fills its hook where it is built.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/directory_watcher.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/command_handler.hpp"
#include "support/result.hpp"

namespace tamrix::app {

// ---- process entry ----------------------------------------------------------------------------
struct WorkerBodies {
  std::function<int()> run_ctc_alignment_worker;
  std::function<int()> run_crispasr_worker;
};
// The worker bodies the entry hands a worker process to; empty ones report that the role is not
// built and end with status 1.
WorkerBodies& worker_bodies();

bool is_ctc_alignment_worker_mode(const std::vector<std::string>& args);
bool is_crispasr_worker_mode(const std::vector<std::string>& args);
// The status of the worker role `args` selects, having run its body; nothing for the application.
std::optional<int> run_worker_role(const std::vector<std::string>& args, const WorkerBodies& bodies);
// Ends a worker process with its status (output flushed first); returns for the application.
void dispatch_worker_mode();

// ---- set-up -----------------------------------------------------------------------------------
struct WorkspaceSummary {
  std::string local_path;
};

struct SetupHooks {
  std::function<Status(shell::App&)> init_wetext_resources;
  // Starts the plug-in bridge and registers it as managed state: the bound port, nothing while the
  // port is taken (the bridge reports that and keeps retrying; start-up goes on), or a failure text.
  std::function<Result<std::optional<std::uint16_t>>(shell::App&)> start_davinci_socket_server;
  std::function<Result<std::filesystem::path>(const std::filesystem::path&)> init_storage_directory;
  std::function<Result<std::filesystem::path>(shell::App&)> init_config_store;
  std::function<void(shell::App&)> local_model_directory;
  // Builds the queue, registers the thirteen handlers, resumes pending executions and registers
  // the queue as managed state.
  std::function<Status(shell::App&)> init_task_queue;
  std::function<std::optional<std::string>(shell::App&)> read_preferences_file;
  std::function<Result<std::vector<WorkspaceSummary>>(shell::App&)> list_workspace_records;
  // How the directory watcher queues an automatic workspace_index execution before the task queue
  // exists (tests install their own); the queue step replaces it with the queue's enqueue.
  files::EnqueueTaskExecution enqueue_task_execution;
};
SetupHooks& setup_hooks();

Status setup_app(shell::App& app);

// ---- run events -------------------------------------------------------------------------------
bool should_exit_on_window_closed(std::string_view label, bool main_visible);
void on_run_event(shell::App& app, const shell::RunEvent& event);

// ---- assembly ---------------------------------------------------------------------------------
// The handler of the program's own commands: every command of the command table, with the running
// shell application as the bodies' application handle.
std::shared_ptr<shell::CommandHandler> application_command_handler();

// Assembles and runs the application; ends the process with the event loop's status.
[[noreturn]] void run();

}  // namespace tamrix::app
