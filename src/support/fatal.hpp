// fatal: the end of the process for a broken invariant or a failure start-up cannot survive.
// Writes the message and its source location to standard error and aborts without unwinding;
// safe from any thread. Nothing catches it.
#pragma once

#include <source_location>
#include <string_view>

namespace tamrix {

[[noreturn]] void fatal(std::string_view message, std::source_location where = std::source_location::current());

}  // namespace tamrix
