// The plug-in bridge against fake plug-ins of our own over real loopback WebSocket connections.
#include "export/davinci_socket_server.hpp"

#include <gtest/gtest.h>

#include <future>

#include "davinci_bridge_fixtures.hpp"

namespace tamrix::exporting {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::BridgeTest;
using testing::FakePlugin;
using testing::ready_plugin;
using testing::wait_until;

// Blanks around the number and a single leading plus are accepted, and both ends of the range, 1
// and 65535, are valid.
TEST(SocketPort, ReadsTrimmedDecimalPortsAndNamesTheRefusedValue) {
  for (const auto& [text, port] :
       {std::pair{"9797", 9797}, {" 9797\t", 9797}, {"+9797", 9797}, {"1", 1}, {"65535", 65535}}) {
    auto parsed = parse_socket_port(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, port);
  }
  // 0 and 65536 lie just outside the range. The zero-padded 000000009797 is refused although its
  // value would fit, so the length of the text matters too. The message repeats the text as it was
  // given, untrimmed, which is why the blank entry is expected to end in its three spaces.
  for (const char* text : {"0", "-1", "65536", "97a", "   ", "", "++9797", "9 797", "0x10", "000000009797"}) {
    auto parsed = parse_socket_port(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), std::string("SOCKET_PORT must be a valid port from 1 to 65535; received ") + text);
  }
  // The compiled-in value.
  EXPECT_EQ(socket_port_from_environment().value_or(0), 9797);
}

TEST_F(BridgeTest, GreetingWithTheSecretMakesAPluginReadyOnceAndGoodbyeEndsIt) {
  auto plugin = FakePlugin::connect(port);
  ASSERT_TRUE(plugin) << plugin.error();
  // Connected but silent: not a plug-in yet.
  EXPECT_FALSE(connected());
  EXPECT_FALSE(first_ready_client(*server));
  (*plugin)->hello(secret);
  // Waiting for each answer means the greeting has been handled before the connection state is
  // read.
  EXPECT_EQ((*plugin)->receive(), R"({"event":"ready"})");
  (*plugin)->hello(secret);
  EXPECT_EQ((*plugin)->receive(), R"({"event":"ready"})");
  EXPECT_TRUE(connected());
  // Two greetings were answered, but only the first one changed the state, so the interface hears
  // "connected" once.
  EXPECT_EQ(connection_statuses(), std::vector<std::string>{"connected"});

  (*plugin)->send(R"({"event":"goodbye"})");
  EXPECT_TRUE((*plugin)->wait_closed());
  // The event may arrive a little later than the close that the client sees, so the test polls for
  // the second status before comparing the list.
  ASSERT_TRUE(wait_until([&] { return connection_statuses().size() == 2; }));
  EXPECT_EQ(connection_statuses(), (std::vector<std::string>{"connected", "disconnected"}));
  EXPECT_FALSE(connected());

  // A goodbye before any greeting removes the connection without an event.
  auto silent = FakePlugin::connect(port);
  ASSERT_TRUE(silent);
  (*silent)->send(R"({"event":"goodbye"})");
  EXPECT_TRUE((*silent)->wait_closed());
  EXPECT_EQ(connection_statuses().size(), 2u);
}

