// EventSink: how the back-end sends named events with JSON payloads to the interface. The desktop
// shell implements it (App); the IPC layer's event helpers write through it.
//
// `emit_all` reaches every window whose page listens to the event; `emit_to` only the window with
// that label (compared byte for byte). Both may be called from any thread; delivery to the pages
// happens on the event-loop thread, in the order of the calls from one thread. A failure text means
// the payload could not be delivered at all (for example the event loop has ended).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.hpp"

namespace tamrix::shell {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual Status emit_all(std::string_view event, const nlohmann::json& payload) = 0;
  virtual Status emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) = 0;
  // The same with the payload already serialised (record keys in their declared order).
  virtual Status emit_json_text(std::string_view event, std::string_view payload_json) = 0;
  virtual Status emit_json_text_to(std::string_view label, std::string_view event, std::string_view payload_json) = 0;
};

}  // namespace tamrix::shell
