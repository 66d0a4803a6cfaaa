// The data source name of the crash-reporting service: "https://<public key>@<host>/<project>", with an
// optional port, path prefix before the project and secret after the key ("<key>:<secret>", which is
// never sent). Events go to the project's envelope endpoint "/api/<project>/envelope/", signed with the
// public key in the X-Sentry-Auth header.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamrix::crash {

struct Dsn {
  std::string scheme;      // "http" or "https"
  std::string public_key;  // never empty
  std::string host;        // with ":<port>" when one was given
  std::string path;        // the prefix before the project, "" or "/prefix"
  std::string project_id;  // never empty

  // "<scheme>://<host><path>/api/<project>/envelope/".
  std::string envelope_url() const;
  // The name without its secret, as envelope headers carry it.
  std::string public_text() const;
  // "Sentry sentry_version=7, sentry_key=<key>, sentry_client=<client>".
  std::string auth_header(std::string_view client) const;
};

// Nothing when the text is not such a name (wrong scheme, no key, no host, no project, a bad port).
std::optional<Dsn> parse_dsn(std::string_view text);

}  // namespace tamrix::crash
