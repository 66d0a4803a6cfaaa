#include "ai/public_api.hpp"

#include <boost/url/parse.hpp>

#include "settings/env.hpp"
#include "support/net_address.hpp"
#include "support/text.hpp"

namespace tamrix::ai {
namespace {

struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
};

std::optional<Origin> parse_origin(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return std::nullopt;
  Origin o{text::ascii_lower(std::string(parsed->scheme())), text::ascii_lower(std::string(parsed->encoded_host())),
           std::string(parsed->port())};
  if ((o.scheme != "http" && o.scheme != "https") || o.host.empty()) return std::nullopt;
  if (o.port.empty()) o.port = o.scheme == "https" ? "443" : "80";
  return o;
}

}  // namespace

std::optional<std::string> url_origin(std::string_view url) {
  auto o = parse_origin(url);
  if (!o) return std::nullopt;
  return o->scheme + "://" + o->host + ":" + o->port;
}

Result<std::string> resolve_public_api_base_url() {
  auto looked_up = settings::frontend_env_lookup(PUBLIC_API_BASE_URL_KEY);
  if (!looked_up) return failure(looked_up.error());
  std::string base = *looked_up ? std::string(text::trim(**looked_up)) : std::string();
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty()) return failure("PUBLIC_API_BASE_URL is not configured");
  auto o = parse_origin(base);
  if (!o || (o->scheme != "https" && !net::is_loopback_host(o->host)))
    return failure("PUBLIC_API_BASE_URL must be an https address");
  return base;
}

bool is_public_api_origin(std::string_view url) {
  auto base = resolve_public_api_base_url();
  if (!base) return false;
  auto wanted = url_origin(*base);
  auto given = url_origin(url);
  return wanted && given && *wanted == *given;
}

}  // namespace tamrix::ai