TEST_F(BridgeTest, GreetingWithoutTheInstallationsSecretClosesTheConnection) {
  const std::string other(64, 'a');
  // Each case opens its own connection. The shortened and lengthened secrets show that the whole
  // string has to match, not just a leading part of it.
  const struct {
    const char* name;
    std::optional<std::string> offered;
    bool remove_installed_secret;
  } cases[] = {
      {"no secret", std::nullopt, false},
      {"wrong secret", other, false},
      {"truncated secret", secret.substr(0, 63), false},
      {"secret with a suffix", secret + "0", false},
      {"empty secret", "", false},
      {"no plug-in installed", secret, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This case has to stay last: it deletes the installed secret, and a case after it would be
    // refused for that reason instead of its own.
    if (c.remove_installed_secret) std::filesystem::remove(plugin_dir.path() / davinci::PLUGIN_SECRET_FILE_NAME);
    auto plugin = FakePlugin::connect(port);
    ASSERT_TRUE(plugin) << plugin.error();
    (*plugin)->hello(c.offered);
    EXPECT_TRUE((*plugin)->wait_closed());
    // Nothing was queued before the close, so a refused greeting gets no answer at all.
    EXPECT_EQ((*plugin)->receive(0ms), std::nullopt);
    EXPECT_FALSE(connected());
  }
  EXPECT_TRUE(connection_statuses().empty());
  // A secret that is not a string proves nothing either.
  auto installed = davinci::create_plugin_secret(plugin_dir.path());
  ASSERT_TRUE(installed);
  auto plugin = FakePlugin::connect(port);
  ASSERT_TRUE(plugin);
  (*plugin)->send(R"({"event":"hello","secret":7})");
  EXPECT_TRUE((*plugin)->wait_closed());
  // A reinstall's new secret is honoured without a restart.
  ready_plugin(port, *installed);
}

TEST_F(BridgeTest, HandshakesFromBrowserPagesAreRefused) {
  for (const char* origin : {"http://evil.example", "https://localhost", "null", "file:///etc"}) {
    auto plugin = FakePlugin::connect(port, origin);
    EXPECT_FALSE(plugin) << origin;
  }
  // The plug-in's own page and a client without an Origin are let in.
  auto page = FakePlugin::connect(port, std::string(PLUGIN_PAGE_ORIGIN));
  ASSERT_TRUE(page) << page.error();
  (*page)->hello(secret);
  EXPECT_EQ((*page)->receive(), R"({"event":"ready"})");
}

TEST_F(BridgeTest, AnOversizedMessageEndsOnlyItsOwnConnection) {
  auto steady = ready_plugin(port, secret);
  auto greedy = ready_plugin(port, secret);
  ASSERT_TRUE(steady && greedy);
  // One byte over the limit is enough to end the connection.
  greedy->send(std::string(MAX_MESSAGE_BYTES + 1, 'x'));
  EXPECT_TRUE(greedy->wait_closed());
  // The three statuses are two "connected" and one "disconnected". Waiting for the third matters
  // because the closing connection could otherwise still be counted by the broadcast below.
  ASSERT_TRUE(wait_until([&] { return connection_statuses().size() == 3; }));
  auto sent = broadcast_davinci_command(*server, R"({"id":1,"method":"m","params":{}})", 1);
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(sent->client_count, 1u);
  EXPECT_EQ(steady->receive(), R"({"id":1,"method":"m","params":{}})");
}

TEST_F(BridgeTest, AStalledHandshakeDoesNotHoldUpOtherPlugins) {
  server.reset();
  SocketServerConfig config;
  // Replaces the fixture's server with one whose handshake limit leaves time for a second plug-in
  // to become ready, yet is short enough for the test to wait until it runs out.
  config.handshake_timeout = 4s;
  start(config);
  namespace net = boost::asio;
  net::io_context ioc;
  net::ip::tcp::socket stalled(ioc);
  stalled.connect({net::ip::make_address_v4("127.0.0.1"), port});
  // The request lacks the blank line that ends HTTP headers, so the server has to keep waiting for
  // the rest of it.
  const std::string partial = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  net::write(stalled, net::buffer(partial));

  auto plugin = ready_plugin(port, secret);
  ASSERT_TRUE(plugin);
  // Served while the stalled handshake is still pending.
  stalled.non_blocking(true);
  char byte;
  boost::system::error_code ec;
  stalled.read_some(net::buffer(&byte, 1), ec);
  // would_block means that the socket is still open and has nothing to read. End of file or a
  // reset here would mean the server had already dropped the stalled client.
  EXPECT_EQ(ec, net::error::would_block) << ec.message();
  stalled.non_blocking(false);

  // The stalled client is closed once its handshake time runs out.
  stalled.read_some(net::buffer(&byte, 1), ec);
  // This read blocks until the server lets go of the connection. Depending on how the socket is
  // closed, the client sees either an end of file or a reset.
  EXPECT_TRUE(ec == net::error::eof || ec == net::error::connection_reset) << ec.message();
}

TEST_F(BridgeTest, MessagesThatAreNotRepliesOrKnownEventsLeaveTheConnectionOpen) {
  auto plugin = ready_plugin(port, secret);
  ASSERT_TRUE(plugin);
  // The list mixes text that is not JSON, JSON that is not an object, and objects with one wrong
  // member. The id 4294967296 is one more than a 32-bit unsigned id can hold. The first reply,
  // with id 5, is well formed, but no request is waiting for it. The error events lack a stage or
  // carry an error or id of the wrong kind, so none of them is passed on.
  for (const char* text :
       {"not json", "[1,2]", "42", R"({"id":5,"ok":true})", R"({"id":"5","ok":true})", R"({"id":-1,"ok":true})",
        R"({"id":4294967296,"ok":true})", R"({"event":7})", R"({"event":"dance"})",
        R"({"event":"error","error":"no stage"})", R"({"event":"error","stage":"s","error":5})",
        R"({"event":"error","stage":"s","error":"e","id":-3})"})
    EXPECT_TRUE(plugin->send(text)) << text;
  EXPECT_TRUE(plugin->send("\x01\x02", true));
  // An object with both "event" and "ok" is an event: this greeting is answered.
  plugin->send(nlohmann::json{{"event", "hello"}, {"ok", true}, {"secret", secret}}.dump());
  // Messages on one connection arrive in order, so this answer shows that the server got past
  // everything sent above before the list of error events is checked.
  EXPECT_EQ(plugin->receive(), R"({"event":"ready"})");
  EXPECT_FALSE(plugin->closed());
  EXPECT_TRUE(connected());
  EXPECT_TRUE(events->named("davinci-plugin-error").empty());
}

TEST_F(BridgeTest, ErrorReportsReachTheInterfaceWithEveryMemberPresent) {
  auto plugin = ready_plugin(port, secret);
  ASSERT_TRUE(plugin);
  plugin->send(R"({"event":"error","stage":"import","error":"boom","extra":1})");
  plugin->send(R"({"event":"error","app":"Resolve","stage":"append","id":7,"method":"append_highlights",)"
               R"("error":"no timeline","timestamp":"2026-01-01T00:00:00Z","result":{"inserted":3}})");
  ASSERT_TRUE(wait_until([&] { return events->named("davinci-plugin-error").size() == 2; }));
  const auto reports = events->named("davinci-plugin-error");
  // Members the plug-in left out are passed on as null, and the unlisted "extra" is dropped, so
  // the interface receives the same set of keys for both reports.
  EXPECT_EQ(reports[0], json::parse(R"({"event":"error","app":null,"stage":"import","id":null,"method":null,)"
                                    R"("error":"boom","timestamp":null,"result":null})"));
  EXPECT_EQ(reports[1], json::parse(R"({"event":"error","app":"Resolve","stage":"append","id":7,)"
                                    R"("method":"append_highlights","error":"no timeline",)"
                                    R"("timestamp":"2026-01-01T00:00:00Z","result":{"inserted":3}})"));
}

TEST_F(BridgeTest, RequestsAreAnsweredByTheReplyWithTheirIdOnTheirConnection) {
  auto plugin = ready_plugin(port, secret);
  auto other = ready_plugin(port, secret);
  ASSERT_TRUE(plugin && other);
  // The test relies on this being the connection of "plugin", which was greeted first. The
  // commands below are read from that connection.
  const auto client = first_ready_client(*server);
  ASSERT_TRUE(client);
  // The reply is a function because the id is known only once the command has arrived. A case has
  // either a result or a failure text to compare.
  const struct {
    const char* name;
    std::function<json(std::uint32_t)> reply;
    std::optional<json> result;
    std::string failure;
  } cases[] = {
      {"success",
       [](std::uint32_t id) {
         // Success needs "ok" to be true both in the reply and inside its result. The caller
         // receives the inner object whole, including its own "ok".
         return json{{"id", id}, {"ok", true}, {"result", {{"ok", true}, {"x", 1}}}};
       },
       json{{"ok", true}, {"x", 1}}, ""},
      {"plug-in failure",
       [](std::uint32_t id) {
         return json{{"id", id}, {"ok", false}, {"error", "E"}};
       },
       std::nullopt, "DaVinci plugin command failed: E"},
      {"result not ok",
       [](std::uint32_t id) {
         // The outer "ok" is true, but the result says otherwise, and that decides. With no error
         // text in either place, the message ends after the colon.
         return json{{"id", id}, {"ok", true}, {"result", {{"ok", false}}}};
       },
       std::nullopt, "DaVinci plugin command failed: "},
      {"error inside the result",
       [](std::uint32_t id) {
         // When the reply itself has no error text, the one inside the result is used.
         return json{{"id", id}, {"ok", true}, {"result", {{"ok", false}, {"error", "R"}}}};
       },
       std::nullopt, "DaVinci plugin command failed: R"},
      {"ok not a boolean",
       [](std::uint32_t id) {
         // The number 1 does not count as true. The message is still taken as the reply to this
         // command, so the request fails at once and does not run into the timeout.
         return json{{"id", id}, {"ok", 1}, {"result", {{"ok", true}}}};
       },
       std::nullopt, "DaVinci plugin command failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The request blocks until its reply arrives, so it runs on another thread while this one
    // plays the plug-in.
    auto answer = std::async(std::launch::async, [&] {
      return request_davinci_command(*server, *client, "append_highlights", {{"a", 1}});
    });
    auto command = plugin->receive_json();
    ASSERT_TRUE(command);
    EXPECT_EQ(command->at("method"), "append_highlights");
    EXPECT_EQ(command->at("params"), (json{{"a", 1}}));
    const auto id = command->at("id").get<std::uint32_t>();
    // A reply from another connection or for another id is not this command's.
    other->send(c.reply(id).dump());
    plugin->send(c.reply(id + 1000).dump());
    plugin->send(c.reply(id).dump());
    auto got = answer.get();
    if (c.result) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(*got, *c.result);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.failure);
    }
  }
  // Commands take fresh ids, one apart, and their envelope keeps its member order.
  const std::uint32_t first = server->allocate_command_id();
  EXPECT_EQ(server->allocate_command_id(), first + 1);
  EXPECT_EQ(davinci_command_text(3, "m", R"({"b":1,"a":2})"), R"({"id":3,"method":"m","params":{"b":1,"a":2}})");
}

