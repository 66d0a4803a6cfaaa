// The table's bookkeeping and the dispatcher. The texts of argument failures are the ones the
// interface has always matched on; keep them byte for byte.
#include "ipc/command_table.hpp"

#include <cctype>
#include <memory>

#include "i18n/messages.hpp"
#include "records/record.hpp"
#include "support/fatal.hpp"
#include "support/thread_pool.hpp"

namespace tamrix::ipc {

namespace detail {

std::string bytes_payload(std::string_view key, std::string_view command) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: command ").append(command);
  out.append(" expected a value for key ").append(key).append(" but the IPC call used a bytes payload");
  return out;
}

std::string state_not_registered(std::string_view parameter, std::string_view command) {
  std::string out = "state for parameter `";
  out.append(parameter).append("` of command `").append(command).append("` is not registered");
  return out;
}

std::string text_with_nul(std::string_view key, std::string_view command) {
  return i18n::tr("rust.ipc.error.text_contains_nul", {{"key", std::string(key)}, {"command", std::string(command)}});
}

std::string no_body(std::string_view command) {
  std::string out = "Command ";
  out.append(command).append(" is not available in this build yet");
  return out;
}

CommandTable::Entry entry_data(const std::string_view* names, std::size_t count, void (*body)()) {
  CommandTable::Entry entry;
  entry.has_body = body != nullptr;
  entry.body = body;
  entry.names.assign(names, names + count);
  entry.keys.reserve(count);
  for (std::size_t i = 0; i < count; ++i) entry.keys.push_back(camel_case(names[i]));
  return entry;
}

}  // namespace detail

std::string camel_case(std::string_view snake_name) {
  std::string out;
  out.reserve(snake_name.size());
  bool upper_next = false;
  for (char c : snake_name) {
    if (c == '_') {
      upper_next = true;
      continue;
    }
    out.push_back(upper_next ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
    upper_next = false;
  }
  return out;
}

void CommandTable::add(const CommandInfo& info, Entry entry) {
  if (!index_.emplace(info.name, entries_.size()).second)
    fatal("command " + std::string(info.name) + " is bound twice");
  entry.info = info;
  entries_.push_back(std::move(entry));
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &entries_[it->second];
}

std::vector<std::string_view> CommandTable::without_body() const {
  std::vector<std::string_view> out;
  for (const auto& entry : entries_) {
    if (!entry.has_body) out.push_back(entry.info.name);
  }
  return out;
}

std::vector<CommandSignature> CommandTable::export_command_bindings(records::TypeCollection& types) const {
  std::vector<CommandSignature> out;
  out.reserve(entries_.size());
  for (const auto& entry : entries_) out.push_back(entry.describe(types));
  return out;
}

bool invoke_handler(const CommandTable& table, Call&& call) {
  const CommandTable::Entry* entry = table.find(call.command);
  if (entry == nullptr) return false;
  if (entry->info.mode == CommandMode::Inline) {
    Call local = std::move(call);
    entry->run(local);
    return true;
  }
  // The pool takes copyable tasks; the call (with its move-only reply) travels behind a pointer.
  auto moved = std::make_shared<Call>(std::move(call));
  ThreadPool::shared().post([entry, moved] { entry->run(*moved); });
  return true;
}

}  // namespace tamrix::ipc
