// An event sink for executor tests: the tests' recording sink, with each event's payload parsed on
// request; `on_update` runs inside the emission of each "task-execution-updated", on the job's thread.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "../support/recording_sink.hpp"

namespace tamrix::jobs::testing {

class JobEvents final : public tamrix::testing::RecordingSink {
 public:
  JobEvents() {
    on_event = [this](std::string_view event, std::string_view payload) {
      if (event == "task-execution-updated" && on_update) on_update(nlohmann::json::parse(payload));
    };
  }
  std::vector<nlohmann::json> named(std::string_view event) const {
    std::vector<nlohmann::json> out;
    for (const auto& [name, payload] : events())
      if (name == event) out.push_back(nlohmann::json::parse(payload));
    return out;
  }
  std::function<void(const nlohmann::json&)> on_update;
};

}  // namespace tamrix::jobs::testing
