#include "platform/shell/headless_frontend.hpp"

#include <array>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "platform/shell/assets.hpp"
#include "platform/shell/log.hpp"
#include "support/fatal.hpp"
#include "support/fs.hpp"
#include "support/json_reader.hpp"
#include "support/random.hpp"

namespace tamrix::shell {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr std::string_view HEADLESS_LOG_TARGET = "tamrix_shell::headless";
constexpr std::string_view COOKIE = "tamrix_token";
// Media is served in slices so that a seek in a long video never reads the whole file.
constexpr std::uint64_t MAX_RANGE_BYTES = 8ull << 20;

std::string random_token() { return random_hex(32); }

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

struct VirtualWindow {
  WindowOptions options;
  std::string title;
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool decorated = true;
  LogicalSize size;
  std::optional<LogicalSize> min_size;
  PhysicalPosition position;
  Theme theme = Theme::Light;
};

class HeadlessFrontendImpl;

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket socket, HeadlessFrontendImpl& owner, std::string label)
      : ws_(std::move(socket)), owner_(owner), label_(std::move(label)) {}
  void start(http::request<http::string_body> req);
  void send(std::string text);
  void close();
  const std::string& label() const { return label_; }

 private:
  void read();
  void write_next();
  websocket::stream<beast::tcp_stream> ws_;
  HeadlessFrontendImpl& owner_;
  std::string label_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  bool writing_ = false;
  bool open_ = false;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, HeadlessFrontendImpl& owner) : stream_(std::move(socket)), owner_(owner) {}
  void start() { read(); }

 private:
  void read();
  void on_request();
  void send(http::message_generator msg, bool keep_alive);
  beast::tcp_stream stream_;
  HeadlessFrontendImpl& owner_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

class HeadlessFrontendImpl final : public Frontend {
 public:
  explicit HeadlessFrontendImpl(HeadlessOptions options)
      : options_(std::move(options)),
        token_(random_token()),
        work_(net::make_work_guard(ioc_)),
        loop_thread_(std::this_thread::get_id()) {}

  ~HeadlessFrontendImpl() override {
    // Sessions hold references to this object; finish them before it goes.
    boost::system::error_code ec;
    acceptor_.close(ec);
    for (auto& [label, set] : sockets_)
      for (auto& s : set) s->close();
    sockets_.clear();
    work_.reset();
    ioc_.restart();
    ioc_.poll();
  }

  std::string kind() const override { return "headless"; }
  void attach(FrontendHost* host) override { host_ = host; }
  FrontendHost* host() { return host_; }

  // ---- windows --------------------------------------------------------------------------------
  Status create_window(const WindowOptions& o) override {
    if (windows_.contains(o.label)) return failure("a window with the label `" + o.label + "` already exists");
    VirtualWindow w;
    w.options = o;
    w.title = o.title;
    w.visible = o.visible;
    w.maximized = o.maximized;
    w.fullscreen = o.fullscreen;
    w.decorated = o.decorations;
    w.size = o.size;
    w.min_size = o.min_size;
    const Monitor m = monitor();
    if (o.center) {
      w.position.x = m.work_area_position.x + (static_cast<std::int32_t>(m.work_area_size.width) -
                                               static_cast<std::int32_t>(o.size.width * m.scale_factor)) /
                                                  2;
      w.position.y = m.work_area_position.y + (static_cast<std::int32_t>(m.work_area_size.height) -
                                               static_cast<std::int32_t>(o.size.height * m.scale_factor)) /
                                                  2;
    }
    windows_[o.label] = w;
    order_.push_back(o.label);
    if (o.visible && o.focus) focused_ = o.label;
    return {};
  }
  bool has_window(const std::string& label) const override { return windows_.contains(label); }

  // Without a screen a surface is only its placement; the engine runs without video output.
  Result<VideoSurface> create_video_surface(const std::string& label) override {
    if (!has_window(label)) return failure("window not found");
    const std::uint64_t id = ++last_surface_;
    surfaces_.emplace(id, label);
    return VideoSurface{id, std::nullopt};
  }
  Status place_video_surface(std::uint64_t id, PhysicalPosition, PhysicalSize) override {
    auto it = surfaces_.find(id);
    if (it == surfaces_.end() || !has_window(it->second)) return failure("window not found");
    return {};
  }
  void destroy_video_surface(std::uint64_t id) override { surfaces_.erase(id); }
  std::vector<std::string> window_labels() const override { return order_; }

