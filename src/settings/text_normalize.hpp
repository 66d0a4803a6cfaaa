// Text and label normalisation: two small pure services shared by the transcript producers and the
// emotion recogniser.
//
// `normalize_chinese_text` tidies recognised or imported transcript text when the transcription
// language is Chinese or automatic: it closes up single ASCII letters and digits separated by single
// spaces ("G P T 4" -> "GPT4"), turns lone Chinese digit characters (alone, or after the ordinal
// marker 第) into ASCII digits, drops a comma after such a number and drops a right quotation mark
// between a Chinese full stop and a space. It works on Unicode scalars in five passes, each over the
// complete output of the one before.
//
// The emotion helpers canonicalise labels to "eu", "hap", "ang", "sad" and clear results whose label
// or confidence is unusable. Everything here is pure and thread-safe.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

namespace tamrix::settings {

// `language` decides: trimmed and lower-cased it must be "zh", "cn", "zh-cn" or "auto", else the
// text comes back unchanged. Never fails.
std::string normalize_chinese_text(std::string_view text, std::string_view language);

// White_Space, "," "." "、" "。" "，", or no character at all (before the start, after the end).
bool is_numeral_boundary(std::optional<char32_t> c);
// The ASCII digit of 零 一 二 两 三 四 五 六 七 八 九; nothing for every other character.
std::optional<char> chinese_digit_value(char32_t c);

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

}  // namespace tamrix::settings
