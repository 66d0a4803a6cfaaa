// The smaller plug-ins: crash reporting, SQL access, key-value store, updater, logging bridge,
// process, shell, deep links, file system, HTTP, persisted scope, dialogs, clipboard, opener,
// OS information and the encrypted store. Each does on Linux what its kind does; where the
// platform has no such facility the operation fails with a text that says so.
#include <sys/utsname.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <fstream>

#include "platform/shell/log.hpp"
#include "platform/shell/plugins.hpp"
#include "support/fs.hpp"
#include "support/stale_files.hpp"
#include "support/json_reader.hpp"
#include "support/process.hpp"
#include "support/thread_pool.hpp"

#include <curl/curl.h>
#include <map>
#include <set>

namespace tamrix::shell {
namespace {

std::string arg_text(const nlohmann::json& a, const char* key) {
  return a.contains(key) && a[key].is_string() ? a[key].get<std::string>() : std::string();
}

// Does `value` match one of the allow entries (texts, or maps with a "url" text) of the scopes?
bool url_allowed(const PluginCall& call, const std::string& url) {
  std::vector<const ScopeLists*> lists = call.command_scopes;
  if (call.global_scope) lists.push_back(call.global_scope);
  auto match = [&](const nlohmann::json& entry) {
    std::string pattern = entry.is_string() ? entry.get<std::string>()
                          : entry.is_object() && entry.contains("url") && entry["url"].is_string()
                              ? entry["url"].get<std::string>()
                              : std::string();
    // In an address pattern a star spans any characters, slashes included ("http://*:*" admits
    // every path on every host and port).
    std::string spanning;
    for (char c : pattern) spanning += c == '*' ? "**" : std::string(1, c);
    return !pattern.empty() && glob_match(spanning, url);
  };
  bool allowed = false;
  for (const auto* l : lists) {
    for (const auto& d : l->deny)
      if (match(d)) return false;
    for (const auto& e : l->allow)
      if (match(e)) allowed = true;
  }
  return allowed;
}

// A plug-in that exists (so its kind is known) and serves the given operations.
class SimplePlugin : public Plugin {
 public:
  using Handler = std::function<bool(App&, const PluginCall&, const Responder&)>;
  SimplePlugin(std::vector<std::string> kinds, Handler handler = {}) : kinds_(std::move(kinds)), handler_(std::move(handler)) {}
  std::vector<std::string> kinds() const override { return kinds_; }
  bool handle(App& app, const PluginCall& call, const Responder& r) override {
    return handler_ && handler_(app, call, r);
  }

 private:
  std::vector<std::string> kinds_;
  Handler handler_;
};

// ---- crash reporting --------------------------------------------------------------------------
class CrashReportingPlugin final : public Plugin {
 public:
  explicit CrashReportingPlugin(CrashReportingOptions o) : options_(std::move(o)) {}
  std::vector<std::string> kinds() const override { return {"sentry"}; }
  bool handle(App&, const PluginCall& call, const Responder& r) override {
    if (call.operation != "breadcrumb" && call.operation != "envelope") return false;
    // With no data source name the client is disabled: records are accepted and dropped.
    r.resolve(nullptr);
    return true;
  }

 private:
  CrashReportingOptions options_;
};

// ---- encrypted store --------------------------------------------------------------------------
class StrongholdPlugin final : public Plugin {
 public:
  explicit StrongholdPlugin(std::filesystem::path salt) : salt_(std::move(salt)) {}
  std::vector<std::string> kinds() const override { return {"stronghold"}; }
  bool handle(App&, const PluginCall& call, const Responder& r) override {
    (void)call;
    r.reject("the interface's encrypted store is not available; sensitive values go through the program's commands");
    return true;
  }

