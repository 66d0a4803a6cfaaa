/*
 * Cuts segments at break marks and remembers the white space lost at each cut. `split_segment`
 * picks the way: between words when the segment has them, otherwise between characters with times
 * worked out by `speaker_turn_piece`. Both ways feed `SegmentPieces::add`, which keeps pieces and
 * joints in step, and both leave the decision about a period to `is_sentence_end_at`.
 * `split_segments_for_speaker_turns` strings the results together and marks where each source
 * segment begins.
 */
#include "speakers/speaker_turns.hpp"

#include <cmath>
#include <string>

#include "settings/logging.hpp"
#include "support/text.hpp"

namespace tamrix::speakers {
namespace {

constexpr std::string_view LOG_TARGET = "tamrix_core::speakers";

bool is_ascii_alnum(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Splitting works on code points, not bytes, so that neighbours and time shares are counted in
// characters. `decode_scalar` moves `pos` forward itself.
std::vector<char32_t> scalars(std::string_view utf8) {
  std::vector<char32_t> out;
  std::size_t pos = 0;
  while (pos < utf8.size()) out.push_back(text::decode_scalar(utf8, pos));
  return out;
}

std::string utf8(std::span<const char32_t> chars) {
  std::string out;
  for (const char32_t c : chars) text::append_scalar(out, c);
  return out;
}

// Nothing for a blank word, which `is_sentence_end_at` then treats like the edge of the text.
std::optional<char32_t> last_non_space(std::string_view utf8_text) {
  std::optional<char32_t> found;
  for (const char32_t c : scalars(utf8_text)) {
    if (!text::is_white_space(c)) found = c;
  }
  return found;
}

std::optional<char32_t> first_non_space(std::string_view utf8_text) {
  for (const char32_t c : scalars(utf8_text)) {
    if (!text::is_white_space(c)) return c;
  }
  return std::nullopt;
}

std::string debug_char(std::optional<char32_t> c) {
  if (!c) return "None";
  std::string out = "Some('";
  text::append_scalar(out, *c);
  return out + "')";
}

// The pieces of one segment with the white space that each cut took out before each piece: the text
// between the previous piece and this one in the source (`joints[0]` is unused).
struct SegmentPieces {
  std::vector<transcript::Segment> pieces;
  std::vector<std::string> joints;
  std::string pending;  // taken out since the last piece: its trailing blanks and blank runs after it

  // `run` is the source text a piece was cut from (words joined as they are, or characters), `piece`
  // its piece, nothing when the run is blank.
  void add(std::string_view run, std::optional<transcript::Segment> piece) {
    // A blank run makes no piece, but its text is kept for the joint of the next one.
    if (!piece) {
      pending.append(run);
      return;
    }
    const std::string_view kept = text::trim(run);
    // Pointer subtraction is valid because `kept` is a view into `run`, and `kept` is not blank
    // once a piece exists.
    const auto lead = static_cast<std::size_t>(kept.data() - run.data());
    // For the runs "Hi," and " there" the second piece is "there" and its joint is " ". Trailing
    // blanks wait in `pending` for the next piece; what is still there at the end of the segment
    // is dropped.
    joints.push_back(pending + std::string(run.substr(0, lead)));
    pending = std::string(run.substr(lead + kept.size()));
    pieces.push_back(std::move(*piece));
  }
};

std::string joined_words(const std::vector<transcript::WordTimestamp>& words) {
  std::string joined;
  for (const auto& w : words) joined += w.word;
  return joined;
}

// `joined` is the words' texts joined as they are.
std::optional<transcript::Segment> piece_from_words(const transcript::Segment& segment,
                                                    std::vector<transcript::WordTimestamp> words,
                                                    std::string_view joined) {
  const std::string_view trimmed = text::trim(joined);
  // This check also guards `front()` and `back()` below, since text that is not blank needs at
  // least one word.
  if (trimmed.empty()) return std::nullopt;
  transcript::Segment piece;
  piece.text = std::string(trimmed);
  piece.speaker_id = segment.speaker_id;
  piece.start = words.front().start;
  const double end = words.back().end;
  // An end that is NaN or lies before the start gives a piece of zero length.
  piece.end = (std::isnan(end) || end < piece.start) ? piece.start : end;
  piece.words = std::move(words);
  return piece;
}

SegmentPieces split_by_words(const transcript::Segment& segment) {
  const auto& words = *segment.words;
  SegmentPieces pieces;
  std::vector<transcript::WordTimestamp> group;
  const auto close = [&] {
    const std::string run = joined_words(group);
    // `run` is built before the words are moved away and outlives the call that views it. A blank
    // group hands its text to `pending` while its words are discarded.
    pieces.add(run, piece_from_words(segment, std::move(group), run));
    // A moved-from vector has no guaranteed content, so it is cleared before the next group
    // starts.
    group.clear();
  };
  for (std::size_t w = 0; w < words.size(); ++w) {
    group.push_back(words[w]);
    const std::vector<char32_t> chars = scalars(words[w].word);
    for (std::size_t i = 0; i < chars.size(); ++i) {
      if (!is_speaker_break_char(chars[i])) continue;
      if (chars[i] != U'.') {
        close();
        // A group closes after the whole word, so a mark inside a word does not split it. Leaving
        // the loop keeps a word with several marks from closing a second, empty group.
        break;
      }
      // A period at the edge of a word has its neighbour in the next or previous word: the words
      // "3", "." and "5" stay in one group.
      const std::optional<char32_t> previous =
          i > 0 ? std::optional<char32_t>(chars[i - 1]) : (w > 0 ? last_non_space(words[w - 1].word) : std::nullopt);
      const std::optional<char32_t> next = i + 1 < chars.size()   ? std::optional<char32_t>(chars[i + 1])
                                           : w + 1 < words.size() ? first_non_space(words[w + 1].word)
                                                                  : std::nullopt;
      if (is_sentence_end_at(chars[i], previous, next)) {
        close();
        break;
      }
      log::info(LOG_TARGET, "Speaker sentence splitter ignored version/decimal period: word='" + words[w].word +
                                "', previous=" + debug_char(previous) + ", next=" + debug_char(next));
    }
  }
  // Words after the last mark form the final piece.
  if (!group.empty()) close();
  return pieces;
}

SegmentPieces split_by_characters(const transcript::Segment& segment) {
  const std::vector<char32_t> chars = scalars(segment.text);
  const std::size_t n = chars.size();
  SegmentPieces pieces;
  const auto cut = [&](std::size_t a, std::size_t b) {
    // The range goes in untrimmed, so the blanks around the piece reach the joints.
    pieces.add(utf8(std::span(chars).subspan(a, b - a)), speaker_turn_piece(segment, chars, a, b));
  };
  std::size_t u = 0;
  for (std::size_t j = 0; j < n; ++j) {
    const auto previous = j > 0 ? std::optional<char32_t>(chars[j - 1]) : std::nullopt;
    const auto next = j + 1 < n ? std::optional<char32_t>(chars[j + 1]) : std::nullopt;
    if (!is_sentence_end_at(chars[j], previous, next)) continue;
    // The mark stays with the text before it. "Hi, you. Ok" is cut into [0, 3), [3, 8) and [8,
    // 11), giving "Hi,", "you." and "Ok".
    cut(u, j + 1);
    u = j + 1;
  }
  if (u < n) cut(u, n);
  return pieces;
}

// Never empty: a segment without a cut, or whose every piece is blank, is one copy of itself.
SegmentPieces split_segment(const transcript::Segment& segment) {
  bool any_break = false;
  // Only the segment's text decides whether to cut; marks that occur solely in the word list do
  // not trigger it.
  for (const char32_t c : scalars(segment.text)) any_break = any_break || is_speaker_break_char(c);
  SegmentPieces pieces;
  if (any_break)
    pieces = segment.words && !segment.words->empty() ? split_by_words(segment) : split_by_characters(segment);
  if (pieces.pieces.empty()) {
    pieces.pieces = {segment};
    // One joint for the one piece keeps both lists the same length.
    pieces.joints = {""};
  }
  return pieces;
}

}  // namespace

bool is_speaker_break_char(char32_t c) {
  switch (c) {
    case U'!':
    case U',':
    case U'.':
    case U'?':
    case U'\uFF01':
    case U'\uFF0C':
    case U'\uFF1F':
    case U'\u3002': return true;
    default: return false;
  }
}

bool is_sentence_end_at(char32_t c, std::optional<char32_t> previous, std::optional<char32_t> next) {
  if (!is_speaker_break_char(c)) return false;
  // A period at either edge of the text has no neighbour there and counts as a sentence end.
  if (c != U'.' || !previous || !next) return true;
  if (!is_ascii_alnum(*previous)) return true;
  return !is_ascii_alnum(*next);
}

std::optional<transcript::Segment> speaker_turn_piece(const transcript::Segment& segment,
                                                      std::span<const char32_t> characters, std::size_t a,
                                                      std::size_t b) {
  const std::size_t n = characters.size();
  if (n == 0 || a >= b || b > n) return std::nullopt;
  const std::string run = utf8(characters.subspan(a, b - a));
  const std::string_view trimmed = text::trim(run);
  if (trimmed.empty()) return std::nullopt;
  // A NaN end makes the difference NaN, and `fmax` turns that into 0, as it does a negative
  // length. The pieces then all sit at the segment's start.
  const double d = std::fmax(segment.end - segment.start, 0.0);
  transcript::Segment piece;
  piece.text = std::string(trimmed);
  piece.speaker_id = segment.speaker_id;
  // Positions count blanks as well. For a segment from 10 s to 14 s with 8 characters, [0, 2) runs
  // from 10 to 11 and [2, 8) from 11 to 14, so neighbouring pieces share their border.
  piece.start = segment.start + d * static_cast<double>(a) / static_cast<double>(n);
  piece.end = std::fmax(piece.start, segment.start + d * static_cast<double>(b) / static_cast<double>(n));
  return piece;
}

std::vector<transcript::Segment> split_segment_for_speaker_turns(const transcript::Segment& segment) {
  return split_segment(segment).pieces;
}

SpeakerTurnPieces split_segments_for_speaker_turns(const std::vector<transcript::Segment>& segments) {
  SpeakerTurnPieces out;
  for (const auto& segment : segments) {
    SegmentPieces cut = split_segment(segment);
    for (std::size_t k = 0; k < cut.pieces.size(); ++k) {
      out.pieces.push_back(std::move(cut.pieces[k]));
      // An empty string and no value differ: the first says that the piece continues its segment
      // with nothing between, the second that a new segment begins. Blanks in front of a segment's
      // first piece are lost here.
      out.joints.push_back(k == 0 ? std::nullopt : std::optional<std::string>(std::move(cut.joints[k])));
    }
  }
  return out;
}

}  // namespace tamrix::speakers
