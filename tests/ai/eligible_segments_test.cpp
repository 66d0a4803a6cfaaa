// The emotion a segment is shown with when confidences are not numbers.
#include <gtest/gtest.h>

#include <limits>

#include "ai/highlight_detection.hpp"

namespace tamrix::ai {
namespace {

TEST(HighlightSourceSegments, AConfidenceThatIsNotANumberCompetesAsZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<HighlightSegmentInput> segments{{"Ann", "two", {}, 2, 30, 40}};
  // A later number beats an earlier NaN, and a lone NaN still names the emotion, at 0.
  EXPECT_EQ(build_eligible_segments(segments, {{"calm", 35, 36, nan}, {"tense", 31, 32, 0.2}}, {})[0].emotion,
            (ScoredLabel{"tense", 0.2}));
  EXPECT_EQ(build_eligible_segments(segments, {{"tense", 31, 32, 0.2}, {"calm", 35, 36, nan}}, {})[0].emotion,
            (ScoredLabel{"tense", 0.2}));
  EXPECT_EQ(build_eligible_segments(segments, {{"calm", 35, 36, nan}}, {})[0].emotion, (ScoredLabel{"calm", 0.0}));
}

}  // namespace
}  // namespace tamrix::ai
