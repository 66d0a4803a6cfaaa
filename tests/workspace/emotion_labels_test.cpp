#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "workspace/emotion_labels.hpp"

namespace tamrix::workspace {
namespace {

TEST(EmotionLabel, Canonical) {
  struct Case {
    std::optional<std::string_view> label;
    std::optional<std::string> want;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"eu", "eu"},
      {"neu", "eu"},
      {" neu ", "eu"},
      {"hap", "hap"},
      {"ang", "ang"},
      {"sad", "sad"},
      {"\tsad\n", "sad"},
      {"Hap", std::nullopt},
      {"NEU", std::nullopt},
      {"happy", std::nullopt},
      {"neutral", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_emotion_label(c.label), c.want) << c.label.value_or("(none)");
}

struct EmotionResultRecord {
  std::string id;
  std::optional<std::string> emotion;
  std::optional<double> emotion_confidence;
};

TEST(EmotionLabel, SanitizeResult) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::optional<std::string> emotion;
    std::optional<double> confidence;
    std::optional<std::string> want_emotion;
    std::optional<double> want_confidence;
  } cases[] = {
      {"sad", 1.0, "sad", 1.0},
      {"neu", 0.0, "eu", 0.0},
      {" hap", 0.5, "hap", 0.5},
      {"sad", 1.0000001, std::nullopt, std::nullopt},
      {"sad", -0.0001, std::nullopt, std::nullopt},
      {"sad", nan, std::nullopt, std::nullopt},
      {"sad", inf, std::nullopt, std::nullopt},
      {"sad", std::nullopt, std::nullopt, std::nullopt},
      {"happy", 0.9, std::nullopt, std::nullopt},
      {std::nullopt, 0.9, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto out = sanitize_emotion_result(EmotionResultRecord{"r1", c.emotion, c.confidence});
    EXPECT_EQ(out.id, "r1");
    EXPECT_EQ(out.emotion, c.want_emotion) << c.emotion.value_or("(none)");
    EXPECT_EQ(out.emotion_confidence, c.want_confidence) << c.emotion.value_or("(none)");
  }
}

}  // namespace
}  // namespace tamrix::workspace
