#include "ipc/events.hpp"

namespace tamrix::ipc {

std::vector<EventDescription> describe_events(records::TypeCollection& types) {
  std::vector<EventDescription> out;
  std::apply(
      [&](const auto&... event) {
        (out.push_back(
             {event.name, records::describe<typename std::remove_cvref_t<decltype(event)>::payload_type>(types)}),
         ...);
      },
      events::every_event);
  return out;
}

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace tamrix::ipc
