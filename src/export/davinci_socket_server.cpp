// How the bridge works. Everything that touches a socket runs on the server thread, inside one Asio
// event loop: accepting, the HTTP upgrade and the WebSocket handshake (each bounded by the handshake
// time-out, so a slow client only ever delays itself), reading frames and writing them. A connection
// joins the client list once its handshake is done and becomes ready when its greeting proves the
// installation's secret.
//
// Command threads see the client list under its mutex and hand their frames to the loop through
// `post_send`, which answers with a future the thread waits on (bounded by the write time-out, after
// which the connection counts as broken). A request puts a one-value channel into the connection's
// pending map before its frame goes out; the loop fills it when the reply with that id arrives on that
// connection, and empties every channel of a connection it drops, which ends those waits at once.
#include "export/davinci_socket_server.hpp"

#include <pthread.h>

#include <deque>
#include <future>
#include <limits>
#include <list>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "export/davinci_plugin_secret.hpp"
#include "i18n/messages.hpp"
#include "records/events.hpp"
#include "records/record.hpp"
#include "settings/env.hpp"
#include "settings/logging.hpp"
#include "support/json_reader.hpp"
#include "support/text.hpp"

namespace tamrix::exporting {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Json = nlohmann::json;

constexpr std::string_view SERVER_LOG_TARGET = "tamrix_lib::server";
// Sent in answer to an accepted greeting; `greet` announces the connection only once this frame
// has been written.
constexpr std::string_view READY_TEXT = R"({"event":"ready"})";
// The upgrade request is a few hundred bytes; anything near this is not a plug-in.
constexpr std::uint32_t MAX_HANDSHAKE_HEADER_BYTES = 8 * 1024;
constexpr auto ACCEPT_PAUSE = std::chrono::milliseconds(50);

using ReplyChannel = std::promise<std::optional<Json>>;

// One text frame waiting in a connection's queue. It is held by shared pointer because the write
// handler needs `text` to stay in place until the asynchronous write has finished, even if the
// queue is cleared meanwhile.
struct Outgoing {
  std::string text;
  std::function<void(bool)> done;  // called once, on the server thread
};

// Taking `done` out before calling it makes a second call do nothing. That happens when `drop`
// fails a frame whose write is still in flight and the write handler then completes it again;
// without the exchange a promise behind `done` would be set twice and throw.
void complete(Outgoing& out, bool written) {
  if (auto done = std::exchange(out.done, nullptr)) done(written);
}

// State of one client. Each handler captures the shared pointer, so the object outlives its
// removal from the client list until the last outstanding operation has reported.
struct Connection {
  explicit Connection(tcp::socket socket) : ws(std::move(socket)) {}
  websocket::stream<beast::tcp_stream> ws;
  // Used for the HTTP header first and for WebSocket messages afterwards, so it has to be emptied
  // between the two and after each message.
  beast::flat_buffer buffer;
  // Guarded by the client list's mutex.
  std::uint64_t client_id = 0;
  // Commands pick only connections with this flag; `greet` sets it and `drop` clears it, both
  // under the mutex.
  bool ready = false;
  // Reply channels by command id. Whoever takes an entry out under the mutex gains the sole right
  // to set its value: `route_reply` for one reply, `drop` for all that remain. This is what keeps
  // a promise from being set twice.
  std::unordered_map<std::uint32_t, std::shared_ptr<ReplyChannel>> pending;
  // Server thread only.
  std::deque<std::shared_ptr<Outgoing>> queue;
  // True while an `async_write` is in flight. A WebSocket stream allows one write at a time, so
  // `send` only queues while this is set and the write handler starts the next frame.
  bool writing = false;
  // Set once, by `drop`, and not cleared again; handlers that finish later check it and stop.
  bool closed = false;
  bool announced = false;  // "connected" was sent for it
};
using ConnectionPtr = std::shared_ptr<Connection>;

// How the log line shows a member the plug-in may leave out: quoted when present, "none" otherwise.
std::string optional_text(const std::optional<std::string>& v) { return v ? json::dump(Json(*v)) : "none"; }

}  // namespace

