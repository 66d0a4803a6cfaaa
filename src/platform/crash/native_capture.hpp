// Native crash capture, the application's side: a connection to the crash-reporter process, opened
// before anything can crash, and handlers for the fatal signals that write the crash's record into it.
//
// The connection is a Unix sequenced-packet socket, so every message arrives whole and messages of
// different threads never mix. Each message begins with its kind:
//   'H' + {"sid", "started", "elapsed"}   the run's health record (seconds since it opened), once
//   'B' + {"timestamp", "level", "category", "message"}   a breadcrumb
//   'M' + bytes                   a piece of /proc/self/maps, read by the handler at the crash
//   'C' + CrashRecord             the crash itself; the last message of a crashed run
//   'E'                           the run ends normally
//
// The signal handler is async-signal-safe: it only reads files and writes to the already open socket
// with system calls, into static buffers, and gets the stack from the unwinder warmed up at install.
// Symbols are looked up by the reporter, from the files of the modules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/crash/client.hpp"

namespace tamrix::crash {

inline constexpr std::size_t MAX_FRAMES = 64;

struct CrashRecord {
  char kind = 'C';
  std::int32_t signal = 0;
  std::int32_t code = 0;
  std::uint64_t fault_address = 0;
  std::int64_t pid = 0;
  std::int64_t thread_id = 0;
  char thread_name[16] = {};
  std::uint32_t frame_count = 0;
  std::uint64_t frames[MAX_FRAMES] = {};
  char fatal_message[512] = {};  // the program's fatal error that raised the signal, when it was one
};

// Connects to the reporter process `reporter` listening at `socket_path`, trying while it starts (up
// to thirty seconds: a loaded machine starts a large program slowly, and it usually answers within a
// fraction of a second); -1 when it cannot be reached or has ended.
int connect_to_reporter(const std::string& socket_path, int reporter);

// Takes the connection, tells the reporter the run's health record and installs the handlers of
// SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGTRAP.
void attach_native_capture(int connection, const std::optional<Session>& session);

// Forwarded to the reporter when capture is attached; nothing otherwise. A long message is cut.
void forward_breadcrumb(std::string_view level, std::string_view category, std::string_view message);

// Tells the reporter that the run ends normally; false when no reporter is attached.
bool announce_normal_end();

}  // namespace tamrix::crash