TEST_F(BridgeTest, APluginThatLeavesMidRequestEndsTheWaitAtOnce) {
  server.reset();
  SocketServerConfig config;
  // A ten-minute reply limit keeps the ordinary timeout out of the way, so it is the lost
  // connection that ends the wait.
  config.reply_timeout = 600s;
  start(config);
  auto plugin = ready_plugin(port, secret);
  ASSERT_TRUE(plugin);
  const auto client = first_ready_client(*server);
  auto answer =
      std::async(std::launch::async, [&] { return request_davinci_command(*server, *client, "m", json::object()); });
  // Receiving the command first makes sure the request is already under way. If the plug-in left
  // earlier, the request would fail as not connected.
  ASSERT_TRUE(plugin->receive_json());
  plugin.reset();
  ASSERT_EQ(answer.wait_for(testing::WAIT_LIMIT), std::future_status::ready);
  auto got = answer.get();
  ASSERT_FALSE(got);
  // The text is the same as for a timeout. The command had been delivered, so the caller cannot
  // tell whether it took effect, and the user is asked to look at the timeline.
  EXPECT_EQ(got.error(), "Timed out waiting for the DaVinci plugin; check the timeline before retrying");
  ASSERT_TRUE(wait_until([&] { return connection_statuses().size() == 2; }));
  EXPECT_EQ(connection_statuses().back(), "disconnected");
  // Gone plug-ins take no requests.
  auto again = request_davinci_command(*server, *client, "m", json::object());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "The DaVinci plugin is not connected. Open the plugin and try again.");
}

