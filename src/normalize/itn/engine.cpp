/*
 * Rewrites spoken numbers in a text with OpenFst grammars. The text is decoded to characters, and
 * windows are laid around the numeral characters; what lies outside is copied byte for byte. Each
 * window goes through the tagger, whose output is parsed into plain characters and tokens; tokens
 * are reordered, serialized and passed to the verbalizer. Characters the tagger does not know
 * travel as OTHER_LABEL and are put back by position at the end. The engine keeps loaded grammars
 * and earlier results between calls, so its calls change shared state.
 */
#include "normalize/itn/engine.hpp"

#include <fst/fstlib.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "normalize/itn/labels.hpp"

namespace tamrix::itn {
namespace {

using fst::StdArc;
using Fst = fst::StdVectorFst;
using Label = StdArc::Label;

// `original` points into the decoded string, which must outlive the pieces and stay unchanged.
struct Piece {
  Label label;
  std::string_view original;  // the bytes of the character in the input
};

std::vector<Piece> decode(std::string_view s) {
  std::vector<Piece> out;
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length; 0 marks a byte that cannot start a character. For 一 (E4 B8
    // 80) n is 3, and c grows from 0x4 to 0x138 to 0x4E00. On failure only one byte is consumed,
    // so a sequence cut short yields one piece per byte, and the pieces together still cover the
    // whole input.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    bool ok = n != 0 && i + n <= s.size();
    char32_t c = 0;
    if (ok) {
      c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
      for (std::size_t k = 1; k < n; ++k) {
        auto cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xC0) != 0x80) ok = false;
        c = (c << 6) | (cb & 0x3F);
      }
    }
    if (!ok) {
      // A broken byte travels through as an unknown character and comes back as it was.
      out.push_back({OTHER_LABEL, s.substr(i, 1)});
      ++i;
      continue;
    }
    out.push_back({static_cast<Label>(c), s.substr(i, n)});
    i += n;
  }
  return out;
}

