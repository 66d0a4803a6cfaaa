#include "platform/shell/app.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/shell/log.hpp"
#include "support/json_reader.hpp"

namespace tamrix::shell {

namespace {
constexpr std::string_view APP_LOG_TARGET = "tamrix_shell";
}

App::App(AppContext context, std::unique_ptr<Frontend> frontend)
    : context_(std::move(context)),
      frontend_(std::move(frontend)),
      paths_(context_.identifier),
      fs_scope_(),
      asset_scope_(paths_, context_.asset_scope) {
  // The application's own folders hold the vault's salt and snapshot, the persisted scopes and
  // the state files; no page may read or change them, whatever a pattern or a grant says.
  for (auto dir : {paths_.app_local_data_dir(), paths_.app_data_dir(), paths_.app_config_dir()}) {
    if (!dir) continue;
    fs_scope_.forbid_directory(*dir);
    asset_scope_.forbid_directory(*dir);
  }
  frontend_->attach(this);
}

App::~App() = default;

// ---- windows ----------------------------------------------------------------------------------

std::optional<Window> App::get_window(const std::string& label) {
  bool exists = on_loop([&] { return frontend_->has_window(label); });
  if (!exists) return std::nullopt;
  return Window(*this, label);
}

std::vector<std::string> App::window_labels() {
  return on_loop([&] { return frontend_->window_labels(); });
}

Status App::create_window(const WindowOptions& options) {
  return on_loop([&]() -> Status {
    if (frontend_->has_window(options.label))
      return failure("a window with the label `" + options.label + "` already exists");
    return frontend_->create_window(options);
  });
}

Result<std::optional<Monitor>> App::primary_monitor() {
  return on_loop([&] { return frontend_->primary_monitor(); });
}
Result<std::optional<Monitor>> App::monitor_from_point(double x, double y) {
  return on_loop([&] { return frontend_->monitor_from_point(x, y); });
}
Result<std::vector<Monitor>> App::available_monitors() {
  return on_loop([&] { return frontend_->available_monitors(); });
}
Result<CursorPosition> App::cursor_position() {
  return on_loop([&] { return frontend_->cursor_position(); });
}

#define TAMRIX_WINDOW_CALL(expr) return app_->on_loop([&] { return app_->frontend_->expr; })

Status Window::show() const { TAMRIX_WINDOW_CALL(show(label_)); }
Status Window::hide() const { TAMRIX_WINDOW_CALL(hide(label_)); }
Status Window::close() const { TAMRIX_WINDOW_CALL(close(label_)); }
Status Window::set_focus() const { TAMRIX_WINDOW_CALL(focus(label_)); }
Status Window::minimize() const { TAMRIX_WINDOW_CALL(minimize(label_)); }
Status Window::unminimize() const { TAMRIX_WINDOW_CALL(unminimize(label_)); }
Status Window::maximize() const { TAMRIX_WINDOW_CALL(maximize(label_)); }
Status Window::unmaximize() const { TAMRIX_WINDOW_CALL(unmaximize(label_)); }
Status Window::set_theme(Theme theme) const { TAMRIX_WINDOW_CALL(set_theme(label_, theme)); }
Status Window::set_size(LogicalSize size) const { TAMRIX_WINDOW_CALL(set_size(label_, size)); }
Status Window::set_position(PhysicalPosition position) const { TAMRIX_WINDOW_CALL(set_position(label_, position)); }
Status Window::set_title(const std::string& title) const { TAMRIX_WINDOW_CALL(set_title(label_, title)); }
Result<bool> Window::is_visible() const { TAMRIX_WINDOW_CALL(is_visible(label_)); }
Result<bool> Window::is_minimized() const { TAMRIX_WINDOW_CALL(is_minimized(label_)); }
Result<bool> Window::is_maximized() const { TAMRIX_WINDOW_CALL(is_maximized(label_)); }
Result<PhysicalSize> Window::inner_size() const { TAMRIX_WINDOW_CALL(inner_size(label_)); }
Result<PhysicalPosition> Window::outer_position() const { TAMRIX_WINDOW_CALL(outer_position(label_)); }
Result<double> Window::scale_factor() const { TAMRIX_WINDOW_CALL(scale_factor(label_)); }
Result<std::optional<Monitor>> Window::current_monitor() const { TAMRIX_WINDOW_CALL(current_monitor(label_)); }

#undef TAMRIX_WINDOW_CALL

// ---- plug-ins ---------------------------------------------------------------------------------

Status App::register_plugin(std::unique_ptr<Plugin> plugin) {
  std::shared_ptr<Plugin> shared(std::move(plugin));
  {
    std::lock_guard lock(plugin_mutex_);
    for (const auto& existing : plugins_)
      for (const auto& k : existing->kinds())
        for (const auto& nk : shared->kinds())
          if (k == nk) return failure("plugin `" + nk + "` is already registered");
    plugins_.push_back(shared);
  }
  if (auto st = shared->init(*this); !st) return failure("plugin initialization failed: " + st.error());
  return {};
}

// ---- events -----------------------------------------------------------------------------------

Status App::deliver_event(const std::optional<std::string>& label, std::string_view event,
                          std::string_view payload_json) {
  if (loop_ended_.load()) return failure("the event loop has ended");
  // Event names are plain tokens; anything else could not be listened to.
  bool valid = !event.empty();
  for (unsigned char c : event)
    if (!(std::isalnum(c) && c < 0x80) && c != '-' && c != '/' && c != ':' && c != '_') valid = false;
  if (!valid) return failure("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`");
  std::string text = R"({"kind":"event","event":)" + json::dump(nlohmann::json(std::string(event))) + R"(,"payload":)" +
                     std::string(payload_json) + "}";
  std::string name(event);
  frontend_->post([this, label, name, text] {
    for (const auto& to_page : listeners_.listening(label, name)) to_page(text);
  });
  return {};
}

namespace {
std::string payload_text(const nlohmann::json& payload) { return json::dump(payload); }
}  // namespace

Status App::emit_all(std::string_view event, const nlohmann::json& payload) {
  return deliver_event(std::nullopt, event, payload_text(payload));
}

Status App::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
  return deliver_event(std::string(label), event, payload_text(payload));
}

