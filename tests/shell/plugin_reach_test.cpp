// Tests platform/shell/plugins.cpp with platform/shell/scope.cpp (how far a page reaches).
// How far a page reaches through the file-system and HTTP plug-ins: real files and links in a
// private folder, and a real loopback server that redirects.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/shell/app.hpp"
#include "platform/shell/headless_frontend.hpp"
#include "platform/shell/plugins.hpp"
#include "support/fs.hpp"

using namespace tamrix;
namespace stdfs = std::filesystem;

namespace {

// The app together with a plain pointer to the plug-in handed to its builder. The pointer is set
// even when the build fails, so callers check `app` before they use `plugin`.
struct Built {
  std::unique_ptr<shell::App> app;
  shell::Plugin* plugin = nullptr;
};

Built build_with(std::unique_ptr<shell::Plugin> plugin) {
  Built out;
  // Taken before the move below, which leaves the unique_ptr empty.
  out.plugin = plugin.get();
  shell::AppContext context;
  context.identifier = "com.norva.tamrix";
  context.product_name = "tamrix";
  context.version = "2.7.2";
  shell::AppBuilder builder;
  builder.plugin(std::move(plugin));
  auto app = builder.build(std::move(context), shell::make_headless_frontend({}));
  EXPECT_TRUE(app) << (app ? "" : app.error());
  if (app) out.app = std::move(*app);
  return out;
}

// `value` holds the result when `ok` is true, and otherwise the refusal as a JSON string.
struct Answer {
  bool ok = false;
  nlohmann::json value;
};

// One operation, answered within a generous limit (HTTP answers come from the thread pool).
Answer call(Built& b, const std::string& op, nlohmann::json args, std::vector<const shell::ScopeLists*> scopes = {}) {
  // Shared with the responder, so an answer that comes after the time limit still finds a live
  // promise although this function has returned.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answered = promise->get_future();
  shell::Responder responder([promise](bool ok, std::string text) {
    promise->set_value(Answer{ok, nlohmann::json::parse(text)});
  });
  shell::PluginCall c;
  c.operation = op;
  c.args = std::move(args);
  c.window_label = "main";
  // Only pointers are passed on, so the scope lists must outlive the call; the HTTP test keeps
  // them as locals for its whole length.
  c.command_scopes = std::move(scopes);
  EXPECT_TRUE(b.plugin->handle(*b.app, c, responder)) << op;
  // A missing answer becomes an ordinary refusal text, so the comparison in the test fails with a
  // readable message instead of hanging.
  if (answered.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return Answer{false, "no answer"};
  return answered.get();
}

// A success gives a text that matches no expected refusal, so callers can compare without looking
// at `ok` first.
std::string refusal_of(const Answer& a) { return a.ok ? "(answered ok)" : a.value.get<std::string>(); }

}  // namespace

// Only `ws` is in the scope and `outside` is its sibling. The links cross that border in both
// directions, so neither the place of a link nor its target alone decides each case.
TEST(ShellFsPlugin, ActsOnEntriesInsideTheScopeAndNeverThroughDanglingOrOutsideLinks) {
  auto tmp = fs::PrivateTempDir::create("tamrix-fs-plugin-");
  ASSERT_TRUE(tmp);
  // Resolved first, so a link somewhere in the temporary folder's own path has no part in the
  // outcome.
  const auto root = stdfs::canonical(tmp->path());
  const auto ws = root / "ws";
  const auto outside = root / "outside";
  stdfs::create_directories(ws);
  stdfs::create_directories(outside);
  ASSERT_TRUE(fs::atomic_write(ws / "clip.txt", "frame data"));
  ASSERT_TRUE(fs::atomic_write(outside / "secret.txt", "secret"));
  // The target does not exist yet: a write that followed this link would create it outside, which
  // is checked after the refusals.
  stdfs::create_symlink(outside / "evil.desktop", ws / "cover.jpg");    // dangling, leads out
  stdfs::create_symlink(outside / "secret.txt", ws / "peek.txt");       // existing, leads out
  stdfs::create_symlink(ws / "clip.txt", ws / "alias.txt");             // existing, stays in
  stdfs::create_symlink(ws / "clip.txt", outside / "pointing-in.txt");  // outside, leads in
  stdfs::create_symlink(outside, ws / "door");                          // a folder link out

  auto b = build_with(shell::make_fs_plugin());
  ASSERT_TRUE(b.app);
  ASSERT_TRUE(b.app->fs_scope().allow_directory(ws, true));
  const auto p = [](const stdfs::path& x) { return x.string(); };

  struct Refused {
    const char* what;
    std::string op;
    nlohmann::json args;
  };
  // Operations with two paths have one that is fine and one that is not, so both ends must be
  // checked. Removing or renaming acts on the link itself, so "pointing-in.txt" is refused for
  // where it lies, although its target is in the scope. The climbing path begins with the text of
  // `ws` but resolves to outside/secret.txt, so comparing prefixes would let it through.
  const std::vector<Refused> refused = {
      {"a copy onto a dangling link", "copy_file", {{"fromPath", p(ws / "clip.txt")}, {"toPath", p(ws / "cover.jpg")}}},
      {"a write through a dangling link", "write_text_file", {{"path", p(ws / "cover.jpg")}, {"data", "x"}}},
      {"a read through a link that leads out", "read_text_file", {{"path", p(ws / "peek.txt")}}},
      {"a write through a folder link that leads out",
       "write_text_file",
       {{"path", p(ws / "door" / "new.txt")}, {"data", "x"}}},
      {"a folder made through a folder link", "mkdir", {{"path", p(ws / "door" / "made")}}},
      {"removing a link outside that points in", "remove", {{"path", p(outside / "pointing-in.txt")}}},
      {"renaming a link outside that points in",
       "rename",
       {{"oldPath", p(outside / "pointing-in.txt")}, {"newPath", p(ws / "taken.txt")}}},
      {"renaming a file out of the scope",
       "rename",
       {{"oldPath", p(ws / "clip.txt")}, {"newPath", p(outside / "stolen.txt")}}},
      {"a relative path", "read_text_file", {{"path", "ws/clip.txt"}}},
      {"a path climbing out", "read_text_file", {{"path", p(ws) + "/../outside/secret.txt"}}},
  };
  for (const auto& c : refused) {
    // No command scopes are passed, so what is allowed comes from the app's fs_scope() alone.
    auto a = call(b, c.op, c.args);
    EXPECT_FALSE(a.ok) << c.what;
    EXPECT_TRUE(refusal_of(a).starts_with("forbidden path: ")) << c.what << ": " << refusal_of(a);
  }
  // A refusal text does not show that the disk was left alone, so the traces a followed link or a
  // finished rename would leave are looked for as well.
  EXPECT_FALSE(stdfs::exists(outside / "evil.desktop"));
  EXPECT_FALSE(stdfs::exists(outside / "new.txt"));
  EXPECT_FALSE(stdfs::exists(outside / "made"));
  EXPECT_TRUE(stdfs::is_symlink(outside / "pointing-in.txt"));
  EXPECT_TRUE(stdfs::exists(ws / "clip.txt"));
  // The answer must be the value false; a refusal would carry a text and fail this comparison.
  EXPECT_EQ(call(b, "exists", {{"path", p(ws / "cover.jpg")}}).value, false);

  // Inside the scope everything works, a link that stays inside included.
  EXPECT_EQ(call(b, "read_text_file", {{"path", p(ws / "alias.txt")}}).value, "frame data");
  // `a` does not exist yet, so this also shows that missing parent folders are made.
  ASSERT_TRUE(call(b, "mkdir", {{"path", p(ws / "a" / "b")}}).ok);
  ASSERT_TRUE(call(b, "write_text_file", {{"path", p(ws / "a" / "b" / "note.txt")}, {"data", "kept"}}).ok);
  ASSERT_TRUE(call(b, "copy_file", {{"fromPath", p(ws / "clip.txt")}, {"toPath", p(ws / "a" / "copy.txt")}}).ok);
  EXPECT_EQ(fs::read_file(ws / "a" / "copy.txt").value_or(""), "frame data");
  // Moves the copy out of `a`, which leaves `b` as the single entry for the listing below.
  ASSERT_TRUE(call(b, "rename", {{"oldPath", p(ws / "a" / "copy.txt")}, {"newPath", p(ws / "moved.txt")}}).ok);
  EXPECT_TRUE(stdfs::exists(ws / "moved.txt"));
  // Reading through this link was refused above, but lstat describes the link itself, which lies
  // inside.
  auto lstat = call(b, "lstat", {{"path", p(ws / "peek.txt")}});
  ASSERT_TRUE(lstat.ok);
  EXPECT_EQ(lstat.value["isSymlink"], true);
  auto listing = call(b, "read_dir", {{"path", p(ws / "a")}});
  ASSERT_TRUE(listing.ok);
  ASSERT_EQ(listing.value.size(), 1u);
  EXPECT_EQ(listing.value[0]["name"], "b");
  EXPECT_EQ(listing.value[0]["isDirectory"], true);
  // Removing a link inside removes the link, not what it leads to.
  ASSERT_TRUE(call(b, "remove", {{"path", p(ws / "peek.txt")}}).ok);
  EXPECT_FALSE(stdfs::is_symlink(ws / "peek.txt"));
  EXPECT_TRUE(stdfs::exists(outside / "secret.txt"));
}

// The same loopback server is reached under different scopes and through redirects, so the outcome
// depends on the scope and the hop and not on the server.
TEST(ShellHttpPlugin, EveryHopIsCheckedAndInwardAddressesNeedANamedHost) {
  httplib::Server server;
  server.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
  server.Post("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("posted", "text/plain"); });
  server.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
  // "/to/ok" redirects to the relative "/ok"; any other name after "/to/" redirects to whatever
  // the `where` parameter says, which lets a case choose its own second hop.
  server.Get(R"(/to/(.+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect(req.matches[1].str() == "ok" ? std::string("/ok") : req.get_param_value("where"));
  });
  server.Post("/see-other", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok", 303); });
  // The system picks a free port. Binding before the thread starts means the port is known here
  // and can be put into the URLs and scopes.
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { server.listen_after_bind(); });
  // Polls for at least ten seconds (10000 waits of 1 ms) before giving up, since the thread may be
  // slow to start listening.
  for (int i = 0; i < 10000 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(server.is_running());

  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  const std::string by_name = "http://localhost:" + std::to_string(port);
  const shell::ScopeLists named{{nlohmann::json(base + "/*")}, {}};
  const shell::ScopeLists any_host{{nlohmann::json("http://*:*"), nlohmann::json("https://*:*")}, {}};
  const shell::ScopeLists named_and_any{{nlohmann::json(base + "/*"), nlohmann::json("http://*")}, {}};

  auto b = build_with(shell::make_http_plugin());
  ASSERT_TRUE(b.app);
  struct Case {
    const char* what;
    const shell::ScopeLists* scope;
    std::string method, url;
    std::string body;  // empty: refused with the scope's text naming `refused_url`
    std::string refused_url;
  };
  // The two routes at /ok answer differently, so "hello" after the 303 proves that the second
  // request was a GET; a repeated POST would give "posted". In the redirect cases the refusal
  // names the target of the hop, not the address first asked for.
  const std::vector<Case> cases = {
      {"a named loopback host", &named, "GET", base + "/ok", "hello", ""},
      {"a redirect that stays on the named host", &named, "GET", base + "/to/ok", "hello", ""},
      {"a 303 after a POST continues as a GET", &named, "POST", base + "/see-other", "hello", ""},
      {"loopback under a wildcard host", &any_host, "GET", base + "/ok", "", base + "/ok"},
      {"a host name that resolves to loopback", &any_host, "GET", by_name + "/ok", "", by_name + "/ok"},
      {"a redirect to a host outside the scope", &named, "GET", base + "/to/x?where=" + by_name + "/ok", "",
       by_name + "/ok"},
      {"a redirect to a file address", &named, "GET", base + "/to/x?where=file:///etc/passwd", "",
       "file:///etc/passwd"},
      {"a redirect to a link-local address", &named_and_any, "GET", base + "/to/x?where=http://169.254.169.254/latest",
       "", "http://169.254.169.254/latest"},
      {"a redirect to a private address", &named_and_any, "GET", base + "/to/x?where=http://10.1.2.3/", "",
       "http://10.1.2.3/"},
  };
  for (const auto& c : cases) {
    const nlohmann::json config = {{"method", c.method},
                                   {"url", c.url},
                                   {"headers", nlohmann::json::array()},
                                   {"data", c.method == "POST" ? "x" : ""}};
    // Expected refusals arrive here, even for a later hop, so redirects are judged before this
    // operation answers. On success the value is the id that the next two calls pass back as
    // "rid".
    auto fetched = call(b, "fetch", {{"clientConfig", config}}, {c.scope});
    if (c.body.empty()) {
      EXPECT_EQ(refusal_of(fetched), "url not allowed on the configured scope: " + c.refused_url) << c.what;
      continue;
    }
    ASSERT_TRUE(fetched.ok) << c.what << ": " << fetched.value.dump();
    auto head = call(b, "fetch_send", {{"rid", fetched.value}}, {c.scope});
    ASSERT_TRUE(head.ok) << c.what;
    EXPECT_EQ(head.value["status"], 200) << c.what;
    // Each successful case ends at /ok, so the reported address is that of the last hop, not of
    // the request.
    EXPECT_EQ(head.value["url"], base + "/ok") << c.what;
    auto body = call(b, "fetch_read_body", {{"rid", fetched.value}}, {c.scope});
    ASSERT_TRUE(body.ok) << c.what;
    std::string text;
    // The body comes as a JSON array of byte values: 104, 101, 108, 108, 111 becomes "hello".
    for (const auto& byte : body.value) text.push_back(static_cast<char>(byte.get<int>()));
    EXPECT_EQ(text, c.body) << c.what;
  }
  // Each hop is within the scope, so only a limit on redirects can end this. The config has just a
  // URL, so the other fields must be optional.
  EXPECT_EQ(refusal_of(call(b, "fetch", {{"clientConfig", {{"url", base + "/loop"}}}}, {&named})),
            "too many redirects following " + base + "/loop");
  // Stopping makes listen_after_bind() return; without it the join would wait forever.
  server.stop();
  serving.join();
}
