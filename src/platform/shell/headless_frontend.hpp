// HeadlessFrontend: the shell without a display. It serves the interface at
// http://127.0.0.1:<port>/ and carries commands and events over a WebSocket at /__ipc on the same
// port, so that a browser (or any client) drives the real program. Windows are virtual: they keep
// their state (visibility, size, position, ...) on one virtual 1920 x 1080 monitor.
//
// Every request must carry the random token that the front end prints when it starts and writes
// to a file of mode 0600: as "?token=" (the answer then sets a same-site cookie) or as that cookie.
// Requests with another Host than the loopback address are refused, and so are WebSocket upgrades
// from another origin. Pages: "/<page>?window=<label>"; local files through the asset scope:
// "/__asset?path=<absolute path>".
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
