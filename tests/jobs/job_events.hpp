// An event sink for executor tests: keeps every event with its parsed payload; `on_update` runs
// inside the emission of each "task-execution-updated", on the job's thread.
#pragma once

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/event_sink.hpp"

namespace tamrix::jobs::testing {

class JobEvents final : public records::EventSink {
 public:
  Status emit_json_text(std::string_view event, std::string_view payload) override {
    std::function<void(const nlohmann::json&)> hook;
    {
      std::lock_guard lock(mutex_);
      seen_.emplace_back(std::string(event), nlohmann::json::parse(payload));
      if (event == "task-execution-updated") hook = on_update;
    }
    if (hook) hook(nlohmann::json::parse(payload));
    return {};
  }
  Status emit_json_text_to(std::string_view, std::string_view event, std::string_view payload) override {
    return emit_json_text(event, payload);
  }
  std::vector<nlohmann::json> named(std::string_view event) {
    std::lock_guard lock(mutex_);
    std::vector<nlohmann::json> out;
    for (const auto& [name, payload] : seen_)
      if (name == event) out.push_back(payload);
    return out;
  }
  std::function<void(const nlohmann::json&)> on_update;

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, nlohmann::json>> seen_;
};

}  // namespace tamrix::jobs::testing
