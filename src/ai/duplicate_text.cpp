/*
 * Cuts segments into short pieces, groups these into overlapping chunks, and supplies the text
 * comparisons used on the ranges that come back. split_duplicate_sentences runs first and records
 * where each piece began in its segment, which later allows a piece offset to be turned back into
 * a segment offset. The comparisons build on compare_key: is_repeat_text uses it directly, while
 * is_similar_sentence and follows_related first strip a leading filler word through
 * normalize_for_match. Offsets are in characters except in split_text_outside_ranges, which counts
 * UTF-16 units.
 */
#include "ai/duplicate_text.hpp"

#include <algorithm>

#include "support/text.hpp"

namespace tamrix::ai {

// The byte count is an upper limit for the number of characters. The loop relies on decode_scalar
// moving `pos` forward.
std::u32string to_chars(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) out.push_back(text::decode_scalar(utf8, pos));
  return out;
}

std::string from_chars(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) text::append_scalar(out, c);
  return out;
}

std::size_t char_count(std::string_view text) { return text::count_scalars(text); }

// An empty or reversed range gives nothing, as does one past the end, so callers can pass
// unchecked offsets from a reply.
std::optional<std::string> char_slice(std::string_view text, std::size_t a, std::size_t b) {
  const auto chars = to_chars(text);
  if (a >= b || b > chars.size()) return std::nullopt;
  return from_chars(std::u32string_view(chars).substr(a, b - a));
}

// Finds the first occurrence by exact characters, without folding case or punctuation. An empty
// needle would match at (0, 0).
std::optional<std::pair<std::size_t, std::size_t>> find_char_range(std::string_view text, std::string_view needle) {
  const auto hay = to_chars(text);
  const auto n = to_chars(needle);
  const auto at = hay.find(n);
  if (at == std::u32string::npos) return std::nullopt;
  return std::pair{at, at + n.size()};
}

// Characters listed here vanish from comparison keys. Others, such as quotes and hyphens, stay and
// can make two keys differ.
bool is_space_or_punct(char32_t c) {
  switch (c) {
    case U'!':
    case U',':
    case U'.':
    case U':':
    case U';':
    case U'?':
    case U'\uFF01':
    case U'\uFF0C':
    case U'\uFF1A':
    case U'\uFF1B':
    case U'\uFF1F':
    case U'\u3001':
    case U'\u3002': return true;
    default: return text::is_white_space(c);
  }
}

namespace {

// Returns a string because lower-casing one character outside ASCII can give more than one.
std::u32string lower_char(char32_t c) {
  if (c < 0x80) return std::u32string(1, (c >= U'A' && c <= U'Z') ? c + 32 : c);
  return to_chars(text::to_lower(from_chars(std::u32string_view(&c, 1))));
}

// Commas end a piece too, so pieces are often clauses: "好，走吧。" becomes "好，" and "走吧。". Colons and
// semicolons do not cut, although compare_key ignores them.
bool is_sentence_end(char32_t c) {
  return c == U'!' || c == U',' || c == U'.' || c == U'?' || c == U'\uFF01' || c == U'\uFF0C' || c == U'\uFF1F' ||
         c == U'\u3002';
}

// The shorter (by characters; the first on a tie) is a prefix of the other and covers `percent` of it.
bool prefix_covers(std::u32string_view shorter, std::u32string_view longer, std::size_t min_chars,
                   std::size_t percent) {
  // A non-empty prefix implies a non-empty `longer`, so with min_chars above zero the division is
  // never by zero. The percentage rounds down: 3 of 10 characters reach 30, 3 of 11 give 27 and
  // fail.
  return shorter.size() >= min_chars && longer.starts_with(shorter) && shorter.size() * 100 / longer.size() >= percent;
}

}  // namespace

std::u32string compare_key(std::u32string_view text) {
  std::u32string out;
  for (char32_t c : text)
    if (!is_space_or_punct(c)) out += lower_char(c);
  return out;
}

// Removes at most one leading filler, so "那么我们走" becomes "我们走". The single character is tried last
// because two of the longer fillers begin with it. A text that is only a filler gives an empty
// key, which the similarity test never matches.
std::u32string normalize_for_match(std::u32string_view text) {
  std::u32string key = compare_key(text);
  for (std::u32string_view filler : {U"那么", U"然后", U"就是", U"这个", U"那个"})
    if (key.starts_with(filler)) return key.substr(filler.size());
  if (key.starts_with(U"那")) return key.substr(1);
  return key;
}