  Status show(const std::string& l) override {
    return with(l, [](VirtualWindow& w) { w.visible = true; });
  }
  Status hide(const std::string& l) override {
    return with(l, [&](VirtualWindow& w) {
      w.visible = false;
      if (focused_ == l) focused_.clear();
    });
  }
  Status close(const std::string& l) override {
    if (!windows_.contains(l)) return not_found();
    if (host_) host_->on_close_requested(l);
    destroy(l);
    return {};
  }
  Status focus(const std::string& l) override {
    return with(l, [&](VirtualWindow& w) {
      (void)w;
      focused_ = l;
    });
  }
  Status minimize(const std::string& l) override {
    return with(l, [](VirtualWindow& w) { w.minimized = true; });
  }
  Status unminimize(const std::string& l) override {
    return with(l, [](VirtualWindow& w) { w.minimized = false; });
  }
  Status maximize(const std::string& l) override {
    return with(l, [](VirtualWindow& w) { w.maximized = true; });
  }
  Status unmaximize(const std::string& l) override {
    return with(l, [](VirtualWindow& w) { w.maximized = false; });
  }
  Status set_fullscreen(const std::string& l, bool on) override {
    return with(l, [on](VirtualWindow& w) { w.fullscreen = on; });
  }
  Status set_decorations(const std::string& l, bool on) override {
    return with(l, [on](VirtualWindow& w) { w.decorated = on; });
  }
  Status set_title(const std::string& l, const std::string& t) override {
    return with(l, [&](VirtualWindow& w) { w.title = t; });
  }
  Status set_theme(const std::string& l, Theme t) override {
    return with(l, [t](VirtualWindow& w) { w.theme = t; });
  }
  Status set_size(const std::string& l, LogicalSize s) override {
    return with(l, [s](VirtualWindow& w) {
      w.size = s;
      if (w.min_size) {
        w.size.width = std::max(w.size.width, w.min_size->width);
        w.size.height = std::max(w.size.height, w.min_size->height);
      }
    });
  }
  Status set_min_size(const std::string& l, std::optional<LogicalSize> s) override {
    return with(l, [s](VirtualWindow& w) { w.min_size = s; });
  }
  Status set_position(const std::string& l, PhysicalPosition p) override {
    return with(l, [p](VirtualWindow& w) { w.position = p; });
  }

  Result<bool> is_visible(const std::string& l) const override {
    return get(l, [](const VirtualWindow& w) { return w.visible; });
  }
  Result<bool> is_minimized(const std::string& l) const override {
    return get(l, [](const VirtualWindow& w) { return w.minimized; });
  }
  Result<bool> is_maximized(const std::string& l) const override {
    return get(l, [](const VirtualWindow& w) { return w.maximized; });
  }
  Result<bool> is_fullscreen(const std::string& l) const override {
    return get(l, [](const VirtualWindow& w) { return w.fullscreen; });
  }
  Result<bool> is_focused(const std::string& l) const override {
    if (!windows_.contains(l)) return not_found();
    return focused_ == l;
  }
  Result<bool> is_decorated(const std::string& l) const override {
    return get(l, [](const VirtualWindow& w) { return w.decorated; });
  }
  Result<bool> is_resizable(const std::string& l) const override {
    return get(l, [](const VirtualWindow& w) { return w.options.resizable; });
  }
  Result<std::string> title(const std::string& l) const override {
    return get(l, [](const VirtualWindow& w) { return w.title; });
  }
  Result<PhysicalSize> inner_size(const std::string& l) const override {
    return get(l, [](const VirtualWindow& w) {
      return PhysicalSize{static_cast<std::uint32_t>(w.size.width), static_cast<std::uint32_t>(w.size.height)};
    });
  }
  Result<PhysicalSize> outer_size(const std::string& l) const override { return inner_size(l); }
  Result<PhysicalPosition> outer_position(const std::string& l) const override {
    return get(l, [](const VirtualWindow& w) { return w.position; });
  }
  Result<double> scale_factor(const std::string& l) const override {
    if (!windows_.contains(l)) return not_found();
    return 1.0;
  }
  Result<std::optional<Monitor>> current_monitor(const std::string& l) const override {
    if (!windows_.contains(l)) return not_found();
    return std::optional<Monitor>(monitor());
  }
  Result<std::optional<Monitor>> primary_monitor() const override { return std::optional<Monitor>(monitor()); }
  Result<std::optional<Monitor>> monitor_from_point(double x, double y) const override {
    Monitor m = monitor();
    if (x < m.position.x || y < m.position.y || x >= m.position.x + m.size.width || y >= m.position.y + m.size.height)
      return std::optional<Monitor>();
    return std::optional<Monitor>(m);
  }
  Result<std::vector<Monitor>> available_monitors() const override { return std::vector<Monitor>{monitor()}; }
  Result<CursorPosition> cursor_position() const override { return CursorPosition{960, 540}; }

