// Table-driven checks of a schema script: each case runs inside a transaction that is rolled
// back, so every case starts from the same fixture rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "db/connection.hpp"

namespace tamrix::db::testing {

// A statement and how it must end: accepted (error empty) or refused with a message that
// contains `error`.
struct ConstraintCase {
  std::string name;
  std::string sql;
  std::string error;
};

// A statement (usually a DELETE) and the counts that must hold afterwards.
struct CascadeCase {
  std::string name;
  std::string sql;
  std::vector<std::pair<std::string, std::int64_t>> after;
};

inline void run_constraint_cases(Connection& c, const std::vector<ConstraintCase>& cases) {
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto tx = c.transaction();
    ASSERT_TRUE(tx) << tx.error();
    auto st = c.exec(k.sql);
    if (k.error.empty()) {
      EXPECT_TRUE(st) << st.error();
    } else {
      ASSERT_FALSE(st) << "accepted: " << k.sql;
      EXPECT_NE(st.error().find(k.error), std::string::npos) << st.error();
    }
  }
}

inline void run_cascade_cases(Connection& c, const std::vector<CascadeCase>& cases) {
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto tx = c.transaction();
    ASSERT_TRUE(tx) << tx.error();
    ASSERT_TRUE(c.exec(k.sql)) << k.sql;
    for (const auto& [query, expected] : k.after) {
      auto n = c.query_one<std::int64_t>(query);
      ASSERT_TRUE(n) << query << ": " << n.error();
      EXPECT_EQ(*n, expected) << query;
    }
  }
}

}  // namespace tamrix::db::testing