Status App::emit_json_text(std::string_view event, std::string_view payload_json) {
  return deliver_event(std::nullopt, event, payload_json);
}

Status App::emit_json_text_to(std::string_view label, std::string_view event, std::string_view payload_json) {
  return deliver_event(std::string(label), event, payload_json);
}

// ---- page messages ----------------------------------------------------------------------------

void App::answer_page(const PageReply& reply, const nlohmann::json& id, bool ok, const std::string& json_text) {
  if (loop_ended_.load() || !reply) return;
  const std::string head =
      R"({"kind":"reply","id":)" + json::dump(id) + R"(,"ok":)" + (ok ? "true" : "false") + R"(,"value":)";
  const std::string_view value = json_text.empty() ? std::string_view("null") : std::string_view(json_text);
  // An answer of megabytes is copied once, into the reply, and that reply travels on by move.
  std::string text;
  text.reserve(head.size() + value.size() + 1);
  text.append(head).append(value).push_back('}');
  frontend_->post([reply, text = std::move(text)] { reply(text); });
}

namespace {

const json::Node* member(const json::Node& object, std::string_view key) {
  for (const auto& m : object.members)
    if (m.key == key && m.key_end != 0) return &m.value;
  return nullptr;
}

// The id a reply can be addressed with: a finished number or text at the top level.
std::optional<nlohmann::json> reply_id(const json::Node& message) {
  if (message.kind != json::Node::Kind::Object) return std::nullopt;
  const json::Node* id = member(message, "id");
  if (id == nullptr || !id->complete) return std::nullopt;
  switch (id->kind) {
    case json::Node::Kind::Unsigned:
    case json::Node::Kind::Signed:
    case json::Node::Kind::Float:
    case json::Node::Kind::String: return json::to_json(*id);
    default: return std::nullopt;
  }
}

}  // namespace

void App::on_page_message(const std::string& label, PageId page, const std::string& message, bool trusted_origin,
                          PageReply reply) {
  // Everything here comes from a page, which may be hostile or merely buggy: nothing it sends may
  // end the process, and every call that can be addressed gets exactly one answer.
  json::Node parsed;
  std::optional<json::SyntaxError> syntax = json::parse_tree_into(message, parsed);
  std::optional<nlohmann::json> id = reply_id(parsed);
  auto refuse = [&](const std::string& why) {
    if (id) answer_page(reply, *id, false, json::dump(nlohmann::json("invalid message: " + why)));
    else log_warn(APP_LOG_TARGET, "Ignoring a malformed message from window " + label + ": " + why);
  };
  if (syntax) return refuse(syntax->message + json::position_suffix(message, syntax->index));
  if (parsed.kind != json::Node::Kind::Object) return refuse("expected an object");
  const json::Node* kind = member(parsed, "kind");
  if (kind == nullptr || kind->kind != json::Node::Kind::String) return refuse("\"kind\" must be a text");
  if (kind->text == "hello") {
    // The page starts afresh; the other pages of its window go on listening.
    listeners_.drop_page(page);
    return;
  }
  if (kind->text != "invoke") return refuse("unknown kind \"" + kind->text + "\"");
  if (!id) return refuse("\"id\" must be a number or a text");
  const json::Node* cmd_node = member(parsed, "cmd");
  if (cmd_node == nullptr || cmd_node->kind != json::Node::Kind::String) return refuse("\"cmd\" must be a text");
  const json::Node* args_node = member(parsed, "args");
  if (args_node != nullptr && args_node->kind != json::Node::Kind::Object && args_node->kind != json::Node::Kind::Null)
    return refuse("\"args\" must be an object");
  std::string cmd = cmd_node->text;
  nlohmann::json args = args_node != nullptr && args_node->kind == json::Node::Kind::Object ? json::to_json(*args_node)
                                                                                            : nlohmann::json::object();
  nlohmann::json reply_to = *id;
  Responder responder([this, reply, reply_to](bool ok, std::string value) { answer_page(reply, reply_to, ok, value); });

  try {
    if (cmd.starts_with("plugin:")) {
      route_plugin_call(label, page, reply, cmd, std::move(args), trusted_origin, responder);
      return;
    }
    // Only the program's own pages may call its commands.
    if (!trusted_origin ||
        (context_.acl.check_own_commands && !resolve_grants(context_.acl, cmd, label, label, trusted_origin))) {
      responder.reject(acl_refusal(cmd));
      return;
    }
    bool known = false;
    if (handler_) known = handler_->invoke(CommandCall{cmd, std::move(args), label, label, this}, responder);
    if (!known && !responder.answered()) responder.reject("Command " + cmd + " not found");
  } catch (const std::exception& e) {
    // A plug-in that met an argument of the wrong type: the call fails, the program goes on.
    if (!responder.answered()) responder.reject("invalid arguments for " + cmd + ": " + e.what());
  }
}

