/*
 * Hands each record to one process-wide sink, or writes it to standard error while no sink is set.
 */
#include "platform/shell/log.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace tamrix::shell {
namespace {

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}
// Read and replaced only under sink_mutex().
LogSink& current_sink() {
  static LogSink sink;
  return sink;
}
const char* level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Trace: return "TRACE";
    case LogLevel::Debug: return "DEBUG";
    case LogLevel::Info: return "INFO";
    case LogLevel::Warn: return "WARN";
    case LogLevel::Error: return "ERROR";
  }
  return "INFO";
}

}  // namespace

void set_log_sink(LogSink sink) {
  std::lock_guard lock(sink_mutex());
  current_sink() = std::move(sink);
}

void log(LogLevel level, std::string_view target, std::string_view message) {
  LogSink sink;
  {
    // The sink is copied under the lock and called after its release, so a sink that itself logs
    // or calls set_log_sink does not deadlock.
    std::lock_guard lock(sink_mutex());
    sink = current_sink();
  }
  if (sink) {
    sink(level, target, message);
    return;
  }
  // Without a sink, Trace and Debug records are dropped.
  if (level == LogLevel::Trace || level == LogLevel::Debug) return;
  std::string line = std::string(level_name(level)) + " " + std::string(target) + " " + std::string(message) + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace tamrix::shell
