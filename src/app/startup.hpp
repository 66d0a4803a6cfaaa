// Start-up of the desktop application: the assembly (`run`), the set-up hook (`setup_app`), the
// run-event handler with the exit rule, and the worker-role dispatch of the process entry.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
Status setup_app(shell::App& app);

// ---- run events -------------------------------------------------------------------------------
bool should_exit_on_window_closed(std::string_view label, bool main_visible);
void on_run_event(shell::App& app, const shell::RunEvent& event);
// A step of the exit's clean-up right after the players are torn down: empty in the program; a test
// build sets it to fail there, to show what such a failure leaves for the next start.
std::function<void()>& after_players_teardown();

// ---- assembly ---------------------------------------------------------------------------------
// The handler of the program's own commands: every command of the command table, with the running
// shell application as the bodies' application handle.
std::shared_ptr<shell::CommandHandler> application_command_handler();

// Assembles and runs the application; ends the process with the event loop's status.
[[noreturn]] void run();

}  // namespace tamrix::app
