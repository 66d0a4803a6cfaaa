/*
 * Parses the reply once and then tries the readings from strictest to loosest, each turning JSON
 * items into candidates that hold a chunk position and a character span inside that sentence. The
 * standard path is parse_duplicate_response, then add_local_duplicate_ranges; the refine path is
 * parse_refined_response, which ends in drop_full_chunk_deletion. Both end in
 * to_duplicate_text_ranges, which needs the same chunk the candidates were read against, because
 * positions mean nothing outside it. Nothing is kept between calls. Where two sentences repeat
 * each other, the code prefers to delete the earlier one, so the last wording survives.
 */
#include "ai/duplicate_reply.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>

#include <nlohmann/json.hpp>

#include "ai/duplicate_text.hpp"
#include "i18n/messages.hpp"
#include "support/json_reader.hpp"
#include "support/text.hpp"

namespace tamrix::ai {
namespace {

using Keys = std::initializer_list<std::string_view>;
using Candidates = std::vector<DuplicateRangeCandidate>;

// Key lists are searched in the order written, so when an item carries several spellings the first
// one with a usable value decides.
const Keys DELETION_KEYS = {"deletions", "delete_ranges", "deleteRanges", "deleted_ranges", "deletedRanges"};
const Keys INDEX_KEYS = {"sentence_index", "sentenceIndex", "segment_index", "segmentIndex", "index"};
const Keys ID_KEYS = {"sentence_id", "sentenceId"};
// Holds the same names as INDEX_KEYS but puts "index" first: for an item with index 0 and
// sentence_index 2, the generic reading takes 0 and the indexed reading takes 2.
const Keys GENERIC_POSITION_KEYS = {"index", "sentence_index", "sentenceIndex", "segment_index", "segmentIndex"};
// Contains each of the DELETION_KEYS names, so a deletions list that yielded nothing as
// text-addressed items is read again here. This is also what makes {"deletions": []} an empty
// success and not an error.
const Keys GENERIC_LIST_KEYS = {"ranges",         "delete_ranges", "deleteRanges", "deletions",
                                "deleted_ranges", "deletedRanges", "remove"};
const Keys START_KEYS = {"start", "start_offset", "startOffset"};
const Keys END_KEYS = {"end", "end_offset", "endOffset"};

// Accepts a non-negative JSON integer or a string that is wholly a decimal number after trimming
// and one optional plus sign: " +12 " gives 12, while "12a", -1 and 3.0 give nothing.
std::optional<std::uint64_t> unsigned_value(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n >= 0) return static_cast<std::uint64_t>(n);
    return std::nullopt;
  }
  if (!v.is_string()) return std::nullopt;
  std::string_view s = text::trim(v.get_ref<const std::string&>());
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // from_chars stops at the first non-digit without an error, so the end pointer must be checked
  // too; an overflowing number is caught by ec.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// A key whose value is unreadable does not end the search; the next spelling still gets its
// chance.
std::optional<std::uint64_t> unsigned_under(const nlohmann::json& item, Keys keys) {
  if (!item.is_object()) return std::nullopt;
  for (auto key : keys)
    if (auto m = item.find(key); m != item.end())
      if (auto n = unsigned_value(*m)) return n;
  return std::nullopt;
}

// A key that holds something other than an array is passed over. The pointer refers into `v`, so
// it is valid only while that JSON value lives.
const nlohmann::json* first_array(const nlohmann::json& v, Keys keys) {
  if (!v.is_object()) return nullptr;
  for (auto key : keys)
    if (auto m = v.find(key); m != v.end() && m->is_array()) return &*m;
  return nullptr;
}

// The text comes back trimmed, so readings that compare it exactly with a slice reject offsets
// that take in white space at either edge. Blank text counts as absent. `item` must be an object,
// which callers check first.
std::optional<std::string> range_text_field(const nlohmann::json& item) {
  for (std::string_view key : {"text", "delete_text", "deleteText"}) {
    auto m = item.find(key);
    if (m == item.end() || !m->is_string()) continue;
    auto trimmed = text::trim(m->get_ref<const std::string&>());
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

// A string that is not a number gives 0.0, which is below the acceptance threshold, so it is
// rejected just like a missing confidence.
std::optional<double> confidence_of(const nlohmann::json& item) {
  auto m = item.find("confidence");
  if (m == item.end()) return std::nullopt;
  if (m->is_number()) return m->get<double>();
  if (m->is_string()) {
    std::string_view s = text::trim(m->get_ref<const std::string&>());
    double d = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    return ec == std::errc() && end == s.data() + s.size() && !s.empty() ? d : 0.0;
  }
  return std::nullopt;
}

// Saturates at the 32-bit maximum, where a plain cast would wrap to a small and plausible offset.
std::uint32_t u32(std::size_t n) { return static_cast<std::uint32_t>(std::min<std::size_t>(n, 0xFFFFFFFFu)); }

// The chunk's sentences joined with one line feed, with each sentence's character span.
struct JoinedText {
  std::u32string chars;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
};

// The line feeds belong to no span. For "ab" and "cd" the text is "ab\ncd" with spans (0, 2) and
// (3, 5), and offset 2 is the separator.
JoinedText join_chunk(const DuplicateChunk& chunk) {
  JoinedText joined;
  for (std::size_t i = 0; i < chunk.size(); ++i) {
    if (i > 0) joined.chars.push_back(U'\n');
    const auto chars = to_chars(chunk[i].text);
    joined.spans.emplace_back(joined.chars.size(), joined.chars.size() + chars.size());
    joined.chars += chars;
  }
  return joined;
}

// Decides whether the joined-text range [a, b) may be deleted, and which span to delete in its
// place. A range that is exactly one sentence needs a related sentence nearby; a smaller range
// only has to lie inside one sentence, so ranges that cross a line feed are refused.
std::optional<std::pair<std::size_t, std::size_t>> locate_range_sentence(const JoinedText& joined,
                                                                         const DuplicateChunk& chunk, std::size_t a,
                                                                         std::size_t b) {
  if (a >= b || b > joined.chars.size()) return std::nullopt;
  for (std::size_t d = 0; d < joined.spans.size(); ++d) {
    if (joined.spans[d] != std::pair{a, b}) continue;
    // When the model picked the later of two neighbouring copies, the deletion moves to the
    // earlier one.
    if (d > 0 && is_repeat_text(chunk[d - 1].text, chunk[d].text)) return joined.spans[d - 1];
    // Looks at up to three sentences on each side; the lower bound is clamped because d - 3 would
    // wrap for the first three sentences.
    const std::size_t from = d >= 3 ? d - 3 : 0;
    for (std::size_t k = from; k <= d + 3 && k < chunk.size(); ++k)
      if (k != d && is_similar_sentence(chunk[k].text, chunk[d].text)) return std::pair{a, b};
    return std::nullopt;
  }
  for (const auto& span : joined.spans)
    if (span.first <= a && span.second >= b) return std::pair{a, b};
  return std::nullopt;
}

// Clips [p, q) to each sentence and makes the offsets relative to it. With spans (0, 2) and (3,
// 5), the range 3..5 becomes position 1, offsets 0..2. Line feeds drop out because no span covers
// them.
void sentences_in_char_range(const JoinedText& joined, std::size_t p, std::size_t q, Candidates& out) {
  if (p >= q || q > joined.chars.size()) return;
  for (std::size_t i = 0; i < joined.spans.size(); ++i) {
    const auto [begin, end] = joined.spans[i];
    const std::size_t s = std::max(p, begin);
    const std::size_t e = std::min(q, end);
    if (s < e)
      out.push_back(
          {from_chars(std::u32string_view(joined.chars).substr(s, e - s)), u32(i), u32(s - begin), u32(e - begin)});
  }
}

// Reads items whose offsets count characters in the joined chunk text, not in one sentence.
Candidates joined_text_ranges(const nlohmann::json& deletions, const DuplicateChunk& chunk) {
  const JoinedText joined = join_chunk(chunk);
  Candidates out;
  for (const auto& item : deletions) {
    if (!item.is_object()) continue;
    auto wanted = range_text_field(item);
    if (!wanted) continue;
    const auto start = unsigned_under(item, START_KEYS);
    const auto end = unsigned_under(item, END_KEYS);
    std::size_t a = 0;
    std::size_t b = 0;
    if (start && end) {
      if (*start >= *end || *end > joined.chars.size()) continue;
      // Offsets are believed only if they cut out exactly the quoted text; a mismatch drops the
      // item and does not fall back to a search.
      if (from_chars(std::u32string_view(joined.chars).substr(*start, *end - *start)) != *wanted) continue;
      a = *start;
      b = *end;
    } else {
      const auto needle = to_chars(*wanted);
      // Without both offsets the first occurrence is taken, which for a repeated phrase is the
      // earlier copy.
      const auto at = joined.chars.find(needle);
      if (at == std::u32string::npos) continue;
      a = at;
      b = at + needle.size();
    }
    if (auto span = locate_range_sentence(joined, chunk, a, b))
      sentences_in_char_range(joined, span->first, span->second, out);
  }
  return out;
}

// An id below the chunk length is a position; a larger one names the sentence with that id.
std::optional<std::size_t> position_of_id(std::uint64_t id, const DuplicateChunk& chunk) {
  if (id < chunk.size()) return static_cast<std::size_t>(id);
  for (std::size_t i = 0; i < chunk.size(); ++i)
    if (chunk[i].id == id) return i;
  return std::nullopt;
}

// Entries that are not readable as numbers are skipped one by one; a missing list gives an empty
// result, so the caller's loop simply does nothing.
std::vector<std::uint64_t> json_id_list(const nlohmann::json& item, std::string_view a, std::string_view b) {
  std::vector<std::uint64_t> ids;
  if (const auto* list = first_array(item, {a, b}))
    for (const auto& v : *list)
      if (auto n = unsigned_value(v)) ids.push_back(*n);
  return ids;
}

DuplicateRangeCandidate whole_sentence(const DuplicateChunk& chunk, std::size_t position) {
  return {chunk[position].text, u32(position), 0, u32(char_count(chunk[position].text))};
}

// Yields one whole-sentence range for each removable id that can be resolved. If a kept sentence
// stands earlier and the removed one repeats it, the roles are swapped: with keep [0], remove [1]
// and equal texts, position 0 is deleted and 1 stays.
Candidates keep_remove_ranges(const nlohmann::json& duplicates, const DuplicateChunk& chunk) {
  Candidates out;
  for (const auto& item : duplicates) {
    if (!item.is_object()) continue;
    const auto keep = json_id_list(item, "keep_segment_ids", "keepSegmentIds");
    for (auto remove_id : json_id_list(item, "remove_segment_ids", "removeSegmentIds")) {
      auto r = position_of_id(remove_id, chunk);
      if (!r) continue;
      std::size_t target = *r;
      for (auto keep_id : keep) {
        auto k = position_of_id(keep_id, chunk);
        if (k && *k < *r && is_repeat_text(chunk[*k].text, chunk[*r].text)) {
          target = *k;
          break;
        }
      }
      out.push_back(whole_sentence(chunk, target));
    }
  }
  return out;
}

// Offsets here are relative to the addressed sentence. Valid offsets win, and the quoted text is
// searched for only when they are missing or out of range.
Candidates generic_ranges(const nlohmann::json& items, const DuplicateChunk& chunk) {
  Candidates out;
  for (const auto& item : items) {
    if (!item.is_object()) continue;
    auto position = unsigned_under(item, GENERIC_POSITION_KEYS);
    if (!position || *position >= chunk.size()) continue;
    const auto& sentence = chunk[*position];
    const auto chars = to_chars(sentence.text);
    const auto start = unsigned_under(item, START_KEYS);
    const auto end = unsigned_under(item, END_KEYS);
    if (start && end && *start < *end && *end <= chars.size()) {
      out.push_back({from_chars(std::u32string_view(chars).substr(*start, *end - *start)), u32(*position), u32(*start),
                     u32(*end)});
    } else if (auto wanted = range_text_field(item)) {
      if (auto found = find_char_range(sentence.text, *wanted))
        out.push_back({*wanted, u32(*position), u32(found->first), u32(found->second)});
    }
  }
  return out;
}

// A single item with a readable index or id is enough to have the whole list read as
// sentence-addressed.
bool has_index_field(const nlohmann::json& deletions) {
  for (const auto& item : deletions) {
    if (unsigned_under(item, INDEX_KEYS) || unsigned_under(item, ID_KEYS)) return true;
  }
  return false;
}

Result<nlohmann::json> parse_reply_json(std::string_view reply, std::optional<std::string_view> locale) {
  auto parsed = json::parse(strip_code_fence(reply));
  if (!parsed) {
    i18n::MessageArg error{"error", parsed.error()};
    return failure(i18n::translate_message("rust.ai_duplicates.error.parse_response_failed", locale, {&error, 1}));
  }
  return parsed;
}

// Half-open ranges that merely touch, such as 0..2 and 2..4, do not overlap.
bool overlaps(const DuplicateRangeCandidate& a, const DuplicateRangeCandidate& b) {
  return a.position == b.position && a.start < b.end && b.start < a.end;
}

// Lets a range through if it covers only part of its sentence. One that amounts to the whole
// sentence, ignoring case, spacing and listed punctuation, also needs a related sentence among the
// next three, so that a unique sentence is not deleted.
bool differs_from_sentence_window(const DuplicateRangeCandidate& range, const DuplicateChunk& chunk) {
  if (range.position >= chunk.size()) return false;
  const auto& sentence = chunk[range.position].text;
  if (compare_key(to_chars(range.text)) != compare_key(to_chars(sentence))) return true;
  std::vector<std::string_view> following;
  for (std::size_t k = range.position + 1; k < chunk.size() && k <= range.position + 3; ++k)
    following.push_back(chunk[k].text);
  return follows_related(sentence, following);
}

// The first of two back-to-back copies of at least two tokens, the longest copy winning.
void stutter_runs(const DuplicateChunk& chunk, std::size_t position, Candidates& out) {
  // Tokens are the compared characters without spaces and punctuation, and `at` maps each token
  // back to its place in the sentence. For "我们，我们去" there are five tokens at 0, 1, 3, 4 and 5.
  const auto chars = to_chars(chunk[position].text);
  std::vector<std::u32string> tokens;
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < chars.size(); ++i)
    if (!is_space_or_punct(chars[i])) {
      tokens.push_back(compare_key(std::u32string_view(&chars[i], 1)));
      at.push_back(i);
    }
  const std::size_t n = tokens.size();
  for (std::size_t j = 0; j < n;) {
    std::size_t matched = 0;
    // Starting at half of the remaining tokens keeps j + 2 * d within n, so both compared runs
    // exist. Stopping at 2 leaves single doubled characters alone.
    for (std::size_t d = (n - j) / 2; d >= 2; --d) {
      if (std::equal(tokens.begin() + static_cast<std::ptrdiff_t>(j),
                     tokens.begin() + static_cast<std::ptrdiff_t>(j + d),
                     tokens.begin() + static_cast<std::ptrdiff_t>(j + d))) {
        matched = d;
        break;
      }
    }
    if (matched == 0) {
      ++j;
      continue;
    }
    const std::size_t begin = at[j];
    // The range ends where the second copy begins, so punctuation between the copies goes too: in
    // "我们，我们去" it is 0..3, comma included.
    const std::size_t end = at[j + matched];
    out.push_back(
        {from_chars(std::u32string_view(chars).substr(begin, end - begin)), u32(position), u32(begin), u32(end)});
    // Skips both copies, so the surviving one is not matched again as the start of another run.
    j += 2 * matched;
  }
}

}  // namespace

// Text without an opening fence is only trimmed. With a fence, the tag is removed in lower or
// upper case only, and the closing fence may be missing, as in a reply that was cut short.
std::string strip_code_fence(std::string_view reply) {
  std::string_view s = text::trim(reply);
  if (!s.starts_with("```")) return std::string(s);
  // Seven bytes are the three backticks plus a four-letter tag; the size is taken before the
  // prefix is removed.
  const bool long_enough = s.size() >= 7;
  s.remove_prefix(3);
  if (long_enough && (s.starts_with("json") || s.starts_with("JSON"))) s.remove_prefix(4);
  while (!s.empty()) {
    std::size_t pos = 0;
    const char32_t c = text::decode_scalar(s, pos);
    if (!text::is_white_space(c)) break;
    s.remove_prefix(pos);
  }
  if (s.size() >= 3 && s.ends_with("```")) {
    s.remove_suffix(3);
    s = text::trim(s);
  }
  return std::string(s);
}

// Strict reading: an item needs a confidence of at least 0.9, a sentence, both offsets and a text
// equal to the slice they cut out. Any item that lacks one of these is skipped and the rest are
// still read.
Candidates parse_indexed_ranges(const nlohmann::json& reply, const DuplicateChunk& chunk) {
  Candidates out;
  const auto* deletions = first_array(reply, DELETION_KEYS);
  if (deletions == nullptr) return out;
  for (const auto& item : *deletions) {
    if (!item.is_object()) continue;
    auto confidence = confidence_of(item);
    // The finite check matters because a confidence given as a string may parse to infinity, which
    // would pass the comparison.
    if (!confidence || !std::isfinite(*confidence) || *confidence < 0.9) continue;
    std::optional<std::size_t> position;
    // An id takes precedence over an index and is compared with sentence ids only. If it matches
    // no sentence the item is dropped, even when it also has a usable index.
    if (auto id = unsigned_under(item, ID_KEYS)) {
      for (std::size_t i = 0; i < chunk.size(); ++i)
        if (chunk[i].id == *id) position = i;
      if (!position) continue;
    } else if (auto index = unsigned_under(item, INDEX_KEYS); index && *index < chunk.size()) {
      position = static_cast<std::size_t>(*index);
    } else {
      continue;
    }
    const auto start = unsigned_under(item, START_KEYS);
    const auto end = unsigned_under(item, END_KEYS);
    auto wanted = range_text_field(item);
    if (!start || !end || !wanted) continue;
    auto slice = char_slice(chunk[*position].text, *start, *end);
    if (!slice || *slice != *wanted) continue;
    out.push_back({*wanted, u32(*position), u32(*start), u32(*end)});
  }
  return out;
}

// The order of the readings matters. An indexed list is final even when it yields nothing, while
// the text-addressed and keep/remove readings fall through when empty so that a looser one can
// try.
Result<Candidates> parse_duplicate_response(std::string_view reply, const DuplicateChunk& chunk) {
  auto parsed = parse_reply_json(reply, std::nullopt);
  if (!parsed) return failure(parsed.error());
  const nlohmann::json& v = *parsed;
  const auto* deletions = first_array(v, DELETION_KEYS);
  if (deletions != nullptr && has_index_field(*deletions)) return parse_indexed_ranges(v, chunk);
  if (deletions != nullptr)
    if (auto found = joined_text_ranges(*deletions, chunk); !found.empty()) return found;
  const nlohmann::json* duplicates = nullptr;
  if (v.is_object())
    if (auto m = v.find("duplicates"); m != v.end() && m->is_array()) duplicates = &*m;
  if (duplicates != nullptr)
    if (auto found = keep_remove_ranges(*duplicates, chunk); !found.empty()) return found;
  if (v.is_array()) return generic_ranges(v, chunk);
  if (const auto* list = first_array(v, GENERIC_LIST_KEYS)) return generic_ranges(*list, chunk);
  // A "duplicates" list that gave no range is still a valid answer; only a reply with none of the
  // known shapes is an error.
  if (duplicates != nullptr) return Candidates{};
  return failure(i18n::lookup_message("rust.ai_duplicates.error.response_missing_indexes"));
}

// Local ranges come first and win: a model range that overlaps one of them is dropped whole, not
// trimmed. Model ranges are not compared with each other.
Candidates add_local_duplicate_ranges(const DuplicateChunk& chunk, const Candidates& llm) {
  Candidates local;
  for (std::size_t p = 0; p < chunk.size(); ++p) stutter_runs(chunk, p, local);
  // A sentence is deleted when one of the next three repeats it. With three equal sentences in a
  // row, the first two go and the last stays.
  for (std::size_t p = 0; p < chunk.size(); ++p)
    for (std::size_t q = p + 1; q < chunk.size() && q <= p + 3; ++q)
      if (is_repeat_text(chunk[p].text, chunk[q].text)) {
        local.push_back(whole_sentence(chunk, p));
        break;
      }
  std::erase_if(local, [&](const auto& r) { return is_repeated_cjk_char(r, chunk); });
  Candidates out = local;
  for (const auto& range : llm) {
    if (is_repeated_cjk_char(range, chunk) || !differs_from_sentence_window(range, chunk)) continue;
    if (std::any_of(local.begin(), local.end(), [&](const auto& l) { return overlaps(l, range); })) continue;
    out.push_back(range);
  }
  return out;
}

Result<Candidates> parse_refined_response(std::string_view reply, const DuplicateChunk& chunk,
                                          std::optional<std::string_view> locale) {
  auto parsed = parse_reply_json(reply, locale);
  if (!parsed) return failure(parsed.error());
  return drop_full_chunk_deletion(chunk, parse_indexed_ranges(*parsed, chunk));
}

// Returns the candidates if at least one character other than space or punctuation would survive
// them, and otherwise an empty list, so the chunk is left as it was. Coverage counts all
// candidates together: 0..2 and 2..4 cover a four-character sentence.
Candidates drop_full_chunk_deletion(const DuplicateChunk& chunk, Candidates candidates) {
  // Must run before the coverage test, since a range removed here no longer covers anything.
  std::erase_if(candidates, [&](const auto& r) { return is_repeated_cjk_char(r, chunk); });
  for (std::size_t p = 0; p < chunk.size(); ++p) {
    const auto chars = to_chars(chunk[p].text);
    for (std::size_t i = 0; i < chars.size(); ++i) {
      if (is_space_or_punct(chars[i])) continue;
      const bool covered = std::any_of(candidates.begin(), candidates.end(),
                                       [&](const auto& r) { return r.position == p && r.start <= i && i < r.end; });
      if (!covered) return candidates;
    }
  }
  return {};
}

// Moves each candidate from sentence characters to segment characters, then to bytes, then to
// UTF-16 units. In the segment "a😀b", character 2 is byte 5 and UTF-16 offset 3. Candidates that
// do not fit their chunk or segment are skipped.
std::vector<AiDuplicateTextRange> to_duplicate_text_ranges(const Candidates& candidates, const DuplicateChunk& chunk,
                                                           const std::vector<AiDuplicateSegmentInput>& segments) {
  std::vector<AiDuplicateTextRange> out;
  std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> seen;
  constexpr std::uint64_t LIMIT = std::numeric_limits<std::uint32_t>::max();
  for (const auto& c : candidates) {
    if (c.position >= chunk.size()) continue;
    const auto& sentence = chunk[c.position];
    if (sentence.segment_index >= segments.size()) continue;
    const std::string& text = segments[sentence.segment_index].text;
    // Added in 64 bits so that a large start cannot wrap around to a valid-looking offset.
    const std::uint64_t start_char = std::uint64_t(sentence.start_char) + c.start;
    const std::uint64_t end_char = std::uint64_t(sentence.start_char) + c.end;
    auto start_byte = text::scalar_offset_to_byte(text, start_char);
    auto end_byte = text::scalar_offset_to_byte(text, end_char);
    if (!start_byte || !end_byte) continue;
    const std::uint64_t start = text::count_utf16_units(std::string_view(text).substr(0, *start_byte));
    const std::uint64_t end = text::count_utf16_units(std::string_view(text).substr(0, *end_byte));
    if (start > LIMIT || end > LIMIT) continue;
    AiDuplicateTextRange range{sentence.segment_index, static_cast<std::uint32_t>(start),
                               static_cast<std::uint32_t>(end), c.text};
    // Several readings or ids can lead to the same span; the first is kept and the output order
    // follows the candidates.
    if (seen.emplace(range.sentence_index, range.start_offset, range.end_offset).second)
      out.push_back(std::move(range));
  }
  return out;
}

}  // namespace tamrix::ai
