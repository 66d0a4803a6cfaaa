// The link test follows the URL Standard for a URL of a scheme without special rules: the host is
// an opaque host (letter case kept), the path, query and fragment are percent-encoded with their
// own sets, and the serialisation is what the parser produced.
#include "app/auth_callback.hpp"

#include <cstdint>

#include "app/app_config.hpp"
#include "settings/auth_callback.hpp"
#include "settings/logging.hpp"
#include "support/text.hpp"

namespace tamrix::app {
namespace {

constexpr std::string_view AUTH_CALLBACK_LOG_TARGET = "tamrix_lib";

// Counts bytes from 0x7f up as well, so each byte of a multi-byte UTF-8 character is escaped: "é"
// (C3 A9) becomes "%C3%A9". The other sets build on this one, and '%' is in none of them, so an
// escape already in the link stays as it is: "%20" does not turn into "%2520".
bool in_c0_control_set(unsigned char c) { return c < 0x20 || c >= 0x7f; }
bool in_fragment_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
// Unlike the fragment set it leaves '`' alone and adds '#'. The path and userinfo sets inherit
// from here, so a character added here is escaped in those parts too.
bool in_query_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
bool in_path_set(unsigned char c) {
  return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}
// Escaping '@' and ':' keeps the separators unambiguous once the parts are joined again: in
// "a@b@auth" the user is "a@b", written as "a%40b".
bool in_userinfo_set(unsigned char c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= ']') ||
         c == '|';
}

// The loop variable has to be unsigned: a byte such as 0xC3 held in a signed char would be
// negative and index outside the digit table.
std::string percent_encode(std::string_view s, bool (*set)(unsigned char)) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (set(c)) {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Characters that make the whole link invalid instead of being escaped. '%' is not among them, so
// escapes in a host are kept undecoded.
bool forbidden_host_code_point(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' || c == ':' || c == '<' ||
         c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
}

// Host and path are kept apart for comparison; query and fragment survive only inside the
// serialised form.
struct ParsedUrl {
  std::string host;
  std::string path;
  std::string serialised;
  bool has_userinfo = false;  // "user@", "user:pass@" or a bare "@"
  bool has_port = false;
};

// Parses "tamrix://..." (the prefix is already checked). Nothing on a validation failure that the
// standard treats as fatal.
std::optional<ParsedUrl> parse_scheme_url(std::string_view input) {
  // Tabs and newlines anywhere are removed; leading/trailing C0 controls and spaces too.
  std::string s;
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') s.push_back(c);
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.erase(s.begin());
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.pop_back();
  // The prefix was matched exactly by the caller and holds no character the clean-up removes, so
  // nine characters are sure to be there.
  std::string_view rest = std::string_view(s).substr(9);  // after "tamrix://"
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);

  std::string userinfo;
  const bool has_userinfo = authority.find('@') != std::string_view::npos;
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view ui = authority.substr(0, at);
    authority = authority.substr(at + 1);
    auto colon = ui.find(':');
    std::string user = percent_encode(ui.substr(0, colon), in_userinfo_set);
    std::string pass = colon == std::string_view::npos ? "" : percent_encode(ui.substr(colon + 1), in_userinfo_set);
    // "user:" gives "user@", ":pw" gives ":pw@", and a lone ":" gives nothing.
    if (!user.empty() || !pass.empty()) userinfo = user + (pass.empty() ? "" : ":" + pass) + "@";
    if (authority.empty()) return std::nullopt;
  }
  std::string_view host_text = authority;
  std::string port;
  if (!host_text.starts_with("[")) {
    // Splitting at the last colon leaves earlier ones in the host, where the forbidden characters
    // reject them: "a:b:80" fails on the host "a:b".
    if (auto colon = host_text.rfind(':'); colon != std::string_view::npos) {
      std::string_view p = host_text.substr(colon + 1);
      host_text = host_text.substr(0, colon);
      std::uint32_t value = 0;
      for (char c : p) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after every digit so that the number cannot overflow: it is at most 65535 before
        // a step, hence at most 655359 after it.
        if (value > 65535) return std::nullopt;
      }
      // Writing the number back drops leading zeros, "007" becoming "7"; an empty port, as in
      // "auth:", is left out.
      if (!p.empty()) port = std::to_string(value);
    }
  } else {
    // An IPv6 host must be closed and hold only hexadecimal digits, ':' and '.'.
    auto close = host_text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    for (char c : host_text.substr(1, close - 1))
      if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return std::nullopt;
    std::string_view after = host_text.substr(close + 1);
    if (!after.empty() && !after.starts_with(":")) return std::nullopt;
    host_text = host_text.substr(0, close + 1);
  }
  if (host_text.empty() && (!userinfo.empty() || !port.empty())) return std::nullopt;
  std::string host;
  if (host_text.starts_with("[")) {
    host = std::string(host_text);
  } else {
    for (unsigned char c : host_text)
      if (forbidden_host_code_point(c)) return std::nullopt;
    host = percent_encode(host_text, in_c0_control_set);
  }

  std::string_view path_part = tail.substr(0, tail.find_first_of("?#"));
  std::string_view after_path = tail.substr(path_part.size());
  std::string query, fragment;
  bool has_query = false, has_fragment = false;
  if (after_path.starts_with("?")) {
    auto hash = after_path.find('#');
    // The length is hash - 1 because the text starts after the '?': in "?code=1#x" the '#' is at
    // 7, which leaves the six characters "code=1".
    query = percent_encode(after_path.substr(1, hash == std::string_view::npos ? std::string_view::npos : hash - 1),
                           in_query_set);
    has_query = true;
    if (hash != std::string_view::npos) after_path = after_path.substr(hash);
    else after_path = {};
  }
  if (after_path.starts_with("#")) {
    fragment = percent_encode(after_path.substr(1), in_fragment_set);
    has_fragment = true;
  }
  // Path segments: "." and ".." are resolved, other segments percent-encoded.
  std::vector<std::string> segments;
  // A non-empty path starts with '/', since the tail begins at one of "/?#" and the path ends
  // before the other two; the scan can therefore start at 1.
  if (!path_part.empty()) {
    std::size_t pos = 1;
    while (true) {
      std::size_t slash = path_part.find('/', pos);
      std::string_view seg =
          path_part.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
      std::string lower = text::ascii_lower(seg);
      bool last = slash == std::string_view::npos;
      // Compared in lower case so that "%2E" counts as a dot too. "/x/../callback" ends as
      // "/callback"; a ".." with nothing left to remove is ignored. A dot segment in last place
      // adds an empty segment, which keeps the closing slash: "/a/b/.." becomes "/a/".
      if (lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e") {
        if (!segments.empty()) segments.pop_back();
        if (last) segments.emplace_back();
      } else if (lower == "." || lower == "%2e") {
        if (last) segments.emplace_back();
      } else {
        segments.push_back(percent_encode(seg, in_path_set));
      }
      if (last) break;
      pos = slash + 1;
    }
  }
  std::string path;
  for (const auto& seg : segments) path += "/" + seg;
  ParsedUrl out;
  out.host = host;
  out.path = path;
  out.has_userinfo = has_userinfo;
  // The second test catches the colon of an empty port, which the serialised form no longer shows.
  out.has_port = !port.empty() || authority.find(':') != std::string_view::npos;
  out.serialised = "tamrix://" + userinfo + host + (port.empty() ? "" : ":" + port) + path +
                   (has_query ? "?" + query : "") + (has_fragment ? "#" + fragment : "");
  return out;
}

}  // namespace

