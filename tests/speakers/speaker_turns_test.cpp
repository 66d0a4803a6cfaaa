// Speaker-turn pieces: where a segment is cut, with and without words, and the times pieces get.
#include <gtest/gtest.h>

#include "speakers/speaker_turns.hpp"
#include "testing/segments.hpp"

namespace tamrix::speakers {
namespace {

using transcript::Segment;
using transcript::WordTimestamp;
using transcript::testing::segment;
using transcript::testing::spanning;
using transcript::testing::word;

Segment worded(const std::vector<std::string>& texts) {
  std::vector<WordTimestamp> words;
  double t = 0;
  for (const auto& w : texts) {
    words.push_back(word(w, t, t + 0.5));
    t += 0.5;
  }
  return spanning(std::move(words), "", "old");
}

struct Piece {
  std::string text;
  double start, end;
  bool operator==(const Piece&) const = default;
};

// Reduces the pieces to text and times for comparison. On the way it checks two rules for each
// piece: it does not end before it starts, and it keeps the speaker of its segment.
std::vector<Piece> cut(const Segment& s) {
  std::vector<Piece> out;
  for (const auto& p : split_segment_for_speaker_turns(s)) {
    EXPECT_GE(p.end, p.start) << p.text;
    EXPECT_EQ(p.speaker_id, s.speaker_id) << p.text;
    out.push_back({p.text, p.start, p.end});
  }
  return out;
}

// googletest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// the namespace of Piece.
void PrintTo(const Piece& p, std::ostream* os) { *os << "{" << p.text << " " << p.start << "-" << p.end << "}"; }

TEST(SpeakerTurns, SentenceEnds) {
  struct Case {
    char32_t c;
    std::optional<char32_t> previous, next;
    bool ends;
  };
  // A comma is a cut point even between digits, but a full stop is not one between two digits or
  // two letters, which keeps 1.2 whole. A full stop beside a blank or at either edge of the text
  // does count.
  const std::vector<Case> cases = {
      {U'a', U'b', U'c', false},        {U',', U'1', U'2', true},         {U'。', U'好', U'世', true},
      {U'.', std::nullopt, U'1', true}, {U'.', U'1', std::nullopt, true}, {U'.', U' ', U'1', true},
      {U'.', U'1', U'2', false},        {U'.', U'e', U't', false},        {U'.', U'e', U' ', true},
      {U'？', U'吗', U'a', true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_sentence_end_at(c.c, c.previous, c.next), c.ends) << static_cast<int>(c.c);
}

TEST(SpeakerTurns, CutsWithoutWords) {
  struct Case {
    Segment segment;
    std::vector<Piece> pieces;
  };
  // Time is shared out by character count, blanks included. "Version 1.2 is out. Next" has 24
  // characters over 24 s, and the cut after character 19 gives 0-19 and 19-24; the blank before
  // Next takes its second although the text is trimmed.
  const std::vector<Case> cases = {
      {segment("old", 1, 2, "Hello world"), {{"Hello world", 1, 2}}},
      {segment("old", 0, 6, "你好，世界。"), {{"你好，", 0, 3}, {"世界。", 3, 6}}},
      {segment("old", 0, 5, "好的，谢谢"), {{"好的，", 0, 3}, {"谢谢", 3, 5}}},
      {segment("old", 0, 4, "。"), {{"。", 0, 4}}},
      {segment("old", 0, 24, "Version 1.2 is out. Next"), {{"Version 1.2 is out.", 0, 19}, {"Next", 19, 24}}},
      {segment("old", 0, 10, "Done. Next"), {{"Done.", 0, 5}, {"Next", 5, 10}}},
      {segment("old", 0, 5, " , , "), {{",", 0, 2}, {",", 2, 4}}},  // the blank rest is dropped
      {segment("old", 5, 2, "a,b"), {{"a,", 5, 5}, {"b", 5, 5}}},   // a reversed segment shares out no time
  };
  for (const auto& c : cases) EXPECT_EQ(cut(c.segment), c.pieces) << c.segment.text;

  const Segment s = segment("old", 1, 2, "Hello world");
  EXPECT_EQ(split_segment_for_speaker_turns(s), std::vector<Segment>{s});
}

TEST(SpeakerTurns, CutsBetweenWords) {
  struct Case {
    std::vector<std::string> words;
    std::vector<Piece> pieces;
  };
  // Cuts fall between words, never inside one, so " 1.2" stays whole. The neighbours of a mark are
  // looked up past blanks: "Done." and " Next" stay together here, while the same text without
  // words is cut.
  const std::vector<Case> cases = {
      {{"Version", " 1.2", " is", " out."}, {{"Version 1.2 is out.", 0, 2}}},
      {{"3.", "14"}, {{"3.14", 0, 1}}},
      {{"3.", " (see)"}, {{"3.", 0, 0.5}, {"(see)", 0.5, 1}}},
      {{"Done.", " Next"}, {{"Done. Next", 0, 1}}},  // neighbours looked at are e and N
      {{"Yes,", " and", " sure"}, {{"Yes,", 0, 0.5}, {"and sure", 0.5, 1.5}}},
      {{"好的，", "谢谢。", "再见"}, {{"好的，", 0, 0.5}, {"谢谢。", 0.5, 1}, {"再见", 1, 1.5}}},
  };
  for (const auto& c : cases) EXPECT_EQ(cut(worded(c.words)), c.pieces) << c.words.front();

  // Pieces keep copies of their own words, times and confidences unchanged.
  const auto pieces = split_segment_for_speaker_turns(worded({"Yes,", " and", " sure"}));
  ASSERT_EQ(pieces.size(), 2u);
  ASSERT_TRUE(pieces[1].words.has_value());
  EXPECT_EQ(*pieces[1].words, (std::vector<WordTimestamp>{{" and", 0.5, 1.0, 0.9F}, {" sure", 1.0, 1.5, 0.9F}}));
  // A word whose end lies before its start gives a piece that ends where it starts.
  Segment reversed = worded({"Hi,", " there"});
  (*reversed.words)[0].end = -1;
  // The first word runs from 0 to -1, so the end of the piece is raised to 0.
  EXPECT_EQ(cut(reversed).front(), (Piece{"Hi,", 0, 0}));
}

TEST(SpeakerTurns, PieceOfACharacterRange) {
  const std::u32string chars = U"abcdefgh";
  // The range is half open and counts characters. Eight characters over 4 s make 0.5 s each, so 2
  // to 6 gives 10 + 1 = 11 and 10 + 3 = 13.
  const auto piece = speaker_turn_piece(segment("old", 10, 14, "abcdefgh"), chars, 2, 6);
  ASSERT_TRUE(piece.has_value());
  EXPECT_EQ(piece->text, "cdef");
  EXPECT_DOUBLE_EQ(piece->start, 11.0);
  EXPECT_DOUBLE_EQ(piece->end, 13.0);
  EXPECT_FALSE(piece->words.has_value());
  const std::u32string blanks = U"ab    gh";
  // Characters 2 to 6 are the four blanks, and a range with nothing but blanks gives no piece.
  EXPECT_EQ(speaker_turn_piece(segment("old", 10, 14, "ab    gh"), blanks, 2, 6), std::nullopt);
}

}  // namespace
}  // namespace tamrix::speakers
