#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "support/process.hpp"
#include "support/stop_request.hpp"

using namespace tamrix;

TEST(Process, ArgumentsAreNeverInterpretedByAShell) {
  auto out = process::run({"printf", "%s|", "a b", "$(echo no)", ";rm -rf x"});
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->exit.success());
  EXPECT_EQ(out->stdout_text, "a b|$(echo no)|;rm -rf x|\n");
}

TEST(Process, BothPipesDrainedWithoutDeadlock) {
  // Each stream gets far more than a pipe buffer; a reader of one pipe only would hang.
  auto out = process::run(
      {"sh", "-c", "head -c 3000000 /dev/zero | tr '\\0' a; head -c 3000000 /dev/zero | tr '\\0' b >&2; exit 3"});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->exit.code, 3);
  EXPECT_EQ(out->stdout_text.size(), 3000001u);
  EXPECT_EQ(out->stderr_text.size(), 3000001u);
}

TEST(Process, InputIsFedAndEnvironmentApplied) {
  process::SpawnOptions opts;
  opts.env = {{"TAMRIX_PROBE", "v1"}};
  auto out = process::run({"sh", "-c", "cat; echo \"$TAMRIX_PROBE\""}, "hello\n", opts);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_text, "hello\nv1\n");
}

TEST(Process, MissingProgramAndCancel) {
  auto missing = process::run({"tamrix-no-such-program"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to start tamrix-no-such-program: program not found");

  std::atomic<bool> cancel{false};
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = true;
  });
  auto slept = process::run({"sleep", "30"}, {}, {}, &cancel);
  t.join();
  ASSERT_FALSE(slept);
  EXPECT_EQ(slept.error(), "Cancelled");
}

// A server started by a short-lived task thread keeps serving after that thread has ended.
TEST(Process, AChildOutlivesTheThreadThatStartedIt) {
  std::optional<process::Child> child;
  pid_t starter = 0;
  std::thread([&] {
    starter = ::gettid();
    auto spawned = process::Child::spawn({"cat"});
    ASSERT_TRUE(spawned) << spawned.error();
    child.emplace(std::move(*spawned));
  }).join();
  ASSERT_TRUE(child);
  // Once the thread's entry is gone it has fully exited, and any signal its end sends is sent.
  const std::string task = "/proc/self/task/" + std::to_string(starter);
  while (::access(task.c_str(), F_OK) == 0) std::this_thread::yield();
  ASSERT_TRUE(child->write_stdin("still here\n"));
  EXPECT_EQ(child->read_stdout_line(), "still here");
  child->close_stdin();
  EXPECT_TRUE(child->wait().success());
}

TEST(Process, ChildDiesWithItsParent) {
  int pipefd[2];
  ASSERT_EQ(::pipe(pipefd), 0);
  pid_t parent = ::fork();
  if (parent == 0) {
    ::close(pipefd[0]);
    auto child = process::Child::spawn({"sleep", "30"});
    pid_t pid = child ? child->pid() : -1;
    [[maybe_unused]] auto w = ::write(pipefd[1], &pid, sizeof pid);
    ::pause();
    ::_exit(0);
  }
  ::close(pipefd[1]);
  pid_t grandchild = -1;
  ASSERT_EQ(::read(pipefd[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
  ASSERT_GT(grandchild, 0);
  ::kill(parent, SIGKILL);
  ::waitpid(parent, nullptr, 0);
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The orphan is reparented and reaped by init (or is a zombie of it); either way it no longer runs.
    std::string stat_path = "/proc/" + std::to_string(grandchild) + "/stat";
    FILE* f = std::fopen(stat_path.c_str(), "r");
    if (f == nullptr) {
      gone = true;
      break;
    }
    char state = 0;
    int pid_read = 0;
    char comm[256];
    if (std::fscanf(f, "%d %255s %c", &pid_read, comm, &state) == 3 && state == 'Z') gone = true;
    std::fclose(f);
  }
  EXPECT_TRUE(gone);
}

// A program started with SIGHUP ignored (nohup) keeps ignoring it; the first SIGTERM asks it to stop
// and a second one, while that stop hangs, ends it by its default action. SIGHUP is sent before each
// SIGTERM: pending together, the lower signal is taken first, so a SIGHUP that was caught or that
// ended the program would show in what it reports or in how it ended.
TEST(StopRequest, AnInheritedIgnoreIsKeptAndASecondStopSignalEndsAHangingStop) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    std::signal(SIGHUP, SIG_IGN);
    auto watching = process::on_stop_request([out = report[1]](std::string_view signal) {
      [[maybe_unused]] auto w = ::write(out, signal.data(), signal.size());
      for (;;) ::pause();  // an exit that never finishes
    });
    if (!watching) ::_exit(3);
    [[maybe_unused]] auto w = ::write(report[1], "ready", 5);
    for (;;) ::pause();
  }
  ::close(report[1]);
  const auto next = [&] {
    char text[16] = {};
    const ssize_t n = ::read(report[0], text, sizeof text);
    return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
  };
  ASSERT_EQ(next(), "ready");
  ::kill(child, SIGHUP);
  ::kill(child, SIGTERM);
  EXPECT_EQ(next(), "SIGTERM");
  ::kill(child, SIGHUP);
  ::kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  ::close(report[0]);
}