// The server's working state. The loop's handlers hold a plain pointer to it, so it must stay in
// place until the server thread has been joined, which `stop` does before the owner releases it.
struct SocketServerState::Impl {
  explicit Impl(SocketServerConfig c) : config(std::move(c)) {}

  SocketServerConfig config;
  net::io_context ioc{1};
  // Keeps `ioc.run()` from returning when no operation is outstanding; `stop` releases it so that
  // the loop can run dry and the thread end.
  net::executor_work_guard<net::io_context::executor_type> work = net::make_work_guard(ioc);
  tcp::acceptor acceptor{ioc};
  net::steady_timer retry_timer{ioc};
  net::steady_timer accept_pause{ioc};
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::atomic<std::uint32_t> next_command_id{1};
  // 0 stands for "not bound yet", which `port()` turns into an empty optional.
  std::atomic<std::uint16_t> bound_port{0};

  mutable std::mutex failure_mutex;
  std::optional<std::string> bind_failure;

  std::mutex clients_mutex;
  std::vector<ConnectionPtr> clients;
  // Ids are handed out in the order of joining and not reused, so an id kept by a caller cannot
  // come to mean a later connection.
  std::uint64_t next_client_id = 1;  // under clients_mutex
  // Connections still in their handshake, so that stopping can close them too (server thread only).
  std::list<std::weak_ptr<Connection>> handshaking;

  // ---- events ----
  void emit(std::string_view event, const std::string& payload) {
    // Once stopping has begun nothing is emitted, which is why the drops made by `shut_down` send
    // no "disconnected" events.
    if (stopping || !config.events) return;
    (void)config.events->emit_json_text(event, payload);
  }
  void emit_connection(DavinciConnectionStatus status) {
    emit(events::davinci_plugin_connection.name, records::write_text(events::DavinciConnectionEvent{status}));
  }

