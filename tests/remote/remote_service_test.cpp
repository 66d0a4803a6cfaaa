#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "remote/remote_service.hpp"
#include "testing/fake_llm_server.hpp"

namespace tamrix::remote {
namespace {

using testing::FakeLlmServer;
using testing::RecordedRequest;
using testing::ScopedEnv;
using testing::ScriptedReply;
using testing::success_envelope;
std::string failed(const std::string& error) { return "Remote transcription failed: " + error; }

std::string part(const RecordedRequest& r, const std::string& name) {
  const auto it = r.files.find(name);
  return it == r.files.end() ? std::string("<absent>") : it->second.content;
}

// The service and its storage on one loopback peer: /upload stands in for the storage host.
struct FakeService {
  FakeLlmServer server;
  ScopedEnv base{"PUBLIC_API_BASE_URL", server.url() + "//"};
  ScopedEnv hosts{"TAMRIX_REMOTE_UPLOAD_HOSTS", " 127.0.0.1 , *.example.com"};
  FakeService() {
    server.responder([this](const RecordedRequest& r) -> ScriptedReply {
      if (r.path == "/api/task/start_v2") return {200, success_envelope({{"id", 42}})};
      if (r.path == "/api/upload_url/v1") {
        return {200, success_envelope(
                         {{"key", "stored-key"}, {"token", "up-token"}, {"url", server.url("/upload?sig=s3cret")}})};
      }
      if (r.path == "/upload") return {200, R"({"key":"uploaded-key"})"};
      if (r.path == "/api/transcribe/v12") return {200, success_envelope({{"segments", nlohmann::json::array()}})};
      return {404, "{}"};
    });
  }
  RemoteServiceClient client(RemoteServiceLimits limits = {}, const std::atomic<bool>* cancel = nullptr) {
    auto made = make_remote_service_client("user-token", limits, cancel);
    EXPECT_TRUE(made) << made.error();
    return *made;
  }
};

TEST(RemoteService, FourExchangesInOrder) {
  FakeService fake;
  const RemoteServiceClient client = fake.client();
  EXPECT_EQ(client.base_url, fake.server.url());

  auto task = request_ai_task_start(client);
  ASSERT_TRUE(task) << task.error();
  EXPECT_EQ(*task, "42");
  auto address = request_upload_address(client);
  ASSERT_TRUE(address) << address.error();
  EXPECT_EQ(address->key, "stored-key");
  auto key = upload_audio_file(client, *address, std::string("ID3\0mp3", 7));
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(*key, "uploaded-key");
  RemoteTranscriptionOptions options{.language = " zh ", .max_line_length = 30};
  auto result = request_transcription(client, options, *task, *key, 180.5, {"片场", "take"});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->dump(), R"({"segments":[]})");

