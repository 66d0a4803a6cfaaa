/*
 * Picks the front end from environment variables: GTK when it can be started, otherwise the
 * headless one, whose port and token file are settled here.
 */
#include <cstdlib>
#include <string>

#include "platform/shell/app.hpp"
#include "platform/shell/gtk/gtk_frontend.hpp"
#include "platform/shell/headless_frontend.hpp"
#include "support/fs.hpp"

namespace tamrix::shell {

Result<std::unique_ptr<Frontend>> make_frontend(const std::string& identifier) {
  const char* choice = std::getenv("TAMRIX_FRONTEND");
  std::string want = choice ? choice : "";
  if (want != "headless") {
    auto gtk = make_gtk_frontend();
    if (gtk) return gtk;
    // Only an explicit gtk makes this failure final; unset or another value falls through to
    // headless.
    if (want == "gtk") return failure("Failed to open the display: " + gtk.error());
  }
  HeadlessOptions options;
  if (const char* port = std::getenv("TAMRIX_HEADLESS_PORT"); port && *port) {
    char* end = nullptr;
    unsigned long v = std::strtoul(port, &end, 10);
    // strtoul stops at the first character it cannot use, so 80x leaves end on the x and is
    // refused; 65536 is refused because it would wrap to 0 in 16 bits.
    if (*end != '\0' || v > 65535) return failure(std::string("invalid TAMRIX_HEADLESS_PORT: ") + port);
    options.port = static_cast<std::uint16_t>(v);
  }
  if (const char* file = std::getenv("TAMRIX_HEADLESS_TOKEN_FILE"); file && *file) {
    options.token_file = file;
  } else {
    // Only a private folder may hold the token; without one it is only printed.
    auto dir = PathResolver(identifier).runtime_dir();
    if (dir && fs::ensure_private_dir(*dir)) options.token_file = *dir / "headless.json";
  }
  return make_headless_frontend(std::move(options));
}

}  // namespace tamrix::shell