std::size_t common_prefix_chars(std::u32string_view a, std::u32string_view b) {
  std::size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

// True if any three consecutive characters of `a` occur anywhere in `b`; texts under three
// characters never match.
bool shares_char_window(std::u32string_view a, std::u32string_view b) {
  if (a.size() < 3 || b.size() < 3) return false;
  for (std::size_t i = 0; i + 3 <= a.size(); ++i)
    if (b.find(a.substr(i, 3)) != std::u32string_view::npos) return true;
  return false;
}

// Not symmetric: `a` is the earlier, possibly broken-off text. "我们" is repeated by "我们去吃饭吧" (2 of
// 6 characters, 33 %), but not the other way round. Texts with nothing but spaces and punctuation
// never count as repeats.
bool is_repeat_text(std::string_view a, std::string_view b) {
  const auto ka = compare_key(to_chars(a));
  const auto kb = compare_key(to_chars(b));
  if (ka.empty() || kb.empty()) return false;
  if (ka == kb) return true;
  return prefix_covers(ka, kb, 2, 30);
}

namespace {

// Works in both directions by ordering the keys by length first. The shorter needs 4 characters
// and 45 %: 4 of 8 pass, 4 of 9 give 44 and fail.
bool similar_keys(const std::u32string& na, const std::u32string& nb) {
  if (na.empty() || nb.empty()) return false;
  if (na == nb) return true;
  const bool a_shorter = na.size() <= nb.size();
  return prefix_covers(a_shorter ? na : nb, a_shorter ? nb : na, 4, 45);
}

}  // namespace

bool is_similar_sentence(std::string_view a, std::string_view b) {
  return similar_keys(normalize_for_match(to_chars(a)), normalize_for_match(to_chars(b)));
}

// Looser than is_similar_sentence: two equal leading characters or one shared run of three are
// enough, and a single related text in `following` decides.
bool follows_related(std::string_view text, const std::vector<std::string_view>& following) {
  const auto n = normalize_for_match(to_chars(text));
  for (auto f : following) {
    const auto m = normalize_for_match(to_chars(f));
    // The similarity test normalises once more, so a second leading filler word goes too.
    if (similar_keys(normalize_for_match(n), normalize_for_match(m)) || common_prefix_chars(n, m) >= 2 ||
        shares_char_window(n, m))
      return true;
  }
  return false;
}

// Applies only to ranges of exactly one character, and looks at the neighbour on either side, so
// it holds for both halves of the pair.
bool is_repeated_cjk_char(const DuplicateRangeCandidate& range, const DuplicateChunk& chunk) {
  if (range.position >= chunk.size() || range.end != range.start + 1) return false;
  const auto chars = to_chars(chunk[range.position].text);
  if (range.start >= chars.size()) return false;
  const char32_t c = chars[range.start];
  if (c < 0x3400 || c > 0x9FFF) return false;
  return (range.start >= 1 && chars[range.start - 1] == c) || (range.end < chars.size() && chars[range.end] == c);
}

std::vector<TextPiece> split_text_outside_ranges(std::string_view text,
                                                 const std::vector<std::pair<std::int32_t, std::int32_t>>& ranges) {
  std::vector<TextPiece> pieces;
  TextPiece current;
  bool open = false;
  auto close = [&] {
    if (open && !text::trim(current.text).empty()) pieces.push_back(current);
    current = {};
    open = false;
  };
  std::int64_t p = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t begin = pos;
    const char32_t c = text::decode_scalar(text, pos);
    // Characters from 0x10000 up take two UTF-16 units. A range that touches only one of them
    // still removes the whole character, so a piece never holds half of one.
    const std::int64_t end = p + (c < 0x10000 ? 1 : 2);
    const bool inside =
        std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) { return r.first < end && r.second > p; });
    if (inside) {
      close();
    } else {
      if (!open) {
        current.start = static_cast<std::uint32_t>(p);
        open = true;
      }
      current.text.append(text.substr(begin, pos - begin));
    }
    p = end;
  }
  // Flushes the piece that runs to the end of the text, since inside the loop only a range closes
  // one.
  close();
  return pieces;
}

std::optional<std::string> non_blank_owned(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = text::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The id is the running count over all segments, so ids are unique and keep text order. White
// space around a piece is trimmed and the start moves with it: "Hi. Yes" gives "Hi." at 0 and
// "Yes" at 4.
std::vector<DuplicateSentence> split_duplicate_sentences(const std::vector<AiDuplicateSegmentInput>& segments) {
  std::vector<DuplicateSentence> out;
  for (std::size_t index = 0; index < segments.size(); ++index) {
    const auto chars = to_chars(segments[index].text);
    auto emit = [&](std::size_t begin, std::size_t end) {
      std::size_t first = begin;
      std::size_t last = end;
      while (first < last && text::is_white_space(chars[first])) ++first;
      while (last > first && text::is_white_space(chars[last - 1])) --last;
      if (first == last) return;
      out.push_back({from_chars(std::u32string_view(chars).substr(first, last - first)),
                     static_cast<std::uint32_t>(out.size()), static_cast<std::uint32_t>(index),
                     static_cast<std::uint32_t>(first)});
    };
    std::size_t begin = 0;
    for (std::size_t i = 0; i < chars.size(); ++i)
      if (is_sentence_end(chars[i])) {
        emit(begin, i + 1);
        begin = i + 1;
      }
    // Takes the rest after the last end mark; emit drops it if it is blank.
    emit(begin, chars.size());
  }
  return out;
}

// Fills each chunk up to the character budget or the sentence limit. The first sentence is taken
// unconditionally, so one longer than the budget forms a chunk alone.
std::vector<DuplicateChunk> chunk_sentences(const std::vector<DuplicateSentence>& sentences, std::uint32_t budget,
                                            std::uint32_t overlap) {
  std::vector<DuplicateChunk> chunks;
  std::vector<std::size_t> lengths;
  lengths.reserve(sentences.size());
  for (const auto& s : sentences) lengths.push_back(char_count(s.text));
  std::size_t start = 0;
  while (start < sentences.size()) {
    std::size_t end = start + 1;
    std::size_t total = lengths[start];
    while (end < sentences.size() && end - start < DUPLICATE_CHUNK_MAX_SENTENCES && total + lengths[end] <= budget) {
      total += lengths[end];
      ++end;
    }
    chunks.emplace_back(sentences.begin() + static_cast<std::ptrdiff_t>(start),
                        sentences.begin() + static_cast<std::ptrdiff_t>(end));
    // Without this stop, the overlap would produce a further chunk made only of sentences already
    // covered.
    if (end == sentences.size()) break;
    // The overlap is held below the chunk's own length so the next start always advances. With
    // overlap 3, a chunk 0..10 is followed by one from 7, and a chunk 0..2 by one from 1.
    const std::size_t shared = std::min<std::size_t>(overlap, end - start - 1);
    start = std::max(start + 1, end - shared);
  }
  return chunks;
}

}  // namespace tamrix::ai
