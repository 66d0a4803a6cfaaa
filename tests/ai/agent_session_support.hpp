// Helpers of the agent-session tests: the bridge's failure text and a session file as JSON.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "i18n/messages.hpp"
#include "support/json_reader.hpp"

namespace tamrix::ai::testing {

inline std::string bridge_error(std::string_view error) {
  return i18n::tr("rust.agent_bridge.error", {{"error", std::string(error)}});
}

inline nlohmann::json read_session_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  auto parsed = json::parse(s.str());
  return parsed ? *parsed : nlohmann::json();
}

}  // namespace tamrix::ai::testing
