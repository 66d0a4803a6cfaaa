// Kills a child process in the middle of a save and reports what the file then holds.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace tamrix::settings::testing {

// Forks; the child calls `save` in a loop until the parent kills it with SIGKILL after `after_us`.
inline void kill_while_saving(const std::function<void()>& save, useconds_t after_us = 30000) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (;;) save();
  }
  ::usleep(after_us);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
}

}  // namespace tamrix::settings::testing
