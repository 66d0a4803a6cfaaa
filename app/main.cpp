// Process entry: a worker role runs its body and ends the process; anything else is the desktop
// application.
#include <malloc.h>

#include <csignal>

#include "app/startup.hpp"

int main() {
  // Log lines and worker events go to standard output; when its reader has gone, the write fails and
  // the line is dropped instead of SIGPIPE ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  // A transcript edit answers with the whole transcript, about 2 MB at two hours, built and copied
  // through a few buffers of that size. With the allocator's defaults each such buffer came from
  // fresh pages (a large block is mapped for itself and unmapped when freed, and the heap's free top
  // is given back after every answer), so every answer faulted its pages in again: some 30 ms of a
  // 50 ms round trip on a virtual machine. Blocks up to 32 MiB now come from the heap, and up to
  // 64 MiB of its free top is kept for the next answer; bigger blocks are still mapped and returned.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  tamrix::app::dispatch_worker_mode();
  tamrix::app::run();
}
