// The small helpers: blank texts.
#include <gtest/gtest.h>

#include "records/context.hpp"

namespace {

using namespace tamrix::records;

// Pins that non_blank_text returns text with content untrimmed, and nothing for absent, empty or
// whitespace-only text, Unicode spaces such as U+3000 included.
TEST(NonBlankText, KeepsTextWithContentUnchanged) {
  EXPECT_EQ(non_blank_text("  a "), "  a ");
  EXPECT_EQ(non_blank_text("\xe3\x80\x80x"), "\xe3\x80\x80x");
  for (const char* blank : {"", "   ", "\xe3\x80\x80", "\t\n\v\f\r \xc2\x85\xc2\xa0\xe2\x80\xa8\xe2\x80\xaf"}) {
    EXPECT_EQ(non_blank_text(blank), std::nullopt) << blank;
  }
  EXPECT_EQ(non_blank_text(std::nullopt), std::nullopt);
}

}  // namespace