 private:
  std::filesystem::path salt_;
};

// ---- deep links -------------------------------------------------------------------------------
class DeepLinkPlugin final : public Plugin {
 public:
  explicit DeepLinkPlugin(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}
  std::vector<std::string> kinds() const override { return {"deep-link"}; }
  Status init(App& app) override {
    // Tells the desktop which program opens links of our schemes; a failure only costs the links.
    const char* data_home = std::getenv("XDG_DATA_HOME");
    std::filesystem::path dir;
    if (data_home && *data_home) dir = std::filesystem::path(data_home) / "applications";
    else if (auto home = app.path().home_dir()) dir = *home / ".local/share/applications";
    else return {};
    std::string mime;
    for (const auto& s : schemes_) mime += "x-scheme-handler/" + s + ";";
    std::string exe = process::current_executable().string();
    std::string quoted = "\"";
    for (char c : exe) {
      if (c == '"' || c == '\\' || c == '`' || c == '$') quoted += '\\';
      if (c == '%') quoted += '%';  // field codes start with '%'
      quoted += c;
    }
    quoted += "\"";
    std::string entry = "[Desktop Entry]\nType=Application\nName=" + app.context().product_name +
                        "\nExec=" + quoted + " %u\nTerminal=false\nNoDisplay=true\nMimeType=" + mime + "\n";
    std::filesystem::path file = dir / (app.context().identifier + ".desktop");
    if (auto old = fs::read_file(file); old && *old == entry) return {};
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (auto st = fs::atomic_write(file, entry); !st) log_warn("tamrix_shell::deep_link", st.error());
    return {};
  }

 private:
  std::vector<std::string> schemes_;
};

// ---- persisted scope --------------------------------------------------------------------------
class PersistedScopePlugin final : public Plugin {
 public:
  std::vector<std::string> kinds() const override { return {"persisted-scope"}; }
  Status init(App& app) override {
    auto dir = app.path().app_local_data_dir();
    if (!dir) return {};
    file_ = *dir / ".persisted-scope";
    std::error_code exists_ec;
    if (std::filesystem::exists(file_, exists_ec)) {
      auto text = fs::read_file(file_);
      Result<nlohmann::json> parsed = text ? json::parse(*text) : Result<nlohmann::json>(failure(text.error()));
      std::optional<std::string> problem;
      if (!parsed) problem = parsed.error();
      else if (!parsed->is_object()) problem = "expected an object";
      else
        for (const char* key : {"fs", "asset"})
          if (parsed->contains(key) && !(*parsed)[key].is_array()) problem = "`" + std::string(key) + "` is not a list";
      if (problem) {
        auto aside = fs::set_aside(file_);
        log_warn("tamrix_shell::persisted_scope", "Persisted scope file " + file_.string() + " cannot be read (" +
                                                      *problem + "); " + (aside ? "moved to " + aside->string() : aside.error()));
        parsed = nlohmann::json::object();
      }
      const nlohmann::json& j = *parsed;
      auto restore = [&](const char* key, PathScope& scope) {
        if (!j.contains(key)) return;
        for (const auto& e : j[key]) {
          if (!e.is_string()) continue;
          std::string p = e.get<std::string>();
          if (p.ends_with("/**")) (void)scope.allow_directory(p.substr(0, p.size() - 3), true);
          else if (p.ends_with("/*")) (void)scope.allow_directory(p.substr(0, p.size() - 2), false);
          else (void)scope.allow_file(p);
        }
      };
      restore("fs", app.fs_scope());
      restore("asset", app.asset_scope());
    }
    auto save = [this, &app] {
      nlohmann::json j = {{"fs", app.fs_scope().allowed_patterns()}, {"asset", app.asset_scope().allowed_patterns()}};
      std::error_code ec;
      std::filesystem::create_directories(file_.parent_path(), ec);
      if (auto st = fs::atomic_write(file_, j.dump() + "\n", 0600); !st)
        log_warn("tamrix_shell::persisted_scope", st.error());
    };
    app.fs_scope().set_on_change(save);
    app.asset_scope().set_on_change(save);
    return {};
  }

