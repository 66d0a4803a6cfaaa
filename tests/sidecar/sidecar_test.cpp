// The sidecar client against a scripted fake sidecar of our own (fake_sidecar.py).
#include "platform/sidecar/sidecar.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/fs.hpp"
#include "support/random.hpp"

namespace tamrix::sidecar {
namespace {

// Built from the source directory given at compile time, so the tests do not depend on the working
// directory.
const std::filesystem::path FAKE = std::filesystem::path(TAMRIX_SOURCE_DIR) / "tests/sidecar/fake_sidecar.py";

// Runs a client against the fake and keeps its log lines for the tests to search. The client is
// declared last and so is destroyed first, while the mutex and the lines its log callback uses
// still exist.
struct Harness {
  tamrix::fs::PrivateTempDir dir = std::move(*tamrix::fs::PrivateTempDir::create("tamrix-sidecar-test-"));
  std::mutex log_mutex;
  std::vector<std::string> lines;
  std::unique_ptr<Client> client;

  explicit Harness(std::chrono::milliseconds timeout = std::chrono::seconds(20),
                   std::filesystem::path program = "/usr/bin/python3") {
    Config config;
    config.program = std::move(program);
    // The model path is part of the command line, so serving another model takes another process.
    config.arguments = [](const std::filesystem::path& model) {
      return std::vector<std::string>{FAKE.string(), "--model", model.string(), "--concurrency", "2", "serve"};
    };
    config.name = "fake";
    config.timeout = timeout;
    // The callback holds a pointer to this harness and may run while a test reads the lines, hence
    // the lock here and in the readers below.
    config.log = [this](LogLevel, const std::string& text) {
      std::lock_guard lock(log_mutex);
      lines.push_back(text);
    };
    client = std::make_unique<Client>(std::move(config));
  }
  std::filesystem::path audio(const std::string& name) { return dir.path() / name; }
  // Sends one request and waits for its outcome. No audio file is created: the file name is the
  // cue that tells the fake how to behave.
  Outcome ask(const std::string& name, const std::filesystem::path& model = "/models/a.onnx") {
    const std::string path = audio(name).string();
    // The client chooses the id and the callback puts it into the request line. The path is sent
    // along because the fake echoes it, which lets a test tell whose reply it got.
    return client->request(model, [&](const std::string& id) -> Result<std::string> {
      return nlohmann::json{{"id", id}, {"audioPath", path}}.dump();
    });
  }
  // Searches anywhere in a line, so a pattern that must match the whole line needs ^ and $.
  bool logged(const std::string& pattern) {
    std::lock_guard lock(log_mutex);
    const std::regex re(pattern);
    for (const auto& l : lines)
      if (std::regex_search(l, re)) return true;
    return false;
  }
  // Each start logs one such line, so the count shows whether a process was reused or replaced.
  std::size_t starts() {
    std::lock_guard lock(log_mutex);
    std::size_t n = 0;
    for (const auto& l : lines) n += l.starts_with("Started fake sidecar: pid=");
    return n;
  }
};

// Gives an empty string for a failed outcome or a reply without an id, so callers need only check
// that the result is not empty. The message after EXPECT_TRUE is evaluated only on failure, so
// error() is not read from a successful outcome.
std::string reply_id(const Outcome& outcome) {
  EXPECT_TRUE(outcome.has_value()) << outcome.error().detail;
  return outcome ? nlohmann::json::parse(*outcome).value("id", std::string()) : std::string();
}

TEST(SidecarIds, AreVersionFourUuids) {
  // The fixed 4 is the version digit, and [89ab] covers the four values whose top two bits are 10,
  // the UUID variant.
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  const std::string a = random_uuid_v4(), b = random_uuid_v4();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, b);
  EXPECT_EQ(exit_reason(1, std::nullopt), "exit code Some(1), signal None");
  EXPECT_EQ(exit_reason(std::nullopt, 9), "exit code None, signal Some(9)");
}

// Replies for nobody or without a text id are logged and leave the request waiting for its own.
TEST(SidecarClient, AnswersThroughUnknownAndNumberedReplies) {
  Harness h;
  // All cues go through one harness, so the single start expected below also proves that odd
  // replies do not cost the process.
  for (const std::string cue : {"plain.wav", "unknown.wav", "numid.wav", "unknown-numid.wav"}) {
    SCOPED_TRACE(cue);
    const Outcome outcome = h.ask(cue);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().detail;
    EXPECT_EQ(nlohmann::json::parse(*outcome)["result"]["audioPath"], h.audio(cue).string());
  }
  EXPECT_EQ(h.starts(), 1u);
  EXPECT_TRUE(h.logged("^Received fake response for unknown request: 00000000-0000-4000-8000-000000000000$"));
  EXPECT_TRUE(h.logged("^fake response has no string id$"));
}

// A line that is no reply at all stops the sidecar: its waiting requests fail at once as terminated
// (not after their time limit), and the next request starts it again.
TEST(SidecarClient, OutputThatIsNoReplyStopsTheSidecarAndFailsItsRequests) {
  // With a limit of thirty minutes, a prompt failure can only come from stopping the process, not
  // from the timer.
  Harness h(std::chrono::minutes(30));
  const Outcome stray = h.ask("stray.wav");
  ASSERT_FALSE(stray.has_value());
  EXPECT_EQ(stray.error().kind, FailureKind::Terminated);
  EXPECT_TRUE(stray.error().detail.starts_with("invalid response: ")) << stray.error().detail;
  EXPECT_TRUE(h.logged("^fake sidecar stopped: pid=\\d+, reason=invalid response: "));
  EXPECT_FALSE(reply_id(h.ask("plain.wav")).empty());
  EXPECT_EQ(h.starts(), 2u);
}

TEST(SidecarClient, CrashFailsTheRequestWithTheExitAndTheNextStartsAgain) {
  Harness h;
  const Outcome first = h.ask("crash.wav");
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().kind, FailureKind::Terminated);
  EXPECT_EQ(first.error().detail, "exit code Some(1), signal None");
  EXPECT_TRUE(h.logged("^fake stderr: fake sidecar crashing$"));
  EXPECT_TRUE(h.logged("^fake sidecar stopped: pid=\\d+, reason=exit code Some\\(1\\), signal None$"));
  // By the time the request returns, the client must already have let go of the dead process, or
  // the next request could be sent to it.
  EXPECT_FALSE(h.client->running_pid().has_value());
  EXPECT_FALSE(reply_id(h.ask("crash.wav")).empty());  // the marker makes the fake answer now
  EXPECT_EQ(h.starts(), 2u);
}

