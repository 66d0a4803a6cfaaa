/*
 * Keeps emissions in one list guarded by a mutex and wakes waiting tests after each addition. The
 * readers filter a copy of that list, so parsing happens outside the lock.
 */
#include "testing/recording_sink.hpp"

#include <utility>

namespace tamrix::testing {

// Hook and refusal are copied under the lock but used after it is released, so the hook may read
// this sink or emit again without deadlocking.
Status RecordingSink::emit_json_text(std::string_view event, std::string_view payload) {
  std::function<void(std::string_view, std::string_view)> hook;
  std::optional<std::string> refusal;
  {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::string(payload)});
    hook = on_event;
    refusal = refuse;
  }
  changed_.notify_all();
  if (hook) hook(event, payload);
  if (refusal) return failure(std::move(*refusal));
  return {};
}

Status RecordingSink::emit_json_text_to(std::string_view, std::string_view event, std::string_view payload) {
  return emit_json_text(event, payload);
}

std::vector<RecordingSink::Emitted> RecordingSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<nlohmann::json> RecordingSink::named(std::string_view event) const {
  std::vector<nlohmann::json> out;
  for (const auto& e : events())
    if (e.event == event) out.push_back(e.payload());
  return out;
}

std::vector<std::string> RecordingSink::texts(std::string_view event) const {
  std::vector<std::string> out;
  for (const auto& e : events())
    if (e.event == event) out.push_back(e.text);
  return out;
}

// `std::stoi` throws on a payload that does not start with a number.
std::vector<int> RecordingSink::numbers(std::string_view event) const {
  std::vector<int> out;
  for (const auto& text : texts(event)) out.push_back(std::stoi(text));
  return out;
}

bool RecordingSink::wait(const std::function<bool(const std::vector<Emitted>&)>& done,
                         std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // `done` runs with the mutex held, so it must judge by its argument and not call the sink's own
  // methods.
  return changed_.wait_for(lock, limit, [&] { return done(events_); });
}

void RecordingSink::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

}  // namespace tamrix::testing
