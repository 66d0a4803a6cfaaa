/*
 * Starts from the struct's defaults and overlays each recognised key on its own, so one badly
 * typed entry leaves the other options as set.
 */
#include <nlohmann/json.hpp>

#include "normalize/format.hpp"

namespace tamrix::normalize {

TranscriptFormatOptions read_transcript_format_options(const nlohmann::json* value) {
  TranscriptFormatOptions o;
  if (value == nullptr || !value->is_object()) return o;
  auto flag = [&](const char* key, bool& target) {
    auto it = value->find(key);
    // get<bool>() throws on any other type, so the type test must precede it; a string "true" or a
    // 1 changes nothing.
    if (it != value->end() && it->is_boolean()) target = it->get<bool>();
  };
  flag("keepSentenceEndingPunctuation", o.keep_sentence_ending_punctuation);
  flag("removeInterjections", o.remove_interjections);
  flag("addSpaceBetweenEnglishAndCjk", o.add_space_between_english_and_cjk);
  flag("addSpaceBetweenCjkAndNumbers", o.add_space_between_cjk_and_numbers);
  flag("autoPlyingupSubtitle", o.auto_plying_up_subtitle);
  return o;
}

}  // namespace tamrix::normalize