  void send_to_page(const std::string& label, const std::string& message) override {
    auto it = sockets_.find(label);
    if (it == sockets_.end()) return;
    for (const auto& s : it->second) s->send(message);
  }

  void show_dialog(const std::string&, const std::string&, const nlohmann::json&,
                   std::function<void(Result<nlohmann::json>)> done) override {
    done(failure("dialogs need a display"));
  }

  Result<std::string> read_clipboard() override { return clipboard_; }
  Status write_clipboard(const std::string& text) override {
    clipboard_ = text;
    return {};
  }

  // ---- loop -----------------------------------------------------------------------------------
  int run(std::function<void()> on_ready) override {
    loop_thread_ = std::this_thread::get_id();
    if (auto st = listen(); !st) fatal("Failed to start the headless front end: " + st.error());
    net::post(ioc_, std::move(on_ready));
    ioc_.run();
    return exit_code_;
  }
  void post(std::function<void()> fn) override { net::post(ioc_, std::move(fn)); }
  void exit(int code) override {
    net::post(ioc_, [this, code] {
      exit_code_ = code;
      boost::system::error_code ec;
      acceptor_.close(ec);
      for (auto& [label, set] : sockets_)
        for (auto& s : set) s->close();
      work_.reset();
      ioc_.stop();
    });
  }
  bool on_event_loop_thread() const override { return std::this_thread::get_id() == loop_thread_; }

  // ---- used by the sessions -------------------------------------------------------------------
  bool authorised(const http::request<http::string_body>& req, bool& token_in_query) const {
    token_in_query = false;
    auto url = boost::urls::parse_origin_form(std::string_view(req.target().data(), req.target().size()));
    if (url) {
      for (auto p : url->params())
        if (p.key == "token" && same_secret(p.value, token_)) {
          token_in_query = true;
          return true;
        }
    }
    auto cookie = req[http::field::cookie];
    std::string_view c(cookie.data(), cookie.size());
    std::size_t pos = 0;
    while (pos < c.size()) {
      std::size_t end = c.find(';', pos);
      std::string_view part = c.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
      while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
      std::string prefix = std::string(COOKIE) + "=";
      if (part.starts_with(prefix) && same_secret(part.substr(prefix.size()), token_)) return true;
      if (end == std::string_view::npos) break;
      pos = end + 1;
    }
    return false;
  }
  bool good_host(std::string_view host) const {
    std::string port = std::to_string(port_);
    return host == "127.0.0.1:" + port || host == "localhost:" + port;
  }
  bool good_origin(std::string_view origin) const {
    if (origin.empty()) return true;  // not a browser; the token still guards it
    std::string port = std::to_string(port_);
    return origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
  }
  std::string default_label_for(const std::string& page) const {
    for (const auto& l : order_)
      if ("/" + windows_.at(l).options.page == page) return l;
    return "main";
  }
  std::string first_visible_url() const {
    for (const auto& l : order_)
      if (windows_.at(l).visible) return "/" + windows_.at(l).options.page + "?window=" + l;
    return "/index.html?window=main";
  }
  void add_socket(const std::shared_ptr<WsSession>& s) { sockets_[s->label()].insert(s); }
  void remove_socket(const std::shared_ptr<WsSession>& s) {
    auto it = sockets_.find(s->label());
    if (it != sockets_.end()) it->second.erase(s);
  }
  const std::string& token() const { return token_; }

