// A small application handle for driving the dispatcher: managed states by type and an event sink
// that records what it was asked to deliver.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <typeindex>
#include <vector>

#include "ipc/invoke.hpp"

namespace tamrix::ipc::testing {

class TestApp : public AppHandle {
 public:
  template <class State>
  void manage(State& state) {
    states_[std::type_index(typeid(State))] = &state;
  }
  void* managed_state(std::type_index type) override {
    auto it = states_.find(type);
    return it == states_.end() ? nullptr : it->second;
  }

  struct Emitted {
    std::string window;  // empty for every window
    std::string event;
    std::string payload;
  };
  Status emit_json_text(std::string_view event, std::string_view payload) override {
    std::lock_guard lock(mutex_);
    emitted.push_back({"", std::string(event), std::string(payload)});
    return {};
  }
  Status emit_json_text_to(std::string_view window, std::string_view event, std::string_view payload) override {
    std::lock_guard lock(mutex_);
    emitted.push_back({std::string(window), std::string(event), std::string(payload)});
    return {};
  }
  std::vector<Emitted> emitted;

 private:
  std::mutex mutex_;
  std::map<std::type_index, void*> states_;
};

// Collects the answers of calls, from whatever thread they arrive on.
class Answers {
 public:
  Reply reply() {
    return [this](Answer answer) {
      std::lock_guard lock(mutex_);
      answers_.push_back(std::move(answer));
      arrived_.notify_all();
    };
  }
  // Waits until `count` answers have arrived and returns them in arrival order.
  std::vector<Answer> wait(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return answers_.size() >= count; });
    return answers_;
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Answer> answers_;
};

}  // namespace tamrix::ipc::testing
