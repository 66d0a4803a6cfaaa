/*
 * Fills plain option structs from constants, most of them declared in the header:
 * build_app_context calls main_window_options, updater_config and command_permissions and joins
 * their results with the caller's embedded assets in one context. The three builders take no
 * arguments and share no state, so they may be called alone and in whatever order.
 */
#include "app/app_config.hpp"

#include "settings/env.hpp"

namespace tamrix::app {
shell::WindowOptions main_window_options() {
  shell::WindowOptions w;
  w.label = std::string(MAIN_LABEL);
  w.page = "index.html";
  w.title = "TamRix";
  w.size = {1000, 700};
  // The minimum equals the opening size, so the window can grow but not shrink below where it
  // starts.
  w.min_size = shell::LogicalSize{1000, 700};
  w.resizable = true;
  // With no system title bar, dragging, maximising and closing are left to the page, through the
  // window operations command_permissions grants to "main".
  w.decorations = false;
  w.center = true;
  w.visible = true;
  w.focus = true;
  return w;
}

shell::UpdaterConfig updater_config() {
  shell::UpdaterConfig c;
  c.endpoints = {std::string(UPDATE_ENDPOINT)};
  c.pubkey = std::string(settings::PROGRAM_SIGNING_KEY);
  return c;
}

shell::AppContext build_app_context(std::span<const shell::EmbeddedAsset> assets) {
  shell::AppContext ctx;
  ctx.identifier = std::string(IDENTIFIER);
  ctx.product_name = std::string(PRODUCT_NAME);
  ctx.version = std::string(VERSION);
  ctx.windows = {main_window_options()};
  // One list serves each platform: macOS volumes stand beside Windows drives.
  ctx.asset_scope = {"$APPLOCALDATA/**",
                     "$TEMP/**",
                     "/Volumes/**",
                     "$HOME/Desktop/**",
                     "$HOME/Downloads/**",
                     "$HOME/Movies/**",
                     "$HOME/Documents/**",
                     "C:/**",
                     "D:/**",
                     "E:/**",
                     "F:/**",
                     "$USERPROFILE/**"};
  ctx.deep_link_schemes = {std::string(URL_SCHEME)};
  ctx.updater = updater_config();
  ctx.assets = shell::AssetTable(assets);
  ctx.acl = command_permissions();
  return ctx;
}

}  // namespace tamrix::app
