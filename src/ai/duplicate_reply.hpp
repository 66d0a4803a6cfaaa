// Reading a chunk request's answer: the model's reply text becomes ranges of chunk sentences,
// repaired and filtered with ranges found locally, and then segment ranges in UTF-16 code units.
//
// The standard reading accepts the shapes models actually answer in (sentence-addressed items,
// text-addressed items against the joined chunk text, keep/remove lists of sentence ids, bare
// lists) and completes them with local stutter and repeated-sentence ranges; the refine reading,
// used on text that survived earlier clean-up, takes only sentence-addressed items and never
// deletes a whole chunk. Items that do not fit their sentence are dropped silently: a reply whose
// items all fail is an empty success.
//
// Pure functions of their arguments and the message language; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ai/duplicate_records.hpp"
#include "support/result.hpp"

namespace tamrix::ai {

std::string strip_code_fence(std::string_view reply);

// Standard reading, before the local repair.
Result<std::vector<DuplicateRangeCandidate>> parse_duplicate_response(std::string_view reply,
                                                                      const DuplicateChunk& chunk);
std::vector<DuplicateRangeCandidate> parse_indexed_ranges(const nlohmann::json& reply, const DuplicateChunk& chunk);
// The local ranges followed by the model's ranges that pass the local checks.
std::vector<DuplicateRangeCandidate> add_local_duplicate_ranges(const DuplicateChunk& chunk,
                                                                const std::vector<DuplicateRangeCandidate>& llm);

// Refine reading: sentence-addressed items only, failures in `locale`.
Result<std::vector<DuplicateRangeCandidate>> parse_refined_response(std::string_view reply, const DuplicateChunk& chunk,
                                                                    std::optional<std::string_view> locale);
std::vector<DuplicateRangeCandidate> drop_full_chunk_deletion(const DuplicateChunk& chunk,
                                                              std::vector<DuplicateRangeCandidate> candidates);

std::vector<AiDuplicateTextRange> to_duplicate_text_ranges(const std::vector<DuplicateRangeCandidate>& candidates,
                                                           const DuplicateChunk& chunk,
                                                           const std::vector<AiDuplicateSegmentInput>& segments);

}  // namespace tamrix::ai
