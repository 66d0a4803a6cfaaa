// HeadlessFrontend: the shell without a display. It serves the interface at
// http://127.0.0.1:<port>/ and carries commands and events over a WebSocket at /__ipc on the same
// port, so that a browser (or any client) drives the real program. Windows are virtual: they keep
// their state (visibility, size, position, ...) on one virtual 1920 x 1080 monitor.
//
// The session's secret is a random token kept in a file of mode 0600 ({"url","port","token"}) and
// printed when the front end starts. The same user's next run takes the token (and, when free, the
// port) from that file again, so open pages reconnect; a new token only when the file is gone,
// unreadable or readable by others.
// - A client that is not a browser sends the token as "?token=<token>" or "Authorization: Bearer
//   <token>" on the page, "/__ipc" and "/__asset" requests.
// - A browser opens "/?token=<token>" (or a page's address with it). The page gets the token from
//   its bridge script, keeps it in the tab's session storage (read again by a reload, through a
//   page without any secret) and takes it out of its address; its socket sends it in the query.
//   Local files are addressed with a key derived from the token ("/__asset?key=<key>&path=<absolute
//   path>") that opens nothing else, so a media element's address never carries the token.
// No cookie is set or read: a browser sends a host's cookies to every port of it. Requests with
// another Host than the loopback address, WebSocket upgrades from another origin and browser
// requests whose Sec-Fetch-Site is not "same-origin" or "none" are refused; every answer says
// Cross-Origin-Resource-Policy: same-origin, Referrer-Policy: no-referrer and nosniff. Local files
// are served as video, audio or raster images, or as "application/octet-stream", never as a type
// that runs. Pages: "/<page>?window=<label>".
//
// Runs everything on the thread that calls run(); post() and exit() are thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/shell/frontend.hpp"

namespace tamrix::shell {

struct HeadlessOptions {
  std::uint16_t port = 0;            // 0: a free port
  std::filesystem::path token_file;  // where {"url","port","token"} is written
};

std::unique_ptr<Frontend> make_headless_frontend(HeadlessOptions options);

}  // namespace tamrix::shell