std::optional<std::string> extract_auth_callback_url(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    std::string_view t = text::trim(arg);
    if (t.size() < 9 || t.substr(0, 9) != "tamrix://") continue;
    auto url = parse_scheme_url(t);
    if (!url) continue;
    // Only the exact callback form: a link that smuggles user information or a port in front of
    // "auth" ("tamrix://evil@auth/callback") is not one the sign-in page produced.
    if (url->has_userinfo || url->has_port) continue;
    if (url->host == "auth" && url->path == "/callback") return url->serialised;
  }
  return std::nullopt;
}

// Failure ends in a warning only, and the warning does not contain the link.
void store_pending_auth_callback(shell::App& app, std::string url) {
  auto* state = app.try_state<settings::PendingAuthCallbackState>();
  if (!state) {
    log::warn(AUTH_CALLBACK_LOG_TARGET, "Failed to persist pending auth callback URL");
    return;
  }
  if (auto st = state->store(std::move(url)); !st)
    log::warn(AUTH_CALLBACK_LOG_TARGET, "Failed to persist pending auth callback URL");
}

void emit_auth_callback(shell::App& app, std::vector<std::string> args, std::string cwd) {
  (void)cwd;
  if (auto url = extract_auth_callback_url(args)) {
    // Stored before it is announced, so that an interface not yet listening for the event can
    // still find the link.
    store_pending_auth_callback(app, *url);
    if (auto st = app.emit_all("auth-callback-received", *url); !st)
      log::warn(AUTH_CALLBACK_LOG_TARGET, "Failed to emit auth callback event: " + st.error());
  }
  // Reached without a link as well: a plain second launch also brings a window forward, the
  // selector if it exists, otherwise the main one.
  auto window = app.get_window(std::string(SELECTOR_LABEL));
  if (!window) window = app.get_window(std::string(MAIN_LABEL));
  if (window) {
    (void)window->set_focus();
    (void)window->unminimize();
  }
}

}  // namespace tamrix::app
