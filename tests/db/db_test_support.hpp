// Small helpers shared by the database tests: a private folder per test and one-line queries.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "db/connection.hpp"
#include "support/fs.hpp"
#include "testing/temp_folder.hpp"

namespace tamrix::db::testing {

class TempFolder : public tamrix::testing::TempFolderTest {
 protected:
  TempFolder() : TempFolderTest("tamrix-db-test-") {}
};

// Opened afresh, or (reusing) on a connection an earlier caller left on the file.
inline Connection open_or_die(const std::filesystem::path& file, bool reusing = false) {
  OpenOptions options;
  options.create_if_missing = true;
  auto conn = reusing ? Connection::open_reusing(file, options) : Connection::open(file, options);
  EXPECT_TRUE(conn) << conn.error();
  if (!conn) std::abort();
  return std::move(*conn);
}

inline void exec_or_fail(Connection& c, const std::string& sql) {
  auto st = c.exec(sql);
  ASSERT_TRUE(st) << sql << "\n" << st.error();
}

inline std::int64_t count(Connection& c, const std::string& sql) {
  auto n = c.query_one<std::int64_t>(sql);
  EXPECT_TRUE(n) << sql << "\n" << n.error();
  return n ? *n : -1;
}

}  // namespace tamrix::db::testing
