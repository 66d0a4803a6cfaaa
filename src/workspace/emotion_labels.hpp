// The speech-emotion labels of the voice-activity rows: canonical "eu", "hap", "ang", "sad", the
// search's wider reading of a label, and the clearing of results whose label or confidence is
// unusable before they are stored. Pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamrix::workspace {

// The stored form of a recogniser's label: trimmed; "neu" gives "eu"; nothing for any other text.
std::optional<std::string> normalize_emotion_label(std::optional<std::string_view> label);
// The search's wider reading of an emotion text: trimmed, ASCII letters lower-cased, and the long
// names accepted too ("Neutral", "neu" and "eu" give "eu"; "happy" gives "hap"; "angry" gives "ang").
std::optional<std::string> canonical_emotion_label(std::string_view text);

// Canonicalises `emotion`; clears both values when the label has no canonical form or the confidence
// is absent, not finite, or outside 0..1.
void sanitize_emotion_values(std::optional<std::string>& emotion, std::optional<double>& emotion_confidence);

// For any emotion result record with the members `emotion` and `emotion_confidence`; other members
// are left as they are.
template <class EmotionResult>
EmotionResult sanitize_emotion_result(EmotionResult result) {
  sanitize_emotion_values(result.emotion, result.emotion_confidence);
  return result;
}

}  // namespace tamrix::workspace