 private:
  Status listen() {
    boost::system::error_code ec;
    tcp::endpoint ep(net::ip::make_address("127.0.0.1"), options_.port);
    acceptor_.open(ep.protocol(), ec);
    if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(ep, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return failure("cannot listen on 127.0.0.1:" + std::to_string(options_.port) + ": " + ec.message());
    port_ = acceptor_.local_endpoint().port();
    std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/";
    nlohmann::json info = {{"url", url}, {"port", port_}, {"token", token_}};
    if (!options_.token_file.empty()) {
      std::error_code fec;
      std::filesystem::create_directories(options_.token_file.parent_path(), fec);
      if (auto st = fs::atomic_write(options_.token_file, json::dump(info) + "\n", 0600); !st)
        log_warn(HEADLESS_LOG_TARGET, "Failed to write the headless token file: " + st.error());
    }
    std::printf("tamrix headless front end: %s?token=%s\n", url.c_str(), token_.c_str());
    std::fflush(stdout);
    accept();
    return {};
  }
  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (ec) return;  // closed
      std::make_shared<HttpSession>(std::move(socket), *this)->start();
      accept();
    });
  }
  static std::unexpected<std::string> not_found() { return failure("window not found"); }
  template <class F>
  Status with(const std::string& l, F f) {
    auto it = windows_.find(l);
    if (it == windows_.end()) return not_found();
    f(it->second);
    return {};
  }
  template <class F>
  auto get(const std::string& l, F f) const -> Result<decltype(f(std::declval<const VirtualWindow&>()))> {
    auto it = windows_.find(l);
    if (it == windows_.end()) return not_found();
    return f(it->second);
  }
  void destroy(const std::string& l) {
    windows_.erase(l);
    std::erase(order_, l);
    if (focused_ == l) focused_.clear();
    if (auto it = sockets_.find(l); it != sockets_.end()) {
      for (auto& s : it->second) s->close();
      sockets_.erase(it);
    }
    if (host_) host_->on_window_destroyed(l);
  }
  static Monitor monitor() {
    Monitor m;
    m.name = "headless";
    m.size = {1920, 1080};
    m.work_area_size = {1920, 1040};
    m.scale_factor = 1.0;
    return m;
  }

  HeadlessOptions options_;
  std::string token_;
  net::io_context ioc_;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work_;
  tcp::acceptor acceptor_{ioc_};
  std::uint16_t port_ = 0;
  std::thread::id loop_thread_;
  int exit_code_ = 0;
  FrontendHost* host_ = nullptr;
  std::map<std::string, VirtualWindow> windows_;
  std::map<std::uint64_t, std::string> surfaces_;  // video surface -> window label
  std::uint64_t last_surface_ = 0;
  std::vector<std::string> order_;
  std::string focused_;
  std::map<std::string, std::set<std::shared_ptr<WsSession>>> sockets_;
  std::string clipboard_;
};

// ---- WebSocket --------------------------------------------------------------------------------

void WsSession::start(http::request<http::string_body> req) {
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(64u << 20);
  ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
    if (ec) return;
    self->open_ = true;
    self->owner_.add_socket(self);
    self->read();
  });
}

void WsSession::read() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) {
      self->open_ = false;
      self->owner_.remove_socket(self);
      return;
    }
    std::string text = beast::buffers_to_string(self->buffer_.data());
    self->buffer_.consume(self->buffer_.size());
    std::weak_ptr<WsSession> page = self;
    if (auto* host = self->owner_.host())
      host->on_page_message(self->label_, text, true, [page](const std::string& message) {
        if (auto session = page.lock()) session->send(message);
      });
    self->read();
  });
}

void WsSession::send(std::string text) {
  if (!open_) return;
  queue_.push_back(std::move(text));
  if (!writing_) write_next();
}

void WsSession::write_next() {
  if (queue_.empty() || !open_) {
    writing_ = false;
    return;
  }
  writing_ = true;
  ws_.text(true);
  ws_.async_write(net::buffer(queue_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->queue_.pop_front();
    if (ec) {
      self->open_ = false;
      self->writing_ = false;
      return;
    }
    self->write_next();
  });
}

void WsSession::close() {
  if (!open_) return;
  open_ = false;
  ws_.async_close(websocket::close_code::going_away, [self = shared_from_this()](beast::error_code) {});
}

// ---- HTTP -------------------------------------------------------------------------------------

void HttpSession::read() {
  parser_.emplace();
  parser_->body_limit(1u << 20);
  stream_.expires_after(std::chrono::seconds(60));
  http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return;
    self->on_request();
  });
}