  const auto requests = fake.server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(
      requests[0].body,
      R"({"app":"tamrix","model_name":"qwen-audio-3.1-asr-flash-filetrans","new_task":true,"type":"new_transcribe"})");
  const auto sent_key = nlohmann::json::parse(requests[1].body).at("key").get<std::string>();
  EXPECT_TRUE(sent_key.starts_with("tamrix_audio_upload_") && sent_key.ends_with(".mp3") && sent_key.size() == 60u)
      << sent_key;
  for (std::size_t i : {0u, 1u, 3u}) EXPECT_EQ(requests[i].header("Authorization"), "Bearer user-token");
  for (std::size_t i : {0u, 1u}) EXPECT_EQ(requests[i].header("Content-Type"), "application/json");
  EXPECT_FALSE(requests[2].has_header("Authorization"));  // the storage never sees the login token
  EXPECT_EQ(part(requests[2], "key"), "stored-key");
  EXPECT_EQ(part(requests[2], "token"), "up-token");
  EXPECT_EQ(part(requests[2], "x-qn-meta-deleteAfterDays"), "2");
  EXPECT_EQ(part(requests[2], "file"), std::string("ID3\0mp3", 7));
  EXPECT_EQ(requests[2].files.find("file")->second.filename, "stored-key");
  const std::pair<const char*, const char*> form[] = {{"mainLanguage", " zh "},
                                                      {"audio_file_format", ".mp3"},
                                                      {"task_id", "42"},
                                                      {"upload_key", "uploaded-key"},
                                                      {"call_nums", "2"},
                                                      {"maxLineLenght", "30"},
                                                      {"model", "qwen-audio-3.1-asr-flash-filetrans"},
                                                      {"os", "windows"},
                                                      {"hot_words", R"(["片场","take"])"},
                                                      {"forced_split", "false"},
                                                      {"davinci_version", "20"}};
  for (const auto& [name, value] : form) EXPECT_EQ(part(requests[3], name), value) << name;
  const auto built = build_transcribe_form(options, "42", "k", 0, {});
  ASSERT_EQ(built.size(), std::size(form));
  for (std::size_t i = 0; i < built.size(); ++i) EXPECT_EQ(built[i].name, form[i].first);
  EXPECT_EQ(built[8].data, "[]");
}

TEST(RemoteService, ReplyEnvelope) {
  struct Case {
    long status;
    const char* body;
    const char* expected;  // the result as JSON, or the failure text's error
    bool ok;
  };
  const Case cases[] = {
      {200, R"({"success":true,"result":{"a":1}})", R"({"a":1})", true},
      {200, R"({"success":true,"result":null})", "null", true},
      {200, R"({"success":true})", "result", false},
      {500, R"({"success":true,"result":1})", "500", false},
      {500, R"({"success":true,"result":1,"message":"busy"})", "busy", false},
      {200, R"({"success":false,"message":"quota used up"})", "quota used up", false},
      {200, R"({"success":false,"error":3,"message":"hidden"})", "200", false},
      {403, R"({"error":"token expired","message":"m"})", "token expired", false},
      {200, R"({"success":"true","result":1})", "200", false},
      {200, "[1,2]", "200", false},
  };
  for (const Case& c : cases) {
    auto read = read_remote_reply(http::Reply{c.status, c.body});
    if (c.ok) {
      ASSERT_TRUE(read) << c.body;
      EXPECT_EQ(read->dump(), c.expected);
    } else {
      ASSERT_FALSE(read) << c.body;
      EXPECT_EQ(read.error(), failed(c.expected)) << c.body;
    }
  }
  auto not_json = read_remote_reply(http::Reply{200, "<html>"});
  ASSERT_FALSE(not_json);
  EXPECT_TRUE(not_json.error().starts_with(failed(""))) << not_json.error();
  EXPECT_NE(not_json.error(), failed("200"));
}

TEST(RemoteService, TaskIdAndUploadAddressShapes) {
  FakeService fake;
  const RemoteServiceClient client = fake.client();
  struct IdCase {
    nlohmann::json result;
    const char* expected;
  };
  const IdCase ids[] = {{{{"id", "t-7"}}, "t-7"},  {{{"id", 42}}, "42"},      {{{"id", nullptr}}, nullptr},
                        {{{"id", true}}, nullptr}, {{{"other", 1}}, nullptr}, {nlohmann::json::array({1}), nullptr}};
  for (const IdCase& c : ids) {
    fake.server.responder([&](const RecordedRequest&) { return ScriptedReply{200, success_envelope(c.result)}; });
    auto id = request_ai_task_start(client);
    if (c.expected) {
      ASSERT_TRUE(id) << c.result.dump();
      EXPECT_EQ(*id, c.expected);
    } else {
      EXPECT_EQ(id.error(), failed("task_id")) << c.result.dump();
    }
  }
  const std::pair<nlohmann::json, const char*> addresses[] = {
      {{{"key", "k"}, {"token", "t"}}, "url"},
      {{{"token", "t"}, {"url", "u"}}, "key"},
      {{{"key", "k"}, {"url", "u"}}, "token"},
      {"text", "key"},
  };
  for (const auto& [result, missing] : addresses) {
    fake.server.responder([&](const RecordedRequest&) { return ScriptedReply{200, success_envelope(result)}; });
    auto got = request_upload_address(client);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), failed(missing));
  }
}

TEST(RemoteService, UploadReplies) {
  FakeService fake;
  const RemoteServiceClient client = fake.client();
  const UploadAddress address{"stored-key", "t", fake.server.url("/upload")};
  const std::pair<ScriptedReply, const char*> cases[] = {
      {{403, "{}"}, nullptr},
      {{200, R"({"hash":"x"})"}, "stored-key"},
      {{200, R"({"key":7})"}, "stored-key"},
      {{201, R"({"key":"new-key"})"}, "new-key"},
  };
  for (const auto& [reply, expected] : cases) {
    fake.server.responder([&](const RecordedRequest&) { return reply; });
    auto key = upload_audio_file(client, address, "mp3");
    if (expected) {
      ASSERT_TRUE(key) << key.error();
      EXPECT_EQ(*key, expected);
    } else {
      ASSERT_FALSE(key);
      EXPECT_EQ(key.error(), failed("403 Forbidden"));
    }
  }
  fake.server.responder([](const RecordedRequest&) { return ScriptedReply{200, "not json"}; });
  auto garbled = upload_audio_file(client, address, "mp3");
  ASSERT_FALSE(garbled);
  EXPECT_TRUE(garbled.error().starts_with(failed(""))) << garbled.error();
}

