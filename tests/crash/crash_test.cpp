// Tests platform/crash/dsn.cpp, crash_dump.cpp, client.cpp and native_capture.cpp.
// The crash layer's own formats: the data source names it accepts, and a dump of this very process
// symbolised from its modules' files.
#include <gtest/gtest.h>

#include <execinfo.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/crash/client.hpp"
#include "platform/crash/crash_dump.hpp"
#include "platform/crash/dsn.hpp"
#include "platform/crash/native_capture.hpp"
#include "support/fatal.hpp"

namespace tamrix::crash {
namespace {

TEST(CrashDsn, TheNamesItAcceptsAndWhereTheyPoint) {
  struct Case {
    const char* text;
    const char* envelope_url;  // nullptr: refused
    const char* public_text;
  };
  const Case cases[] = {
      {"https://abc123@o1.ingest.example.com/42", "https://o1.ingest.example.com/api/42/envelope/",
       "https://abc123@o1.ingest.example.com/42"},
      {"http://key@127.0.0.1:9000/7", "http://127.0.0.1:9000/api/7/envelope/", "http://key@127.0.0.1:9000/7"},
      // The secret of the old form is dropped; a path prefix stays before the endpoint.
      {"https://key:s3cret@host.example/prefix/sub/9/", "https://host.example/prefix/sub/api/9/envelope/",
       "https://key@host.example/prefix/sub/9"},
      {"ftp://key@host/1", nullptr, nullptr},
      {"https://host/1", nullptr, nullptr},
      {"https://@host/1", nullptr, nullptr},
      {"https://key@/1", nullptr, nullptr},
      {"https://key@host/", nullptr, nullptr},
      {"https://key@host", nullptr, nullptr},
      {"https://key@host:99999x/1", nullptr, nullptr},
      {"https://ke y@host/1", nullptr, nullptr},
      {"https://key@host/1?x=1", nullptr, nullptr},
      {"not a name", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const auto dsn = parse_dsn(c.text);
    if (c.envelope_url == nullptr) {
      EXPECT_FALSE(dsn) << c.text;
      continue;
    }
    ASSERT_TRUE(dsn) << c.text;
    EXPECT_EQ(dsn->envelope_url(), c.envelope_url) << c.text;
    EXPECT_EQ(dsn->public_text(), c.public_text) << c.text;
  }
  EXPECT_EQ(parse_dsn("https://abc@h/1")->auth_header("tamrix.crash/tamrix@2.7.2"),
            "Sentry sentry_version=7, sentry_key=abc, sentry_client=tamrix.crash/tamrix@2.7.2");
  // Neither an empty nor an invalid name gives a client that sends.
  EXPECT_FALSE(Client({"", "tamrix@2.7.2", "production"}).enabled());
  EXPECT_FALSE(Client({"https://host/1", "tamrix@2.7.2", "production"}).enabled());
  EXPECT_FALSE(Client({"", "r", "e"}).send_now("{}\n"));
}

[[gnu::noinline]] int stack_of_a_known_function(std::vector<std::uint64_t>& frames) {
  void* raw[16];
  const int n = ::backtrace(raw, 16);
  for (int i = 0; i < n; ++i) frames.push_back(reinterpret_cast<std::uint64_t>(raw[i]));
  return n;
}

TEST(CrashDump, FramesAreNamedFromTheModulesOfTheProcess) {
  CrashFacts facts;
  facts.signal = 11;
  facts.pid = 1;
  facts.thread_id = 2;
  facts.thread_name = "worker";
  facts.fatal_message = "unable to create thread with 8MiB stack: Resource temporarily unavailable";
  ASSERT_GT(stack_of_a_known_function(facts.frames), 1);
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  facts.maps = text.str();
  DumpContext context{"0123456789abcdef0123456789abcdef", "2026-12-17T00:00:00.000000+00:00", "tamrix@2.7.2",
                      "production"};
  const nlohmann::json dump = build_dump(facts, context);
  EXPECT_EQ(dump["signal"]["name"], "SIGSEGV");
  EXPECT_EQ(dump["thread"]["name"], "worker");
  ASSERT_FALSE(dump["frames"].empty());
  // The function that took the stack is named from this test program's symbols (a sanitizer's
  // wrapper of the unwinder may come before it), and the frame after it is its caller, the test body.
  const auto& frames = dump["frames"];
  std::size_t known = 0;
  while (known < frames.size() &&
         frames[known]["function"].get<std::string>().find("stack_of_a_known_function") == std::string::npos) {
    ++known;
  }
  ASSERT_LT(known + 1, frames.size()) << frames;
  EXPECT_NE(frames[known + 1]["function"].get<std::string>().find("FramesAreNamedFromTheModulesOfTheProcess"),
            std::string::npos)
      << frames[known + 1];
  bool libc = false;
  for (const auto& m : dump["modules"])
    libc = libc || m["path"].get<std::string>().find("libc.so") != std::string::npos;
  EXPECT_TRUE(libc);

  // The service's event: outermost frame first, the crashed thread, the images with their build ids.
  const nlohmann::json event = event_from_dump(dump);
  EXPECT_EQ(event["level"], "fatal");
  EXPECT_EQ(event["release"], "tamrix@2.7.2");
  EXPECT_EQ(event["environment"], "production");
  const auto& exception = event["exception"]["values"][0];
  EXPECT_EQ(exception["type"], "SIGSEGV");
  EXPECT_EQ(exception["value"], facts.fatal_message);
  EXPECT_EQ(exception["stacktrace"]["frames"].back()["function"], dump["frames"][0]["function"]);
  EXPECT_EQ(event["threads"]["values"][0]["id"], 2);
  EXPECT_FALSE(event["debug_meta"]["images"].empty());
  EXPECT_FALSE(event.contains("user"));
  EXPECT_FALSE(event.contains("server_name"));
}

// A fatal error ends in an abort, which the handler reports over the already open connection: the
// signal, the thread, the stack, the process's maps and the fatal error's message.
TEST(NativeCapture, AFatalErrorSendsItsRecordBeforeTheProcessEnds) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pair[0]);
    attach_native_capture(pair[1], Session{"0123456789abcdef0123456789abcdef", "2026-12-17T00:00:00+00:00", {}});
    fatal("the application database cannot be opened");
  }
  ::close(pair[1]);
  std::string maps;
  std::optional<CrashRecord> record;
  bool hello = false;
  std::vector<char> buffer(64 * 1024);
  for (ssize_t n; (n = ::recv(pair[0], buffer.data(), buffer.size(), 0)) > 0;) {
    if (buffer[0] == 'H') hello = true;
    if (buffer[0] == 'M') maps.append(buffer.data() + 1, static_cast<std::size_t>(n) - 1);
    if (buffer[0] == 'C' && static_cast<std::size_t>(n) == sizeof(CrashRecord)) {
      record.emplace();
      std::memcpy(&*record, buffer.data(), sizeof(CrashRecord));
    }
  }
  ::close(pair[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
  EXPECT_TRUE(hello);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->signal, SIGABRT);
  EXPECT_EQ(record->pid, child);
  EXPECT_STREQ(record->fatal_message, "the application database cannot be opened");
  EXPECT_GT(record->frame_count, 0u);
  EXPECT_NE(maps.find("libc.so"), std::string::npos);
}

}  // namespace
}  // namespace tamrix::crash
