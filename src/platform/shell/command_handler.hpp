// CommandHandler: the one entry through which the desktop shell hands the program's own commands
// (not plug-in operations) to the program. The IPC dispatcher implements it; the shell installs
// exactly one.
//
// A call carries the command name, its JSON arguments (an object keyed by the camelCase argument
// names) and the labels of the calling window and web view. `invoke` returns false when the name
// is not one of its commands, without answering; the shell then answers with its command-not-found
// failure. For a known name it answers exactly once through the Responder, from any thread, either
// at once or later from a task.
//
// Thread-safety: `invoke` is called on the shell's event-loop thread; a Responder may be answered
// from any thread and is cheap to copy (copies share the one answer).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace tamrix::shell {

class App;

struct CommandCall {
  std::string name;
  nlohmann::json args = nlohmann::json::object();
  std::string window_label;
  std::string webview_label;
  // The running application; commands that work on windows or managed state reach them through it.
  App* app = nullptr;
};

class Responder {
 public:
  // `deliver(ok, json_text)`: ok with the result, or not ok with the failure value (usually a
  // text), as compact JSON text.
  using Deliver = std::function<void(bool ok, std::string json_text)>;

  explicit Responder(Deliver deliver);
  Responder() = default;

  void resolve(const nlohmann::json& value) const { answer(true, dump(value)); }
  void reject(const nlohmann::json& error) const { answer(false, dump(error)); }
  // Answers already serialised (record keys in their declared order) pass through unchanged.
  void resolve_json_text(std::string json_text) const { answer(true, std::move(json_text)); }
  void reject_json_text(std::string json_text) const { answer(false, std::move(json_text)); }
  // Failure text of a call whose arguments are missing or have the wrong form.
  void reject_invalid_args(std::string_view command, std::string_view key, std::string_view reason) const;
  // True once one of the answers above went out; later answers are dropped.
  bool answered() const;

 private:
  static std::string dump(const nlohmann::json& value);
  void answer(bool ok, std::string json_text) const;
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

class CommandHandler {
 public:
  virtual ~CommandHandler() = default;
  virtual bool invoke(CommandCall call, Responder responder) = 0;
};

// Adapts a plain function to the interface, for small handlers and tests.
class FunctionCommandHandler final : public CommandHandler {
 public:
  using Fn = std::function<bool(CommandCall, Responder)>;
  explicit FunctionCommandHandler(Fn fn) : fn_(std::move(fn)) {}
  bool invoke(CommandCall call, Responder responder) override { return fn_(std::move(call), std::move(responder)); }

 private:
  Fn fn_;
};

}  // namespace tamrix::shell
