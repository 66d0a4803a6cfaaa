// Checks applied to recognised text before it becomes a transcript: the repetition test that catches a
// decoder looping on itself, the line filter (closing credits that recognisers hallucinate over silence,
// repetitive lines, lines that only echo the hot words), and the cleaning of one recognised text or of the
// texts of a segment list. Pure; thread-safe.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "records/transcript_document.hpp"

namespace tamrix::asr {

// More than 39 letters and digits and more than 11 tokens, and either one token makes up at least 55 %
// of them or, beyond 23 tokens, the distinct ones make up at most 18 %.
bool is_repetitive_text(std::string_view text);

// A hot word reduced to its letters and digits, lower-cased; empty keys are left out.
std::set<std::string> hot_word_keys(const std::vector<std::string>& hot_words);
// One trimmed line: false for an empty line, a closing credit, a repetitive line, or a hot-word echo.
bool keep_transcript_line(std::string_view trimmed_line, const std::set<std::string>& hot_word_keys);
// Lines trimmed and filtered, kept ones joined by line feeds; empty when the result is repetitive.
std::string filter_transcript_lines(std::string_view text, const std::vector<std::string>& hot_words);

// The "moss-diarize" back-end's [S1]/[12.5] tags resolved, then the Chinese normalisation, the line
// filter and the removal of spaces between Han characters.
std::string clean_recognized_text(std::string_view text, std::string_view backend, std::string_view language,
                                  const std::vector<std::string>& hot_words);
// Each segment's text normalised and filtered; an emptied segment stays, with no word list.
void clean_segment_texts(std::vector<transcript::Segment>& segments, std::string_view language,
                         const std::vector<std::string>& hot_words);

}  // namespace tamrix::asr