 private:
  std::filesystem::path file_;
};

// ---- file system ------------------------------------------------------------------------------
bool fs_handle(App& app, const PluginCall& call, const Responder& r) {
  const auto& op = call.operation;
  std::string path = arg_text(call.args, "path");
  if (path.empty()) path = arg_text(call.args, "fromPath");
  auto refuse = [&](const std::string& p) { r.reject("forbidden path: " + p); };
  // The kind's own table allows no path; only folders allowed at run time are reachable.
  auto allowed = [&](const std::string& p) { return !p.empty() && app.fs_scope().is_allowed(p); };
  std::error_code ec;
  if (op == "exists") {
    if (!allowed(path)) return refuse(path), true;
    r.resolve(std::filesystem::exists(path, ec));
    return true;
  }
  if (op == "read_text_file" || op == "read_file") {
    if (!allowed(path)) return refuse(path), true;
    auto text = fs::read_file(path);
    if (!text) r.reject(text.error());
    else if (op == "read_text_file") r.resolve(*text);
    else r.resolve(nlohmann::json::binary_t(std::vector<std::uint8_t>(text->begin(), text->end())));
    return true;
  }
  if (op == "write_text_file" || op == "write_file") {
    if (!allowed(path)) return refuse(path), true;
    std::string data = arg_text(call.args, "data");
    if (auto st = fs::atomic_write(path, data); !st) r.reject(st.error());
    else r.resolve(nullptr);
    return true;
  }
  if (op == "read_dir") {
    if (!allowed(path)) return refuse(path), true;
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : std::filesystem::directory_iterator(path, ec))
      out.push_back({{"name", e.path().filename().string()},
                     {"isDirectory", e.is_directory(ec)},
                     {"isFile", e.is_regular_file(ec)},
                     {"isSymlink", e.is_symlink(ec)}});
    if (ec) r.reject(ec.message());
    else r.resolve(out);
    return true;
  }
  if (op == "mkdir") {
    if (!allowed(path)) return refuse(path), true;
    std::filesystem::create_directories(path, ec);
    if (ec) r.reject(ec.message());
    else r.resolve(nullptr);
    return true;
  }
  if (op == "remove") {
    if (!allowed(path)) return refuse(path), true;
    std::filesystem::remove(path, ec);
    if (ec) r.reject(ec.message());
    else r.resolve(nullptr);
    return true;
  }
  if (op == "rename" || op == "copy_file") {
    std::string from = arg_text(call.args, "oldPath").empty() ? arg_text(call.args, "fromPath") : arg_text(call.args, "oldPath");
    std::string to = arg_text(call.args, "newPath").empty() ? arg_text(call.args, "toPath") : arg_text(call.args, "newPath");
    if (!allowed(from)) return refuse(from), true;
    if (!allowed(to)) return refuse(to), true;
    if (op == "rename") std::filesystem::rename(from, to, ec);
    else std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) r.reject(ec.message());
    else r.resolve(nullptr);
    return true;
  }
  if (op == "stat" || op == "lstat") {
    if (!allowed(path)) return refuse(path), true;
    auto st = op == "stat" ? std::filesystem::status(path, ec) : std::filesystem::symlink_status(path, ec);
    if (ec) return r.reject(ec.message()), true;
    std::uintmax_t size = std::filesystem::is_regular_file(st) ? std::filesystem::file_size(path, ec) : 0;
    r.resolve({{"isFile", std::filesystem::is_regular_file(st)},
               {"isDirectory", std::filesystem::is_directory(st)},
               {"isSymlink", std::filesystem::is_symlink(st)},
               {"size", size}});
    return true;
  }
  if (op.starts_with("scope-")) return false;
  r.reject("the file-system operation " + op + " is not available");
  return true;
}

// ---- HTTP ----------------------------------------------------------------------------------
// A request is made in "fetch" (after the scope check) and its response kept under a number until
// the page has read it: "fetch_send" gives the status and headers, "fetch_read_body" the body.
struct HttpResponse {
  long status = 0;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}
std::size_t collect_header(char* data, std::size_t size, std::size_t n, void* user) {
  std::string_view line(data, size * n);
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.remove_suffix(1);
    static_cast<HttpResponse*>(user)->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  } else if (line.starts_with("HTTP/")) {
    static_cast<HttpResponse*>(user)->headers.clear();  // a new response after a redirect
  }
  return size * n;
}

