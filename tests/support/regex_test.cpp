// The regular-expression layer: Unicode classes, leftmost-first alternation and the replacement syntax.
#include <gtest/gtest.h>

#include <string>

#include "support/regex.hpp"

namespace {

using tamrix::regex::Regex;

TEST(RegexTest, ReplaceAllExpandsGroupsByNumberAndName) {
  struct Case {
    const char* pattern;
    const char* subject;
    const char* replacement;
    const char* expected;
  } cases[] = {
      {R"((\d+)\s+(GB))", "8 GB and 16 GB", "$1$2", "8GB and 16GB"},
      {R"((\d+)\s+k\b)", "3 k", "${1}K", "3K"},
      {R"(%(?P<next>[A-Za-z]))", "50%off", "% $next", "50% off"},
      {R"((?P<left>\p{Latin})\s+(?P<special>ü)\s+(?P<right>\p{Latin}))", "gr ü n", "$left$special$right", "grün"},
      {R"((a)|(b))", "ab", "[$1$2]", "[a][b]"},  // a group that took no part gives nothing
      {R"(x)", "x", "$$1 $9 ${nope}", "$1  "},   // "$$" is a dollar; unknown groups are empty
      {R"(a|ab)", "ab", "<$0>", "<a>b"},         // leftmost-first, not longest
      {R"(\d)", "٣3", "#", "##"},                // Unicode digits
      {R"(\s)", "a\u3000b", "_", "a_b"},         // Unicode white space
      {R"(\bGB\b)", "GB中 GB", "*", "GB中 *"},   // Han is a word character under Unicode rules
      {R"(x*)", "abc", "-", "-a-b-c-"},          // empty matches move on by one character
      {R"(\p{Han}+)", "中文abc", "[$0]", "[中文]abc"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Regex(c.pattern).replace_all(c.subject, c.replacement), c.expected) << c.pattern;
}

TEST(RegexTest, FindAndAnchoredMatch) {
  Regex re(R"(\d+)");
  auto m = re.find("ab 12 34", 4);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->str(), "2");
  EXPECT_FALSE(re.match_at("ab 12", 0));
  EXPECT_TRUE(re.match_at("ab 12", 3));
  EXPECT_EQ(re.find_all("1 22 333").size(), 3u);
}

TEST(RegexTest, IllFormedUtf8NeverMatchesAndNeverBreaks) {
  Regex re(R"(.)");
  std::string bad =
      "a\xff"
      "b";
  EXPECT_EQ(re.replace_all(bad, "x"),
            "x\xff"
            "x");
}

}  // namespace