void HttpSession::send(http::message_generator msg, bool keep_alive) {
  beast::async_write(stream_, std::move(msg),
                     [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) {
                       if (ec) return;
                       if (!keep_alive) {
                         beast::error_code ignored;
                         self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                         return;
                       }
                       self->read();
                     });
}

namespace {

// A byte range of a file, read in small slices as the connection takes them, so that serving a
// long video never holds more than one slice in memory.
struct FileSliceBody {
  struct value_type {
    std::shared_ptr<std::ifstream> file;
    std::uint64_t first = 0;
    std::uint64_t count = 0;
  };
  static std::uint64_t size(const value_type& body) { return body.count; }

  class writer {
   public:
    using const_buffers_type = net::const_buffer;
    template <bool isRequest, class Fields>
    writer(const http::header<isRequest, Fields>&, const value_type& body) : body_(body), remain_(body.count) {}
    void init(beast::error_code& ec) {
      ec = {};
      body_.file->seekg(static_cast<std::streamoff>(body_.first));
      if (!*body_.file) ec = beast::errc::make_error_code(beast::errc::io_error);
    }
    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
      ec = {};
      if (remain_ == 0) return boost::none;
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remain_, slice_.size()));
      body_.file->read(slice_.data(), static_cast<std::streamsize>(want));
      const auto got = static_cast<std::size_t>(body_.file->gcount());
      if (got == 0) {
        // The file shrank while it was being sent: the promised length cannot be kept.
        ec = beast::errc::make_error_code(beast::errc::io_error);
        return boost::none;
      }
      remain_ -= got;
      return std::pair<const_buffers_type, bool>{net::const_buffer(slice_.data(), got), remain_ > 0};
    }

   private:
    const value_type& body_;
    std::uint64_t remain_;
    std::array<char, 64 * 1024> slice_{};
  };
};

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

