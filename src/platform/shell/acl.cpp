#include "platform/shell/acl.hpp"

namespace tamrix::shell {

bool glob_match(std::string_view p, std::string_view t) {
  // Iterative matcher with backtracking to the last star; '**' may cross '/', '*' may not.
  std::size_t pi = 0, ti = 0;
  std::size_t star_p = std::string_view::npos, star_t = 0;
  bool star_crosses = false;
  while (ti < t.size()) {
    if (pi < p.size() && p[pi] == '*') {
      star_crosses = pi + 1 < p.size() && p[pi + 1] == '*';
      pi += star_crosses ? 2 : 1;
      star_p = pi;
      star_t = ti;
      continue;
    }
    if (pi < p.size() && (p[pi] == '?' ? t[ti] != '/' : p[pi] == t[ti])) {
      ++pi;
      ++ti;
      continue;
    }
    if (star_p != std::string_view::npos && (star_crosses || t[star_t] != '/')) {
      pi = star_p;
      ti = ++star_t;
      continue;
    }
    return false;
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

namespace {

bool grant_applies(const CommandGrant& g, std::string_view window, std::string_view webview, bool local_origin) {
  if (g.local_origin_only && !local_origin) return false;
  for (const auto& w : g.windows)
    if (glob_match(w, window)) return true;
  for (const auto& w : g.webviews)
    if (glob_match(w, webview)) return true;
  return false;
}

}  // namespace

std::optional<std::vector<const CommandGrant*>> resolve_grants(const Acl& acl, std::string_view operation,
                                                               std::string_view window, std::string_view webview,
                                                               bool local_origin) {
  if (auto d = acl.denied.find(operation); d != acl.denied.end()) {
    for (const auto& g : d->second)
      if (grant_applies(g, window, webview, local_origin)) return std::nullopt;
  }
  auto it = acl.grants.find(operation);
  if (it == acl.grants.end()) return std::nullopt;
  std::vector<const CommandGrant*> kept;
  for (const auto& g : it->second)
    if (grant_applies(g, window, webview, local_origin)) kept.push_back(&g);
  if (kept.empty()) return std::nullopt;
  return kept;
}

std::string acl_refusal(std::string_view operation) {
  std::string text = "Command ";
  text.append(operation).append(" not allowed by ACL");
  return text;
}

}  // namespace tamrix::shell