  // ---- listening ----
  bool try_bind() {
    // All steps work on a local acceptor that replaces the member only after the last one
    // succeeded, so a failed attempt leaves nothing half open and the next can start afresh. The
    // first call comes before the server thread exists, later ones from the retry timer on that
    // thread.
    beast::error_code ec;
    const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), config.port);
    tcp::acceptor candidate(ioc);
    candidate.open(endpoint.protocol(), ec);
    // A restart right after a crash finds the old port in TIME_WAIT; that is no reason to wait.
    if (!ec) candidate.set_option(net::socket_base::reuse_address(true), ec);
    // Each step runs only if the one before it succeeded, so `ec` still holds the first error when
    // the message is built.
    if (!ec) candidate.bind(endpoint, ec);
    if (!ec) candidate.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
      std::lock_guard lock(failure_mutex);
      bind_failure =
          i18n::tr("rust.socket.error.bind_failed", {{"port", std::to_string(config.port)}, {"error", ec.message()}});
      return false;
    }
    candidate.non_blocking(true, ec);
    if (ec) {
      std::lock_guard lock(failure_mutex);
      bind_failure = i18n::tr("rust.socket.error.configure_failed", {{"error", ec.message()}});
      return false;
    }
    // Asked from the socket rather than taken from the configuration, because with port 0 the
    // system has just chosen the number.
    const auto local = candidate.local_endpoint(ec);
    if (ec) {
      std::lock_guard lock(failure_mutex);
      bind_failure = i18n::tr("rust.socket.error.resolve_address_failed", {{"error", ec.message()}});
      return false;
    }
    acceptor = std::move(candidate);
    bound_port = local.port();
    std::lock_guard lock(failure_mutex);
    bind_failure.reset();
    return true;
  }

  // Arms the timer for one more attempt; a failed attempt arms it again, and a successful one ends
  // the chain by starting to accept.
  void schedule_bind_retry() {
    retry_timer.expires_after(config.bind_retry_interval);
    retry_timer.async_wait([this](beast::error_code ec) {
      if (ec || stopping) return;
      if (!try_bind()) return schedule_bind_retry();
      log::info(SERVER_LOG_TARGET,
                "DaVinci WebSocket server listening on 127.0.0.1:" + std::to_string(bound_port.load()));
      do_accept();
    });
  }

  // One accept is outstanding at a time. The next is requested as soon as the new socket has been
  // handed to its asynchronous handshake, so a slow client does not delay the following one.
  void do_accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (stopping) return;
      if (ec) {
        // Out of descriptors and the like: try again shortly instead of spinning.
        accept_pause.expires_after(ACCEPT_PAUSE);
        accept_pause.async_wait([this](beast::error_code wait_ec) {
          if (!wait_ec && !stopping) do_accept();
        });
        return;
      }
      start_handshake(std::move(socket));
      do_accept();
    });
  }

  // ---- handshake ----
  static bool origin_allowed(const http::request<http::empty_body>& request) {
    // A request may carry several Origin fields, and every one must match. Without any, the loop
    // has nothing to check and the request is allowed.
    const auto [first, last] = request.equal_range(http::field::origin);
    for (auto it = first; it != last; ++it)
      if (it->value() != PLUGIN_PAGE_ORIGIN) return false;
    return true;
  }

  // Runs in two steps: the HTTP header is read and checked by hand, so that a refusal can be
  // answered with a status, and only then does the WebSocket layer accept the request. The client
  // is listed after the second step, still not ready.
  void start_handshake(tcp::socket socket) {
    beast::error_code ignored;
    // Commands and replies are small frames; without this the system may hold them back to merge
    // them with later data. A failure costs only speed and is ignored.
    socket.set_option(tcp::no_delay(true), ignored);
    auto conn = std::make_shared<Connection>(std::move(socket));
    // Entries are not removed when a handshake ends, only here once the connection object is gone.
    // Sweeping at each new connection keeps the list from growing with the number of past clients.
    handshaking.remove_if([](const std::weak_ptr<Connection>& w) { return w.expired(); });
    handshaking.push_back(conn);
    auto parser = std::make_shared<http::request_parser<http::empty_body>>();
    parser->header_limit(MAX_HANDSHAKE_HEADER_BYTES);
    auto& stream = beast::get_lowest_layer(conn->ws);
    stream.expires_after(config.handshake_timeout);
    // The handler captures `conn` and `parser`, as both must live until the read has finished.
    http::async_read(stream, conn->buffer, *parser, [this, conn, parser](beast::error_code ec, std::size_t) {
      if (ec || stopping) return close_socket(*conn);
      auto request = parser->release();
      if (!websocket::is_upgrade(request)) return refuse(conn, http::status::bad_request);
      if (!origin_allowed(request)) {
        log::warn(SERVER_LOG_TARGET, "Refused a DaVinci plugin connection from a browser page");
        return refuse(conn, http::status::forbidden);
      }
      // The WebSocket stream brings its own timer, and the one of the TCP stream beneath it must
      // be off before that takes over; otherwise it would cut the connection after the header's
      // deadline.
      beast::get_lowest_layer(conn->ws).expires_never();
      // The second step gets the time-out anew, so with the default of 2000 ms a handshake may
      // last about 4 seconds in all. No idle limit and no pings: a plug-in may stay silent as long
      // as it likes.
      conn->ws.set_option(
          websocket::stream_base::timeout{config.handshake_timeout, websocket::stream_base::none(), false});
      // A larger message makes the read fail, and `do_read` then drops the connection.
      conn->ws.read_message_max(MAX_MESSAGE_BYTES);
      conn->ws.async_accept(request, [this, conn](beast::error_code accept_ec) {
        if (accept_ec || stopping) return close_socket(*conn);
        // Discards anything read beyond the request header; left in place it would appear at the
        // front of the first message.
        conn->buffer.consume(conn->buffer.size());
        {
          std::lock_guard lock(clients_mutex);
          conn->client_id = next_client_id++;
          clients.push_back(conn);
        }
        do_read(conn);
      });
    });
  }

  // Answers with an empty HTTP/1.1 response and closes the socket whether or not the write
  // succeeded. The client was never listed, so there is nothing for `drop` to undo.
  void refuse(const ConnectionPtr& conn, http::status status) {
    auto response = std::make_shared<http::response<http::empty_body>>(status, 11);
    response->set(http::field::connection, "close");
    response->prepare_payload();
    http::async_write(beast::get_lowest_layer(conn->ws), *response,
                      [this, conn, response](beast::error_code, std::size_t) { close_socket(*conn); });
  }

  // Closing makes the operations outstanding on the socket finish with an error, and their
  // handlers do the rest. Errors are ignored, so calling it on an already closed socket does no
  // harm.
  static void close_socket(Connection& conn) {
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(conn.ws).socket();
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  // ---- reading ----
  void do_read(const ConnectionPtr& conn) {
    // Reads one message, handles it and only then asks for the next, so the messages of a
    // connection are handled in the order they arrive. Any read error, a regular close by the
    // client included, ends in `drop`.
    conn->ws.async_read(conn->buffer, [this, conn](beast::error_code ec, std::size_t) {
      if (ec) return drop(conn);
      if (conn->ws.got_text()) {
        std::string text = beast::buffers_to_string(conn->buffer.data());
        conn->buffer.consume(conn->buffer.size());
        if (!handle_text(conn, text)) return drop(conn);
      } else {
        // Binary messages are skipped without dropping the client.
        conn->buffer.consume(conn->buffer.size());
      }
      if (!conn->closed && !stopping) do_read(conn);
    });
  }

  // False when the connection is to be dropped.
  bool handle_text(const ConnectionPtr& conn, std::string_view text) {
    auto parsed = json::parse(text);
    // Text that is not a JSON object is ignored and the connection kept; only a refused greeting
    // or a goodbye returns false here.
    if (!parsed || !parsed->is_object()) return true;
    Json& message = *parsed;
    const auto event = message.find("event");
    if (event == message.end()) {
      // A message without "event" counts as a reply if it has "ok"; `route_reply` then decides by
      // its id.
      if (message.contains("ok")) route_reply(*conn, std::move(message));
      return true;
    }
    if (!event->is_string()) return true;
    const std::string& name = event->get_ref<const std::string&>();
    if (name == "hello") return greet(conn, message);
    if (name == "goodbye") return false;
    if (name == "error") report_plugin_error(message);
    return true;
  }

  void route_reply(Connection& conn, Json reply) {
    const auto id = reply.find("id");
    if (id == reply.end() || !id->is_number_unsigned()) return;
    const std::uint64_t value = id->get<std::uint64_t>();
    // Checked before narrowing to 32 bits: an id of 4294967297 would otherwise turn into 1 and
    // answer the command with id 1.
    if (value > std::numeric_limits<std::uint32_t>::max()) return;
    std::shared_ptr<ReplyChannel> channel;
    {
      std::lock_guard lock(clients_mutex);
      const auto it = conn.pending.find(static_cast<std::uint32_t>(value));
      // No entry means the command gave up or was answered already, so the late or repeated reply
      // is dropped.
      if (it == conn.pending.end()) return;
      channel = std::move(it->second);
      conn.pending.erase(it);
    }
    // Set after the mutex is released, since the woken command thread takes the same mutex next.
    channel->set_value(std::move(reply));
  }

  bool secret_proven(const Json& greeting) {
    const auto offered = greeting.find("secret");
    if (offered == greeting.end() || !offered->is_string()) {
      log::warn(SERVER_LOG_TARGET, "Refused a DaVinci plugin greeting without the installation's secret");
      return false;
    }
    // Without a folder to read the secret from, no greeting can be accepted.
    if (!config.plugin_folder) return false;
    auto expected = davinci::read_plugin_secret(config.plugin_folder());
    if (!expected) {
      log::warn(SERVER_LOG_TARGET, "Refused a DaVinci plugin greeting: " + expected.error());
      return false;
    }
    if (!davinci::secrets_equal(offered->get_ref<const std::string&>(), *expected)) {
      log::warn(SERVER_LOG_TARGET, "Refused a DaVinci plugin greeting whose secret does not match the installation");
      return false;
    }
    return true;
  }

  bool greet(const ConnectionPtr& conn, const Json& greeting) {
    // False travels back through `handle_text` to `do_read`, which drops the connection.
    if (!secret_proven(greeting)) return false;
    // Ready before the answer goes out: a plug-in that has read "ready" must already be counted, and
    // commands queued from now on follow the answer on the wire.
    {
      std::lock_guard lock(clients_mutex);
      conn->ready = true;
    }
    send(conn, std::string(READY_TEXT), [this, conn](bool written) {
      // `announced` limits the event to one per connection even if the plug-in greets again. A
      // connection closed meanwhile is not announced, because its `drop` has already run and no
      // "disconnected" would follow.
      if (!written || conn->closed || conn->announced) return;
      conn->announced = true;
      emit_connection(DavinciConnectionStatus::Connected);
    });
    return true;
  }

  void report_plugin_error(const Json& message) {
    // A report without a partial result reads as one whose result is null.
    Json report = message;
    if (!report.contains("result")) report["result"] = nullptr;
    auto record = records::read<events::DavinciPluginErrorEvent>(std::move(report));
    // A report that does not fit the event record is neither logged nor passed on.
    if (!record) return;
    const std::string id = record->id ? std::to_string(*record->id) : "none";
    const std::string result = record->result.is_null() ? "none" : json::dump(record->result);
    log::error(SERVER_LOG_TARGET, "DaVinci plugin command failed: stage=" + record->stage + ", id=" + id +
                                      ", method=" + optional_text(record->method) + ", error=" + record->error +
                                      ", result=" + result);
    emit(events::davinci_plugin_error.name, records::write_text(*record));
  }

  // ---- writing (server thread) ----
  void send(const ConnectionPtr& conn, std::string text, std::function<void(bool)> done) {
    // `done` is called on this path too, so a thread waiting for the write learns of the failure
    // at once instead of after the time-out.
    if (conn->closed || stopping) return done(false);
    conn->queue.push_back(std::make_shared<Outgoing>(Outgoing{std::move(text), std::move(done)}));
    if (!conn->writing) write_next(conn);
  }

  // Writes the front frame and leaves it in the queue until its handler has run. Must be called
  // only with a non-empty queue and no write in flight.
  void write_next(const ConnectionPtr& conn) {
    conn->writing = true;
    auto out = conn->queue.front();
    conn->ws.text(true);
    conn->ws.async_write(net::buffer(out->text), [this, conn, out](beast::error_code ec, std::size_t) {
      // Cleared before `drop` may run, because `drop` empties the queue itself only when no write
      // is in flight.
      conn->writing = false;
      complete(*out, !ec);
      if (ec) drop(conn);
      // Also reached when the connection was dropped during this write; `drop` left the queue
      // alone then, and it is emptied here.
      if (conn->closed) {
        conn->queue.clear();
        return;
      }
      conn->queue.pop_front();
      if (!conn->queue.empty()) write_next(conn);
    });
  }

  // Removes the connection from the list, ends every wait on it and closes it; "disconnected" when its
  // arrival was announced.
  void drop(const ConnectionPtr& conn) {
    // The read and the write handler can both fail for the same connection; only the first call
    // does the work and emits the event.
    if (conn->closed) return;
    conn->closed = true;
    std::unordered_map<std::uint32_t, std::shared_ptr<ReplyChannel>> pending;
    {
      // The waiting channels are moved out under the lock and ended after it, as the waiting
      // threads need this mutex to go on. Unlisting the connection in the same section means no
      // new command can register on it afterwards.
      std::lock_guard lock(clients_mutex);
      std::erase(clients, conn);
      conn->ready = false;
      pending.swap(conn->pending);
    }
    // An empty value reaches the waiting command as "no reply", which it reports as
    // command_timeout.
    for (auto& [id, channel] : pending) channel->set_value(std::nullopt);
    for (auto& out : conn->queue) complete(*out, false);
    // The frame being written keeps its buffer until its handler has run.
    if (!conn->writing) conn->queue.clear();
    close_socket(*conn);
    if (conn->announced) emit_connection(DavinciConnectionStatus::Disconnected);
  }

  // Runs on the server thread. Once the acceptor, the timers and all sockets are closed, the
  // remaining handlers finish with errors and the loop has nothing left to wait for.
  void shut_down() {
    beast::error_code ignored;
    acceptor.close(ignored);
    retry_timer.cancel();
    accept_pause.cancel();
    std::vector<ConnectionPtr> all;
    {
      std::lock_guard lock(clients_mutex);
      // A copy, because `drop` takes the mutex itself and erases from the list.
      all = clients;
    }
    for (const auto& conn : all) drop(conn);
    for (const auto& weak : handshaking)
      if (auto conn = weak.lock()) close_socket(*conn);
    handshaking.clear();
  }

  // ---- command threads ----
  std::future<bool> post_send(const ConnectionPtr& conn, std::string text) {
    // Shared because `std::function` needs a copyable callable, and a promise can only be moved.
    auto written = std::make_shared<std::promise<bool>>();
    auto future = written->get_future();
    if (stopping) {
      written->set_value(false);
      return future;
    }
    net::post(ioc, [this, conn, text = std::move(text), written]() mutable {
      send(conn, std::move(text), [written](bool ok) { written->set_value(ok); });
    });
    return future;
  }

  bool wait_written(std::future<bool>& written) const {
    // False does not prove that nothing was sent: after a time-out the frame may still be queued
    // or partly written.
    if (written.wait_for(config.write_timeout) != std::future_status::ready) return false;
    try {
      return written.get();
    } catch (const std::future_error&) {
      return false;  // the loop ended before the write ran
    }
  }

  void post_drop(const ConnectionPtr& conn) {
    if (!stopping) net::post(ioc, [this, conn] { drop(conn); });
  }

  void run() {
    // Linux limits thread names to 15 characters and refuses longer ones; this one has 14.
    pthread_setname_np(pthread_self(), "tamrix-davinci");
    for (;;) {
      try {
        // An exception from a handler leaves `run()`, and the loop may be entered again without a
        // restart, so one failing handler does not end the server. A normal return means that no
        // work is left, and the thread ends.
        ioc.run();
        return;
      } catch (const std::exception& e) {
        log::error(SERVER_LOG_TARGET, std::string("DaVinci socket server loop failed: ") + e.what());
      }
    }
  }
};