// One range of a "bytes=" Range header against a file of `total` bytes: the range, nothing for a
// header that asks for the whole file, or a failure for one that cannot be served (a syntax other
// than "bytes=a-b", "bytes=a-" or "bytes=-n", several ranges, or a range past the end).
Result<std::optional<ByteRange>> parse_range(std::string_view header, std::uint64_t total) {
  if (header.empty()) return std::optional<ByteRange>{};
  if (!header.starts_with("bytes=")) return failure("unsupported range unit");
  header.remove_prefix(6);
  const auto dash = header.find('-');
  if (dash == std::string_view::npos) return failure("malformed range");
  const std::string_view a = header.substr(0, dash), b = header.substr(dash + 1);
  auto number = [](std::string_view digits) -> std::optional<std::uint64_t> {
    if (digits.empty() || digits.size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
  };
  if (a.empty()) {
    auto suffix = number(b);
    if (!suffix || *suffix == 0 || total == 0) return failure("unsatisfiable range");
    return std::optional<ByteRange>{ByteRange{total - std::min(*suffix, total), total - 1}};
  }
  auto first = number(a);
  if (!first) return failure("malformed range");
  std::uint64_t last = total == 0 ? 0 : total - 1;
  if (!b.empty()) {
    auto to = number(b);
    if (!to || *to < *first) return failure("malformed range");
    last = std::min(*to, last);
  }
  if (*first >= total) return failure("unsatisfiable range");
  return std::optional<ByteRange>{ByteRange{*first, last}};
}

// Files from scope folders (downloads, temp, workspaces) may hold pages or images with scripts;
// served from the program's origin they could call its commands, so they never run as pages.
bool is_active_content(std::string_view mime) {
  return mime.starts_with("text/html") || mime.starts_with("image/svg") || mime.find("xml") != std::string_view::npos ||
         mime.starts_with("application/xhtml");
}

http::response<http::string_body> text_response(const http::request<http::string_body>& req, http::status status,
                                                std::string body, std::string mime = "text/plain; charset=utf-8") {
  http::response<http::string_body> res{status, req.version()};
  res.set(http::field::content_type, mime);
  res.set(http::field::cache_control, "no-store");
  res.keep_alive(req.keep_alive());
  res.body() = std::move(body);
  res.prepare_payload();
  return res;
}

// The pages' own scripts and styles come from the program; the injected bridge carries the nonce.
// Media and images may also come from the asset route (same origin) and from blob: URLs.
std::string page_policy(const std::string& nonce) {
  return "default-src 'self'; script-src 'self' 'nonce-" + nonce +
         "'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; media-src 'self' blob:; "
         "connect-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'none'";
}

std::string inject_bridge(std::string html, const std::string& bridge, const std::string& nonce) {
  std::string tag = "<script nonce=\"" + nonce + "\">" + bridge + "</script>";
  auto head = html.find("<head>");
  if (head != std::string::npos) return html.insert(head + 6, tag);
  return tag + html;
}

std::string headless_post_expr() { return "window.__TAMRIX_WS_SEND__(m)"; }

std::string headless_transport(const std::string& label) {
  // Opens the socket for this window and keeps messages until it is open. A dropped socket is opened
  // again (after 0.25 s, doubling up to 2 s), and the bridge is told each time it drops and returns;
  // one that the program closed because the window went away (code 1001) stays closed, and the page
  // follows to the page of the window shown now: "/" answers with it once one is shown (the window
  // that replaces this one may open a moment after this one closed), tried for up to 30 s.
  return "(function(){const q=[];let ws=null;let open=false;let up=true;let delay=250;"
         "const follow=function(tries){const own=new URLSearchParams(location.search);own.delete('window');"
         "const query=own.toString();fetch('/'+(query?'?'+query:''),{credentials:'same-origin'}).then(function(r){"
         "const next=new URL(r.url);if(r.ok&&next.searchParams.get('window')!==" +
         script_string_literal(label) +
         "){own.forEach(function(v,k){if(k!=='window')next.searchParams.set(k,v);});location.replace(next.href);}"
         "else throw 0;}).catch(function(){if(tries>0)setTimeout(function(){follow(tries-1);},250);});};"
         "const url=(location.protocol==='https:'?'wss://':'ws://')+location.host+'/__ipc?window='+encodeURIComponent(" +
         script_string_literal(label) +
         ");"
         "const tell=function(now){if(now!==up){up=now;if(window.__TAMRIX_CONNECTION__)window.__TAMRIX_CONNECTION__(now);}};"
         "const connect=function(){ws=new WebSocket(url);"
         "ws.onopen=function(){open=true;delay=250;while(q.length)ws.send(q.shift());tell(true);};"
         "ws.onmessage=function(e){window.__TAMRIX_RECEIVE__(e.data);};"
         "ws.onclose=function(e){open=false;window.__TAMRIX_CLOSED__=true;if(e.code===1001){follow(120);return;}tell(false);"
         "setTimeout(connect,delay);delay=Math.min(delay*2,2000);};};"
         "window.__TAMRIX_WS_SEND__=function(m){if(open)ws.send(m);else q.push(m);};connect();})();";
}

}  // namespace