void App::route_plugin_call(const std::string& label, PageId page, const PageReply& to_page, const std::string& name,
                            nlohmann::json args, bool trusted_origin, const Responder& responder) {
  auto grants = resolve_grants(context_.acl, name, label, label, trusted_origin);
  if (!grants) {
    responder.reject(acl_refusal(name));
    return;
  }
  std::string_view rest = std::string_view(name).substr(7);
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) {
    responder.reject("Command " + name + " not found");
    return;
  }
  PluginCall call;
  call.kind = std::string(rest.substr(0, bar));
  call.operation = std::string(rest.substr(bar + 1));
  call.args = std::move(args);
  call.window_label = label;
  call.page = page;
  call.to_page = to_page;
  for (const auto* g : *grants)
    if (g->scope_id)
      if (auto s = context_.acl.command_scopes.find(*g->scope_id); s != context_.acl.command_scopes.end())
        call.command_scopes.push_back(&s->second);
  if (auto gs = context_.acl.global_scopes.find(call.kind); gs != context_.acl.global_scopes.end())
    call.global_scope = &gs->second;

  std::shared_ptr<Plugin> target;
  {
    std::lock_guard lock(plugin_mutex_);
    for (const auto& p : plugins_)
      for (const auto& k : p->kinds())
        if (k == call.kind) target = p;
  }
  if (!target || !target->handle(*this, call, responder)) {
    if (!responder.answered()) responder.reject("Command " + name + " not found");
  }
}

// ---- listeners (the core "event" kind) ---------------------------------------------------------

void PageListeners::listen(PageId page, const std::string& label, PageReply to_page, std::string event) {
  std::lock_guard lock(mutex_);
  Page& p = pages_[page];
  p.label = label;
  p.to_page = std::move(to_page);
  p.events.insert(std::move(event));
}

void PageListeners::unlisten(PageId page, const std::string& event) {
  std::lock_guard lock(mutex_);
  if (auto it = pages_.find(page); it != pages_.end()) it->second.events.erase(event);
}

void PageListeners::drop_page(PageId page) {
  std::lock_guard lock(mutex_);
  pages_.erase(page);
}

void PageListeners::drop_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  std::erase_if(pages_, [&](const auto& entry) { return entry.second.label == label; });
}

std::vector<PageReply> PageListeners::listening(const std::optional<std::string>& label,
                                                const std::string& event) const {
  std::vector<PageReply> out;
  std::lock_guard lock(mutex_);
  for (const auto& [id, page] : pages_)
    if ((!label || *label == page.label) && page.events.contains(event)) out.push_back(page.to_page);
  return out;
}

