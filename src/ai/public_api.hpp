// The maker's public API: its base address and the rule that decides where the user's login token
// may travel.
//
// The base address is the environment key PUBLIC_API_BASE_URL (compiled in, overridable by the
// process environment, see settings/env.hpp). Because the login token goes to it, the address must
// be https; plain http is accepted only for a loopback host. The relay of the LLM suppliers lies on
// that same origin, and the LLM client attaches the token only to requests whose origin (scheme,
// host and port) is exactly this one: never to another supplier, whatever the caller passes.
//
// Thread-safety: pure functions over the environment lookup; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tamrix::ai {

inline constexpr std::string_view PUBLIC_API_BASE_URL_KEY = "PUBLIC_API_BASE_URL";
inline constexpr std::string_view RELAY_LLM_PATH = "/api/zentik-llm/v1";

// Trimmed, without trailing "/". Fails with the lookup's text, with "PUBLIC_API_BASE_URL is not
// configured" when absent or blank, and with "PUBLIC_API_BASE_URL must be an https address" when
// it is neither https nor http on a loopback host.
Result<std::string> resolve_public_api_base_url();

// "scheme://host:port", scheme and host lower-cased, the port written even when it is the scheme's
// default; nothing when the text is not an absolute http or https address with a host.
std::optional<std::string> url_origin(std::string_view url);

// True when `url` lies on the origin of the public API base address.
bool is_public_api_origin(std::string_view url);

}  // namespace tamrix::ai
