#include "platform/shell/headless_frontend.hpp"

#include <array>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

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
constexpr std::size_t TOKEN_BYTES = 32;
// The first message on the socket of a page that an earlier run of the program served.
constexpr std::string_view RESTARTED_MESSAGE = R"({"kind":"restarted"})";
// Media is served in slices so that a seek in a long video never reads the whole file.
constexpr std::uint64_t MAX_RANGE_BYTES = 8ull << 20;

bool is_token(std::string_view text) {
  if (text.size() != TOKEN_BYTES * 2) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// What the last run of the same user's program left in the token file: its token (and the port it
// listened on), so that an open page comes back after a restart. A file that anyone else could have
// read, or that is not this user's, is not trusted: the run then starts with a new token.
struct KeptSession {
  std::string token;
  std::uint16_t port = 0;
};

KeptSession kept_session(const std::filesystem::path& token_file) {
  KeptSession made{random_hex(TOKEN_BYTES), 0};
  if (token_file.empty()) return made;
  struct stat st {};
  if (::lstat(token_file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0)
    return made;
  auto text = fs::read_file(token_file);
  if (!text) return made;
  auto info = json::parse(*text);
  if (!info || !info->is_object()) return made;
  auto token = info->find("token");
  if (token == info->end() || !token->is_string() || !is_token(token->get_ref<const std::string&>())) return made;
  KeptSession kept{token->get<std::string>(), 0};
  if (auto port = info->find("port");
      port != info->end() && port->is_number_unsigned() && port->get<std::uint64_t>() <= 65535)
    kept.port = static_cast<std::uint16_t>(port->get<std::uint64_t>());
  return kept;
}

// The credential of local files: a key derived from the token, so that the file addresses that a
// page writes into its media and image elements cannot open the command socket.
std::string asset_key_for(std::string_view token) {
  static constexpr std::string_view PURPOSE = "tamrix asset key";
  std::array<unsigned char, 32> mac{};
  if (sodium_init() < 0 ||
      crypto_generichash(mac.data(), mac.size(), reinterpret_cast<const unsigned char*>(PURPOSE.data()), PURPOSE.size(),
                         reinterpret_cast<const unsigned char*>(token.data()), token.size()) != 0)
    fatal("the key of local files cannot be derived");
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : mac) out += HEX[b >> 4], out += HEX[b & 15];
  return out;
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Every answer: never embedded in or read by another origin, and the address (which may hold the
// token) never sent on as a referrer.
template <class Fields>
void guard(Fields& fields) {
  fields.set("Cross-Origin-Resource-Policy", "same-origin");
  fields.set("Referrer-Policy", "no-referrer");
  fields.set("X-Content-Type-Options", "nosniff");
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
  WsSession(tcp::socket socket, HeadlessFrontendImpl& owner, std::string label, PageId page)
      : ws_(std::move(socket)), owner_(owner), label_(std::move(label)), page_(page) {}
  // `restarted`: the page was served by an earlier run of the program.
  void start(http::request<http::string_body> req, bool restarted);
  void send(std::string text);
  void close();
  const std::string& label() const { return label_; }
  PageId page() const { return page_; }

 private:
  void read();
  void write_next();
  websocket::stream<beast::tcp_stream> ws_;
  HeadlessFrontendImpl& owner_;
  std::string label_;
  PageId page_;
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
  template <class Body>
  void send(http::response<Body>&& res, bool keep_alive) {
    guard(res);
    write(http::message_generator(std::move(res)), keep_alive);
  }
  void write(http::message_generator msg, bool keep_alive);
  beast::tcp_stream stream_;
  HeadlessFrontendImpl& owner_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

class HeadlessFrontendImpl final : public Frontend {
 public:
  explicit HeadlessFrontendImpl(HeadlessOptions options)
      : options_(std::move(options)),
        kept_(kept_session(options_.token_file)),
        asset_key_(asset_key_for(kept_.token)),
        instance_(random_hex(16)),
        work_(net::make_work_guard(ioc_)),
        loop_thread_(std::this_thread::get_id()) {}

  ~HeadlessFrontendImpl() override {
    // Sessions hold references to this object; finish them before it goes. The host is being
    // destroyed around this front end: the sessions that end now no longer report to it.
    host_ = nullptr;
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
  Outcome<VideoSurface, SurfaceRefusal> create_video_surface(const std::string& label) override {
    if (!has_window(label)) return failure(SurfaceRefusal::WindowMissing, "window not found");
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
  // What a request proves: the session's token (as "token=" in the query or "Authorization: Bearer"),
  // the key of local files ("key=" in the query, which opens only /__asset), or nothing. No cookie
  // counts: a browser sends a host's cookies to every port of it.
  enum class Credential { none, asset_key, token };
  Credential credential(const http::request<http::string_body>& req) const {
    auto url = boost::urls::parse_origin_form(std::string_view(req.target().data(), req.target().size()));
    bool keyed = false;
    if (url) {
      for (auto p : url->params()) {
        if (p.key == "token" && same_secret(p.value, kept_.token)) return Credential::token;
        if (p.key == "key" && same_secret(p.value, asset_key_)) keyed = true;
      }
    }
    auto auth = req[http::field::authorization];
    std::string_view a(auth.data(), auth.size());
    if (a.starts_with("Bearer ") && same_secret(a.substr(7), kept_.token)) return Credential::token;
    return keyed ? Credential::asset_key : Credential::none;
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
  // Every connection is a page of its own: a tab, a reload in it, a socket the page opened again.
  PageId new_page() { return ++last_page_; }
  void add_socket(const std::shared_ptr<WsSession>& s) { sockets_[s->label()].insert(s); }
  void remove_socket(const std::shared_ptr<WsSession>& s) {
    auto it = sockets_.find(s->label());
    if (it != sockets_.end()) it->second.erase(s);
    if (host_) host_->on_page_closed(s->page());
  }
  const std::string& token() const { return kept_.token; }
  const std::string& asset_key() const { return asset_key_; }
  const std::string& instance() const { return instance_; }

 private:
  Status bind(std::uint16_t port) {
    boost::system::error_code ec;
    tcp::endpoint ep(net::ip::make_address("127.0.0.1"), port);
    acceptor_.open(ep.protocol(), ec);
    if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(ep, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (!ec) return {};
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    return failure("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message());
  }
  Status listen() {
    // Without a chosen port the last run's port is taken again when it is free, so that open pages
    // find the program where they left it.
    Status bound = failure("no earlier port");
    if (options_.port == 0 && kept_.port != 0) bound = bind(kept_.port);
    if (!bound) bound = bind(options_.port);
    if (!bound) return bound;
    port_ = acceptor_.local_endpoint().port();
    std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/";
    nlohmann::json info = {{"url", url}, {"port", port_}, {"token", kept_.token}};
    if (!options_.token_file.empty()) {
      std::error_code fec;
      std::filesystem::create_directories(options_.token_file.parent_path(), fec);
      if (auto st = fs::atomic_write(options_.token_file, json::dump(info) + "\n", 0600); !st)
        log_warn(HEADLESS_LOG_TARGET, "Failed to write the headless token file: " + st.error());
    }
    std::printf("tamrix headless front end: %s?token=%s\n", url.c_str(), kept_.token.c_str());
    std::fflush(stdout);
    accept();
    return {};
  }
  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (ec) return;  // closed
      // Every answer and event is written whole; holding back its last segment until the peer has
      // acknowledged the ones before only delays it.
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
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
  KeptSession kept_;
  std::string asset_key_;
  std::string instance_;  // tells an open page whether the program it reconnects to is the one that served it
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
  PageId last_page_ = 0;
  std::string clipboard_;
};

// ---- WebSocket --------------------------------------------------------------------------------

void WsSession::start(http::request<http::string_body> req, bool restarted) {
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& res) { guard(res); }));
  ws_.read_message_max(64u << 20);
  // A message goes out as one frame in one write: cut into frames of the write buffer's size, a big
  // answer took hundreds of writes, and the page's side as many deliveries.
  ws_.auto_fragment(false);
  ws_.async_accept(req, [self = shared_from_this(), restarted](beast::error_code ec) {
    if (ec) return;
    self->open_ = true;
    self->owner_.add_socket(self);
    if (restarted) self->send(std::string(RESTARTED_MESSAGE));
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
      host->on_page_message(self->label_, self->page_, text, true, [page](const std::string& message) {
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

void HttpSession::write(http::message_generator msg, bool keep_alive) {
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

// The page keeps the session's token where only pages of the program's own origin can read it (the
// tab's session storage) and takes it out of its address, so that it never travels as a referrer,
// in a shared address or in a cookie.
constexpr std::string_view TOKEN_STORAGE_KEY = "tamrix-session";

std::string headless_transport(const std::string& label, const std::string& token, const std::string& instance) {
  // Opens the socket for this window and keeps messages until it is open. A dropped socket is opened
  // again (after 0.25 s, doubling up to 2 s), and the bridge is told each time it drops and returns;
  // one that the program closed because the window went away (code 1001) stays closed, and the page
  // follows to the page of the window shown now: "/" answers with it once one is shown (the window
  // that replaces this one may open a moment after this one closed), tried for up to 30 s. A socket
  // names the program's run that served the page: when the program has started again since, the
  // page sends what it kept and loads again, so that it shows that run's state and its offer of
  // recovery. Until it has loaded again it neither takes in nor sends anything more: what it would
  // write on its way out (the recovery snapshot of a page that closes, marked closed cleanly) would
  // overwrite the snapshot the stopped run left, and with it the offer to restore that run's work.
  return "(function(){const q=[];let ws=null;let open=false;let up=true;let delay=250;let leaving=false;"
         "const token=" +
         script_string_literal(token) +
         ";"
         "try{sessionStorage.setItem(" +
         script_string_literal(TOKEN_STORAGE_KEY) +
         ",token);}catch(e){}"
         "const here=new URL(location.href);if(here.searchParams.has('token')){here.searchParams.delete('token');"
         "history.replaceState(history.state,'',here.pathname+here.search+here.hash);}"
         "const follow=function(tries){const own=new URLSearchParams(location.search);own.delete('window');"
         "own.delete('token');const query=own.toString();"
         "fetch('/?'+(query?query+'&':'')+'token='+encodeURIComponent(token),{credentials:'omit'}).then(function(r){"
         "const next=new URL(r.url);if(r.ok&&next.searchParams.get('window')!==" +
         script_string_literal(label) +
         "){own.forEach(function(v,k){if(k!=='window')next.searchParams.set(k,v);});next.searchParams.set('token',token);"
         "location.replace(next.href);}"
         "else throw 0;}).catch(function(){if(tries>0)setTimeout(function(){follow(tries-1);},250);});};"
         "const url=(location.protocol==='https:'?'wss://':'ws://')+location.host+'/__ipc?window='+encodeURIComponent(" +
         script_string_literal(label) + ")+'&token='+token+'&run='+" + script_string_literal(instance) +
         ";"
         "const tell=function(now){if(now!==up){up=now;if(window.__TAMRIX_CONNECTION__)window.__TAMRIX_CONNECTION__(now);}};"
         "const reload=function(){const again=new URL(location.href);again.searchParams.set('token',token);"
         "const go=function(n){if(ws.bufferedAmount===0||n===0)location.replace(again.href);"
         "else setTimeout(function(){go(n-1);},20);};go(50);};"
         "const connect=function(){ws=new WebSocket(url);"
         "ws.onopen=function(){open=true;delay=250;while(q.length)ws.send(q.shift());tell(true);};"
         "ws.onmessage=function(e){if(leaving)return;if(e.data.startsWith(" +
         script_string_literal(RESTARTED_MESSAGE) +
         ")){leaving=true;reload();return;}"
         "window.__TAMRIX_RECEIVE__(e.data);};"
         "ws.onclose=function(e){open=false;window.__TAMRIX_CLOSED__=true;if(e.code===1001){follow(120);return;}tell(false);"
         "setTimeout(connect,delay);delay=Math.min(delay*2,2000);};};"
         "window.__TAMRIX_WS_SEND__=function(m){if(leaving)return;if(open)ws.send(m);else q.push(m);};connect();})();";
}

// What a page address without any token gets: a page that carries no secret and asks again with
// the token this tab keeps (a reload, or a page that follows its window to another), or says that
// the program's address with its token is needed. A wrong token gets a plain refusal.
std::string token_request_page(const std::string& nonce) {
  return "<!doctype html><html><head><meta charset=\"utf-8\"><title>TamRix</title><script nonce=\"" + nonce +
         "\">(function(){let t=null;try{t=sessionStorage.getItem(" + script_string_literal(TOKEN_STORAGE_KEY) +
         ");}catch(e){}if(t){const u=new URL(location.href);u.searchParams.set('token',t);location.replace(u.href);}"
         "})();</script></head><body><p>A valid token is required: open the address the program printed when it "
         "started, or the one in its token file.</p></body></html>";
}

// A browser says where a request comes from; only the program's own pages and the user's own
// navigation (typing or opening the address) may reach it. Clients that are not browsers send no
// such header and are held by the token alone.
bool from_own_origin(const http::request<http::string_body>& req) {
  auto site = req["Sec-Fetch-Site"];
  std::string_view v(site.data(), site.size());
  return v.empty() || v == "same-origin" || v == "none";
}

bool is_page(const std::string& path, FrontendHost* host) {
  if (path == "/") return true;
  return path.ends_with(".html") && host && host->embedded_asset(path).has_value();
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
  if (!from_own_origin(req)) {
    send(text_response(req, http::status::forbidden, "forbidden: a request from another site\n"), false);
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
  const auto credential = owner_.credential(req);
  const bool upgrade = websocket::is_upgrade(req);
  const bool page = !upgrade && is_page(path, owner_.host());
  // The interface's own scripts, styles and fonts hold nothing of the user's and are served to any
  // request that passed the checks above; pages carry the token, and the routes reach the program.
  const bool own_file = !upgrade && !page && path != "/__ipc" && path != "/__asset";
  const bool asset_route = path == "/__asset" && !upgrade;
  if (credential != HeadlessFrontendImpl::Credential::token && !own_file &&
      !(asset_route && credential == HeadlessFrontendImpl::Credential::asset_key)) {
    if (page && req.method() == http::verb::get && !param("token")) {
      const std::string nonce = random_hex(16);
      auto res = text_response(req, http::status::ok, token_request_page(nonce), "text/html; charset=utf-8");
      res.set("Content-Security-Policy", page_policy(nonce));
      send(std::move(res), false);
      return;
    }
    send(text_response(req, http::status::forbidden, "a valid token is required\n"), false);
    return;
  }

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
    const auto run = param("run");
    const bool restarted = run && *run != owner_.instance();
    std::make_shared<WsSession>(stream_.release_socket(), owner_, label, owner_.new_page())
        ->start(std::move(req), restarted);
    return;
  }
  if (req.method() != http::verb::get && req.method() != http::verb::head) {
    send(text_response(req, http::status::method_not_allowed, "method not allowed\n"), keep_alive);
    return;
  }

  if (path == "/") {
    // The token goes with the redirect once; the page takes it out of its address at once.
    http::response<http::string_body> res{http::status::found, req.version()};
    res.set(http::field::location, owner_.first_visible_url() + "&token=" + owner_.token());
    res.set(http::field::cache_control, "no-store");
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
    res.set(http::field::content_type, local_file_type_for(resolved->string()));
    res.set(http::field::accept_ranges, "bytes");
    // Opened on its own, a local file is never a page of the program's origin.
    res.set("Content-Security-Policy", "sandbox");
    if (ranged)
      res.set(http::field::content_range,
              "bytes " + std::to_string(first) + "-" + std::to_string(first + count - 1) + "/" + std::to_string(total));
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
    std::string script = headless_transport(label, owner_.token(), owner_.instance()) +
                         bridge_script(label, headless_post_expr(), "/__asset?key=" + owner_.asset_key() + "&path=");
    asset->bytes = inject_bridge(std::move(asset->bytes), script, nonce);
  }
  auto res = text_response(req, http::status::ok, std::move(asset->bytes), asset->mime);
  if (!nonce.empty()) res.set("Content-Security-Policy", page_policy(nonce));
  // The build names every script and style under /assets/ by its content, so a kept copy is never
  // stale; the browser then also keeps the compiled scripts, and a page opens without compiling
  // the interface again. Pages carry a fresh nonce and the secret's bridge, and are never kept.
  if (nonce.empty() && path.starts_with("/assets/"))
    res.set(http::field::cache_control, "public, max-age=31536000, immutable");
  send(std::move(res), keep_alive);
}

}  // namespace

std::unique_ptr<Frontend> make_headless_frontend(HeadlessOptions options) {
  return std::make_unique<HeadlessFrontendImpl>(std::move(options));
}

}  // namespace tamrix::shell