TEST(RemoteService, UploadAddressesOutsideTheAllowListAreRefusedBeforeSending) {
  FakeService fake;
  const RemoteServiceClient client = fake.client();
  const std::string port = fake.server.url().substr(fake.server.url().rfind(':'));
  struct Case {
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://up.example.com/x", true},
      {"https://example.com/x", false},    // "*.name" covers the hosts under it only
      {"http://up.example.com/x", false},  // plain http only for a literal loopback host
      {"https://evil.test/x?sig=1", false},
      {"https://10.0.0.8/x", false},  // private, not named
      {"https://user:pw@up.example.com/x", false},
      {"http://127.0.0.1" + port + "/upload", true},  // named literally: the tests' storage
      {"not a url", false},
  };
  for (const Case& c : cases) {
    auto checked = check_upload_address(c.url, client.upload_hosts);
    EXPECT_EQ(checked.has_value(), c.allowed) << c.url;
  }
  auto refused = check_upload_address("https://user:pw@evil.test/x?sig=1#f", client.upload_hosts);
  EXPECT_EQ(refused.error(), "The storage address from the remote service is not allowed: https://evil.test/x");

  // A listed wildcard name that resolves into this machine is refused at connection, before the upload.
  ScopedEnv local_hosts{"TAMRIX_REMOTE_UPLOAD_HOSTS", "*.localhost"};
  const RemoteServiceClient inward = fake.client();
  auto sent = upload_audio_file(inward, UploadAddress{"k", "t", "https://up.localhost" + port + "/upload"}, "mp3");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), failed("the host resolves to an address inside this network"));
  for (const auto& r : fake.server.requests()) EXPECT_NE(r.path, "/upload");
}

TEST(RemoteService, SlowReplyAndCancelledUpload) {
  FakeService fake;
  fake.server.responder([](const RecordedRequest&) {
    return ScriptedReply{200, success_envelope({{"id", 1}}), std::chrono::seconds(30)};
  });
  RemoteServiceLimits limits;
  limits.task_start = std::chrono::milliseconds(300);
  const auto started = std::chrono::steady_clock::now();
  auto slow = request_ai_task_start(fake.client(limits));
  ASSERT_FALSE(slow);
  EXPECT_TRUE(slow.error().starts_with(failed(""))) << slow.error();
  EXPECT_NE(slow.error().find("imed out"), std::string::npos) << slow.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

  fake.server.responder([](const RecordedRequest&) { return ScriptedReply{200, "{}", std::chrono::seconds(30)}; });
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    while (fake.server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancel = true;
  });
  const RemoteServiceClient client = fake.client({}, &cancel);
  auto upload =
      upload_audio_file(client, UploadAddress{"k", "t", fake.server.url("/upload")}, std::string(1 << 20, 'a'));
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  ASSERT_FALSE(upload);
  EXPECT_EQ(upload.error(), failed("the request was cancelled"));
}

TEST(RemoteService, CallCountsAndBaseAddress) {
  const std::pair<double, const char*> counts[] = {{0, "0"}, {180, "1"}, {180.5, "2"}, {3599, "20"}};
  for (const auto& [seconds, text] : counts) EXPECT_EQ(call_count_text(seconds), text) << seconds;

  ScopedEnv blank("PUBLIC_API_BASE_URL", "  ");
  auto client = make_remote_service_client("t");
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error(), failed("PUBLIC_API_BASE_URL is not configured"));
  ScopedEnv plain("PUBLIC_API_BASE_URL", "http://api.example.com");
  EXPECT_EQ(make_remote_service_client("t").error(), failed("PUBLIC_API_BASE_URL must be an https address"));
  EXPECT_EQ(redact_url("https://a:b@host.example/p/q?token=1#x"), "https://host.example/p/q");
}

}  // namespace
}  // namespace tamrix::remote
