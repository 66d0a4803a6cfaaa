// An event sink for tests: keeps every event as it was sent (name, payload text), in order, from any
// thread; an emission to one window is kept like any other. With `refuse` set, each emission is kept
// and then fails with that text, as when the event loop has ended. `on_event` runs inside each
// emission, after it was kept, on the emitting thread.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/event_sink.hpp"

namespace tamrix::testing {

class RecordingSink : public records::EventSink {
 public:
  using Emitted = std::pair<std::string, std::string>;  // event name, payload text

  Status emit_json_text(std::string_view event, std::string_view payload) override {
    std::function<void(std::string_view, std::string_view)> hook;
    std::optional<std::string> refusal;
    {
      std::lock_guard lock(mutex_);
      events_.emplace_back(std::string(event), std::string(payload));
      hook = on_event;
      refusal = refuse;
    }
    if (hook) hook(event, payload);
    if (refusal) return failure(std::move(*refusal));
    return {};
  }
  Status emit_json_text_to(std::string_view, std::string_view event, std::string_view payload) override {
    return emit_json_text(event, payload);
  }

  std::vector<Emitted> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Both are set before the first emission.
  std::optional<std::string> refuse;
  std::function<void(std::string_view event, std::string_view payload)> on_event;

 private:
  mutable std::mutex mutex_;
  std::vector<Emitted> events_;
};

}  // namespace tamrix::testing
