/*
 * Runs the HTTP client against a real server on the loopback interface, so requests pass through
 * actual sockets. Each test registers its handlers, starts the server, sends a request and
 * compares the reply with what the handler echoed or with the expected kind of failure. Handlers
 * run on the server's threads, while the assertions run on the test's.
 */
#include "support/http_client.hpp"

#include <httplib.h>

#include <gtest/gtest.h>

#include <thread>

namespace tamrix::http {
namespace {

// A loopback server on a free port, stopped when the test ends.
class Loopback {
 public:
  httplib::Server server;
  int port = 0;
  // Binding comes before the thread so that port is set when url() is used. Waiting for the accept
  // loop means the destructor's stop() has a running server to end.
  void start() {
    port = server.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  // stop() makes listen_after_bind() return, and only then can join() finish. The thread uses
  // server, so it must end before the members are destroyed; it is not joinable if start() was
  // never called.
  ~Loopback() {
    server.stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

TEST(HttpClient, GetEncodesTheQueryAndSendsHeaders) {
  Loopback peer;
  peer.server.Get("/q", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_param_value("file_path") + "|" + req.get_header_value("Authorization"), "text/plain");
  });
  peer.start();
  Request request;
  request.url = peer.url("/q");
  // Sent unencoded, the "&" would end the value at "/model/a b"; the echo shows that space and
  // ampersand survive.
  request.query = {{"file_path", "/model/a b&c.gguf"}};
  request.headers = {{"Authorization", "Bearer t"}};
  auto reply = send(request);
  ASSERT_TRUE(reply.has_value()) << reply.error().message;
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, "/model/a b&c.gguf|Bearer t");
}

TEST(HttpClient, ARedirectIsReportedWithItsTargetNotFollowed) {
  Loopback peer;
  bool followed = false;
  peer.server.Get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new", 302); });
  peer.server.Get("/new", [&](const httplib::Request&, httplib::Response& res) {
    followed = true;
    res.set_content("new", "text/plain");
  });
  peer.start();
  Request request;
  request.url = peer.url("/old");
  auto reply = send(request);
  ASSERT_TRUE(reply.has_value()) << reply.error().message;
  EXPECT_EQ(reply->status, 302);
  // The handler names only the path "/new", yet the reported target is expected as a full URL that
  // can be requested as it is, which the next request does.
  EXPECT_EQ(reply->location, peer.url("/new"));
  EXPECT_FALSE(followed);
  request.url = peer.url("/new");
  EXPECT_FALSE(send(request)->location);
}

TEST(HttpClient, MultipartPartsArriveWithNamesAndTypes) {
  Loopback peer;
  peer.server.Post("/up", [](const httplib::Request& req, httplib::Response& res) {
    const auto& file = req.get_file_value("file");
    res.set_content(file.filename + "|" + file.content_type + "|" + std::to_string(file.content.size()) + "|" +
                        req.get_file_value("language").content,
                    "text/plain");
  });
  peer.start();
  Request request;
  request.method = Request::Method::Post;
  request.url = peer.url("/up");
  // A body of zero bytes shows that content is sent by its length, not up to the first zero. The
  // language part has neither file name nor type.
  request.form = {{"file", std::string(1000, '\0'), "a.wav", "audio/wav"}, {"language", "zh", {}, {}}};
  auto reply = send(request);
  ASSERT_TRUE(reply.has_value()) << reply.error().message;
  EXPECT_EQ(reply->body, "a.wav|audio/wav|1000|zh");
}

TEST(HttpClient, FailureKinds) {
  Loopback peer;
  peer.server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(2048, 'x'), "text/plain");
  });
  peer.server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    res.set_content("late", "text/plain");
  });
  peer.start();

  Request big;
  big.url = peer.url("/big");
  // The limit is inclusive: a body of 2048 bytes fails at 2047 and passes at 2048.
  big.max_body_bytes = 2047;
  EXPECT_EQ(send(big).error().kind, Failure::BodyTooLarge);
  big.max_body_bytes = 2048;
  EXPECT_TRUE(send(big).has_value());

  Request slow;
  slow.url = peer.url("/slow");
  slow.time_limit = std::chrono::milliseconds(200);
  EXPECT_EQ(send(slow).error().kind, Failure::Timeout);

  std::atomic<bool> cancel{true};
  // The flag is already set before sending, and the limit now exceeds the handler's 1500 ms, so a
  // timeout cannot be what ends this request.
  slow.time_limit = std::chrono::milliseconds(5000);
  slow.cancel = &cancel;
  EXPECT_EQ(send(slow).error().kind, Failure::Cancelled);

  Request refused;
  // Nothing is expected to listen on port 1, so the connection itself fails and no HTTP status
  // exists.
  refused.url = "http://127.0.0.1:1/none";
  EXPECT_EQ(send(refused).error().kind, Failure::Transport);

  EXPECT_EQ(status_text(404), "404 Not Found");
  // A code without a known name still yields text that starts with its number.
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace tamrix::http
