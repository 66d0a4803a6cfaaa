/*
 * Builds one line from the message and its call site, writes it straight to standard error, and
 * aborts. The message is copied to a static buffer before the abort, so a handler running in it
 * can read the text through fatal_message.
 */
#include "support/fatal.hpp"

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "support/fatal_message.hpp"

namespace tamrix {
namespace {

char last_message[1024];

}  // namespace

const char* fatal_message() { return last_message; }

void fatal(std::string_view message, std::source_location where) {
  std::string line = "fatal: ";
  line.append(message);
  line.append(" at ").append(where.file_name()).append(":").append(std::to_string(where.line()));
  line.append(" (").append(where.function_name()).append(")\n");
  // One write keeps the line whole even when other threads are still logging.
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
  // Longer messages are cut to 1023 bytes, leaving room for the terminator.
  const std::size_t kept = std::min(message.size(), sizeof last_message - 1);
  std::copy_n(message.data(), kept, last_message);
  last_message[kept] = '\0';
  std::abort();
}

}  // namespace tamrix
