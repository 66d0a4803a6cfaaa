// A running bridge on a free loopback port with an installed plug-in folder (and its secret), and
// the events it sends to the interface.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "export/davinci_plugin_secret.hpp"
#include "export/davinci_socket_server.hpp"
#include "fake_davinci_plugin.hpp"
#include "support/fs.hpp"
#include "testing/job_events.hpp"

namespace tamrix::exporting::testing {

// Member order matters: the secret is created inside plugin_dir, so the folder is declared first,
// and at teardown the fixture drops its server reference before the folder object goes.
struct BridgeTest : ::testing::Test {
  fs::PrivateTempDir plugin_dir = *fs::PrivateTempDir::create("tamrix-plugin-test-");
  std::string secret = *davinci::create_plugin_secret(plugin_dir.path());
  std::shared_ptr<jobs::testing::JobEvents> events = std::make_shared<jobs::testing::JobEvents>();
  std::shared_ptr<SocketServerState> server;
  std::uint16_t port = 0;

  void SetUp() override { start(); }

  // Overwrites plugin_folder and events in whatever config is passed, so a test can vary only the
  // other settings. A second call replaces both server and port.
  void start(SocketServerConfig config = {}) {
    config.plugin_folder = [dir = plugin_dir.path()] { return dir; };
    config.events = events;
    auto started = start_davinci_socket_server(std::move(config));
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    ASSERT_TRUE(server->port());
    port = *server->port();
  }

  std::vector<std::string> connection_statuses() {
    std::vector<std::string> out;
    for (const auto& e : events->named("davinci-plugin-connection")) out.push_back(e.at("status"));
    return out;
  }
  // Asks the server for its present state, while connection_statuses() reads the history of
  // events.
  bool connected() { return davinci_connection_status(*server) == DavinciConnectionStatus::Connected; }
};

}  // namespace tamrix::exporting::testing
