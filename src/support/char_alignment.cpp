#include "support/char_alignment.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "support/text.hpp"

namespace tamrix::text {
namespace {

// Above this many table cells the walk switches to the linear-memory path (16 MiB of table).
constexpr std::size_t FULL_TABLE_CELL_LIMIT = std::size_t{1} << 22;
// Above this many cells even the linear-memory path would take seconds (it visits every cell about
// twice), so the texts are aligned block against block along the diagonal instead.
constexpr std::size_t ALIGNED_CELL_LIMIT = std::size_t{1} << 26;
constexpr std::size_t DIAGONAL_BLOCK = 2000;

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

std::vector<char32_t> scalars(std::string_view utf8) {
  std::vector<char32_t> out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) out.push_back(decode_scalar(utf8, pos));
  return out;
}

// The forward walk over the suffix table of a[..] and b[..], pairs offset by (da, db).
void walk_full_table(std::span<const char32_t> a, std::span<const char32_t> b, std::size_t da, std::size_t db,
                     Pairs& out) {
  const std::size_t n = a.size(), m = b.size(), w = m + 1;
  std::vector<std::uint32_t> L((n + 1) * w, 0);
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      L[i * w + j] = a[i] == b[j] ? L[(i + 1) * w + j + 1] + 1 : std::max(L[(i + 1) * w + j], L[i * w + j + 1]);
    }
  }
  std::size_t i = 0, j = 0;
  while (i < n && j < m) {
    if (a[i] == b[j]) {
      out.emplace_back(i + da, j + db);
      ++i;
      ++j;
    } else if (L[(i + 1) * w + j] < L[i * w + j + 1]) {
      ++j;
    } else {
      ++i;
    }
  }
}

// LCS lengths of a against every prefix of b (forward) or every suffix of b (backward), in one row.
void lcs_row(std::span<const char32_t> a, std::span<const char32_t> b, bool backward, std::vector<std::uint32_t>& row) {
  const std::size_t m = b.size();
  row.assign(m + 1, 0);
  std::vector<std::uint32_t> prev(m + 1, 0);
  for (std::size_t k = 0; k < a.size(); ++k) {
    const char32_t c = backward ? a[a.size() - 1 - k] : a[k];
    std::swap(prev, row);
    row[0] = 0;
    for (std::size_t j = 1; j <= m; ++j) {
      const char32_t d = backward ? b[m - j] : b[j - 1];
      row[j] = c == d ? prev[j - 1] + 1 : std::max(prev[j], row[j - 1]);
    }
  }
}

void hirschberg(std::span<const char32_t> a, std::span<const char32_t> b, std::size_t da, std::size_t db, Pairs& out) {
  if (a.empty() || b.empty()) return;
  if ((a.size() + 1) * (b.size() + 1) <= FULL_TABLE_CELL_LIMIT) return walk_full_table(a, b, da, db, out);
  const std::size_t mid = a.size() / 2;
  std::vector<std::uint32_t> front, back;
  lcs_row(a.first(mid), b, false, front);
  lcs_row(a.subspan(mid), b, true, back);
  std::size_t cut = 0;
  std::uint32_t best = 0;
  for (std::size_t j = 0; j <= b.size(); ++j) {
    const std::uint32_t total = front[j] + back[b.size() - j];
    if (total > best || j == 0) {
      best = total;
      cut = j;
    }
  }
  hirschberg(a.first(mid), b.first(cut), da, db, out);
  hirschberg(a.subspan(mid), b.subspan(cut), da + mid, db + cut, out);
}

bool is_subsequence(std::span<const char32_t> a, std::span<const char32_t> b) {
  std::size_t i = 0;
  for (std::size_t j = 0; i < a.size() && j < b.size(); ++j) {
    if (a[i] == b[j]) ++i;
  }
  return i == a.size();
}

}  // namespace

