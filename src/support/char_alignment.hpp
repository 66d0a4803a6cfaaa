// Character alignment of an old text with a new one, by a longest common subsequence of their
// Unicode scalars, and the re-cutting of a text's pieces (the words of a segment) along it.
//
// The alignment gives, for every boundary 0..len(old) of the old text, a boundary in the new one:
// matched characters map to their partners, boundaries between two matches are interpolated in
// whole numbers, 0 maps to 0 and len(old) to len(new). Pieces of the old text cut at mapped
// boundaries therefore always join to the whole new text; characters of the new text that match
// nothing join the piece before them (before the first match: the first piece).
//
// The match is the one a suffix table walked forwards from the start finds (on a mismatch it moves
// on in the new text only when that keeps more matches, else in the old). The common prefix is
// matched at once, and when the old text is a subsequence of the new one (words that lack only the
// spaces and punctuation of the text) that walk is the earliest match, found in one pass; otherwise
// the rest is walked on the whole table while it stays small, and beyond that
// (a segment of many thousand characters) through a divide-and-conquer LCS that needs memory in
// proportion to the texts only, so one long segment cannot exhaust memory. That path finds a
// longest match too, though not always the same one where several are equally long. Past a cap on
// the work (tens of thousands of characters on both sides) the texts are matched block against
// block along the diagonal, so the time stays bounded as well; pieces still join to the new text.
//
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamrix::text {

// len(old) + 1 boundaries in `now`.
std::vector<std::size_t> lcs_char_alignment(std::span<const char32_t> old, std::span<const char32_t> now);

// The pieces re-cut so that they join to `text`, one per piece, or nothing when they already do or
// are all empty (nothing to align).
std::optional<std::vector<std::string>> realign_pieces(std::span<const std::string_view> pieces, std::string_view text);

}  // namespace tamrix::text