TEST_F(BridgeTest, UnansweredRequestsTimeOut) {
  server.reset();
  SocketServerConfig config;
  // Short enough for the test to sit through the whole limit.
  config.reply_timeout = 200ms;
  start(config);
  auto plugin = ready_plugin(port, secret);
  ASSERT_TRUE(plugin);
  const auto client = first_ready_client(*server);
  auto answer =
      std::async(std::launch::async, [&] { return request_davinci_command(*server, *client, "m", json::object()); });
  auto command = plugin->receive_json();
  ASSERT_TRUE(command);
  // A reply without "ok" is not recognised as one.
  plugin->send(json{{"id", command->at("id")}, {"result", {{"ok", true}}}}.dump());
  auto got = answer.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "Timed out waiting for the DaVinci plugin; check the timeline before retrying");
  // Its late reply is ignored and the connection stays.
  plugin->send(json{{"id", command->at("id")}, {"ok", true}, {"result", {{"ok", true}}}}.dump());
  // A timeout ends only the request. The plug-in stays ready and can take the next command.
  EXPECT_TRUE(connected());
}

TEST_F(BridgeTest, BroadcastsReachEveryReadyPluginAndSkipTheOthers) {
  const std::string command = R"({"id":9,"method":"create_timeline","params":{}})";
  // With no plug-in ready, a broadcast is an error and not a success with a count of zero.
  auto none = broadcast_davinci_command(*server, command, 3);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "The DaVinci plugin is not connected. Open the plugin and try again.");
  auto first = ready_plugin(port, secret);
  auto second = ready_plugin(port, secret);
  auto silent = FakePlugin::connect(port);
  ASSERT_TRUE(first && second && silent);
  auto sent = broadcast_davinci_command(*server, command, 3);
  ASSERT_TRUE(sent) << sent.error();
  // Two plug-ins were reached, since the silent one has not greeted. The 3 is the last argument of
  // the call, handed back unchanged.
  EXPECT_EQ(*sent, (SocketSendResult{2, 3}));
  EXPECT_EQ(first->receive(), command);
  EXPECT_EQ(second->receive(), command);
  // Gives a wrongly sent command 200 ms to show up before concluding that none was sent.
  EXPECT_EQ((*silent)->receive(200ms), std::nullopt);
  EXPECT_FALSE((*silent)->closed());
}

