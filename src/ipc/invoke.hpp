// The call path from the interface to a command body.
//
// The desktop shell turns every page call into a `Call` (command name, JSON arguments or raw bytes,
// the calling window, a reply channel) and hands it to `invoke_handler`; the shell's CommandHandler
// does so with the call's name, arguments and window label, and a reply that resolves or rejects
// the shell's Responder with `Answer::json`. The handler matches the name
// exactly against the command table; an unknown name returns false without touching the call, and
// the shell answers "Command <name> not found" itself. A known name returns true and owes exactly one
// answer: inline commands answer before `invoke_handler` returns, on the delivering thread; task
// commands move the call onto `ThreadPool::shared()` and answer from whichever worker runs it.
// Nothing is read from the arguments until the command is known, and a task reads them in its task.
//
// The dispatcher keeps no state between calls; the table is constant after start-up. The reply
// channel may be invoked from any thread, once.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <typeindex>
#include <variant>
#include <vector>

#include "ipc/events.hpp"

namespace tamrix::ipc {

class CommandTable;

// The application as command bodies see it: managed state by type, and the event sink. The desktop
// shell's side of the bridge implements it over the shell's application object; a body that needs
// more of the shell takes that implementation's own type (any class derived from this one) and the
// dispatcher hands it over. It outlives every call.
class AppHandle : public EventSink {
 public:
  // The managed state registered under `type`, or null when none is.
  virtual void* managed_state(std::type_index type) = 0;

  template <class State>
  State* state() {
    return static_cast<State*>(managed_state(std::type_index(typeid(State))));
  }
};

// Raw bytes sent instead of JSON arguments.
using Bytes = std::vector<std::uint8_t>;
using CallArguments = std::variant<nlohmann::json, Bytes>;

// One answer: a success value or a failure value, both as compact JSON text with record keys in
// their declared order, ready for the page.
struct Answer {
  bool ok = false;
  std::string json;
};

using Reply = std::move_only_function<void(Answer)>;

struct Call {
  std::string command;
  CallArguments arguments = nlohmann::json::object();
  AppHandle* app = nullptr;  // the application of the calling window
  std::string window_label;  // the calling window
  Reply reply;               // answered exactly once when the call is handled
};

// True when `call.command` is a command of `table`; the call has then been moved from and its answer
// is owed. False leaves `call` untouched.
bool invoke_handler(const CommandTable& table, Call&& call);

// The bridge from the shell's command handler: a shell call (name, args, window_label) and its
// responder (resolve_json_text, reject_json_text) become one Call on `app`. False, with nothing
// answered, when the name is not a command; the shell then answers "Command <name> not found".
template <class ShellCall, class ShellResponder>
bool invoke_from_shell(const CommandTable& table, AppHandle& app, ShellCall&& call, ShellResponder responder) {
  Call dispatched{std::move(call.name), std::move(call.args), &app, std::move(call.window_label),
                  [responder = std::move(responder)](Answer answer) {
                    if (answer.ok) {
                      responder.resolve_json_text(std::move(answer.json));
                    } else {
                      responder.reject_json_text(std::move(answer.json));
                    }
                  }};
  return invoke_handler(table, std::move(dispatched));
}

}  // namespace tamrix::ipc
