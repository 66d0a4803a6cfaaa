/*
 * Splits a data source name into its parts and builds from them the envelope address, the public
 * form of the name and the authentication header. Parsing goes from left to right through scheme,
 * user, host and path, and returns nothing at the first part that does not fit. The character
 * checks made there matter later, because the builders join the parts without escaping.
 */
#include "platform/crash/dsn.hpp"

#include <algorithm>

namespace tamrix::crash {
namespace {

// Empty text is refused, so a host that ends in a bare colon does not pass as having a port.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Letters, digits and the few marks a key, host or path segment may hold; no white space, quote or
// separator that would change the header or address the name ends up in.
bool plain(std::string_view s) {
  // Empty text passes, so callers test for it wherever a part is required.
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
  });
}

}  // namespace

std::optional<Dsn> parse_dsn(std::string_view text) {
  Dsn dsn;
  const auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  dsn.scheme = std::string(text.substr(0, scheme_end));
  if (dsn.scheme != "http" && dsn.scheme != "https") return std::nullopt;
  std::string_view rest = text.substr(scheme_end + 3);
  const auto at = rest.find('@');
  const auto slash = rest.find('/');
  // An @ after the first slash belongs to the path and cannot end the user part.
  if (at == std::string_view::npos || slash == std::string_view::npos || at > slash) return std::nullopt;
  std::string_view user = rest.substr(0, at);
  // Anything after the colon is checked but not stored, so public_text cannot repeat it.
  if (const auto colon = user.find(':'); colon != std::string_view::npos) {
    if (!plain(user.substr(colon + 1))) return std::nullopt;
    user = user.substr(0, colon);
  }
  if (user.empty() || !plain(user)) return std::nullopt;
  dsn.public_key = std::string(user);
  std::string_view host = rest.substr(at + 1, slash - at - 1);
  std::string_view name = host;
  if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!all_digits(host.substr(colon + 1)) || host.size() - colon - 1 > 5) return std::nullopt;
    name = host.substr(0, colon);
  }
  if (name.empty() || !plain(name)) return std::nullopt;
  // Keeps the port, since the builders put host straight into the address.
  dsn.host = std::string(host);
  std::string_view path = rest.substr(slash);
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // The path begins with a slash, so one is always found. A path of only slashes shrinks to one
  // and leaves an empty project, which is refused.
  const auto last = path.rfind('/');
  const std::string_view project = path.substr(last + 1);
  if (project.empty() || !plain(project)) return std::nullopt;
  const std::string_view prefix = path.substr(0, last);
  // Checks the prefix segment by segment: /a/b yields a, then b. Each round starts on a slash, so
  // a doubled slash shows up as an empty segment and is refused.
  for (std::size_t i = 0; i < prefix.size();) {
    const auto next = std::min(prefix.find('/', i + 1), prefix.size());
    if (const auto segment = prefix.substr(i + 1, next - i - 1); segment.empty() || !plain(segment)) {
      return std::nullopt;
    }
    i = next;
  }
  dsn.path = std::string(prefix);
  dsn.project_id = std::string(project);
  return dsn;
}

std::string Dsn::envelope_url() const { return scheme + "://" + host + path + "/api/" + project_id + "/envelope/"; }

std::string Dsn::public_text() const { return scheme + "://" + public_key + "@" + host + path + "/" + project_id; }

std::string Dsn::auth_header(std::string_view client) const {
  return "Sentry sentry_version=7, sentry_key=" + public_key + ", sentry_client=" + std::string(client);
}

}  // namespace tamrix::crash
