// Cutting transcript segments into speaker-turn pieces at clause and sentence ends, so that each piece
// can be embedded and labelled on its own. Speaker changes fall at such marks far more often than
// inside a clause; a period inside a version number, a decimal or a file name does not cut.
//
// A segment with words is cut between words, and its pieces keep their words; a segment without words
// is cut between characters and its times are shared out in proportion to the characters. Nothing
// fails: a segment that cannot be cut comes back as one copy of itself. Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/transcript_document.hpp"

namespace tamrix::speakers {

// "!" "," "." "?" and their full-width forms "！" "，" "？", and "。".
bool is_speaker_break_char(char32_t c);
// Whether a break character ends a sentence between these neighbours: only a "." between an ASCII
// letter or digit and another does not.
bool is_sentence_end_at(char32_t c, std::optional<char32_t> previous, std::optional<char32_t> next);

// The piece of a segment of N characters covering characters [a, b): its trimmed text, the segment's
// speaker, no words, and the segment's time shared out by character; nothing when the text is blank.
std::optional<transcript::Segment> speaker_turn_piece(const transcript::Segment& segment,
                                                      std::span<const char32_t> characters, std::size_t a,
                                                      std::size_t b);

// Never empty.
std::vector<transcript::Segment> split_segment_for_speaker_turns(const transcript::Segment& segment);

// The pieces of all segments in order. `joints[i]` is what the cut took out between piece i and the
// piece before it when both come from one segment (the source's own white space there, often none);
// nothing for the first piece of a segment. Putting the joints back gives each segment's text (its
// words' texts, for a segment cut between words) without its outer blanks.
struct SpeakerTurnPieces {
  std::vector<transcript::Segment> pieces;
  std::vector<std::optional<std::string>> joints;
};
SpeakerTurnPieces split_segments_for_speaker_turns(const std::vector<transcript::Segment>& segments);

}  // namespace tamrix::speakers