// The reverse of decode for one label, for example 0x5E74 gives E5 B9 B4. OTHER_LABEL is not a
// character, so the caller must replace it before coming here.
void append_utf8(std::string& out, Label c) {
  auto u = static_cast<std::uint32_t>(c);
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// The best path's output labels, or false when the grammar accepts nothing.
bool best_output(const std::vector<Label>& input, const Fst& grammar, std::vector<Label>& out) {
  // The input becomes a chain with one arc per label and a single final state, so composing it
  // with the grammar leaves just the readings of this exact text. Composition is lazy: states are
  // built as the search visits them.
  Fst line;
  auto s = line.AddState();
  line.SetStart(s);
  for (Label l : input) {
    auto t = line.AddState();
    line.AddArc(s, StdArc(l, l, fst::TropicalWeight::One(), t));
    s = t;
  }
  line.SetFinal(s, fst::TropicalWeight::One());
  fst::ComposeFst<StdArc> composed(line, grammar);
  // The grammars' weights are never negative, so the first final state a shortest-first search
  // reaches ends the search; the default queue would first expand the whole composition to study it.
  std::vector<StdArc::Weight> distance;
  // The queue orders states by reading `distance` through a reference, so the same vector must be
  // passed to ShortestPath and must outlive the queue.
  fst::NaturalShortestFirstQueue<StdArc::StateId, StdArc::Weight> queue(distance);
  fst::AnyArcFilter<StdArc> filter;
  fst::ShortestPathOptions<StdArc, decltype(queue), fst::AnyArcFilter<StdArc>> options(&queue, filter, 1, false, false,
                                                                                       fst::kShortestDelta, true);
  Fst best;
  fst::ShortestPath(composed, &best, &distance, options);
  out.clear();
  if (best.Start() == fst::kNoStateId) return false;
  // With one path requested, each state of `best` before the final one has a single arc to follow.
  // Epsilon outputs carry no text and are skipped.
  for (auto state = best.Start(); best.Final(state) == fst::TropicalWeight::Zero();) {
    fst::ArcIterator<Fst> arcs(best, state);
    if (arcs.Done()) return false;
    const StdArc& arc = arcs.Value();
    if (arc.olabel != 0) out.push_back(arc.olabel);
    state = arc.nextstate;
  }
  return true;
}

struct Token {
  std::string name;
  std::vector<std::pair<std::string, std::vector<Label>>> fields;  // an empty key for a single value
};

// One piece of the tagger's output: a character copied through, or a token.
struct Item {
  // Meaningful only while token.name is empty; parse_items never makes a token without a name.
  Label plain = 0;
  Token token;
};

bool is_name_char(Label c) { return (c >= 'a' && c <= 'z') || c == '_'; }

// Reads the tagger's output; false on text it does not recognise.
bool parse_items(const std::vector<Label>& t, std::vector<Item>& items) {
  std::size_t i = 0;
  auto expect = [&](char c) {
    if (i >= t.size() || t[i] != c) return false;
    ++i;
    return true;
  };
  while (i < t.size()) {
    // An escaped character is taken as plain text here, so it can never open a token.
    if (t[i] == '\\' && i + 1 < t.size()) {
      items.push_back(Item{t[i + 1], {}});
      i += 2;
      continue;
    }
    std::size_t j = i;
    while (j < t.size() && is_name_char(t[j])) ++j;
    // Letters not followed by '{' are ordinary text. Only one is taken per round, and the rest are
    // looked at again.
    if (j == i || j >= t.size() || t[j] != '{') {
      items.push_back(Item{t[i++], {}});
      continue;
    }
    Item item;
    for (; i < j; ++i) item.token.name += static_cast<char>(t[i]);
    ++i;  // '{'
    // Each round either consumes a quoted value or returns false, so the loop ends on broken input
    // too. A value without a key starts directly at the quote and is stored under an empty key.
    while (i < t.size() && t[i] != '}') {
      std::string key;
      while (i < t.size() && is_name_char(t[i])) key += static_cast<char>(t[i++]);
      if (!key.empty() && !expect(':')) return false;
      if (!expect('"')) return false;
      std::vector<Label> value;
      while (i < t.size() && t[i] != '"') {
        // The backslash is skipped and the next label taken as it is, so an escaped quote does not
        // end the value.
        if (t[i] == '\\' && i + 1 < t.size()) ++i;
        value.push_back(t[i++]);
      }
      if (!expect('"')) return false;
      item.token.fields.emplace_back(std::move(key), std::move(value));
    }
    if (!expect('}')) return false;
    items.push_back(std::move(item));
  }
  return true;
}

// Writes a token back in the tagger's syntax, with fields in the order of FIELD_ORDERS if its name
// is listed there: fraction{denominator:"3"numerator:"2"} becomes
// fraction{numerator:"2"denominator:"3"}. In a listed token, fields the order does not name are
// left out. Tokens of other names keep their field order.
std::vector<Label> serialize(Token tok) {
  for (const auto& order : FIELD_ORDERS) {
    if (tok.name != order.token) continue;
    std::vector<std::pair<std::string, std::vector<Label>>> sorted;
    for (const char* f : order.fields) {
      if (f == nullptr) break;
      for (auto& field : tok.fields)
        if (field.first == f) sorted.push_back(std::move(field));
    }
    tok.fields = std::move(sorted);
  }
  std::vector<Label> out;
  auto put = [&](std::string_view s) {
    for (char c : s) out.push_back(static_cast<unsigned char>(c));
  };
  put(tok.name);
  put("{");
  for (const auto& [key, value] : tok.fields) {
    if (!key.empty()) {
      put(key);
      put(":");
    }
    put("\"");
    for (Label l : value) {
      if (l == '"' || l == '\\') out.push_back('\\');
      out.push_back(l);
    }
    put("\"");
  }
  put("}");
  return out;
}

struct Grammar {
  std::unique_ptr<Fst> tagger, verbalizer;
  // Input labels the tagger can read; normalize swaps any other character for OTHER_LABEL.
  std::unordered_set<Label> alphabet;
};

// Decides where normalize opens a window. ASCII digits are not among the hints, so a text whose
// only numbers are already digits is returned unchanged.
bool is_numeral_hint(Label c) {
  static const std::u32string hints = U"〇零一二三四五六七八九十百千万萬亿億兆两兩壹贰貳叁參肆伍陆陸柒捌玖拾佰仟廿卅";
  return hints.find(static_cast<char32_t>(c)) != std::u32string::npos;
}

struct VecHash {
  // The multiplication after each label makes the result depend on order; on a collision the map
  // still compares the whole vectors.
  std::size_t operator()(const std::vector<Label>& v) const {
    std::size_t h = 1469598103934665603ull;
    for (Label l : v) h = (h ^ static_cast<std::size_t>(l)) * 1099511628211ull;
    return h;
  }
};

}  // namespace