class HttpPlugin final : public Plugin {
 public:
  std::vector<std::string> kinds() const override { return {"http"}; }
  bool handle(App&, const PluginCall& call, const Responder& r) override {
    const auto& op = call.operation;
    if (op == "fetch") {
      const auto& cfg = call.args.contains("clientConfig") ? call.args["clientConfig"] : call.args;
      std::string url = arg_text(cfg, "url");
      if (!url.starts_with("http://") && !url.starts_with("https://")) {
        r.reject("url not allowed on the configured scope: " + url);
        return true;
      }
      if (!url_allowed(call, url)) {
        r.reject("url not allowed on the configured scope: " + url);
        return true;
      }
      std::string method = cfg.contains("method") && cfg["method"].is_string() ? cfg["method"].get<std::string>() : "GET";
      std::vector<std::string> headers;
      if (cfg.contains("headers") && cfg["headers"].is_array())
        for (const auto& h : cfg["headers"])
          if (h.is_array() && h.size() == 2 && h[0].is_string() && h[1].is_string())
            headers.push_back(h[0].get<std::string>() + ": " + h[1].get<std::string>());
      std::string data;
      if (cfg.contains("data") && cfg["data"].is_array())
        for (const auto& b : cfg["data"]) data.push_back(static_cast<char>(b.get<int>()));
      else if (cfg.contains("data") && cfg["data"].is_string())
        data = cfg["data"].get<std::string>();
      ThreadPool::shared().post([this, url, method, headers, data, r] {
        auto response = perform(url, method, headers, data);
        if (!response) return r.reject(response.error());
        std::lock_guard lock(mutex_);
        std::uint64_t rid = next_++;
        responses_[rid] = std::move(*response);
        r.resolve(rid);
      });
      return true;
    }
    std::uint64_t rid = call.args.value("rid", std::uint64_t{0});
    std::lock_guard lock(mutex_);
    auto it = responses_.find(rid);
    if (op == "fetch_cancel" || op == "fetch_cancel_body") {
      if (it != responses_.end()) responses_.erase(it);
      r.resolve(nullptr);
      return true;
    }
    if (it == responses_.end()) {
      r.reject("no such request");
      return true;
    }
    if (op == "fetch_send") {
      nlohmann::json headers = nlohmann::json::array();
      for (const auto& [k, v] : it->second.headers) headers.push_back({k, v});
      r.resolve({{"status", it->second.status}, {"statusText", ""}, {"url", it->second.url}, {"headers", headers}, {"rid", rid}});
      return true;
    }
    if (op == "fetch_read_body") {
      nlohmann::json bytes = nlohmann::json::array();
      for (unsigned char c : it->second.body) bytes.push_back(c);
      responses_.erase(it);
      r.resolve(bytes);
      return true;
    }
    return false;
  }

 private:
  static Result<HttpResponse> perform(const std::string& url, const std::string& method,
                                      const std::vector<std::string>& headers, const std::string& data) {
    CURL* curl = curl_easy_init();
    if (!curl) return failure("cannot start an HTTP request");
    HttpResponse out;
    curl_slist* list = nullptr;
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    if (!data.empty()) {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, data.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(data.size()));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &collect_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &out);
    CURLcode rc = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    out.url = effective ? effective : url;
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) return failure(curl_easy_strerror(rc));
    return out;
  }

  std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, HttpResponse> responses_;
};

// ---- opener -----------------------------------------------------------------------------------
bool opener_handle(App&, const PluginCall& call, const Responder& r) {
  if (call.operation == "open_url") {
    std::string url = arg_text(call.args, "url");
    if (!url_allowed(call, url)) {
      r.reject("Not allowed to open url " + url);
      return true;
    }
    auto out = process::run({"xdg-open", url});
    if (!out) r.reject(out.error());
    else if (!out->exit.success()) r.reject("Failed to open " + url + ": " + out->stderr_text);
    else r.resolve(nullptr);
    return true;
  }
  if (call.operation == "reveal_item_in_dir") {
    std::string path = arg_text(call.args, "path");
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(path, ec)) {
      r.reject("Failed to reveal " + path + ": no such file or folder");
      return true;
    }
    std::string dir = std::filesystem::path(path).parent_path().string();
    auto out = process::run({"xdg-open", dir});
    if (!out) r.reject(out.error());
    else r.resolve(nullptr);
    return true;
  }
  return false;
}

