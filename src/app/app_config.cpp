#include "app/app_config.hpp"

namespace tamrix::app {
namespace {

// The updater's key: Base64 of a minisign public key file ("untrusted comment" line and key line).
constexpr std::string_view kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDNGOEUyQjlBN0QxQzZFNDUKUldSRmJoeDlt"
    "aXVPUC9RVkVucXZKbHhaSDlqc0JMbDZxS2ZjRUlSMWJ6RlpSd0FiUUZ5Y3hNTFUK";

}  // namespace

shell::WindowOptions main_window_options() {
  shell::WindowOptions w;
  w.label = std::string(kMainLabel);
  w.page = "index.html";
  w.title = "TamRix";
  w.size = {1000, 700};
  w.min_size = shell::LogicalSize{1000, 700};
  w.resizable = true;
  w.decorations = false;
  w.center = true;
  w.visible = true;
  w.focus = true;
  return w;
}

shell::AppContext build_app_context(std::span<const shell::EmbeddedAsset> assets) {
  shell::AppContext ctx;
  ctx.identifier = std::string(kIdentifier);
  ctx.product_name = std::string(kProductName);
  ctx.version = std::string(kVersion);
  ctx.windows = {main_window_options()};
  ctx.asset_scope = {"$APPLOCALDATA/**", "$TEMP/**",          "/Volumes/**",
                     "$HOME/Desktop/**", "$HOME/Downloads/**", "$HOME/Movies/**",
                     "$HOME/Documents/**", "C:/**",            "D:/**",
                     "E:/**",            "F:/**",             "$USERPROFILE/**"};
  ctx.deep_link_schemes = {std::string(kUrlScheme)};
  ctx.updater.endpoints = {std::string(kUpdateEndpoint)};
  ctx.updater.pubkey = std::string(kUpdaterPubkey);
  ctx.assets = shell::AssetTable(assets);
  ctx.acl = command_permissions();
  return ctx;
}

}  // namespace tamrix::app
