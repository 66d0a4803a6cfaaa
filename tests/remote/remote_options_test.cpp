/*
 * Runs one table of settings through the check against a media duration of 60 and compares either
 * acceptance or the exact error text. Language and line-length failures share one message, and
 * range failures have another, so a case also shows which rule refused it.
 */
#include <gtest/gtest.h>

#include <limits>

#include "remote/remote_options.hpp"

namespace tamrix::remote {
namespace {

struct Case {
  const char* what;
  RemoteTranscriptionOptions options;
  const char* expected;  // nullptr: accepted
};

constexpr const char* OPTIONS = "Invalid remote transcription settings";
constexpr const char* RANGE = "The transcription range must be within the media duration";

TEST(RemoteTranscriptionOptions, LanguageLineLengthAndRangeAgainstTheDuration) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"no range", {"zh", 20}, nullptr},
      {"range inside, ending at the duration", {"zh", 20, false, false, 0.0, 60.0}, nullptr},
      {"line length at both bounds", {"en", 5}, nullptr},
      {"line length 100", {"en", 100}, nullptr},
      {"blank language", {" \u3000", 20}, OPTIONS},
      {"line length 4", {"zh", 4}, OPTIONS},
      {"line length 101", {"zh", 101}, OPTIONS},
      {"end without start", {"zh", 20, false, false, std::nullopt, 5.0}, RANGE},
      {"start without end", {"zh", 20, false, false, 5.0, std::nullopt}, RANGE},
      {"empty range", {"zh", 20, false, false, 5.0, 5.0}, RANGE},
      {"negative start", {"zh", 20, false, false, -1.0, 5.0}, RANGE},
      {"past the duration", {"zh", 20, false, false, 1.0, 60.5}, RANGE},
      {"not finite", {"zh", 20, false, false, 0.0, nan}, RANGE},
  };
  for (const auto& c : cases) {
    const auto st = check_remote_transcription_options(c.options, 60.0);
    if (!c.expected) {
      EXPECT_TRUE(st.has_value()) << c.what << ": " << st.error();
    } else {
      // Must be fatal, because the next check reads the error, which exists only on failure.
      ASSERT_FALSE(st.has_value()) << c.what;
      EXPECT_EQ(st.error(), c.expected) << c.what;
    }
  }
}

}  // namespace
}  // namespace tamrix::remote