std::vector<std::size_t> lcs_char_alignment(std::span<const char32_t> a, std::span<const char32_t> b) {
  const std::size_t n = a.size(), m = b.size();
  Pairs pairs;
  std::size_t prefix = 0;
  while (prefix < n && prefix < m && a[prefix] == b[prefix]) {
    pairs.emplace_back(prefix, prefix);
    ++prefix;
  }
  const auto rest_a = a.subspan(prefix), rest_b = b.subspan(prefix);
  if (is_subsequence(rest_a, rest_b)) {
    // The usual case (the words lack only the text's spaces and punctuation): the table walk then
    // pairs each character with its earliest partner, which one pass finds without the table.
    for (std::size_t i = 0, j = 0; i < rest_a.size(); ++j) {
      if (rest_a[i] == rest_b[j]) pairs.emplace_back(prefix + i++, prefix + j);
    }
  } else if ((rest_a.size() + 1) * (rest_b.size() + 1) <= FULL_TABLE_CELL_LIMIT) {
    walk_full_table(rest_a, rest_b, prefix, prefix, pairs);
  } else {
    // Long texts: the common suffix is matched directly, the middle in linear memory.
    std::size_t suffix = 0;
    while (suffix < rest_a.size() && suffix < rest_b.size() &&
           rest_a[rest_a.size() - 1 - suffix] == rest_b[rest_b.size() - 1 - suffix]) {
      ++suffix;
    }
    const auto mid_a = rest_a.first(rest_a.size() - suffix), mid_b = rest_b.first(rest_b.size() - suffix);
    if ((mid_a.size() + 1) * (mid_b.size() + 1) <= ALIGNED_CELL_LIMIT) {
      hirschberg(mid_a, mid_b, prefix, prefix, pairs);
    } else {
      // Corrections change a text locally, so matching each stretch of the old text only against
      // the stretch of the new one at the same relative place loses little and bounds the work.
      const std::size_t blocks = (std::max(mid_a.size(), mid_b.size()) + DIAGONAL_BLOCK - 1) / DIAGONAL_BLOCK;
      for (std::size_t k = 0; k < blocks; ++k) {
        const std::size_t a0 = k * mid_a.size() / blocks, a1 = (k + 1) * mid_a.size() / blocks;
        const std::size_t b0 = k * mid_b.size() / blocks, b1 = (k + 1) * mid_b.size() / blocks;
        hirschberg(mid_a.subspan(a0, a1 - a0), mid_b.subspan(b0, b1 - b0), prefix + a0, prefix + b0, pairs);
      }
    }
    for (std::size_t s = suffix; s > 0; --s) pairs.emplace_back(n - s, m - s);
  }
  pairs.emplace_back(n, m);

  std::vector<std::size_t> position(n + 1, 0);
  std::size_t k = 0, c = 0;
  for (const auto& [i, j] : pairs) {
    if (i == k) {
      position[i] = j;
    } else {
      for (std::size_t t = 0; t <= i - k; ++t) position[k + t] = c + t * (j - c) / (i - k);
    }
    if (i < n) {
      k = i + 1;
      c = j + 1;
      position[i + 1] = j + 1;
    }
  }
  position[0] = 0;
  position[n] = m;
  return position;
}

std::optional<std::vector<std::string>> realign_pieces(std::span<const std::string_view> pieces,
                                                       std::string_view text) {
  std::string joined;
  for (std::string_view p : pieces) joined += p;
  if (joined.empty() || joined == text) return std::nullopt;
  const std::vector<char32_t> old = scalars(joined), now = scalars(text);
  const std::vector<std::size_t> map = lcs_char_alignment(old, now);
  // Byte offsets of every scalar boundary of the new text.
  std::vector<std::size_t> byte_at;
  byte_at.reserve(now.size() + 1);
  for (std::size_t pos = 0; pos < text.size();) {
    byte_at.push_back(pos);
    (void)decode_scalar(text, pos);
  }
  byte_at.push_back(text.size());
  std::vector<std::string> out;
  out.reserve(pieces.size());
  std::size_t p = 0;
  for (std::string_view piece : pieces) {
    const std::size_t count = count_scalars(piece);
    const std::size_t from = byte_at[map[p]], to = byte_at[map[p + count]];
    out.emplace_back(text.substr(from, to - from));
    p += count;
  }
  return out;
}

}  // namespace tamrix::text