// ---- OS information ---------------------------------------------------------------------------
bool os_handle(App&, const PluginCall& call, const Responder& r) {
  utsname u{};
  ::uname(&u);
  const auto& op = call.operation;
  if (op == "platform" || op == "os_type") r.resolve("linux");
  else if (op == "family") r.resolve("unix");
  else if (op == "arch") r.resolve(std::string(u.machine) == "x86_64" ? "x86_64" : u.machine);
  else if (op == "version") r.resolve(std::string(u.release));
  else if (op == "exe_extension") r.resolve("");
  else if (op == "locale") {
    const char* lang = std::getenv("LC_ALL");
    if (!lang || !*lang) lang = std::getenv("LANG");
    std::string l = lang && *lang ? lang : "";
    l = l.substr(0, l.find('.'));
    std::replace(l.begin(), l.end(), '_', '-');
    if (l.empty() || l == "C" || l == "POSIX") r.resolve(nullptr);
    else r.resolve(l);
  } else {
    return false;
  }
  return true;
}

// ---- process ----------------------------------------------------------------------------------
bool process_handle(App& app, const PluginCall& call, const Responder& r) {
  if (call.operation == "exit") {
    r.resolve(nullptr);
    app.exit(call.args.value("code", 0));
    return true;
  }
  if (call.operation == "restart") {
    r.resolve(nullptr);
    auto args = process_arguments();
    auto exe = process::current_executable();
    app.frontend().post([&app, args, exe] {
      std::vector<std::string> argv = args;
      if (argv.empty()) argv.push_back(exe.string());
      else argv[0] = exe.string();
      std::vector<char*> raw;
      for (auto& a : argv) raw.push_back(a.data());
      raw.push_back(nullptr);
      // The new instance must outlive this one, so it is not a managed child.
      pid_t pid = 0;
      if (::posix_spawn(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0)
        log_error("tamrix_shell::process", "Failed to restart the application");
      app.exit(0);
    });
    return true;
  }
  return false;
}

// ---- logging bridge ---------------------------------------------------------------------------
bool log_handle(App&, const PluginCall& call, const Responder& r) {
  if (call.operation != "log") return false;
  int level = 3;
  if (call.args.contains("level")) {
    const auto& l = call.args["level"];
    if (!l.is_number_integer() || l.get<std::int64_t>() < 1 || l.get<std::int64_t>() > 5) {
      r.reject_invalid_args("log", "level", "expected a level from 1 (trace) to 5 (error)");
      return true;
    }
    level = l.get<int>();
  }
  std::string message = arg_text(call.args, "message");
  std::string location = arg_text(call.args, "location");
  std::string target = "webview:" + (location.empty() ? std::string("page") : location);
  LogLevel l = level <= 1 ? LogLevel::Trace : level == 2 ? LogLevel::Debug : level == 3 ? LogLevel::Info
               : level == 4 ? LogLevel::Warn : LogLevel::Error;
  log(l, target, message);
  r.resolve(nullptr);
  return true;
}

// ---- clipboard, dialogs -----------------------------------------------------------------------
bool clipboard_handle(App& app, const PluginCall& call, const Responder& r) {
  if (call.operation == "read_text") {
    auto t = app.on_loop([&] { return app.frontend().read_clipboard(); });
    if (t) r.resolve(*t);
    else r.reject(t.error());
    return true;
  }
  if (call.operation == "write_text") {
    std::string text = arg_text(call.args, "text");
    if (text.empty() && call.args.contains("data")) text = arg_text(call.args["data"], "plainText");
    auto st = app.on_loop([&] { return app.frontend().write_clipboard(text); });
    if (st) r.resolve(nullptr);
    else r.reject(st.error());
    return true;
  }
  return false;
}

bool dialog_handle(App& app, const PluginCall& call, const Responder& r) {
  static const std::set<std::string> kinds = {"message", "ask", "confirm", "open", "save"};
  if (!kinds.contains(call.operation)) return false;
  const auto& options = call.args.contains("options") && call.args["options"].is_object() ? call.args["options"] : call.args;
  nlohmann::json o = options;
  if (call.args.contains("message") && !o.contains("message")) o["message"] = call.args["message"];
  std::string label = call.window_label;
  std::string kind = call.operation;
  // Dialogs belong to the event loop; the answer comes when the user closes the dialog.
  app.frontend().post([&app, label, kind, o, r] {
    app.frontend().show_dialog(label, kind, o, [r](Result<nlohmann::json> answer) {
      if (answer) r.resolve(*answer);
      else r.reject(answer.error());
    });
  });
  return true;
}

}  // namespace

// ---- key-value store --------------------------------------------------------------------------

