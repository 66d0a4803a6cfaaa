// Interjection and filler removal: subtitles lose fillers (嗯, uh, えっと) and tag questions (对吧),
// and the time a removed piece took goes to the subtitle before it when the two are close, so the
// timeline gets no new hole.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "records/transcript_document.hpp"

namespace tamrix::normalize {

bool is_interjection_word(std::string_view text, std::string_view language);
bool is_tag_question_phrase(std::string_view text);
bool is_mark_only_text(std::string_view text);
// `kept`, when given, receives the input position of every segment that stays, in order.
std::vector<transcript::Segment> remove_interjections(std::vector<transcript::Segment> segments,
                                                      std::string_view language,
                                                      std::vector<std::size_t>* kept = nullptr);

}  // namespace tamrix::normalize
