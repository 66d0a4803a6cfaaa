/*
 * Takes a small record through reading, writing and a failing read, using a field list specialised
 * for a type local to the test.
 */
#include <gtest/gtest.h>

#include "records/record.hpp"

namespace {
struct Pause {
  std::int32_t min_duration_ms = 500;
  std::string name;
  std::optional<std::string> note;
};
}  // namespace

template <>
struct tamrix::records::Fields<Pause> {
  static constexpr std::string_view name = "Pause";
  static constexpr auto list = std::tuple{
      field("minDurationMs", &Pause::min_duration_ms, defaulted),
      field("name", &Pause::name),
      field("note", &Pause::note, may_be_absent),
  };
};

TEST(Smoke, ReadWrite) {
  using namespace tamrix;
  auto r = records::read<Pause>(nlohmann::json::parse(R"({"name":"x"})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->min_duration_ms, 500);
  // The defaulted member is written out although the input lacked it, while the unset note leaves
  // no key.
  EXPECT_EQ(records::write_text(*r), R"({"minDurationMs":500,"name":"x"})");
  // Column 21 is the last character of 5.0, and the wrong type of name goes unreported.
  auto bad = records::read_text<Pause>(R"({"minDurationMs": 5.0, "name": 1})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid type: floating point `5.0`, expected i32 at line 1 column 21");
}
