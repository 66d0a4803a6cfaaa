/*
 * Checks how a model file path is turned into a signed download address, first step by step and
 * then as one call against a local HTTP server. The path is validated, the service is asked, and
 * its reply is accepted only if the address fits the expected host, the scheme and the requested
 * path. Most failure texts are looked up in the message table, so they hold whatever its wording
 * is, while a text sent by the service is passed on as it came.
 */
#include "ai/model_download.hpp"

#include <httplib.h>

#include <gtest/gtest.h>

#include "i18n/messages.hpp"
#include "testing/fake_llm_server.hpp"

namespace tamrix::ai {
namespace {

using tamrix::testing::ScopedEnv;

// Blanks round the path are cut, and then it must begin with the whole of "/model/":
// "/models/a.gguf" and "/mode" both miss it. A '?' or '#' is refused, since in an address it would
// begin a query or a fragment. The bare folder passes.
TEST(SignedModelUrl, FilePathRule) {
  EXPECT_EQ(validate_model_file_path("  /model/a.gguf ").value(), "/model/a.gguf");
  EXPECT_EQ(validate_model_file_path("/model/").value(), "/model/");
  const std::string refused = i18n::lookup_message("rust.model_download.error.invalid_file_path");
  for (const char* bad : {"/models/a.gguf", "/model/a.gguf?x=1", "/model/a#b", "/mode", "model/a.gguf", ""})
    EXPECT_EQ(validate_model_file_path(bad).error(), refused) << bad;
}

TEST(SignedModelUrl, RepliesAreCheckedAgainstHostSchemeAndPath) {
  const std::string path = "/model/a.gguf";
  struct Case {
    std::string body;
    std::optional<std::string> address;  // accepted address, else
    std::string failure;
  };
  const std::string untrusted = i18n::lookup_message("rust.model_download.error.untrusted_signed_url");
  // The host must match in full, so one that merely begins with cdn.tamrix.app is refused, and the
  // path must match letter for letter: A.gguf is not a.gguf. Query and fragment are free and are
  // returned unchanged.
  const std::vector<Case> cases = {
      {R"({"success":true,"url":"https://cdn.tamrix.app/model/a.gguf?sig=1#f","extra":1})",
       "https://cdn.tamrix.app/model/a.gguf?sig=1#f", ""},
      {R"({"success":true,"url":"http://cdn.tamrix.app/model/a.gguf"})", {}, untrusted},
      {R"({"success":true,"url":"https://cdn.tamrix.app/model/A.gguf"})", {}, untrusted},
      {R"({"success":true,"url":"https://evil.example/model/a.gguf"})", {}, untrusted},
      {R"({"success":true,"url":"https://cdn.tamrix.app.evil.example/model/a.gguf"})", {}, untrusted},
      {R"({"success":true,"url":"  "})", {}, i18n::lookup_message("rust.model_download.error.response_missing_url")},
      {R"({"success":true})", {}, i18n::lookup_message("rust.model_download.error.response_missing_url")},
      {R"({"success":false,"error":" ","message":"m"})",
       {},
       i18n::lookup_message("rust.model_download.error.request_failed_short")},
      {R"({"success":false,"message":"quota used up"})", {}, "quota used up"},
      {R"({"success":false,"error":"no such file","message":"m"})", {}, "no such file"},
  };
  for (const auto& c : cases) {
    // When success is false, an "error" member hides "message" even if it is blank: " " beside "m"
    // gives the short default text, not "m".
    auto got = read_signed_url_reply(c.body, path);
    if (c.address) {
      ASSERT_TRUE(got.has_value()) << c.body << ": " << got.error();
      EXPECT_EQ(*got, *c.address);
    } else {
      ASSERT_FALSE(got.has_value()) << c.body;
      EXPECT_EQ(got.error(), c.failure) << c.body;
    }
  }
  // The template is filled with an empty error to get its fixed beginning; the parser's wording
  // follows it.
  EXPECT_TRUE(read_signed_url_reply("not json", path)
                  .error()
                  .starts_with(i18n::tr("rust.model_download.error.parse_response_failed", {{"error", ""}})));
}

TEST(SignedModelUrl, RejectedReplies) {
  // The same precedence holds for a failing status: an empty "error" leads to the status text
  // although "message" says "busy".
  EXPECT_EQ(rejected_reply_text(R"({"message":" busy "})", 500), "busy");
  EXPECT_EQ(
      rejected_reply_text(R"({"error":"","message":"busy"})", 500),
      i18n::tr("rust.model_download.error.request_failed_with_status", {{"status", "500 Internal Server Error"}}));
  EXPECT_EQ(rejected_reply_text("<html>", 500), i18n::tr("rust.model_download.error.request_failed_with_status",
                                                         {{"status", "500 Internal Server Error"}}));
}

TEST(SignedModelUrl, AsksTheServiceWithTheTrimmedTokenAndPath) {
  httplib::Server server;
  std::string seen_path, seen_auth, seen_route;
  // Notes what arrived before it answers, so the test can read it once the call has returned. The
  // signed address repeats the path received, which lets it pass the path check.
  server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    seen_route = req.path;
    seen_path = req.get_param_value("file_path");
    seen_auth = req.get_header_value("Authorization");
    if (seen_path == "/model/missing.gguf") {
      res.status = 404;
      res.set_content(R"({"message":"unknown model"})", "application/json");
      return;
    }
    res.set_content(R"({"success":true,"url":"https://cdn.tamrix.app)" + seen_path + R"(?s=1"})", "application/json");
  });
  // Binding before the thread starts makes the port known here; the loop below then waits until
  // the server is running.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  {
    // All three slashes at the end must go, or the route seen would not begin with a single one.
    // Plain http is accepted for this loopback address.
    ScopedEnv base("PUBLIC_API_BASE_URL", "http://127.0.0.1:" + std::to_string(port) + "///");
    auto got = get_signed_model_download_url(" /model/a.gguf ", "  tok  ");
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, "https://cdn.tamrix.app/model/a.gguf?s=1");
    EXPECT_EQ(seen_route, "/api/get-cdn-url/v2");
    EXPECT_EQ(seen_path, "/model/a.gguf");
    EXPECT_EQ(seen_auth, "Bearer tok");

    // A token of blanks counts as none: the request still goes out, but without a bearer text.
    ASSERT_TRUE(get_signed_model_download_url("/model/a.gguf", "   ").has_value());
    EXPECT_EQ(seen_auth, "");
    EXPECT_EQ(get_signed_model_download_url("/model/missing.gguf", "").error(), "unknown model");
  }
  {
    // Blanks and slashes are cut first, so " / " is the same as no address.
    ScopedEnv base("PUBLIC_API_BASE_URL", " / ");
    EXPECT_EQ(get_signed_model_download_url("/model/a.gguf", "t").error(),
              i18n::tr("rust.model_download.error.public_api_base_url_missing", {{"key", "PUBLIC_API_BASE_URL"}}));
  }
  {
    // The token would travel in the clear: refused before any request.
    ScopedEnv base("PUBLIC_API_BASE_URL", "http://api.example");
    EXPECT_EQ(get_signed_model_download_url("/model/a.gguf", "t").error(),
              "PUBLIC_API_BASE_URL must be an https address");
  }
  // The thread stays in listen_after_bind until the server is stopped, so stopping has to come
  // before joining.
  server.stop();
  thread.join();
}

}  // namespace
}  // namespace tamrix::ai
