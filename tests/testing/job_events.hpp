// An event sink for executor tests: the tests' recording sink, where `on_update` runs inside the
// emission of each "task-execution-updated", with its payload parsed, on the job's thread.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "testing/recording_sink.hpp"

namespace tamrix::jobs::testing {

class JobEvents final : public tamrix::testing::RecordingSink {
 public:
  JobEvents() {
    on_event = [this](std::string_view event, std::string_view payload) {
      if (event == "task-execution-updated" && on_update) on_update(nlohmann::json::parse(payload));
    };
  }
  std::function<void(const nlohmann::json&)> on_update;
};

}  // namespace tamrix::jobs::testing
