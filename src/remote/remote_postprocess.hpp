// Post-processing of a remote transcription result: the service's timed segments become
// subtitle-ready segments in media time, wrapped in a transcript document.
//
// The service's word lists may carry punctuation marks as words of their own, and its times count
// from the start of the uploaded audio. The driver strips trailing full-width sentence marks, cuts
// the segments into sentences at mark words (after cutting words that carry a mark inside them, per
// language), cuts long sentences into subtitle lines, formats the text (numbers, language rules,
// interjections, a continuous timeline), tidies Chinese text and finally shifts everything by the
// range's start.
//
// Sentence splitting works per language class of the options' language: Japanese words are cut at
// clause marks, Korean words at every mark (decimal points kept), words of the spaced languages at
// sentence ends (decimal points and single-letter abbreviations such as "U.S." kept); other
// languages keep their words as they came. A piece cut from a word gets a share of the word's time
// in proportion to its character count.
//
// Pure functions over values; safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/transcript_document.hpp"
#include "remote/remote_options.hpp"
#include "support/result.hpp"

namespace tamrix::remote {

using transcript::Segment;
using transcript::Transcript;
using transcript::WordTimestamp;

// Fails only when formatting fails, with its text. `raw_settings` is the stored value of
// "settings.local_transcription" (null when unset); the formatting options are read from it.
Result<Transcript> postprocess_remote_transcript(std::vector<Segment> segments,
                                                 const RemoteTranscriptionOptions& options,
                                                 const nlohmann::json* raw_settings);

// Removes the one kind of full-width sentence end (。 ！ ？) repeated at the end of each text, and
// a final word that is only such a mark (its end moves onto the word before it and the segment).
std::vector<Segment> strip_trailing_sentence_marks(std::vector<Segment> segments);

std::vector<Segment> split_segments_into_sentences(const std::vector<Segment>& segments, std::string_view language);

// The per-word splitters: one word in, its pieces (each mark a piece of its own) out.
std::vector<WordTimestamp> split_segment_at_punctuation(const WordTimestamp& word);    // Korean
std::vector<WordTimestamp> split_segment_at_clause_marks(const WordTimestamp& word);   // Japanese
std::vector<WordTimestamp> split_segment_at_sentence_ends(const WordTimestamp& word);  // spaced languages

// The word's time shared out over the pieces by character count (at least 1 each); the last piece
// ends at the word's own end. One piece or none gives the word back unchanged.
std::vector<WordTimestamp> share_time_by_characters(const WordTimestamp& word, const std::vector<std::string>& pieces);

// Language classes, on the trimmed, lower-cased language ("zh" when blank).
bool is_korean_language(std::string_view language);
bool is_spaced_language(std::string_view language);

}  // namespace tamrix::remote
