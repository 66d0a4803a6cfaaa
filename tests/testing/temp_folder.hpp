// A test with a private folder of its own, made before each test and removed after it. A fixture that
// sets up more in its SetUp calls this one's first: ASSERT_NO_FATAL_FAILURE(TempFolderTest::SetUp()).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "support/fs.hpp"

namespace tamrix::testing {

class TempFolderTest : public ::testing::Test {
 protected:
  // `prefix` names the folder, so that one left behind says which tests made it.
  explicit TempFolderTest(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    auto dir = fs::PrivateTempDir::create(prefix_);
    ASSERT_TRUE(dir) << dir.error();
    dir_.emplace(std::move(*dir));
  }
  const std::filesystem::path& root() const { return dir_->path(); }

 private:
  std::string prefix_;
  std::optional<fs::PrivateTempDir> dir_;
};

}  // namespace tamrix::testing
