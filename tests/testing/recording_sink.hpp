// An event sink for tests: keeps every event as it was sent (name, payload text), in order, from any
// thread; an emission to one window is kept like any other. With `refuse` set, each emission is kept
// and then fails with that text, as when the event loop has ended. `on_event` runs inside each
// emission, after it was kept, on the emitting thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/event_sink.hpp"

namespace tamrix::testing {

class RecordingSink : public records::EventSink {
 public:
  struct Emitted {
    std::string event;
    std::string text;  // the payload as sent
    nlohmann::json payload() const { return nlohmann::json::parse(text); }
  };

  Status emit_json_text(std::string_view event, std::string_view payload) override;
  Status emit_json_text_to(std::string_view window, std::string_view event, std::string_view payload) override;

  std::vector<Emitted> events() const;
  // The payloads of every `event`, parsed, in order.
  std::vector<nlohmann::json> named(std::string_view event) const;
  // The payload texts of every `event`, in order.
  std::vector<std::string> texts(std::string_view event) const;
  // The payloads of every `event` whose payload is a bare whole number (progress percentages).
  std::vector<int> numbers(std::string_view event) const;
  // Waits until `done(events)` holds, for up to `limit`.
  bool wait(const std::function<bool(const std::vector<Emitted>&)>& done,
            std::chrono::milliseconds limit = std::chrono::seconds(15));
  void clear();

  // Both are set while no emission is under way.
  std::optional<std::string> refuse;
  std::function<void(std::string_view event, std::string_view payload)> on_event;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Emitted> events_;
};

}  // namespace tamrix::testing
