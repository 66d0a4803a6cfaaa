// The crash-reporting client: sends crash events and the release-health record of each run (a
// session) as envelopes to the service its data source name points at, and keeps the last
// breadcrumbs. An empty or invalid name gives a disabled client, which sends nothing and says nothing.
//
// Envelope: a header line {"event_id"?, "dsn", "sent_at"}, then per item a header line {"type",
// "length"} and the item's bytes on their own line. Items here: "event" (the crash), "attachment"
// (its dump), "session" ({"sid", "init", "started", "timestamp", "status", "errors", "duration"?,
// "attrs": {"release", "environment"}}). No personal data: no user, address or host name.
//
// Thread-safety: every member may be called from any thread; sending happens on a background worker
// of the client's own, or on the calling thread for `send_now`.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/crash/dsn.hpp"

namespace tamrix::crash {

struct ClientOptions {
  std::string dsn;  // empty: disabled
  std::string release;
  std::string environment;
  std::size_t max_breadcrumbs = 100;
};

struct Session {
  std::string sid;
  std::string started;  // RFC 3339 UTC
  std::chrono::steady_clock::time_point started_at;
};

// How a run ended, as release health counts it.
enum class SessionEnd { Exited, Crashed, Abnormal };

struct EnvelopeItem {
  nlohmann::json header;  // "type" and whatever the item needs beside "length"
  std::string payload;
};

class Client {
 public:
  explicit Client(ClientOptions options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool enabled() const { return dsn_.has_value(); }
  const ClientOptions& options() const { return options_; }

  // Kept (the last `max_breadcrumbs`) whether or not the client sends: a crash dump carries them.
  void add_breadcrumb(std::string_view level, std::string_view category, std::string_view message);
  nlohmann::json breadcrumbs() const;

  // Opens the run's health record and sends its first update.
  void start_session();
  std::optional<Session> session() const;

  // The envelope text of these items, with the event id in its header when one is given.
  std::string envelope(const std::vector<EnvelopeItem>& items, std::string_view event_id = {}) const;
  // The session update that closes a run begun at `sid`/`started` (`started_at` for the duration).
  static EnvelopeItem session_end_item(const ClientOptions& options, const Session& session, SessionEnd end);

  // Queued for the background worker; dropped when disabled.
  void send(std::string envelope);
  // Sent at once; true when the service accepted it. False at once when disabled.
  bool send_now(const std::string& envelope) const;
  // Waits until the queue is empty or the time is up.
  void flush(std::chrono::milliseconds limit);

 private:
  void work();

  ClientOptions options_;
  std::optional<Dsn> dsn_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<nlohmann::json> breadcrumbs_;
  std::optional<Session> session_;
  std::deque<std::string> queue_;
  bool sending_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

// The process-wide client: installed once by start-up, read by the logger's breadcrumbs and by the
// native crash capture. Null before it is installed.
void install_client(std::shared_ptr<Client> client);
std::shared_ptr<Client> installed_client();

// A breadcrumb for the installed client and the crash-reporter process; nothing without a client.
void add_breadcrumb(std::string_view level, std::string_view category, std::string_view message);

}  // namespace tamrix::crash
