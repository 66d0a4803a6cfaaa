// The user's edits of a stored transcript, each the body of one interface command: splitting a
// segment after a word, merging two neighbouring segments, assigning a speaker to one segment or
// carrying it forward from one, and marking or unmarking text ranges deleted or highlighted.
//
// Every edit starts from the workspace id and the media path (workspace access), works on the
// media file's newest transcription, runs all of its writes in one transaction (a failure leaves
// the transcript as it was), and answers with the whole transcript read again.
//
// Split and merge rewrite the texts from the words: join_word_texts puts one space between Latin
// letters or digits and their neighbours, none between CJK characters, and attaches punctuation to
// the word before it. Segment indexes stay consecutive: the later segments move one place, each
// into a place already left, so the unique (transcript, index) pair never collides mid-way. The
// user's marks of the segments involved follow their text onto the new segments (a mark the split
// cuts in two becomes two marks), and a deleted gap keeps naming the same silence (the one inside a
// merge goes with it). The search part of the file is marked in the same transaction, and the
// vectors of the segments whose text changed: the next subtitle search or the next start writes
// them (a full rebuild of a long transcript's documents has no place in an edit's few
// milliseconds), and a merged-away segment's vector goes with that rebuild.
//
// Thread-safety: no state; each call opens its own connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/transcript.hpp"
#include "support/result.hpp"
#include "transcript/stored_transcript.hpp"

namespace tamrix::transcript {

bool is_punctuation_only(std::string_view text);
// The segment text built from word texts.
std::string join_word_texts(const std::vector<StoredTranscriptWord>& words);

Result<StoredTranscriptRecord> split_transcript_segment_at_word(std::int32_t workspace_id,
                                                                const std::string& media_file_path,
                                                                std::int32_t word_id);
Result<StoredTranscriptRecord> merge_transcript_segments(std::int32_t workspace_id, const std::string& media_file_path,
                                                         std::int32_t left_segment_id, std::int32_t right_segment_id);

// A blank name clears the speaker; any other name is found or created as a workspace speaker.
Result<StoredTranscriptRecord> assign_transcript_segment_speaker(std::int32_t workspace_id,
                                                                 const std::string& media_file_path,
                                                                 std::int32_t segment_id,
                                                                 const std::string& speaker_name);
// The segment and every later one that had the same speaker (or none, when it had none).
Result<StoredTranscriptRecord> assign_transcript_speaker_from_segment(std::int32_t workspace_id,
                                                                      const std::string& media_file_path,
                                                                      std::int32_t segment_id,
                                                                      const std::string& speaker_name);

// Text ranges: offsets in UTF-16 code units of the segment text, checked to lie inside it when marking.
Result<StoredTranscriptRecord> mark_transcript_text_ranges_deleted(std::int32_t workspace_id,
                                                                   const std::string& media_file_path,
                                                                   const std::vector<TranscriptTextRangeInput>& ranges);
Result<StoredTranscriptRecord> unmark_transcript_text_ranges_deleted(
    std::int32_t workspace_id, const std::string& media_file_path, const std::vector<TranscriptTextRangeInput>& ranges);
Result<StoredTranscriptRecord> mark_transcript_text_ranges_highlighted(
    std::int32_t workspace_id, const std::string& media_file_path, const std::vector<TranscriptTextRangeInput>& ranges);
Result<StoredTranscriptRecord> unmark_transcript_text_ranges_highlighted(
    std::int32_t workspace_id, const std::string& media_file_path, const std::vector<TranscriptTextRangeInput>& ranges);

}  // namespace tamrix::transcript
