// EventSink: how the back-end sends named events to the interface. The start-up's handle over the
// desktop shell implements it; command bodies and emitters reach it through the command table's
// application handle, and the typed event helpers write through it.
//
// Payloads arrive as compact JSON text, record keys in their declared order. `emit_json_text`
// reaches every window whose page listens to the event, `emit_json_text_to` only the window with
// that label (compared byte for byte). Both may be called from any thread at once; delivery to the
// pages happens on the event loop, in the order of the calls from one thread. A failure text means
// the name was refused or the payload could not be delivered at all (the event loop has ended).
#pragma once

#include <string_view>

#include "support/result.hpp"

namespace tamrix::records {

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual Status emit_json_text(std::string_view event, std::string_view payload_json) = 0;
  virtual Status emit_json_text_to(std::string_view window_label, std::string_view event,
                                   std::string_view payload_json) = 0;
};

}  // namespace tamrix::records
