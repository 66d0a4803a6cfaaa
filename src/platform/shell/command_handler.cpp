/*
 * Carries one answer for a command back to its caller; copies of a responder share one callback
 * and one done flag, so whichever answers first wins.
 */
#include "platform/shell/command_handler.hpp"

#include "support/json_reader.hpp"

#include <atomic>

namespace tamrix::shell {

struct Responder::Shared {
  Deliver deliver;
  std::atomic<bool> done{false};
};

Responder::Responder(Deliver deliver) : shared_(std::make_shared<Shared>()) { shared_->deliver = std::move(deliver); }

std::string Responder::dump(const nlohmann::json& value) { return json::dump(value); }

void Responder::answer(bool ok, std::string json_text) const {
  if (!shared_) return;
  // exchange reads and sets the flag in one step, so of two threads answering together only one
  // sees false and delivers.
  if (shared_->done.exchange(true)) return;
  if (shared_->deliver) shared_->deliver(ok, std::move(json_text));
}

bool Responder::answered() const { return shared_ && shared_->done.load(); }

void Responder::reject_invalid_args(std::string_view command, std::string_view key, std::string_view reason) const {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  reject(text);
}

}  // namespace tamrix::shell