// ---- port ------------------------------------------------------------------------------------

Result<std::uint16_t> parse_socket_port(std::string_view value) {
  const auto invalid = [&] {
    return failure(i18n::tr("rust.socket.error.port_invalid", {{"value", std::string(value)}}));
  };
  // Surrounding white space and a single leading plus are accepted: "+8080" gives 8080, while
  // "++80" fails at the second plus.
  std::string_view digits = text::trim(value);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // At most five characters keeps the sum at 99999 or below, so it cannot overflow. Leading zeros
  // count: "00080" gives 80, "000080" is refused.
  if (digits.empty() || digits.size() > 5) return invalid();
  unsigned port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return invalid();
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  // Catches five-digit values such as 70000. Port 0 is refused here although the configuration
  // itself allows it.
  if (port == 0 || port > 65535) return invalid();
  return static_cast<std::uint16_t>(port);
}

Result<std::uint16_t> socket_port_from_environment() {
  auto value = settings::env_lookup("SOCKET_PORT");
  if (!value) return failure(value.error());
  if (!*value) return failure(i18n::tr("rust.socket.error.port_missing"));
  return parse_socket_port(**value);
}

// ---- state -----------------------------------------------------------------------------------

SocketServerState::SocketServerState(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SocketServerState::~SocketServerState() { stop(); }

std::optional<std::uint16_t> SocketServerState::port() const {
  // Read once, so that the value tested is the value returned even if the server thread binds in
  // between.
  const std::uint16_t p = impl_->bound_port;
  if (p == 0) return std::nullopt;
  return p;
}

std::optional<std::string> SocketServerState::listen_failure() const {
  std::lock_guard lock(impl_->failure_mutex);
  return impl_->bind_failure;
}

// The first id is 1, and after 4294967295 comes 0. The atomic step gives concurrent callers
// different ids.
std::uint32_t SocketServerState::allocate_command_id() { return impl_->next_command_id.fetch_add(1); }

void SocketServerState::stop() {
  // Only the first caller goes on; a later or concurrent one returns at once, without waiting for
  // the thread to end.
  if (!impl_ || impl_->stopping.exchange(true)) return;
  // Posted before the work guard is released, since otherwise the loop could run dry and return
  // without running `shut_down`.
  net::post(impl_->ioc, [impl = impl_.get()] { impl->shut_down(); });
  impl_->work.reset();
  // Must not be reached on the server thread, which cannot join itself; an event sink called from
  // there therefore must not stop the server.
  if (impl_->thread.joinable()) impl_->thread.join();
}

Result<std::shared_ptr<SocketServerState>> start_davinci_socket_server(SocketServerConfig config) {
  auto impl = std::make_unique<SocketServerState::Impl>(std::move(config));
  // Stays valid after the move below, as only ownership of the heap object changes hands.
  SocketServerState::Impl* raw = impl.get();
  const bool bound = raw->try_bind();
  if (!bound)
    log::error(SERVER_LOG_TARGET, "DaVinci WebSocket server is not listening yet: " + raw->bind_failure.value_or("") +
                                      "; retrying every " + std::to_string(raw->config.bind_retry_interval.count()) +
                                      " ms");
  // The constructor is private, so `std::make_shared` cannot be used here.
  std::shared_ptr<SocketServerState> state(new SocketServerState(std::move(impl)));
  // Queued now and run as the first work of the new thread, which keeps accepting and the retry
  // timer on the server thread from the start.
  net::post(raw->ioc, [raw, bound] {
    if (bound) raw->do_accept();
    else raw->schedule_bind_retry();
  });
  try {
    raw->thread = std::thread([raw] { raw->run(); });
  } catch (const std::system_error& e) {
    // Makes the `stop` in the state's destructor return at once, as there is no thread to end.
    raw->stopping = true;
    return failure(i18n::tr("rust.socket.error.start_thread_failed", {{"error", e.what()}}));
  }
  return state;
}

// ---- operations ------------------------------------------------------------------------------

Result<DavinciConnectionStatus> davinci_connection_status(SocketServerState& state) {
  auto& impl = state.impl();
  std::lock_guard lock(impl.clients_mutex);
  for (const auto& c : impl.clients)
    if (c->ready) return DavinciConnectionStatus::Connected;
  return DavinciConnectionStatus::Disconnected;
}

Result<std::uint64_t> first_ready_client(SocketServerState& state) {
  auto& impl = state.impl();
  std::lock_guard lock(impl.clients_mutex);
  // The list keeps the order of joining, so the first ready entry has the lowest id. The
  // connection may be gone by the time the id is used; `request_davinci_command` looks it up
  // again.
  for (const auto& c : impl.clients)
    if (c->ready) return c->client_id;
  return failure(i18n::tr("rust.socket.error.plugin_not_connected"));
}

Result<SocketSendResult> broadcast_davinci_command(SocketServerState& state, std::string_view command_text,
                                                   std::size_t item_count) {
  auto& impl = state.impl();
  // Copied so that the mutex is free during the waits below: the server thread needs it to route
  // replies and drop connections.
  std::vector<ConnectionPtr> targets;
  {
    std::lock_guard lock(impl.clients_mutex);
    for (const auto& c : impl.clients)
      if (c->ready) targets.push_back(c);
  }
  if (targets.empty()) return failure(i18n::tr("rust.socket.error.plugin_not_connected"));
  std::vector<std::future<bool>> writes;
  writes.reserve(targets.size());
  // All frames are handed over before the first wait, so the writes overlap. The waits follow one
  // another, though: with two stalled clients and the default of 10 seconds the call can take
  // about 20.
  for (const auto& c : targets) writes.push_back(impl.post_send(c, std::string(command_text)));
  std::uint32_t delivered = 0;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (impl.wait_written(writes[i])) ++delivered;
    else impl.post_drop(targets[i]);
  }
  // One success is enough: with three targets and one failed write the result reports two clients.
  if (delivered == 0) return failure(i18n::tr("rust.socket.error.send_failed"));
  constexpr std::size_t MAX_COUNT = std::numeric_limits<std::uint32_t>::max();
  return SocketSendResult{delivered, static_cast<std::uint32_t>(std::min(item_count, MAX_COUNT))};
}

