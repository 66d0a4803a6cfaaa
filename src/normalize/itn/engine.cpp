#include "normalize/itn/engine.hpp"

#include <fst/fstlib.h>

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

struct Piece {
  Label label;
  std::string_view original;  // the bytes of the character in the input
};

std::vector<Piece> decode(std::string_view s) {
  std::vector<Piece> out;
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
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
      out.push_back({kOtherLabel, s.substr(i, 1)});
      ++i;
      continue;
    }
    out.push_back({static_cast<Label>(c), s.substr(i, n)});
    i += n;
  }
  return out;
}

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
  Fst best;
  fst::ShortestPath(composed, &best, 1);
  out.clear();
  if (best.Start() == fst::kNoStateId) return false;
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
  std::vector<std::pair<std::string, std::vector<Label>>> fields;
};

// Reads the tagger's token text; false on text it does not recognise.
bool parse_tokens(const std::vector<Label>& t, std::vector<Token>& tokens) {
  std::size_t i = 0;
  auto skip_spaces = [&] {
    while (i < t.size() && t[i] == ' ') ++i;
  };
  auto word = [&] {
    std::string w;
    while (i < t.size() && ((t[i] >= 'a' && t[i] <= 'z') || t[i] == '_')) w += static_cast<char>(t[i++]);
    return w;
  };
  auto expect = [&](char c) {
    if (i >= t.size() || t[i] != c) return false;
    ++i;
    return true;
  };
  for (skip_spaces(); i < t.size(); skip_spaces()) {
    Token tok;
    tok.name = word();
    skip_spaces();
    if (tok.name.empty() || !expect('{')) return false;
    for (skip_spaces(); i < t.size() && t[i] != '}'; skip_spaces()) {
      std::string key = word();
      if (key.empty() || !expect(':')) return false;
      skip_spaces();
      if (!expect('"')) return false;
      std::vector<Label> value;
      while (i < t.size() && t[i] != '"') {
        if (t[i] == '\\' && i + 1 < t.size()) ++i;
        value.push_back(t[i++]);
      }
      if (!expect('"')) return false;
      tok.fields.emplace_back(std::move(key), std::move(value));
    }
    if (!expect('}')) return false;
    tokens.push_back(std::move(tok));
  }
  return true;
}

std::vector<Label> serialize(Token tok) {
  for (const auto& order : kFieldOrders) {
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
  put(" {");
  for (const auto& [key, value] : tok.fields) {
    put(" ");
    put(key);
    put(": \"");
    for (Label l : value) {
      if (l == '"' || l == '\\') out.push_back('\\');
      out.push_back(l);
    }
    put("\"");
  }
  put(" }");
  return out;
}

struct Grammar {
  std::unique_ptr<Fst> tagger, verbalizer;
  std::unordered_set<Label> alphabet;
};

bool is_numeral_hint(Label c) {
  static const std::u32string hints = U"〇零一二三四五六七八九十百千万萬亿億兆两兩壹贰貳叁參肆伍陆陸柒捌玖拾佰仟廿卅";
  return hints.find(static_cast<char32_t>(c)) != std::u32string::npos;
}

struct VecHash {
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
    if (tagger->Properties(fst::kILabelSorted, true) == 0) fst::ArcSort(tagger.get(), fst::ILabelCompare<StdArc>());
    if (verbalizer->Properties(fst::kILabelSorted, true) == 0)
      fst::ArcSort(verbalizer.get(), fst::ILabelCompare<StdArc>());
    for (fst::StateIterator<Fst> s(*tagger); !s.Done(); s.Next())
      for (fst::ArcIterator<Fst> a(*tagger, s.Value()); !a.Done(); a.Next())
        if (a.Value().ilabel != 0) g.alphabet.insert(a.Value().ilabel);
    g.tagger = std::move(tagger);
    g.verbalizer = std::move(verbalizer);
    return true;
  }
};

Engine::Engine(std::string grammar_dir) : impl_(std::make_unique<Impl>()) { impl_->dir = std::move(grammar_dir); }
Engine::~Engine() = default;

bool Engine::normalize(const std::string& text, GrammarLanguage language, std::string& out, std::string& error) {
  std::vector<Piece> pieces = decode(text);
  bool hinted = false;
  for (const Piece& p : pieces) hinted = hinted || is_numeral_hint(p.label);
  // Without a numeral character no grammar rule can apply; the text is its own normal form.
  if (!hinted) {
    out = text;
    return true;
  }
  if (!impl_->load(language, error)) return false;
  const Grammar& g = impl_->grammars[static_cast<int>(language)];
  std::vector<Label> input;
  std::vector<std::string_view> others;
  for (const Piece& p : pieces) {
    if (p.label != kOtherLabel && g.alphabet.count(p.label) != 0) {
      input.push_back(p.label);
    } else {
      input.push_back(kOtherLabel);
      others.push_back(p.original);
    }
  }
  std::vector<Label> tagged;
  if (!best_output(input, *g.tagger, tagged)) {
    error = "the tagger grammar accepts no reading of the text";
    return false;
  }
  std::vector<Token> tokens;
  if (!parse_tokens(tagged, tokens)) {
    error = "the tagger grammar wrote tokens that cannot be read";
    return false;
  }
  out.clear();
  std::size_t next_other = 0;
  for (Token& tok : tokens) {
    std::vector<Label> serial = serialize(std::move(tok));
    auto it = impl_->verbalized.find(serial);
    if (it == impl_->verbalized.end()) {
      std::vector<Label> written;
      if (!best_output(serial, *g.verbalizer, written)) {
        error = "the verbalizer grammar cannot write a token";
        return false;
      }
      it = impl_->verbalized.emplace(std::move(serial), std::move(written)).first;
    }
    for (Label l : it->second) {
      if (l == kOtherLabel) {
        if (next_other < others.size()) out.append(others[next_other++]);
      } else {
        append_utf8(out, l);
      }
    }
  }
  return true;
}

}  // namespace tamrix::itn
