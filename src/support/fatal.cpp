#include "support/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace tamrix {

void fatal(std::string_view message, std::source_location where) {
  std::string line = "fatal: ";
  line.append(message);
  line.append(" at ").append(where.file_name()).append(":").append(std::to_string(where.line()));
  line.append(" (").append(where.function_name()).append(")\n");
  // One write keeps the line whole even when other threads are still logging.
  [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
  std::abort();
}

}  // namespace tamrix