// `params_json` is inserted as it stands and must already be valid JSON; only `method` is quoted
// and escaped here. Id 7, method "ping" and params {} give {"id":7,"method":"ping","params":{}}.
std::string davinci_command_text(std::uint32_t id, std::string_view method, std::string_view params_json) {
  std::string out = R"({"id":)";
  out += std::to_string(id);
  out += R"(,"method":)";
  out += json::dump(Json(std::string(method)));
  out += R"(,"params":)";
  out += params_json;
  out += '}';
  return out;
}

Result<Json> request_davinci_command(SocketServerState& state, std::uint64_t client_id, std::string_view method,
                                     const Json& params) {
  auto& impl = state.impl();
  const std::uint32_t id = state.allocate_command_id();
  // Serialised before anything is registered, so a failure here leaves no entry behind in the
  // pending map.
  auto params_text = json::dump_strict(params);
  if (!params_text) return failure(i18n::tr("rust.socket.error.send_failed"));
  const std::string text = davinci_command_text(id, method, *params_text);
  auto channel = std::make_shared<ReplyChannel>();
  auto reply = channel->get_future();
  ConnectionPtr conn;
  {
    std::lock_guard lock(impl.clients_mutex);
    for (const auto& c : impl.clients)
      if (c->client_id == client_id && c->ready) conn = c;
    if (!conn) return failure(i18n::tr("rust.socket.error.plugin_not_connected"));
    // Registered under the same lock as the check for readiness. A drop therefore comes either
    // before, and the connection is not found, or after, and it ends this channel too. Registering
    // before the send also means that even the fastest reply finds its channel.
    conn->pending[id] = channel;
  }
  auto written = impl.post_send(conn, std::move(text));
  if (!impl.wait_written(written)) {
    std::lock_guard lock(impl.clients_mutex);
    // Does nothing if a drop has already taken the entry.
    conn->pending.erase(id);
    return failure(i18n::tr("rust.socket.error.send_failed"));
  }
  std::optional<Json> answer;
  // The reply time-out starts only after the write is confirmed, so with the defaults a call may
  // last up to about 130 seconds.
  if (reply.wait_for(impl.config.reply_timeout) == std::future_status::ready) {
    try {
      answer = reply.get();
    } catch (const std::future_error&) {
      // The loop ended with the connection still listed: as good as dropped.
    }
  }
  {
    // A reply arriving from now on finds no waiter and is ignored.
    std::lock_guard lock(impl.clients_mutex);
    conn->pending.erase(id);
  }
  if (!answer) return failure(i18n::tr("rust.socket.error.command_timeout"));
  // Only a JSON boolean counts: 1 or "true" is treated as not ok.
  const auto is_true = [](const Json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
  };
  const auto result = answer->find("result");
  const bool result_is_object = result != answer->end() && result->is_object();
  // The outer "ok" alone is not enough: {"id":7,"ok":true,"result":{"ok":false,"error":"busy"}}
  // ends below as command_failed with the text "busy".
  if (is_true(*answer, "ok") && result_is_object && is_true(*result, "ok")) return *result;
  std::string error;
  // A text at the top level wins over the one inside "result"; if neither is a string, the message
  // carries an empty error text.
  if (const auto e = answer->find("error"); e != answer->end() && e->is_string()) error = e->get<std::string>();
  else if (result_is_object)
    if (const auto r = result->find("error"); r != result->end() && r->is_string()) error = r->get<std::string>();
  return failure(i18n::tr("rust.socket.error.command_failed", {{"error", error}}));
}

}  // namespace tamrix::exporting