TEST(SocketServerPort, APortInUseIsReportedAndBoundOnceFree) {
  namespace net = boost::asio;
  net::io_context ioc;
  // Port 0 lets the system pick a free port, which the acceptor then keeps occupied until it is
  // destroyed.
  auto blocker =
      std::make_unique<net::ip::tcp::acceptor>(ioc, net::ip::tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), 0));
  const std::uint16_t taken = blocker->local_endpoint().port();
  SocketServerConfig config;
  config.port = taken;
  config.bind_retry_interval = 20ms;
  auto server = start_davinci_socket_server(config);
  // A port in use does not make the start fail. The server exists without a port, keeps the reason
  // in listen_failure, and tries again every 20 ms.
  ASSERT_TRUE(server) << server.error();
  EXPECT_EQ((*server)->port(), std::nullopt);
  ASSERT_TRUE((*server)->listen_failure());
  // Only the beginning is compared, and the reason after the last colon is left open.
  EXPECT_TRUE((*server)->listen_failure()->starts_with("Failed to listen for the DaVinci plugin on port " +
                                                       std::to_string(taken) + ": "))
      << *(*server)->listen_failure();
  EXPECT_EQ(davinci_connection_status(**server), DavinciConnectionStatus::Disconnected);

  blocker.reset();
  ASSERT_TRUE(wait_until([&] { return (*server)->port().has_value(); }));
  EXPECT_EQ((*server)->port(), taken);
  // A successful bind clears the earlier failure, so the two states are not reported together.
  EXPECT_EQ((*server)->listen_failure(), std::nullopt);
  auto plugin = FakePlugin::connect(taken);
  EXPECT_TRUE(plugin) << plugin.error();
}

TEST_F(BridgeTest, StoppingClosesEveryConnectionAndEndsWaits) {
  auto plugin = ready_plugin(port, secret);
  // Connected but not greeted, to show that stopping closes such connections as well as ready
  // ones.
  auto handshaking = FakePlugin::connect(port);
  ASSERT_TRUE(plugin && handshaking);
  const auto client = first_ready_client(*server);
  auto answer =
      std::async(std::launch::async, [&] { return request_davinci_command(*server, *client, "m", json::object()); });
  ASSERT_TRUE(plugin->receive_json());
  server->stop();
  // The waiting request returns an error when the server stops. Without that, get() would hold the
  // test until the reply limit ran out.
  EXPECT_FALSE(answer.get());
  EXPECT_TRUE(plugin->wait_closed());
  EXPECT_TRUE((*handshaking)->wait_closed());
  // A second stop has to be harmless, with nothing left to close.
  server->stop();
  // Shutting down tells the interface nothing more.
  EXPECT_EQ(connection_statuses(), std::vector<std::string>{"connected"});
}

}  // namespace
}  // namespace tamrix::exporting