void HttpSession::on_request() {
  auto req = parser_->release();
  bool keep_alive = req.keep_alive();
  auto host_field = req[http::field::host];
  if (!owner_.good_host(std::string_view(host_field.data(), host_field.size()))) {
    send(text_response(req, http::status::forbidden, "forbidden host\n"), false);
    return;
  }
  bool token_in_query = false;
  if (!owner_.authorised(req, token_in_query)) {
    send(text_response(req, http::status::forbidden, "a valid token is required\n"), false);
    return;
  }
  auto url = boost::urls::parse_origin_form(std::string_view(req.target().data(), req.target().size()));
  if (!url) {
    send(text_response(req, http::status::bad_request, "bad request target\n"), keep_alive);
    return;
  }
  std::string path = url->path();
  auto param = [&](std::string_view key) -> std::optional<std::string> {
    for (auto p : url->params())
      if (p.key == key) return std::string(p.value);
    return std::nullopt;
  };

  if (websocket::is_upgrade(req)) {
    auto origin = req[http::field::origin];
    if (path != "/__ipc" || !owner_.good_origin(std::string_view(origin.data(), origin.size()))) {
      send(text_response(req, http::status::forbidden, "forbidden\n"), false);
      return;
    }
    std::string label = param("window").value_or("main");
    if (!owner_.has_window(label)) {
      send(text_response(req, http::status::not_found, "window not found\n"), false);
      return;
    }
    std::make_shared<WsSession>(stream_.release_socket(), owner_, label)->start(std::move(req));
    return;
  }
  if (req.method() != http::verb::get && req.method() != http::verb::head) {
    send(text_response(req, http::status::method_not_allowed, "method not allowed\n"), keep_alive);
    return;
  }

  auto with_cookie = [&](auto& res) {
    if (token_in_query)
      res.set(http::field::set_cookie,
              std::string(COOKIE) + "=" + owner_.token() + "; Path=/; HttpOnly; SameSite=Strict");
  };

  if (path == "/") {
    http::response<http::string_body> res{http::status::found, req.version()};
    res.set(http::field::location, owner_.first_visible_url());
    with_cookie(res);
    res.keep_alive(keep_alive);
    res.prepare_payload();
    send(std::move(res), keep_alive);
    return;
  }

  if (path == "/__asset") {
    auto file = param("path");
    auto* host = owner_.host();
    if (!file || !host) {
      send(text_response(req, http::status::bad_request, "missing path\n"), keep_alive);
      return;
    }
    auto resolved = host->scoped_file(*file);
    if (!resolved) {
      send(text_response(req, http::status::forbidden, resolved.error() + "\n"), keep_alive);
      return;
    }
    auto stream = std::make_shared<std::ifstream>(*resolved, std::ios::binary);
    std::error_code fec;
    std::uint64_t total = std::filesystem::file_size(*resolved, fec);
    if (fec || !*stream) {
      send(text_response(req, http::status::not_found, "not found\n"), keep_alive);
      return;
    }
    auto range_field = req[http::field::range];
    auto range = parse_range(std::string_view(range_field.data(), range_field.size()), total);
    if (!range) {
      http::response<http::string_body> res{http::status::range_not_satisfiable, req.version()};
      res.set(http::field::content_range, "bytes */" + std::to_string(total));
      res.keep_alive(keep_alive);
      res.prepare_payload();
      send(std::move(res), keep_alive);
      return;
    }
    const bool ranged = range->has_value();
    std::uint64_t first = ranged ? (*range)->first : 0;
    std::uint64_t count = ranged ? (*range)->last - first + 1 : total;
    if (ranged) count = std::min(count, MAX_RANGE_BYTES);
    http::response<FileSliceBody> res{ranged ? http::status::partial_content : http::status::ok, req.version()};
    const std::string mime = mime_type_for(resolved->string());
    res.set(http::field::content_type, mime);
    res.set(http::field::accept_ranges, "bytes");
    res.set("X-Content-Type-Options", "nosniff");
    if (is_active_content(mime)) res.set("Content-Security-Policy", "sandbox");
    if (ranged)
      res.set(http::field::content_range,
              "bytes " + std::to_string(first) + "-" + std::to_string(first + count - 1) + "/" + std::to_string(total));
    with_cookie(res);
    res.keep_alive(keep_alive);
    res.body() = FileSliceBody::value_type{std::move(stream), first, count};
    res.prepare_payload();
    if (req.method() == http::verb::head) {
      res.body().count = 0;
      res.content_length(count);
    }
    send(std::move(res), keep_alive);
    return;
  }

  auto* host = owner_.host();
  auto asset = host ? host->embedded_asset(path) : std::nullopt;
  if (!asset) {
    send(text_response(req, http::status::not_found, "not found\n"), keep_alive);
    return;
  }
  std::string nonce;
  if (asset->mime == "text/html") {
    std::string label = param("window").value_or(owner_.default_label_for(path));
    // A page is one window's page: a label that names no window would give a page the program
    // cannot address.
    if (!owner_.has_window(label)) {
      send(text_response(req, http::status::not_found, "window not found\n"), keep_alive);
      return;
    }
    nonce = random_hex(16);
    std::string script = headless_transport(label) + bridge_script(label, headless_post_expr(), "/__asset?path=");
    asset->bytes = inject_bridge(std::move(asset->bytes), script, nonce);
  }
  auto res = text_response(req, http::status::ok, std::move(asset->bytes), asset->mime);
  res.set("X-Content-Type-Options", "nosniff");
  if (!nonce.empty()) res.set("Content-Security-Policy", page_policy(nonce));
  with_cookie(res);
  send(std::move(res), keep_alive);
}

}  // namespace

std::unique_ptr<Frontend> make_headless_frontend(HeadlessOptions options) {
  return std::make_unique<HeadlessFrontendImpl>(std::move(options));
}

}  // namespace tamrix::shell