// A hung request is given up after the time limit and its process is stopped, so nothing keeps
// running for it; another request waiting on the same process fails as terminated.
TEST(SidecarClient, TimeOutStopsTheHungProcess) {
  Harness h(std::chrono::milliseconds(1500));
  std::optional<Outcome> other;
  // The thread writes to other, which may be read only after the join below.
  std::thread waiting([&] { other = h.ask("hang-too.wav"); });
  const Outcome hung = h.ask("hang.wav");
  waiting.join();
  ASSERT_FALSE(hung.has_value());
  ASSERT_FALSE(other->has_value());
  // Whichever of the two ran out first stopped the process; the other one timed out too or saw it go.
  const std::set<FailureKind> kinds{hung.error().kind, other->error().kind};
  EXPECT_TRUE(kinds.contains(FailureKind::Timeout));
  EXPECT_TRUE(kinds.size() == 1 || kinds.contains(FailureKind::Terminated));
  EXPECT_FALSE(h.client->running_pid().has_value());
  EXPECT_TRUE(h.logged("^fake request .* timed out; stopping pid=\\d+$"));
  EXPECT_FALSE(reply_id(h.ask("plain.wav")).empty());
}

TEST(SidecarClient, ConcurrentRequestsShareOneProcessAndGetTheirOwnReplies) {
  Harness h;
  std::vector<std::thread> threads;
  // Each slot starts as a failure, so one that is never filled is caught below. The threads write
  // to separate elements of a vector that is not resized, so they need no lock.
  std::vector<Outcome> outcomes(4, std::unexpected(Failure{FailureKind::Timeout, {}}));
  // The index is captured by value because the loop changes it while threads run. It gives slow-0,
  // fast-1, slow-2 and fast-3, so replies can arrive in another order than the requests.
  for (int i = 0; i < 4; ++i)
    threads.emplace_back(
        [&, i] { outcomes[i] = h.ask((i % 2 == 0 ? "slow-" : "fast-") + std::to_string(i) + ".wav"); });
  for (auto& t : threads) t.join();
  // The process outlives the threads that asked for it.
  EXPECT_FALSE(reply_id(h.ask("plain.wav")).empty());
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(outcomes[i].has_value()) << static_cast<int>(outcomes[i].error().kind) << outcomes[i].error().detail;
    EXPECT_EQ(nlohmann::json::parse(*outcomes[i])["result"]["audioPath"],
              h.audio((i % 2 == 0 ? "slow-" : "fast-") + std::to_string(i) + ".wav").string());
  }
  EXPECT_EQ(h.starts(), 1u);
}

