/*
 * Builds envelopes and delivers them from one worker thread, while breadcrumbs and the session are
 * kept under the same mutex as the queue. Callers push text into the queue and signal the
 * condition variable; the worker takes one envelope at a time and posts it with the mutex
 * released. Destroying the client lets the worker finish the queue before it is joined. A separate
 * mutex guards the process-wide pointer through which free functions reach the client.
 */
#include "platform/crash/client.hpp"

#include <atomic>

#include "platform/crash/native_capture.hpp"
#include "support/http_client.hpp"
#include "support/random.hpp"
#include "support/time.hpp"

namespace tamrix::crash {
namespace {

constexpr std::chrono::seconds SEND_LIMIT{15};

std::string now_text() { return time::rfc3339_utc(time::now()); }

nlohmann::json session_payload(const ClientOptions& options, const Session& session, bool init, std::string_view status,
                               int errors, std::optional<double> duration) {
  nlohmann::json payload = {{"sid", session.sid},
                            {"init", init},
                            {"started", session.started},
                            {"timestamp", now_text()},
                            {"status", status},
                            {"errors", errors},
                            {"attrs", {{"release", options.release}, {"environment", options.environment}}}};
  if (duration) payload["duration"] = *duration;
  return payload;
}

// A function-local static is built on first use, so it is ready even for a caller that runs during
// static initialisation.
std::mutex& installed_mutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<Client>& installed() {
  static std::shared_ptr<Client> client;
  return client;
}

}  // namespace

Client::Client(ClientOptions options) : options_(std::move(options)) {
  // The worker reads dsn_ without a lock, so it must be set before the thread starts and stay
  // unchanged afterwards. A name that does not parse leaves no worker at all.
  if (!options_.dsn.empty()) dsn_ = parse_dsn(options_.dsn);
  if (dsn_) worker_ = std::thread([this] { work(); });
}

Client::~Client() {
  {
    // Set under the mutex, so the worker cannot test its condition, miss the notification and then
    // sleep for good.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void Client::add_breadcrumb(std::string_view level, std::string_view category, std::string_view message) {
  // Built before the lock is taken, which keeps the JSON work out of the critical section.
  nlohmann::json crumb = {{"timestamp", now_text()}, {"level", level}, {"category", category}, {"message", message}};
  std::lock_guard lock(mutex_);
  breadcrumbs_.push_back(std::move(crumb));
  while (breadcrumbs_.size() > options_.max_breadcrumbs) breadcrumbs_.pop_front();
}

nlohmann::json Client::breadcrumbs() const {
  std::lock_guard lock(mutex_);
  nlohmann::json out = nlohmann::json::array();
  for (const auto& b : breadcrumbs_) out.push_back(b);
  return out;
}

void Client::start_session() {
  Session s{random_hex(16), now_text(), std::chrono::steady_clock::now()};
  {
    // The lock must end before send, which takes the same non-recursive mutex. The session is
    // stored even when the client is disabled.
    std::lock_guard lock(mutex_);
    session_ = s;
  }
  if (!enabled()) return;
  send(envelope({{{{"type", "session"}}, session_payload(options_, s, true, "ok", 0, std::nullopt).dump()}}));
}

std::optional<Session> Client::session() const {
  std::lock_guard lock(mutex_);
  return session_;
}

EnvelopeItem Client::session_end_item(const ClientOptions& options, const Session& session, SessionEnd end) {
  // Measured on the steady clock, so a change of the wall clock does not distort it. Only an
  // Exited run reports it, and only a Crashed one counts an error.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - session.started_at).count();
  const char* status = end == SessionEnd::Exited ? "exited" : end == SessionEnd::Crashed ? "crashed" : "abnormal";
  return {{{"type", "session"}},
          session_payload(options, session, false, status, end == SessionEnd::Crashed ? 1 : 0,
                          end == SessionEnd::Exited ? std::optional<double>(seconds) : std::nullopt)
              .dump()};
}

std::string Client::envelope(const std::vector<EnvelopeItem>& items, std::string_view event_id) const {
  nlohmann::json header = {{"sent_at", now_text()}};
  if (dsn_) header["dsn"] = dsn_->public_text();
  if (!event_id.empty()) header["event_id"] = event_id;
  std::string text = header.dump() + "\n";
  for (const EnvelopeItem& item : items) {
    nlohmann::json h = item.header;
    // Counts the payload's bytes without the newline added after it, so a 5-byte payload has
    // length 5.
    h["length"] = item.payload.size();
    text += h.dump() + "\n" + item.payload + "\n";
  }
  return text;
}

void Client::send(std::string envelope) {
  if (!enabled()) return;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(envelope));
  }
  changed_.notify_all();
}

bool Client::send_now(const std::string& envelope) const {
  if (!dsn_) return false;
  http::Request request;
  request.method = http::Request::Method::Post;
  request.url = dsn_->envelope_url();
  request.headers = {{"Content-Type", "application/x-sentry-envelope"},
                     {"X-Sentry-Auth", dsn_->auth_header("tamrix.crash/" + options_.release)}};
  request.body = envelope;
  request.time_limit = SEND_LIMIT;
  request.max_body_bytes = 64 * 1024;
  auto reply = http::send(request);
  return reply && reply->status >= 200 && reply->status < 300;
}

void Client::flush(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The queue is already empty while the last envelope is being posted, so sending_ must be tested
  // too.
  changed_.wait_for(lock, limit, [&] { return queue_.empty() && !sending_; });
}

void Client::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    // An empty queue here means stopping_ is set; with envelopes left, the loop goes on sending
    // them first.
    if (queue_.empty()) return;
    std::string next = std::move(queue_.front());
    queue_.pop_front();
    sending_ = true;
    // Released for the network call, so other threads can queue envelopes and add breadcrumbs
    // meanwhile.
    lock.unlock();
    (void)send_now(next);
    lock.lock();
    sending_ = false;
    // Wakes flush, which waits on the same condition variable as the worker.
    changed_.notify_all();
  }
}

void install_client(std::shared_ptr<Client> client) {
  std::lock_guard lock(installed_mutex());
  installed() = std::move(client);
}

std::shared_ptr<Client> installed_client() {
  std::lock_guard lock(installed_mutex());
  // Returns a copy of the pointer, so the client outlives its use by the caller even if another is
  // installed meanwhile.
  return installed();
}

void add_breadcrumb(std::string_view level, std::string_view category, std::string_view message) {
  const auto client = installed_client();
  if (!client) return;
  client->add_breadcrumb(level, category, message);
  forward_breadcrumb(level, category, message);
}

}  // namespace tamrix::crash