namespace {

// The shell's own kinds: events, application information and paths. Window operations live in
// window_plugin.cpp.
class EventPlugin final : public Plugin {
 public:
  explicit EventPlugin(PageListeners& listeners) : listeners_(listeners) {}
  std::vector<std::string> kinds() const override { return {"event"}; }
  bool handle(App& app, const PluginCall& call, const Responder& r) override {
    const auto& a = call.args;
    auto event = a.contains("event") && a["event"].is_string() ? a["event"].get<std::string>() : std::string();
    if (call.operation == "listen" || call.operation == "unlisten") {
      if (event.empty()) {
        r.reject_invalid_args("plugin:event|" + call.operation, "event", "expected a text");
        return true;
      }
      if (call.operation == "listen") listeners_.listen(call.page, call.window_label, call.to_page, event);
      else listeners_.unlisten(call.page, event);
      r.resolve(nullptr);
      return true;
    }
    if (call.operation == "emit" || call.operation == "emit_to") {
      if (call.operation == "emit_to" && (!a.contains("target") || !a["target"].is_string())) {
        r.reject_invalid_args(call.operation, "target", "expected a window label");
        return true;
      }
      nlohmann::json payload = a.contains("payload") ? a["payload"] : nlohmann::json(nullptr);
      Status st = call.operation == "emit" ? app.emit_all(event, payload)
                                           : app.emit_to(a["target"].get<std::string>(), event, payload);
      if (st) r.resolve(nullptr);
      else r.reject(st.error());
      return true;
    }
    return false;
  }

 private:
  PageListeners& listeners_;
};

}  // namespace

// ---- run --------------------------------------------------------------------------------------

void App::dispatch_run_event(const RunEvent& event) {
  std::vector<std::shared_ptr<Plugin>> plugins;
  {
    std::lock_guard lock(plugin_mutex_);
    plugins = plugins_;
  }
  for (const auto& p : plugins) p->on_run_event(*this, event);
  if (on_event_) on_event_(*this, event);
}

void App::on_close_requested(const std::string& label) {
  dispatch_run_event(RunEvent{RunEventKind::CloseRequested, label, std::nullopt});
}

void App::on_page_closed(PageId page) { listeners_.drop_page(page); }

void App::on_window_destroyed(const std::string& label) {
  listeners_.drop_window(label);
  dispatch_run_event(RunEvent{RunEventKind::WindowDestroyed, label, std::nullopt});
}

std::optional<Asset> App::embedded_asset(const std::string& path) {
  std::string p = path.substr(0, path.find_first_of("?#"));
  if (p.empty() || p == "/") p = "/index.html";
  auto bytes = context_.assets.get(p);
  if (!bytes) return std::nullopt;
  return Asset{std::move(*bytes), mime_type_for(p)};
}

Result<std::filesystem::path> App::scoped_file(const std::string& absolute_path) {
  if (absolute_path.find('\0') != std::string::npos) return failure("a path may not contain a NUL character");
  std::filesystem::path p(absolute_path);
  if (!asset_scope_.is_allowed(p)) return failure("asset protocol not configured to allow the path: " + absolute_path);
  std::error_code ec;
  auto canon = std::filesystem::canonical(p, ec);
  if (ec) return failure("Failed to read " + absolute_path + ": " + ec.message());
  return canon;
}

void App::exit(int code) {
  if (loop_ended_.load()) return;
  frontend_->post([this, code] {
    dispatch_run_event(RunEvent{RunEventKind::ExitRequested, {}, code});
    frontend_->exit(code);
  });
}

int App::run(std::function<void(App&, const RunEvent&)> on_event) {
  on_event_ = std::move(on_event);
  loop_running_.store(true);
  int code = frontend_->run([this] {
    for (const auto& w : context_.windows) {
      if (auto st = frontend_->create_window(w); !st)
        fatal("failed to create the window `" + w.label + "`: " + st.error());
    }
    if (setup_) {
      if (auto st = setup_(*this); !st) {
        std::string text = "Failed to setup app: error encountered during setup hook: " + st.error();
        log_error(APP_LOG_TARGET, text);
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(nullptr);
        std::_Exit(1);
      }
    }
    dispatch_run_event(RunEvent{RunEventKind::Ready, {}, std::nullopt});
  });
  loop_ended_.store(true);
  loop_running_.store(false);
  dispatch_run_event(RunEvent{RunEventKind::Exit, {}, std::nullopt});
  return code;
}

// ---- builder ----------------------------------------------------------------------------------

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
AppBuilder& AppBuilder::setup(std::function<Status(App&)> hook) {
  setup_ = std::move(hook);
  return *this;
}
AppBuilder& AppBuilder::invoke_handler(std::shared_ptr<CommandHandler> handler) {
  handler_ = std::move(handler);
  return *this;
}

Result<std::unique_ptr<App>> AppBuilder::build(AppContext context, std::unique_ptr<Frontend> frontend) {
  if (!frontend) return failure("no front end");
  std::unique_ptr<App> app(new App(std::move(context), std::move(frontend)));
  app->handler_ = std::move(handler_);
  app->setup_ = std::move(setup_);
  {
    std::lock_guard lock(app->plugin_mutex_);
    app->plugins_.push_back(std::make_shared<EventPlugin>(app->listeners_));
  }
  for (auto& p : plugins_)
    if (auto st = app->register_plugin(std::move(p)); !st) return failure(st.error());
  plugins_.clear();
  for (auto& s : states_) s(*app);
  states_.clear();
  return app;
}

}  // namespace tamrix::shell
