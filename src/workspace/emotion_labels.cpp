/*
 * Reduces emotion labels to four short codes, strictly for storing and more loosely for searching,
 * and clears a stored result unless both its label and its confidence are usable.
 */
#include "workspace/emotion_labels.hpp"

#include <cmath>

#include "support/text.hpp"

namespace tamrix::workspace {

// Case matters here: "Hap" gives nothing. Accepting "eu" as well as "neu" lets an already
// normalised label pass through unchanged.
std::optional<std::string> normalize_emotion_label(std::optional<std::string_view> label) {
  if (!label) return std::nullopt;
  std::string_view trimmed = text::trim(*label);
  if (trimmed == "eu" || trimmed == "neu") return "eu";
  if (trimmed == "hap" || trimmed == "ang" || trimmed == "sad") return std::string(trimmed);
  return std::nullopt;
}

std::optional<std::string> canonical_emotion_label(std::string_view text) {
  const std::string label = text::ascii_lower(text::trim(text));
  if (label == "neu" || label == "eu" || label == "neutral") return "eu";
  if (label == "hap" || label == "happy") return "hap";
  if (label == "ang" || label == "angry") return "ang";
  if (label == "sad") return "sad";
  return std::nullopt;
}

void sanitize_emotion_values(std::optional<std::string>& emotion, std::optional<double>& emotion_confidence) {
  // The view points into `emotion`, which is overwritten only after the new label has been built
  // as its own string.
  std::optional<std::string_view> label;
  if (emotion) label = *emotion;
  emotion = normalize_emotion_label(label);
  const bool usable_confidence = emotion_confidence && std::isfinite(*emotion_confidence) &&
                                 *emotion_confidence >= 0.0 && *emotion_confidence <= 1.0;
  if (!emotion || !usable_confidence) {
    emotion.reset();
    emotion_confidence.reset();
  }
}

}  // namespace tamrix::workspace
