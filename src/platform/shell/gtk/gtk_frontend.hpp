// GtkFrontend: real windows on a display, each a GtkWindow holding a WebKitWebView. Pages come
// from memory through the "tamrix-app" URI scheme (tamrix-app://localhost/index.html), local files
// through "tamrix-asset" (checked against the asset scope); the page posts to the script message
// handler "tamrix", and replies and events reach it by JavaScript evaluation. With
// TAMRIX_WEBVIEW_CONSOLE=1 in the environment the pages' console messages are written to standard
// output ("<source>:<line>:<column>: CONSOLE <level> <text>"), for the window checks of the tests.
//
// GTK is single-threaded: every method but post/exit/on_event_loop_thread runs on the thread that
// created the front end.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/shell/frontend.hpp"

namespace tamrix::shell {

// Scripts run in every page after the bridge and before the page's own, for the windows created
// from then on: none in the program; the window benchmark's program adds one that watches what the
// page does from inside it.
std::vector<std::string>& extra_page_scripts();

// Fails when no display can be opened.
Result<std::unique_ptr<Frontend>> make_gtk_frontend();

// Chooses the front end: TAMRIX_FRONTEND=gtk|headless when set, else GTK when a display can be
// opened, else headless. The headless front end listens on TAMRIX_HEADLESS_PORT (default: a free
// port) and writes its token to TAMRIX_HEADLESS_TOKEN_FILE (default: "headless.json" in the
// user's runtime folder for `identifier`).
Result<std::unique_ptr<Frontend>> make_frontend(const std::string& identifier);

}  // namespace tamrix::shell