struct Engine::Impl {
  std::string dir;
  Grammar grammars[2];
  std::unordered_map<std::vector<Label>, std::vector<Label>, VecHash> verbalized;
  // One cache per language, indexed like `grammars` by the enum value. Keys hold OTHER_LABEL in
  // place of unknown characters, so stretches that differ only in those share an entry.
  std::unordered_map<std::vector<Label>, std::vector<Label>, VecHash> stretches[2];

  // Stores the grammars only after both files were read. A failed load therefore leaves `g.tagger`
  // null, and the next call tries again instead of working with half a pair.
  bool load(GrammarLanguage lang, std::string& error) {
    Grammar& g = grammars[static_cast<int>(lang)];
    if (g.tagger) return true;
    std::string base = dir + (lang == GrammarLanguage::Chinese ? "/zh/itn/" : "/ja/itn/");
    std::unique_ptr<Fst> tagger(Fst::Read(base + "tagger.fst"));
    if (!tagger) {
      error = "cannot read grammar " + base + "tagger.fst";
      return false;
    }
    std::unique_ptr<Fst> verbalizer(Fst::Read(base + "verbalizer.fst"));
    if (!verbalizer) {
      error = "cannot read grammar " + base + "verbalizer.fst";
      return false;
    }
    // Composition finds a grammar's arcs by input label, which needs them sorted; a file that is
    // already sorted skips the work.
    if (tagger->Properties(fst::kILabelSorted, true) == 0) fst::ArcSort(tagger.get(), fst::ILabelCompare<StdArc>());
    if (verbalizer->Properties(fst::kILabelSorted, true) == 0)
      fst::ArcSort(verbalizer.get(), fst::ILabelCompare<StdArc>());
    // Label 0 is epsilon and stays out, so a NUL character in the text goes in as OTHER_LABEL and
    // is not mistaken for an empty move.
    for (fst::StateIterator<Fst> s(*tagger); !s.Done(); s.Next())
      for (fst::ArcIterator<Fst> a(*tagger, s.Value()); !a.Done(); a.Next())
        if (a.Value().ilabel != 0) g.alphabet.insert(a.Value().ilabel);
    g.tagger = std::move(tagger);
    g.verbalizer = std::move(verbalizer);
    return true;
  }

  // The written form of one stretch of text, its unknown characters still stand-ins.
  bool write_stretch(const std::vector<Label>& input, const Grammar& g, std::vector<Label>& out, std::string& error) {
    std::vector<Label> tagged;
    if (!best_output(input, *g.tagger, tagged)) {
      error = "the tagger grammar accepts no reading of the text";
      return false;
    }
    std::vector<Item> items;
    if (!parse_items(tagged, items)) {
      error = "the tagger grammar wrote tokens that cannot be read";
      return false;
    }
    auto put = [&](Label l) { out.push_back(l); };
    for (Item& item : items) {
      if (item.token.name.empty()) {
        put(item.plain);
        continue;
      }
      std::vector<Label> serial = serialize(std::move(item.token));
      auto it = verbalized.find(serial);
      if (it == verbalized.end()) {
        std::vector<Label> written;
        if (!best_output(serial, *g.verbalizer, written)) {
          error = "the verbalizer grammar cannot write a token";
          return false;
        }
        it = verbalized.emplace(std::move(serial), std::move(written)).first;
      }
      for (Label l : it->second) put(l);
    }
    return true;
  }
};

