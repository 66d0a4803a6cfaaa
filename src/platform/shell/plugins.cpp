// The smaller plug-ins: crash reporting, SQL access, key-value store, updater, logging bridge,
// process, shell, deep links, file system, HTTP, persisted scope, dialogs, clipboard, opener,
// OS information and the encrypted store. Each does on Linux what its kind does; where the
// platform has no such facility the operation fails with a text that says so.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/shell/log.hpp"
#include "platform/shell/plugins.hpp"
#include "support/fs.hpp"
#include "support/json_reader.hpp"
#include "support/net_address.hpp"
#include "support/process.hpp"
#include "support/stale_files.hpp"
#include "support/thread_pool.hpp"
#include "support/xdg_dirs.hpp"

#include <curl/curl.h>
#include <map>
#include <set>

namespace tamrix::shell {
namespace {

// A missing key and a value of another type both come back as empty text, so callers cannot tell
// the two apart and treat empty as "not given". The contains test has to come first, because
// indexing a const JSON object with an absent key is undefined.
std::string arg_text(const nlohmann::json& a, const char* key) {
  return a.contains(key) && a[key].is_string() ? a[key].get<std::string>() : std::string();
}

// A scope entry is either plain text or a map with a "url" text. Anything else yields an empty
// pattern, which address_matches never accepts, so a malformed entry neither allows nor denies an
// address.
std::string pattern_of(const nlohmann::json& entry) {
  if (entry.is_string()) return entry.get<std::string>();
  if (entry.is_object() && entry.contains("url") && entry["url"].is_string()) return entry["url"].get<std::string>();
  return {};
}

// In an address pattern a star spans any characters, slashes included ("http://*:*" admits every
// path on every host and port).
bool address_matches(const std::string& pattern, const std::string& url) {
  // Each star is doubled before the glob runs: "*:*" becomes "**:**". The empty-pattern test keeps
  // the entries that pattern_of could not read from matching anything.
  std::string spanning;
  for (char c : pattern) spanning += c == '*' ? "**" : std::string(1, c);
  return !pattern.empty() && glob_match(spanning, url);
}

// The host part of an address pattern or an address: after "scheme://" and any user information, up
// to the port, path, query or fragment; an IPv6 literal keeps its brackets.
std::string_view host_part(std::string_view address) {
  // Without "://" there is no host to speak of, and the empty result makes url_admission treat the
  // pattern as not naming a host.
  const auto scheme = address.find("://");
  if (scheme == std::string_view::npos) return {};
  std::string_view rest = address.substr(scheme + 3);
  // The order of the cuts matters. Path, query and fragment go first, so an '@' inside a path is
  // not mistaken for the end of the user information. With "me@host:8080/a@b" after the scheme,
  // the rest becomes "me@host:8080", then "host:8080", and finally "host".
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  // The colons of an IPv6 literal are not port separators, so "[::1]:80" is cut after the bracket
  // and gives "[::1]". If the closing bracket is missing, find returns npos, npos + 1 wraps to 0,
  // and the result is empty.
  if (rest.starts_with("[")) return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find(':'));
}

// How the scopes admit an address: not at all, through a pattern whose host is a wildcard, or by a
// pattern that names the host itself.
enum class Admission { Refused, AnyHost, NamedHost };

// Weighs the command's own scopes and the global scope together. A matching deny entry in any list
// refuses at once, even when an earlier list has already allowed the address; with no matching
// allow entry the answer stays Refused.
Admission url_admission(const PluginCall& call, const std::string& url) {
  std::vector<const ScopeLists*> lists = call.command_scopes;
  if (call.global_scope) lists.push_back(call.global_scope);
  Admission admission = Admission::Refused;
  // The loop runs through all lists even after a NamedHost match, since a later list may still
  // hold a deny entry.
  for (const auto* l : lists) {
    for (const auto& d : l->deny)
      if (address_matches(pattern_of(d), url)) return Admission::Refused;
    for (const auto& e : l->allow) {
      const std::string pattern = pattern_of(e);
      if (!address_matches(pattern, url)) continue;
      // A host part with a star anywhere in it counts as a wildcard, so "*.example.com" gives
      // AnyHost just as "*" does, while "api.example.com" gives NamedHost. A star in the port or
      // path does not matter here.
      const bool named = host_part(pattern).find('*') == std::string_view::npos && !host_part(pattern).empty();
      // NamedHost is never lowered again: a wildcard match raises the result only from Refused.
      // The outcome therefore does not depend on the order of the allow entries.
      if (named) admission = Admission::NamedHost;
      else if (admission == Admission::Refused) admission = Admission::AnyHost;
    }
  }
  return admission;
}

// Does `value` match one of the allow entries (texts, or maps with a "url" text) of the scopes?
bool url_allowed(const PluginCall& call, const std::string& url) {
  return url_admission(call, url) != Admission::Refused;
}

// A plug-in that exists (so its kind is known) and serves the given operations.
class SimplePlugin : public Plugin {
 public:
  using Handler = std::function<bool(App&, const PluginCall&, const Responder&)>;
  // The handler may be left out. The plug-in then reports its kinds, but handle returns false for
  // every operation; the SQL and shell plug-ins are built this way.
  SimplePlugin(std::vector<std::string> kinds, Handler handler = {})
      : kinds_(std::move(kinds)), handler_(std::move(handler)) {}
  std::vector<std::string> kinds() const override { return kinds_; }
  bool handle(App& app, const PluginCall& call, const Responder& r) override {
    // An empty std::function would throw when called, so it is tested first. False means the
    // operation was not recognised and no answer has been given through the responder; handlers
    // that return true answer it themselves, now or later.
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
    // Reads one text argument, with a missing or non-text value becoming empty, so a breadcrumb
    // with only a message is still passed on with empty level and category.
    auto text = [&](const char* name) {
      const auto it = call.args.find(name);
      return it != call.args.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (call.operation == "breadcrumb") {
      // Both callbacks are optional. When one is not set the data is dropped and the page still
      // gets a successful answer, so the interface behaves the same with reporting switched off.
      if (options_.add_breadcrumb) options_.add_breadcrumb({text("level"), text("category"), text("message")});
    } else if (call.operation == "envelope") {
      if (options_.send_envelope) options_.send_envelope(text("envelope"));
    } else {
      return false;
    }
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
  // Every operation is rejected with the same explanation and reported as handled, whatever its
  // name or arguments.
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
  // Writes a desktop entry named after the application identifier into the user's applications
  // folder. Each way out returns success, so a missing data folder or a failed write does not stop
  // the plug-in from starting; the failed write is only logged.
  Status init(App& app) override {
    // Tells the desktop which program opens links of our schemes; a failure only costs the links.
    auto data_home = xdg::data_home();
    if (!data_home) return {};
    const std::filesystem::path dir = *data_home / "applications";
    std::string mime;
    // MimeType is a list whose items each end in a semicolon: the schemes "a" and "b" give
    // "x-scheme-handler/a;x-scheme-handler/b;".
    for (const auto& s : schemes_) mime += "x-scheme-handler/" + s + ";";
    std::string exe = process::current_executable().string();
    // The program path is put in double quotes so that spaces in it do not split the Exec line.
    // Inside the quotes four characters need a backslash, and '%' is doubled: /opt/a$b%c is
    // written as "/opt/a\$b%%c".
    std::string quoted = "\"";
    for (char c : exe) {
      if (c == '"' || c == '\\' || c == '`' || c == '$') quoted += '\\';
      if (c == '%') quoted += '%';  // field codes start with '%'
      quoted += c;
    }
    quoted += "\"";
    // The %u stands outside the quoted program path, because the desktop replaces it with the link
    // being opened. NoDisplay keeps this entry out of application menus while it still serves as a
    // link handler.
    std::string entry = "[Desktop Entry]\nType=Application\nName=" + app.context().product_name + "\nExec=" + quoted +
                        " %u\nTerminal=false\nNoDisplay=true\nMimeType=" + mime + "\n";
    std::filesystem::path file = dir / (app.context().identifier + ".desktop");
    // An entry that already has the wanted text is left alone, so an ordinary start does not touch
    // the file. A moved program, a new product name or another set of schemes changes the text and
    // causes a rewrite.
    if (auto old = fs::read_file(file); old && *old == entry) return {};
    std::error_code ec;
    // The error code is not examined here: if the folder could not be made, the write on the next
    // line fails and its error is logged.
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
  // Restores the scopes saved by earlier runs, then hooks both scopes so that later changes are
  // written back. The hooks come last; set earlier, they would react to the restoring itself and
  // could save a half-restored state over the file.
  Status init(App& app) override {
    auto dir = app.path().app_local_data_dir();
    // Without a data folder no hooks are set either, so paths allowed during this run are not
    // remembered for the next one.
    if (!dir) return {};
    file_ = *dir / ".persisted-scope";
    std::error_code exists_ec;
    if (std::filesystem::exists(file_, exists_ec)) {
      auto text = fs::read_file(file_);
      // A read error and a parse error are brought into the same result, so the checks below deal
      // with both in one place.
      Result<nlohmann::json> parsed = text ? json::parse(*text) : Result<nlohmann::json>(failure(text.error()));
      std::optional<std::string> problem;
      if (!parsed) problem = parsed.error();
      else if (!parsed->is_object()) problem = "expected an object";
      else
        for (const char* key : {"fs", "asset"})
          if (parsed->contains(key) && !(*parsed)[key].is_array()) problem = "`" + std::string(key) + "` is not a list";
      // An unusable file is moved aside rather than left in place, since the next save would
      // overwrite it. The start then goes on with an empty object, from which restore adds
      // nothing.
      if (problem) {
        auto aside = fs::set_aside(file_);
        log_warn("tamrix_shell::persisted_scope", "Persisted scope file " + file_.string() + " cannot be read (" +
                                                      *problem + "); " +
                                                      (aside ? "moved to " + aside->string() : aside.error()));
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
    // Writes both lists whatever scope changed, because the file is replaced as a whole and
    // writing one list alone would lose the other. The lambda is kept by the scopes and refers to
    // this plug-in and to the application, so both must still exist whenever a scope changes.
    auto save = [this, &app] {
      nlohmann::json j = {{"fs", app.fs_scope().allowed_patterns()}, {"asset", app.asset_scope().allowed_patterns()}};
      std::error_code ec;
      std::filesystem::create_directories(file_.parent_path(), ec);
      // Mode 0600 keeps the list of the user's paths readable by the user only.
      if (auto st = fs::atomic_write(file_, json::dump(j) + "\n", 0600); !st)
        log_warn("tamrix_shell::persisted_scope", st.error());
    };
    app.fs_scope().set_on_change(save);
    app.asset_scope().set_on_change(save);
    return {};
  }

 private:
  // Set by init before the save hook is installed, which uses it for the folder and for the file.
  std::filesystem::path file_;
};

// ---- file system ------------------------------------------------------------------------------
// Every operation acts on an entry through its folder's descriptor: the folder is resolved once and
// reopened from "/" without following links, and the entry is that folder's child of the given name,
// checked against the scope as it stands. Operations that read or write through a link follow it
// only to an existing target inside the scope (a dangling link is refused); removing and renaming
// act on the link itself.
struct FsEntry {
  // Owned descriptor of the resolved folder. The later system calls are made relative to it, so
  // they keep reaching the same folder even if its path is renamed or replaced in the meantime.
  fs::UniqueFd parent;
  std::filesystem::path path;  // resolved folder / name
  // A single name without slashes, which is what makes it safe to hand to the *at calls as a
  // direct child of parent.
  std::string name;
  // False is a valid outcome, not an error: writing, renaming and copying need an entry for a
  // target that is not there yet. While it is false, st holds only zeros.
  bool exists = false;
  struct stat st {};
};

std::string forbidden(const std::string& p) { return "forbidden path: " + p; }
std::string errno_reason(int err) { return std::strerror(err); }

// Turns the page's text into a checked FsEntry. The text is tidied, the containing folder is
// resolved through its links, and the scope is asked about the resolved path, not the text as
// given; only then is the folder opened.
Result<FsEntry> open_entry(const PathScope& scope, const std::string& text) {
  // A NUL byte would cut the name short in the system calls, so the path checked and the path used
  // could differ.
  if (text.empty() || text.find('\0') != std::string::npos) return failure(forbidden(text));
  std::filesystem::path normal = std::filesystem::path(text).lexically_normal();
  if (!normal.is_absolute()) return failure(forbidden(text));
  // A trailing slash leaves an empty last component: "/a/b/" has no filename, and its parent_path
  // "/a/b" is the form that has one. The root is refused just after, as it is not a child of any
  // folder.
  if (!normal.has_filename()) normal = normal.parent_path();
  if (normal == normal.root_path()) return failure(forbidden(text));
  std::error_code ec;
  // Only the folder is resolved, never the last component, so a link stays visible as a link to
  // the caller. The folder must exist; if it does not, the caller gets the same "forbidden path"
  // text as for a path outside the scope.
  const auto folder = std::filesystem::canonical(normal.parent_path(), ec);
  if (ec) return failure(forbidden(text));
  FsEntry entry;
  entry.name = normal.filename().string();
  entry.path = folder / entry.name;
  if (!scope.is_allowed_entry(entry.path)) return failure(forbidden(text));
  auto parent = fs::open_dir_beneath_root(folder);
  if (!parent) return failure(std::move(parent.error()));
  entry.parent = std::move(*parent);
  // ENOENT simply leaves exists false. Any other error means the state of the entry is unknown, so
  // the operation stops.
  if (::fstatat(entry.parent.get(), entry.name.c_str(), &entry.st, AT_SYMLINK_NOFOLLOW) == 0) entry.exists = true;
  else if (errno != ENOENT) return failure(errno_reason(errno));
  return entry;
}

// The entry an operation that goes through links works on: the entry itself, or for a link its
// existing target inside the scope.
Result<FsEntry> open_followed(const PathScope& scope, const std::string& text) {
  auto entry = open_entry(scope, text);
  // Errors, missing entries and ordinary files or folders are returned as they are; only an
  // existing link needs the second step.
  if (!entry || !entry->exists || !S_ISLNK(entry->st.st_mode)) return entry;
  std::error_code ec;
  // canonical fails when the link leads nowhere, so writing through a dangling link cannot create
  // a file at its far end.
  const auto target = std::filesystem::canonical(entry->path, ec);
  if (ec || !scope.is_allowed(target)) return failure(forbidden(text));
  // The target goes through open_entry again, so the result carries the target's own folder
  // descriptor and name, and a write replaces the target rather than the link.
  return open_entry(scope, target.string());
}

// O_NOFOLLOW matters even though the entry was examined before: if a link has taken its place
// since then, the open fails instead of leading elsewhere. Returns -1 with errno set on failure;
// the caller owns the descriptor.
int open_child(const FsEntry& e, int flags) {
  return ::openat(e.parent.get(), e.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
}

// Collects the whole file in memory, in pieces of up to 64 KiB, until read returns 0. The text in
// shown is used only in error messages, so the page sees the path it asked for.
Result<std::string> read_entry(const FsEntry& e, const std::string& shown) {
  fs::UniqueFd fd(open_child(e, O_RDONLY));
  if (fd.get() < 0) return failure("Failed to read " + shown + ": " + errno_reason(errno));
  std::string out;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    // A read interrupted by a signal has failed only for the moment and is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure("Failed to read " + shown + ": " + errno_reason(errno));
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// Copies until the end of from and leaves both descriptors open. An error can leave part of the
// data in to, so the caller has to discard that output on failure.
Status copy_into(int from, int to) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure(errno_reason(errno));
    if (n == 0) return {};
    // write may accept less than it was given. If 65536 bytes were read and the first write takes
    // 40000, done becomes 40000 and the next turn offers the remaining 25536.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return failure(errno_reason(errno));
      done += w;
    }
  }
}

// Creates the folder and the missing folders above it, each inside the scope as it stands.
Status make_dirs(const PathScope& scope, const std::string& text) {
  std::filesystem::path normal = std::filesystem::path(text).lexically_normal();
  if (!normal.has_filename()) normal = normal.parent_path();
  std::vector<std::string> missing;
  std::error_code ec;
  std::filesystem::path existing = normal;
  // Climbs until something exists and notes the names passed on the way, deepest first. For
  // /a/b/c/d with only /a/b present, missing holds "d" then "c", and existing ends as /a/b.
  while (!std::filesystem::exists(existing, ec) && existing != existing.root_path()) {
    missing.push_back(existing.filename().string());
    existing = existing.parent_path();
  }
  // Nothing to create: an existing folder inside the scope counts as success, so the operation can
  // be repeated, while an existing file gives the EEXIST text.
  if (missing.empty()) {
    auto entry = open_followed(scope, text);
    if (!entry) return failure(std::move(entry.error()));
    if (!S_ISDIR(entry->st.st_mode)) return failure(errno_reason(EEXIST));
    return {};
  }
  auto folder = std::filesystem::canonical(existing, ec);
  if (ec) return failure(forbidden(text));
  auto fd = fs::open_dir_beneath_root(folder);
  if (!fd) return failure(std::move(fd.error()));
  fs::UniqueFd current = std::move(*fd);
  // Walks the names from the outermost inwards, hence the reversed order: "c" is made inside /a/b,
  // then "d" inside the new c. Each step is checked against the scope before its mkdirat, so a
  // refusal or error further down leaves the folders already made in place.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    folder /= *it;
    if (!scope.is_allowed_entry(folder)) return failure(forbidden(text));
    // EEXIST is accepted because another program may have made the folder since the search above.
    // The open that follows then insists on a real folder, not a file or a link.
    if (::mkdirat(current.get(), it->c_str(), 0755) != 0 && errno != EEXIST) return failure(errno_reason(errno));
    fs::UniqueFd next(::openat(current.get(), it->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return failure(errno_reason(errno));
    // The move closes the descriptor of the outer folder, so one level is held open between steps
    // however deep the path is.
    current = std::move(next);
  }
  return {};
}

// Returns true once the operation has been answered, with success or with an error; `return
// r.reject(...), true` does both in one statement. Each branch picks open_entry to act on a link
// itself or open_followed to act on its target.
bool fs_handle(App& app, const PluginCall& call, const Responder& r) {
  const auto& op = call.operation;
  const PathScope& scope = app.fs_scope();
  std::string path = arg_text(call.args, "path");
  if (path.empty()) path = arg_text(call.args, "fromPath");
  // The kind's own table allows no path; only folders allowed at run time are reachable.
  if (op == "exists") {
    auto entry = open_entry(scope, path);
    if (!entry) return r.reject(entry.error()), true;
    // A link counts as existing only if its target exists inside the scope. A dangling link or one
    // leading out of the scope therefore answers false instead of an error.
    if (entry->exists && S_ISLNK(entry->st.st_mode)) {
      auto target = open_followed(scope, path);
      r.resolve(target && target->exists);
      return true;
    }
    r.resolve(entry->exists);
    return true;
  }
  if (op == "read_text_file" || op == "read_file") {
    auto entry = open_followed(scope, path);
    if (!entry) return r.reject(entry.error()), true;
    auto text = read_entry(*entry, path);
    // Text is returned as a JSON string and the other form as a binary value with the same bytes,
    // which need not be valid text.
    if (!text) r.reject(text.error());
    else if (op == "read_text_file") r.resolve(*text);
    else r.resolve(nlohmann::json::binary_t(std::vector<std::uint8_t>(text->begin(), text->end())));
    return true;
  }
  if (op == "write_text_file" || op == "write_file") {
    auto entry = open_followed(scope, path);
    if (!entry) return r.reject(entry.error()), true;
    std::string data = arg_text(call.args, "data");
    // The write goes through the already opened folder and the entry's name, not the path, so it
    // lands in the folder that was checked.
    if (auto st = fs::atomic_write_at(entry->parent.get(), entry->name, data, 0644, path); !st) r.reject(st.error());
    else r.resolve(nullptr);
    return true;
  }
  if (op == "read_dir") {
    auto entry = open_followed(scope, path);
    if (!entry) return r.reject(entry.error()), true;
    const int fd = open_child(*entry, O_RDONLY | O_DIRECTORY);
    // On success the DIR takes over fd, and closedir releases both. If fdopendir fails, fd still
    // belongs to this code and is closed by hand, after errno has been saved because close may
    // change it.
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (dir == nullptr) {
      const int err = errno;
      if (fd >= 0) ::close(fd);
      return r.reject(errno_reason(err)), true;
    }
    nlohmann::json out = nlohmann::json::array();
    while (const dirent* d = ::readdir(dir)) {
      const std::string name = d->d_name;
      if (name == "." || name == "..") continue;
      struct stat own {
      }, followed{};
      // Each name is examined twice, once as itself and once through a link. A link to a folder
      // thus reports both isSymlink and isDirectory, while a dangling link reports isSymlink
      // alone.
      const bool has_own = ::fstatat(::dirfd(dir), d->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0;
      const bool has_followed = ::fstatat(::dirfd(dir), d->d_name, &followed, 0) == 0;
      out.push_back({{"name", name},
                     {"isDirectory", has_followed && S_ISDIR(followed.st_mode)},
                     {"isFile", has_followed && S_ISREG(followed.st_mode)},
                     {"isSymlink", has_own && S_ISLNK(own.st_mode)}});
    }
    ::closedir(dir);
    r.resolve(out);
    return true;
  }
  if (op == "mkdir") {
    if (auto st = make_dirs(scope, path); !st) r.reject(st.error());
    else r.resolve(nullptr);
    return true;
  }
  if (op == "remove") {
    auto entry = open_entry(scope, path);
    if (!entry) return r.reject(entry.error()), true;
    // A missing entry counts as already removed and gives success.
    if (entry->exists) {
      // unlinkat needs AT_REMOVEDIR for folders and then removes only empty ones; a folder with
      // content gives the system's error. A link to a folder was examined without following, so it
      // takes the flag 0 and only the link goes.
      const int flags = S_ISDIR(entry->st.st_mode) ? AT_REMOVEDIR : 0;
      if (::unlinkat(entry->parent.get(), entry->name.c_str(), flags) != 0) return r.reject(errno_reason(errno)), true;
    }
    r.resolve(nullptr);
    return true;
  }
  if (op == "rename" || op == "copy_file") {
    // Two spellings of the arguments are accepted: oldPath and newPath win, with fromPath and
    // toPath used when the first are absent or empty.
    std::string from =
        arg_text(call.args, "oldPath").empty() ? arg_text(call.args, "fromPath") : arg_text(call.args, "oldPath");
    std::string to =
        arg_text(call.args, "newPath").empty() ? arg_text(call.args, "toPath") : arg_text(call.args, "newPath");
    auto source = op == "rename" ? open_entry(scope, from) : open_followed(scope, from);
    if (!source) return r.reject(source.error()), true;
    auto target = op == "rename" ? open_entry(scope, to) : open_followed(scope, to);
    if (!target) return r.reject(target.error()), true;
    // Only the source must exist. The target may be missing, and renameat replaces an existing
    // file in one step.
    if (!source->exists) return r.reject(errno_reason(ENOENT)), true;
    if (op == "rename") {
      if (::renameat(source->parent.get(), source->name.c_str(), target->parent.get(), target->name.c_str()) != 0)
        return r.reject(errno_reason(errno)), true;
      r.resolve(nullptr);
      return true;
    }
    // Limits copying to regular files; a folder, pipe or device gives the EINVAL text before
    // anything is opened.
    if (!S_ISREG(source->st.st_mode)) return r.reject(errno_reason(EINVAL)), true;
    fs::UniqueFd in(open_child(*source, O_RDONLY));
    if (in.get() < 0) return r.reject(errno_reason(errno)), true;
    // The copy takes over the source's permission bits, masked to 07777 to drop the file type. The
    // callback fills the replacement, and an error it returns is what reaches the page.
    auto st = fs::atomic_replace_at(target->parent.get(), target->name, source->st.st_mode & 07777, to,
                                    [&](int out) { return copy_into(in.get(), out); });
    if (!st) r.reject(st.error());
    else r.resolve(nullptr);
    return true;
  }
  if (op == "stat" || op == "lstat") {
    auto entry = op == "stat" ? open_followed(scope, path) : open_entry(scope, path);
    if (!entry) return r.reject(entry.error()), true;
    if (!entry->exists) return r.reject(errno_reason(ENOENT)), true;
    const auto& st = entry->st;
    // After "stat" the entry is a link's target, so isSymlink is false there; "lstat" can report
    // true. The size is given for regular files only and is 0 for everything else.
    r.resolve({{"isFile", S_ISREG(st.st_mode)},
               {"isDirectory", S_ISDIR(st.st_mode)},
               {"isSymlink", S_ISLNK(st.st_mode)},
               {"size", S_ISREG(st.st_mode) ? static_cast<std::uintmax_t>(st.st_size) : 0}});
    return true;
  }
  // Names starting with "scope-" are left unanswered by returning false, unlike other unknown
  // operations, which are rejected here.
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

// libcurl may deliver the body in many pieces, each appended in turn. Returning fewer bytes than
// were offered would make libcurl abort the transfer, so the full count is returned.
std::size_t collect_body(char* data, std::size_t size, std::size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}
std::size_t collect_header(char* data, std::size_t size, std::size_t n, void* user) {
  // libcurl passes one header line at a time, without a terminating NUL, so the length comes from
  // size * n. "Content-Type: text/html" with its line end is stored as "Content-Type" and
  // "text/html"; the blank line that ends the headers has no colon and is ignored.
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

// Addresses inside the machine or its network: a page reaches them only through a scope entry that
// names the host.
using tamrix::net::is_internal_address;

// Refuses the connection before the request is sent when it reached an internal address the
// scope did not name (a host name that resolves inward included).
int refuse_internal_peer(void* refused, char* primary_ip, char*, int, int) {
  // libcurl calls this after connecting and before sending, with the numeric address actually
  // reached. That catches a host name whose appearance says nothing about where it leads. The flag
  // lets perform tell this refusal from other aborted transfers.
  if (!is_internal_address(primary_ip)) return CURL_PREREQFUNC_OK;
  *static_cast<bool*>(refused) = true;
  return CURL_PREREQFUNC_ABORT;
}

// The transfer runs on a pool thread and its result is parked under a number; the page then uses
// that number to fetch the headers and the body, or to drop the response. A response stays in
// memory until its body is read or it is cancelled.
class HttpPlugin final : public Plugin {
 public:
  std::vector<std::string> kinds() const override { return {"http"}; }
  bool handle(App&, const PluginCall& call, const Responder& r) override {
    const auto& op = call.operation;
    if (op == "fetch") {
      // The request settings may be nested under "clientConfig" or stand directly among the
      // arguments.
      const auto& cfg = call.args.contains("clientConfig") ? call.args["clientConfig"] : call.args;
      std::string url = arg_text(cfg, "url");
      std::string method =
          cfg.contains("method") && cfg["method"].is_string() ? cfg["method"].get<std::string>() : "GET";
      std::vector<std::string> headers;
      if (cfg.contains("headers") && cfg["headers"].is_array())
        for (const auto& h : cfg["headers"])
          if (h.is_array() && h.size() == 2 && h[0].is_string() && h[1].is_string())
            headers.push_back(h[0].get<std::string>() + ": " + h[1].get<std::string>());
      std::string data;
      if (cfg.contains("data") && cfg["data"].is_array())
        for (const auto& b : cfg["data"]) data.push_back(static_cast<char>(b.get<int>()));
      else if (cfg.contains("data") && cfg["data"].is_string()) data = cfg["data"].get<std::string>();
      // A transfer can take minutes, so it leaves the calling thread. The lambda copies what it
      // needs, as handle has returned by the time it runs, but it uses this for the stored
      // responses, so the plug-in must outlive the task.
      ThreadPool::shared().post([this, call, url, method, headers, data, r] {
        auto response = follow(call, url, method, headers, data);
        if (!response) return r.reject(response.error());
        // The lock is taken only after the transfer has ended, so several requests can be under
        // way at once.
        std::lock_guard lock(mutex_);
        std::uint64_t rid = next_++;
        responses_[rid] = std::move(*response);
        r.resolve(rid);
      });
      return true;
    }
    // A missing number becomes 0, which is never handed out because counting starts at 1, so it
    // finds no response.
    std::uint64_t rid = call.args.value("rid", std::uint64_t{0});
    std::lock_guard lock(mutex_);
    auto it = responses_.find(rid);
    if (op == "fetch_cancel" || op == "fetch_cancel_body") {
      // Cancelling an unknown or already finished number is a success, so the page may cancel at
      // any time without checking first.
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
      // Headers are sent as a list of pairs rather than a map, which keeps their order and
      // repeated names such as Set-Cookie.
      for (const auto& [k, v] : it->second.headers) headers.push_back({k, v});
      r.resolve({{"status", it->second.status},
                 {"statusText", ""},
                 {"url", it->second.url},
                 {"headers", headers},
                 {"rid", rid}});
      return true;
    }
    if (op == "fetch_read_body") {
      nlohmann::json bytes = nlohmann::json::array();
      for (unsigned char c : it->second.body) bytes.push_back(c);
      // Reading the body ends the life of the response: a second read with the same number, or a
      // later "fetch_send", gives "no such request".
      responses_.erase(it);
      r.resolve(bytes);
      return true;
    }
    return false;
  }

 private:
  // Hops count from 0, so up to eleven requests are sent: the first and ten redirects. If the one
  // at hop 10 redirects again, the fetch fails.
  static constexpr int MAX_REDIRECTS = 10;

  static std::string refusal(const std::string& url) { return "url not allowed on the configured scope: " + url; }

  // Redirects are followed here, one hop at a time, so each address is checked against the scope
  // before anything is sent to it: its scheme, its host, and the address the host resolves to.
  static Result<HttpResponse> follow(const PluginCall& call, std::string url, std::string method,
                                     const std::vector<std::string>& headers, std::string data) {
    for (int hop = 0;; ++hop) {
      if (!url.starts_with("http://") && !url.starts_with("https://")) return failure(refusal(url));
      // Asked anew for each hop, so the right to reach an internal address does not carry over. A
      // named host that redirects to one admitted only by a wildcard loses it.
      const Admission admission = url_admission(call, url);
      if (admission == Admission::Refused) return failure(refusal(url));
      const bool inward_allowed = admission == Admission::NamedHost;
      // Stops a host that is recognisably internal as written, before any connection is made. A
      // name that merely resolves inward passes here and is stopped in perform by
      // refuse_internal_peer.
      if (!inward_allowed && is_internal_address(std::string(host_part(url)))) return failure(refusal(url));
      std::string next;
      auto response = perform(url, method, headers, data, inward_allowed, next);
      if (!response) return response;
      // An empty next means the response is final. The responses of earlier hops are dropped, so
      // the page sees only the last one.
      if (next.empty()) return response;
      if (hop == MAX_REDIRECTS) return failure("too many redirects following " + url);
      // As browsers do: a 303, or a 301/302 after a POST, continues as a GET without the body.
      if (response->status == 303 || ((response->status == 301 || response->status == 302) && method == "POST")) {
        // A HEAD stays a HEAD, since a GET would bring a body nobody asked for. Other cases, such
        // as 307, 308 or a 301 after a PUT, repeat the request with its method and body unchanged.
        if (method != "HEAD") method = "GET";
        data.clear();
      }
      url = std::move(next);
    }
  }

  // Sends exactly one request and never follows a redirect itself; the next address, if there is
  // one, is handed back through redirect, which is empty otherwise. An HTTP error status such as
  // 404 is still a response here, while failure is kept for refused or broken transfers.
  static Result<HttpResponse> perform(const std::string& url, const std::string& method,
                                      const std::vector<std::string>& headers, const std::string& data,
                                      bool inward_allowed, std::string& redirect) {
    CURL* curl = curl_easy_init();
    if (!curl) return failure("cannot start an HTTP request");
    HttpResponse out;
    bool refused = false;
    curl_slist* list = nullptr;
    for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // If libcurl followed redirects itself, the later addresses would never pass through the scope
    // check in follow.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // The limit of 120 seconds covers one hop, not the whole chain. NOSIGNAL is needed because
    // this runs on a pool thread, where libcurl must not use signals for its timeouts.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    // The check of the connected address is left out only when the scope names the host itself,
    // which is how a local server can be reached on purpose.
    if (!inward_allowed) {
      curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &refuse_internal_peer);
      curl_easy_setopt(curl, CURLOPT_PREREQDATA, &refused);
    }
    if (!data.empty()) {
      // libcurl does not copy this body, so data must stay unchanged until the transfer ends. The
      // explicit size makes zero bytes part of the body instead of its end.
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
    // The text returned by getinfo belongs to the handle, so it is copied here and below before
    // curl_easy_cleanup frees it.
    out.url = effective ? effective : url;
    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    // libcurl gives the Location header as an absolute address, so a relative one needs no work
    // here. A 3xx without a location, such as 304, leaves redirect empty and is returned as the
    // final response.
    redirect = rc == CURLE_OK && out.status >= 300 && out.status < 400 && location ? location : "";
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    // Tested before rc, because the refusal also makes the transfer fail and would otherwise be
    // reported as a general libcurl error.
    if (refused) return failure(refusal(url));
    if (rc != CURLE_OK) return failure(curl_easy_strerror(rc));
    return out;
  }

  // Guards next_ and responses_, which pool threads fill while calls from the page read and erase.
  std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, HttpResponse> responses_;
};

// ---- opener -----------------------------------------------------------------------------------
bool opener_handle(App&, const PluginCall& call, const Responder& r) {
  if (call.operation == "open_url") {
    std::string url = arg_text(call.args, "url");
    // The scope is checked before the desktop's opener is started; the kind of admission does not
    // matter here, only that it is not Refused.
    if (!url_allowed(call, url)) {
      r.reject("Not allowed to open url " + url);
      return true;
    }
    auto out = process::run({"xdg-open", url});
    // Two failures are kept apart: the program could not be run at all, or it ran and ended with
    // an error, in which case its error output is added to the message.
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
    // Opens the folder that contains the item: for /a/b.txt that is /a.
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
    // LC_ALL overrides LANG, and a variable that is set but empty counts as unset.
    if (!lang || !*lang) lang = std::getenv("LANG");
    std::string l = lang && *lang ? lang : "";
    // Drops the encoding and turns the rest into the form web pages use: "pt_BR.UTF-8" becomes
    // "pt-BR". "C.UTF-8" is cut to "C", which names no language and gives null, as do "POSIX" and
    // an unset locale.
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
    // The answer is given first, since nothing can be counted on to reach the page once the exit
    // has begun.
    r.resolve(nullptr);
    app.exit(call.args.value("code", 0));
    return true;
  }
  if (call.operation == "restart") {
    r.resolve(nullptr);
    auto args = process_arguments();
    auto exe = process::current_executable();
    // The start of the new instance is posted to the event loop, with the arguments and program
    // path captured by value because this call returns before the loop gets to them.
    app.frontend().post([&app, args, exe] {
      std::vector<std::string> argv = args;
      if (argv.empty()) argv.push_back(exe.string());
      else argv[0] = exe.string();
      // posix_spawn takes plain pointers ending with a null pointer. They point into the strings
      // of argv, so argv must not change once they are collected. Its first element was set to the
      // full program path, which posix_spawn needs as it does not search PATH.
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
  // A call without a level is logged as 3, which is Info.
  int level = 3;
  if (call.args.contains("level")) {
    const auto& l = call.args["level"];
    // The range is tested on the 64-bit value, before the conversion to int, so a huge number
    // cannot be narrowed into a valid level.
    if (!l.is_number_integer() || l.get<std::int64_t>() < 1 || l.get<std::int64_t>() > 5) {
      r.reject_invalid_args("log", "level", "expected a level from 1 (trace) to 5 (error)");
      return true;
    }
    level = l.get<int>();
  }
  std::string message = arg_text(call.args, "message");
  std::string location = arg_text(call.args, "location");
  // The prefix marks lines that come from the page, so they can be told from the program's own;
  // without a location the target is "webview:page".
  std::string target = "webview:" + (location.empty() ? std::string("page") : location);
  LogLevel l = level <= 1   ? LogLevel::Trace
               : level == 2 ? LogLevel::Debug
               : level == 3 ? LogLevel::Info
               : level == 4 ? LogLevel::Warn
                            : LogLevel::Error;
  log(l, target, message);
  r.resolve(nullptr);
  return true;
}

// ---- clipboard, dialogs -----------------------------------------------------------------------
bool clipboard_handle(App& app, const PluginCall& call, const Responder& r) {
  if (call.operation == "read_text") {
    // The clipboard is reached through the event loop, and on_loop hands its result back here, so
    // the answer is given within this call. That is also why the lambda may capture by reference.
    auto t = app.on_loop([&] { return app.frontend().read_clipboard(); });
    if (t) r.resolve(*t);
    else r.reject(t.error());
    return true;
  }
  if (call.operation == "write_text") {
    std::string text = arg_text(call.args, "text");
    // The text may come directly as "text" or nested as "plainText" under "data"; the nested form
    // is read only when the direct one is absent or empty.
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
  const auto& options =
      call.args.contains("options") && call.args["options"].is_object() ? call.args["options"] : call.args;
  // A copy, because the message may be added to it and because the dialog is shown after this call
  // has returned. A message already among the options wins over the one beside them.
  nlohmann::json o = options;
  if (call.args.contains("message") && !o.contains("message")) o["message"] = call.args["message"];
  // Copied out of call for the same reason: call is only a reference and may be gone when the
  // posted lambda runs.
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
    // A file that exists but cannot be read is an error and stays where it is. Only content that
    // was read and is not a JSON object is set aside below.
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
  // Needed before the lookup, as indexing a const JSON object with an absent key is undefined. The
  // value is returned as a copy, so it stays valid after the lock is released.
  if (!data_.contains(key)) return std::nullopt;
  return data_[key];
}

// Changes only the memory, adding the key or replacing its value; nothing reaches the disk until
// save is called.
void KvStore::set(const std::string& key, nlohmann::json value) {
  std::lock_guard lock(mutex_);
  data_[key] = std::move(value);
}

bool KvStore::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  // Tells whether the key was there; removing an absent key changes nothing.
  return data_.erase(key) > 0;
}

// Returns a copy taken under the lock, so the caller can go through it while other threads change
// the store.
nlohmann::json KvStore::entries() const {
  std::lock_guard lock(mutex_);
  return data_;
}

Status KvStore::save() const {
  std::string text;
  {
    // The lock covers only turning the data into text, so slow disk work does not hold up readers
    // and writers. A change made after this block goes into the next save.
    std::lock_guard lock(mutex_);
    text = json::dump(data_, 2);
  }
  std::error_code ec;
  std::filesystem::create_directories(path_.parent_path(), ec);
  if (ec) return failure("Failed to create " + path_.parent_path().string() + ": " + ec.message());
  return fs::atomic_write(path_, text + "\n");
}

Result<std::shared_ptr<KvStore>> KvStorePlugin::store(App& app, const std::string& file_name) {
  // Held while the file is opened, so two callers asking for the same name get one shared store.
  // With two separate stores, each save would overwrite the other's changes.
  std::lock_guard lock(mutex_);
  if (auto it = stores_.find(file_name); it != stores_.end()) return it->second;
  auto dir = app.path().app_data_dir();
  if (!dir) return failure(dir.error());
  auto s = KvStore::open(*dir / file_name);
  // A failed open is not remembered, so the next call for this name tries again.
  if (!s) return s;
  stores_[file_name] = *s;
  return s;
}

// ---- factories --------------------------------------------------------------------------------

std::unique_ptr<Plugin> make_crash_reporting_plugin(CrashReportingOptions options) {
  return std::make_unique<CrashReportingPlugin>(std::move(options));
}
// Has no handler, so the kind is known but each operation is answered with false; the shell
// plug-in below works the same way.
std::unique_ptr<Plugin> make_sql_plugin() { return std::make_unique<SimplePlugin>(std::vector<std::string>{"sql"}); }
std::unique_ptr<Plugin> make_log_plugin() {
  return std::make_unique<SimplePlugin>(std::vector<std::string>{"log"}, log_handle);
}
std::unique_ptr<Plugin> make_process_plugin() {
  return std::make_unique<SimplePlugin>(std::vector<std::string>{"process"}, process_handle);
}
std::unique_ptr<Plugin> make_shell_plugin() {
  return std::make_unique<SimplePlugin>(std::vector<std::string>{"shell"});
}
std::unique_ptr<Plugin> make_deep_link_plugin(std::vector<std::string> schemes) {
  return std::make_unique<DeepLinkPlugin>(std::move(schemes));
}
std::unique_ptr<Plugin> make_fs_plugin() {
  return std::make_unique<SimplePlugin>(std::vector<std::string>{"fs"}, fs_handle);
}
std::unique_ptr<Plugin> make_http_plugin() { return std::make_unique<HttpPlugin>(); }
std::unique_ptr<Plugin> make_persisted_scope_plugin() { return std::make_unique<PersistedScopePlugin>(); }
std::unique_ptr<Plugin> make_dialog_plugin() {
  return std::make_unique<SimplePlugin>(std::vector<std::string>{"dialog"}, dialog_handle);
}
std::unique_ptr<Plugin> make_clipboard_plugin() {
  return std::make_unique<SimplePlugin>(std::vector<std::string>{"clipboard-manager"}, clipboard_handle);
}
std::unique_ptr<Plugin> make_opener_plugin() {
  return std::make_unique<SimplePlugin>(std::vector<std::string>{"opener"}, opener_handle);
}
std::unique_ptr<Plugin> make_os_plugin() {
  return std::make_unique<SimplePlugin>(std::vector<std::string>{"os"}, os_handle);
}
std::unique_ptr<Plugin> make_stronghold_plugin(std::filesystem::path salt_file) {
  return std::make_unique<StrongholdPlugin>(std::move(salt_file));
}

}  // namespace tamrix::shell
