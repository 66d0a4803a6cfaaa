// The bridge to the workflow plug-in inside DaVinci Resolve: a WebSocket server on the loopback
// interface that the plug-in connects back to.
//
// One thread of its own (an Asio event loop) accepts connections, performs handshakes and reads every
// connection asynchronously, so a client that stalls its handshake never holds up the others. A
// handshake that carries a browser Origin is refused (the plug-in speaks from a Node or file:// page),
// messages are capped at MAX_MESSAGE_BYTES, and a client becomes a plug-in ("ready") only when its
// {"event":"hello","secret":"..."} greeting carries the per-install secret of the installed plug-in
// folder (export/davinci_plugin_secret.hpp), compared in constant time; a wrong or missing secret
// closes the connection. Ready plug-ins receive commands as {"id","method","params"} text frames, and
// their replies {"id","ok",...} are routed to the command waiting for that id on that connection.
//
// A port that cannot be bound does not stop the program: the failure is logged, kept for whoever asks
// (`listen_failure`), and binding is retried every `bind_retry_interval` until it succeeds.
//
// Thread-safety: every member function may be called from any thread. Command threads never touch a
// socket: their writes are handed to the server thread and awaited there. Lock order: `send_lock`,
// then the client list.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/event_sink.hpp"
#include "records/export.hpp"
#include "records/fields.hpp"
#include "support/result.hpp"

namespace tamrix::exporting {

// The largest message (and so the largest frame) a client may send; larger ones close the connection.
inline constexpr std::size_t MAX_MESSAGE_BYTES = 1u << 20;
// The allowed Origin of a handshake besides none at all: a page of the plug-in loaded from its folder.
inline constexpr std::string_view PLUGIN_PAGE_ORIGIN = "file://";

struct SocketServerConfig {
  // 0 binds a free port chosen by the system (tests).
  std::uint16_t port = 0;
  // The installed plug-in's folder, asked at every greeting so that an install or reinstall after
  // start-up is honoured.
  std::function<std::filesystem::path()> plugin_folder;
  // "davinci-plugin-connection" and "davinci-plugin-error" go here; may be null.
  std::shared_ptr<records::EventSink> events;
  std::chrono::milliseconds handshake_timeout{2000};
  std::chrono::milliseconds reply_timeout{120'000};
  // How long a command waits for its frame to be written before it counts the connection as broken.
  std::chrono::milliseconds write_timeout{10'000};
  std::chrono::milliseconds bind_retry_interval{5000};
};

struct SocketSendResult {
  std::uint32_t client_count = 0;
  std::uint32_t clip_count = 0;
  bool operator==(const SocketSendResult&) const = default;
};

// SOCKET_PORT of the environment as a port; "rust.socket.error.port_missing" or
// "rust.socket.error.port_invalid" (translated) otherwise.
Result<std::uint16_t> parse_socket_port(std::string_view value);
Result<std::uint16_t> socket_port_from_environment();

class SocketServerState {
 public:
  ~SocketServerState();
  SocketServerState(const SocketServerState&) = delete;
  SocketServerState& operator=(const SocketServerState&) = delete;

  // The bound port, or nothing while the port could not be bound yet.
  std::optional<std::uint16_t> port() const;
  // Why the last bind attempt failed ("rust.socket.error.bind_failed", translated), nothing once bound.
  std::optional<std::string> listen_failure() const;

  // Takes the current command id and advances it (wrapping at 2^32).
  std::uint32_t allocate_command_id();

  // Held by a clip transfer for its whole run, so transfers never interleave.
  std::mutex& send_lock() { return send_lock_; }

  // Stops accepting, closes every connection (without events) and joins the server thread.
  // Idempotent; the destructor calls it.
  void stop();

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  friend Result<std::shared_ptr<SocketServerState>> start_davinci_socket_server(SocketServerConfig config);
  explicit SocketServerState(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  std::mutex send_lock_;
};

// Starts the server thread and binds 127.0.0.1 at `config.port` (retrying later when that fails).
// Fails only when the thread cannot be started ("rust.socket.error.start_thread_failed").
Result<std::shared_ptr<SocketServerState>> start_davinci_socket_server(SocketServerConfig config);

// "connected" when at least one plug-in has greeted with the right secret.
Result<DavinciConnectionStatus> davinci_connection_status(SocketServerState& state);

// The earliest accepted ready connection; "rust.socket.error.plugin_not_connected" when none is.
Result<std::uint64_t> first_ready_client(SocketServerState& state);

// Writes `command_text` (a complete envelope) to every ready plug-in; clipCount is `item_count`
// (saturated). Connections whose write fails are dropped. Fails with plugin_not_connected when none
// is ready and with send_failed when no write succeeded.
Result<SocketSendResult> broadcast_davinci_command(SocketServerState& state, std::string_view command_text,
                                                   std::size_t item_count);

// Sends {"id","method","params"} to one ready plug-in and waits (at most the reply time-out) for its
// reply; returns the reply's "result" when both "ok" and "result.ok" are true. Failures:
// plugin_not_connected, send_failed, command_timeout (no reply, or the connection went), and
// command_failed with the plug-in's error text.
Result<nlohmann::json> request_davinci_command(SocketServerState& state, std::uint64_t client_id,
                                               std::string_view method, const nlohmann::json& params);

// The envelope text of one command: compact JSON {"id":<id>,"method":<method>,"params":<params_json>}.
std::string davinci_command_text(std::uint32_t id, std::string_view method, std::string_view params_json);

}  // namespace tamrix::exporting

template <>
struct tamrix::records::Fields<tamrix::exporting::SocketSendResult> {
  using T = tamrix::exporting::SocketSendResult;
  static constexpr std::string_view name = "SocketSendResult";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/export/davinci_socket_server.hpp");
  static constexpr auto list = std::tuple{
      field("clientCount", &T::client_count),
      field("clipCount", &T::clip_count),
  };
};