Engine::Engine(std::string grammar_dir) : impl_(std::make_unique<Impl>()) { impl_->dir = std::move(grammar_dir); }
// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
Engine::~Engine() = default;

// How far a number token reaches beyond its numeral characters: longer than the longest run of other
// characters a grammar reads inside or beside a number (摄氏度 and 块钱 in Chinese, パーセント in Japanese).
std::size_t token_reach(GrammarLanguage lang) { return lang == GrammarLanguage::Japanese ? 6 : 4; }

bool Engine::normalize(const std::string& text, GrammarLanguage language, std::string& out, std::string& error) {
  std::vector<Piece> pieces = decode(text);
  // Only the stretches around numeral characters can hold a number; everything else is copied. Each
  // stretch is read on its own, which gives the reading of the whole text, since no token crosses a
  // stretch's edge. Without a numeral character the text is its own normal form.
  std::vector<std::pair<std::size_t, std::size_t>> windows;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (!is_numeral_hint(pieces[i].label)) continue;
    const std::size_t reach = token_reach(language);
    // Positions count characters, and `e` is exclusive. In Chinese (reach 4) a numeral at 10 gives
    // 6 to 15. Another at 17 would start at 13 and extends that window to 22, while one at 20
    // would start at 16 and opens a new one. Windows that merely touch are merged as well.
    std::size_t b = i >= reach ? i - reach : 0, e = std::min(pieces.size(), i + reach + 1);
    if (!windows.empty() && b <= windows.back().second) windows.back().second = e;
    else windows.emplace_back(b, e);
  }
  if (windows.empty()) {
    out = text;
    return true;
  }
  // Loaded only once a numeral was found, so a text without one succeeds even when the grammar
  // files cannot be read.
  if (!impl_->load(language, error)) return false;
  const Grammar& g = impl_->grammars[static_cast<int>(language)];
  // The pieces point into `text`, so `out` must be a different string. If a later window fails,
  // `out` is left with the part written so far.
  out.clear();
  std::size_t copied = 0;
  for (const auto& [b, e] : windows) {
    for (; copied < b; ++copied) out.append(pieces[copied].original);
    std::vector<Label> input;
    std::vector<std::string_view> others;
    for (std::size_t i = b; i < e; ++i) {
      const Piece& p = pieces[i];
      // `others` records the unknown characters in reading order, one for each OTHER_LABEL put
      // into `input`.
      if (p.label != OTHER_LABEL && g.alphabet.count(p.label) != 0) {
        input.push_back(p.label);
      } else {
        input.push_back(OTHER_LABEL);
        others.push_back(p.original);
      }
    }
    copied = e;
    // Transcripts repeat many stretches (一个, 一下, 第一次); each is read once per engine.
    auto& cache = impl_->stretches[static_cast<int>(language)];
    auto hit = cache.find(input);
    // Only successes are cached; a failing stretch ends the call and is tried afresh next time.
    if (hit == cache.end()) {
      std::vector<Label> written;
      if (!impl_->write_stretch(input, g, written, error)) return false;
      hit = cache.emplace(input, std::move(written)).first;
    }
    std::size_t next_other = 0;
    for (Label l : hit->second) {
      if (l == OTHER_LABEL) {
        if (next_other < others.size()) out.append(others[next_other++]);
      } else {
        append_utf8(out, l);
      }
    }
  }
  for (; copied < pieces.size(); ++copied) out.append(pieces[copied].original);
  return true;
}

}  // namespace tamrix::itn
