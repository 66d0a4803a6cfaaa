// Process entry: a worker role runs its body and ends the process; anything else is the desktop
// application.
#include <csignal>

#include "app/startup.hpp"

int main() {
  // Log lines and worker events go to standard output; when its reader has gone, the write fails and
  // the line is dropped instead of SIGPIPE ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  tamrix::app::dispatch_worker_mode();
  tamrix::app::run();
}