TEST(SidecarClient, AnotherModelReplacesTheProcessAndFailsItsWaitingRequests) {
  Harness h;
  std::optional<Outcome> displaced;
  // This request gets no answer from the fake, so it is still waiting when the model changes. If
  // the change did not end it, it would fail after 20 seconds as a timeout instead.
  std::thread waiting([&] { displaced = h.ask("hang.wav", "/models/a.onnx"); });
  while (!h.logged("^Started fake sidecar")) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Read only after the log shows a start, because before that there may be no process to compare
  // with.
  const auto first_pid = h.client->running_pid();
  // "a//b" is the same model path as "a/b": no restart for it.
  EXPECT_FALSE(reply_id(h.ask("plain.wav", "/models//a.onnx")).empty());
  EXPECT_EQ(h.client->running_pid(), first_pid);
  // A different model path replaces the process, and this request is answered by the new one.
  EXPECT_FALSE(reply_id(h.ask("plain.wav", "/models/b.onnx")).empty());
  waiting.join();
  ASSERT_FALSE(displaced->has_value());
  EXPECT_EQ(displaced->error().kind, FailureKind::Terminated);
  EXPECT_EQ(displaced->error().detail, "model path changed");
  EXPECT_TRUE(h.logged("model=/models/b\\.onnx$"));
  EXPECT_NE(h.client->running_pid(), first_pid);
}

TEST(SidecarClient, MissingProgramAndUnbuildableLineFail) {
  Harness missing(std::chrono::seconds(5), "/nonexistent/vek-onnx");
  const Outcome start = missing.ask("plain.wav");
  ASSERT_FALSE(start.has_value());
  EXPECT_EQ(start.error().kind, FailureKind::StartFailed);
  EXPECT_EQ(start.error().detail, "Failed to start /nonexistent/vek-onnx: No such file or directory");

  Harness h;
  // When the callback cannot build the line, its error text becomes the failure detail unchanged,
  // and the kind is Protocol, not StartFailed.
  const Outcome line = h.client->request(
      "/models/a.onnx", [](const std::string&) -> Result<std::string> { return failure("path is not valid Unicode"); });
  ASSERT_FALSE(line.has_value());
  EXPECT_EQ(line.error().kind, FailureKind::Protocol);
  EXPECT_EQ(line.error().detail, "path is not valid Unicode");
}

}  // namespace
}  // namespace tamrix::sidecar
