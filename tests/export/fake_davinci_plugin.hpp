// A stand-in for the workflow plug-in inside DaVinci Resolve: a real WebSocket client over loopback
// that greets the bridge, reads its commands and answers them as the test tells it to. Each client
// runs its own event loop thread; the test thread sends and waits for frames with generous limits.
#pragma once

#include <gtest/gtest.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "export/davinci_socket_server.hpp"
#include "support/result.hpp"

namespace tamrix::exporting::testing {

inline constexpr auto WAIT_LIMIT = std::chrono::seconds(20);

// Polls `done` until it holds or the limit passes; true when it held.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = WAIT_LIMIT) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class FakePlugin {
 public:
  // Connects to 127.0.0.1:`port` and completes the WebSocket handshake; `origin`, when given, is sent
  // as the Origin header. The failure is the handshake's error text.
  static Result<std::unique_ptr<FakePlugin>> connect(std::uint16_t port, std::optional<std::string> origin = {}) {
    auto plugin = std::unique_ptr<FakePlugin>(new FakePlugin());
    boost::beast::error_code ec;
    auto& tcp = boost::beast::get_lowest_layer(plugin->ws_);
    tcp.expires_after(std::chrono::seconds(10));
    tcp.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), port), ec);
    if (ec) return failure(ec.message());
    tcp.expires_never();
    plugin->ws_.set_option(
        boost::beast::websocket::stream_base::decorator([origin](boost::beast::websocket::request_type& request) {
          if (origin) request.set(boost::beast::http::field::origin, *origin);
        }));
    plugin->ws_.read_message_max(64u << 20);
    plugin->ws_.handshake("127.0.0.1:" + std::to_string(port), "/", ec);
    if (ec) return failure(ec.message());
    plugin->start_reading();
    return plugin;
  }

  ~FakePlugin() {
    boost::asio::post(ioc_, [this] {
      boost::beast::error_code ignored;
      boost::beast::get_lowest_layer(ws_).socket().close(ignored);
    });
    work_.reset();
    if (thread_.joinable()) thread_.join();
  }

  // A connected client greets; with a secret it proves the installation.
  void hello(std::optional<std::string> secret) {
    nlohmann::json greeting{{"event", "hello"}};
    if (secret) greeting["secret"] = *secret;
    send(greeting.dump());
  }

  // Writes one frame; false when the write failed.
  bool send(std::string text, bool binary = false) {
    auto written = std::make_shared<std::promise<bool>>();
    auto future = written->get_future();
    boost::asio::post(ioc_, [this, text = std::make_shared<std::string>(std::move(text)), binary, written] {
      ws_.binary(binary);
      ws_.async_write(boost::asio::buffer(*text),
                      [text, written](boost::beast::error_code ec, std::size_t) { written->set_value(!ec); });
    });
    return future.wait_for(WAIT_LIMIT) == std::future_status::ready && future.get();
  }

  // The next text frame from the bridge, or nothing when the connection ended or the limit passed.
  std::optional<std::string> receive(std::chrono::milliseconds limit = WAIT_LIMIT) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return !frames_.empty() || closed_; });
    if (frames_.empty()) return std::nullopt;
    std::string frame = std::move(frames_.front());
    frames_.pop_front();
    return frame;
  }
  std::optional<nlohmann::json> receive_json(std::chrono::milliseconds limit = WAIT_LIMIT) {
    auto frame = receive(limit);
    if (!frame) return std::nullopt;
    return nlohmann::json::parse(*frame);
  }

  // True once the bridge has ended the connection (within the limit).
  bool wait_closed(std::chrono::milliseconds limit = WAIT_LIMIT) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return closed_; });
  }
  bool closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  FakePlugin() : thread_([this] { ioc_.run(); }) {}

  void start_reading() {
    boost::asio::post(ioc_, [this] { read_next(); });
  }
  void read_next() {
    ws_.async_read(buffer_, [this](boost::beast::error_code ec, std::size_t) {
      std::lock_guard lock(mutex_);
      if (ec) {
        closed_ = true;
        changed_.notify_all();
        return;
      }
      frames_.push_back(boost::beast::buffers_to_string(buffer_.data()));
      buffer_.consume(buffer_.size());
      changed_.notify_all();
      boost::asio::post(ioc_, [this] { read_next(); });
    });
  }

  boost::asio::io_context ioc_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ = boost::asio::make_work_guard(ioc_);
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_{ioc_};
  boost::beast::flat_buffer buffer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> frames_;
  bool closed_ = false;
  std::thread thread_;
};

// A plug-in that has greeted with the right secret and been answered.
inline std::unique_ptr<FakePlugin> ready_plugin(std::uint16_t port, const std::string& secret) {
  auto plugin = FakePlugin::connect(port);
  EXPECT_TRUE(plugin) << plugin.error();
  if (!plugin) return nullptr;
  (*plugin)->hello(secret);
  EXPECT_EQ((*plugin)->receive().value_or("<none>"), R"({"event":"ready"})");
  return std::move(*plugin);
}

}  // namespace tamrix::exporting::testing
