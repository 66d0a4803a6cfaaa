// A scripted OpenAI-compatible peer on loopback for the AI tests: every POST takes the next
// scripted reply (status, body, optional delay) or, when the script is empty, the fallback reply;
// every request is recorded. Delays end early when the server stops, so no test waits them out.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <vector>
#include "testing/scoped_env.hpp"

#include <nlohmann/json.hpp>

namespace tamrix::testing {

struct ScriptedReply {
  int status = 200;
  std::string body;
  std::chrono::milliseconds delay{0};
};

struct RecordedRequest {
  std::string path;
  std::string body;
  httplib::Headers headers;
  std::chrono::steady_clock::time_point at;
  httplib::MultipartFormDataMap files;  // the parts of a multipart/form-data body
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool has_header(const std::string& name) const { return headers.count(name) > 0; }
};

// The chat-completion reply a supplier gives for `content`, with usage counts.
inline std::string chat_reply(const std::string& content, std::int64_t prompt_tokens = 0,
                              std::int64_t completion_tokens = 0) {
  return nlohmann::json{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}},
                        {"usage",
                         {{"prompt_tokens", prompt_tokens},
                          {"completion_tokens", completion_tokens},
                          {"total_tokens", prompt_tokens + completion_tokens}}}}
      .dump();
}

// The maker's service's answer to a call that succeeded, around its result.
inline std::string success_envelope(const nlohmann::json& result) {
  return nlohmann::json{{"success", true}, {"result", result}}.dump();
}

class FakeLlmServer {
 public:
  FakeLlmServer() {
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing before the loop runs, which would leave the destructor joining forever.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeLlmServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    server_.stop();
    thread_.join();
  }

  std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void script(std::vector<ScriptedReply> replies) {
    std::lock_guard lock(mutex_);
    for (auto& r : replies) script_.push_back(std::move(r));
  }
  void fallback(ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(reply);
  }
  // Decides the reply from the request when set; the script is not used then.
  void responder(std::function<ScriptedReply(const RecordedRequest&)> f) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(f);
  }
  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest recorded{req.path, req.body, req.headers, std::chrono::steady_clock::now(), req.files};
    ScriptedReply reply;
    std::unique_lock lock(mutex_);
    requests_.push_back(recorded);
    if (responder_) {
      auto f = responder_;
      lock.unlock();
      reply = f(recorded);
      lock.lock();
    } else if (!script_.empty()) {
      reply = script_.front();
      script_.pop_front();
    } else {
      reply = fallback_;
    }
    if (reply.delay.count() > 0) wake_.wait_for(lock, reply.delay, [this] { return stopping_; });
    res.status = reply.status;
    res.set_content(reply.body, "application/json");
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::deque<ScriptedReply> script_;
  ScriptedReply fallback_{500, "no scripted reply"};
  std::function<ScriptedReply(const RecordedRequest&)> responder_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace tamrix::testing