Result<std::shared_ptr<KvStore>> KvStore::open(const std::filesystem::path& file) {
  std::shared_ptr<KvStore> store(new KvStore(file));
  std::error_code ec;
  if (std::filesystem::exists(file, ec)) {
    auto text = fs::read_file(file);
    if (!text) return failure(text.error());
    auto j = json::parse(*text);
    if (j && j->is_object()) {
      store->data_ = std::move(*j);
    } else {
      // A damaged store must not lose the next writes too: it is kept aside and the store starts empty.
      auto aside = fs::set_aside(file);
      log_warn("tamrix_shell::store", "Store file " + file.string() + " cannot be read (" +
                                          (j ? std::string("not a JSON object") : j.error()) + "); " +
                                          (aside ? "moved to " + aside->string() : aside.error()));
    }
  }
  return store;
}

std::optional<nlohmann::json> KvStore::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  if (!data_.contains(key)) return std::nullopt;
  return data_[key];
}

void KvStore::set(const std::string& key, nlohmann::json value) {
  std::lock_guard lock(mutex_);
  data_[key] = std::move(value);
}

bool KvStore::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  return data_.erase(key) > 0;
}

nlohmann::json KvStore::entries() const {
  std::lock_guard lock(mutex_);
  return data_;
}

Status KvStore::save() const {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    text = json::dump(data_, 2);
  }
  std::error_code ec;
  std::filesystem::create_directories(path_.parent_path(), ec);
  if (ec) return failure("Failed to create " + path_.parent_path().string() + ": " + ec.message());
  return fs::atomic_write(path_, text + "\n");
}

Result<std::shared_ptr<KvStore>> KvStorePlugin::store(App& app, const std::string& file_name) {
  std::lock_guard lock(mutex_);
  if (auto it = stores_.find(file_name); it != stores_.end()) return it->second;
  auto dir = app.path().app_data_dir();
  if (!dir) return failure(dir.error());
  auto s = KvStore::open(*dir / file_name);
  if (!s) return s;
  stores_[file_name] = *s;
  return s;
}

// ---- factories --------------------------------------------------------------------------------

std::unique_ptr<Plugin> make_crash_reporting_plugin(CrashReportingOptions options) {
  return std::make_unique<CrashReportingPlugin>(std::move(options));
}
std::unique_ptr<Plugin> make_sql_plugin() { return std::make_unique<SimplePlugin>(std::vector<std::string>{"sql"}); }
std::unique_ptr<Plugin> make_log_plugin() { return std::make_unique<SimplePlugin>(std::vector<std::string>{"log"}, log_handle); }
std::unique_ptr<Plugin> make_process_plugin() {
  return std::make_unique<SimplePlugin>(std::vector<std::string>{"process"}, process_handle);
}
std::unique_ptr<Plugin> make_shell_plugin() { return std::make_unique<SimplePlugin>(std::vector<std::string>{"shell"}); }
std::unique_ptr<Plugin> make_deep_link_plugin(std::vector<std::string> schemes) {
  return std::make_unique<DeepLinkPlugin>(std::move(schemes));
}
std::unique_ptr<Plugin> make_fs_plugin() { return std::make_unique<SimplePlugin>(std::vector<std::string>{"fs"}, fs_handle); }
std::unique_ptr<Plugin> make_http_plugin() { return std::make_unique<HttpPlugin>(); }
std::unique_ptr<Plugin> make_persisted_scope_plugin() { return std::make_unique<PersistedScopePlugin>(); }
std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<SimplePlugin>(std::vector<std::string>{"dialog"}, dialog_handle); }
std::unique_ptr<Plugin> make_clipboard_plugin() {
  return std::make_unique<SimplePlugin>(std::vector<std::string>{"clipboard-manager"}, clipboard_handle);
}
std::unique_ptr<Plugin> make_opener_plugin() { return std::make_unique<SimplePlugin>(std::vector<std::string>{"opener"}, opener_handle); }
std::unique_ptr<Plugin> make_os_plugin() { return std::make_unique<SimplePlugin>(std::vector<std::string>{"os"}, os_handle); }
std::unique_ptr<Plugin> make_stronghold_plugin(std::filesystem::path salt_file) {
  return std::make_unique<StrongholdPlugin>(std::move(salt_file));
}

}  // namespace tamrix::shell
