// Process entry: a worker role runs its body and ends the process; anything else is the desktop
// application.
#include "app/startup.hpp"

int main() {
  tamrix::app::dispatch_worker_mode();
  tamrix::app::run();
}
