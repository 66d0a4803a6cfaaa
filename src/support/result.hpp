// Result: the value of an operation or the user-facing failure text, already translated.
// Exceptions never cross a module boundary; every public operation that can fail returns one of these.
#pragma once

#include <expected>
#include <string>

namespace tamrix {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> failure(std::string text) { return std::unexpected<std::string>(std::move(text)); }

// Joins an action and an error into the log-facing form "Failed to <action>: <error>".
inline std::string failed_to(std::string_view action, std::string_view error) {
  std::string out = "Failed to ";
  out.append(action).append(": ").append(error);
  return out;
}

}  // namespace tamrix
