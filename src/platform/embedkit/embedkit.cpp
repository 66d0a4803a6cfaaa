/*
 * Turns text into unit-length vectors of hashed word features and compares such vectors for
 * reranking, behind a C interface. crispembed_init fills a handle from a parameter file; encoding
 * and reranking both go through features_of, which strips a prefix, splits words, adds signed
 * weights into buckets and normalises. Because both use the same path, the dot product of two
 * results is their cosine. An encoded vector lives in the handle, so a later encode or the release
 * invalidates the pointer handed out.
 */
#include "platform/embedkit/embedkit.hpp"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "platform/embedkit/model_file.hpp"
#include "support/text.hpp"

struct crispembed_ctx {
  bool reranker = false;
  std::int32_t dimension = 0;
  // Tried in this order by strip_prefix; none is empty.
  std::vector<std::string> ignored_prefixes;
  std::vector<float> output;  // the last vector handed out
};

namespace {

// Whole words weigh most; pairs carry word order, trigrams let inflections and typos still meet.
constexpr float WORD_WEIGHT = 1.0F;
constexpr float PAIR_WEIGHT = 0.7F;
constexpr float TRIGRAM_WEIGHT = 0.4F;
// Cosine in [-1, 1] spread to a cross-encoder-like logit range.
constexpr float RERANK_SCALE = 8.0F;
// A cosine of 1 gives 4, 0.5 gives 0 and 0 gives -4. Hashed signs can make a cosine negative, and
// the score then falls below -4.
constexpr float RERANK_OFFSET = -4.0F;

// Covers ideographs and Japanese kana. Hangul is not in these ranges, so Korean text is split at
// separators like Latin text.
bool is_cjk(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x3040 && c <= 0x30FF) || (c >= 0x20000 && c <= 0x2FFFF);
}

// Beyond ASCII everything not listed counts as part of a word, accented letters and full-width
// digits included. In ASCII only letters and digits do, so "don't" becomes "don" and "t".
bool is_word_char(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  // General and CJK punctuation, full-width forms' punctuation, and spaces are separators.
  if ((c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF0F) ||
      (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65) || c == 0x00A0 ||
      c == 0xFEFF || (c >= 0x00A1 && c <= 0x00BF) || c == 0x00D7 || c == 0x00F7)
    return false;
  return true;
}

void append_utf8(std::u32string_view cps, std::string& out) {
  for (char32_t c : cps) ::tamrix::text::append_scalar(out, c);
}

// "GPU-8GB x" gives "gpu", "8gb" and "x". A CJK character closes the word before it and stands
// alone, so it must be tested before is_word_char, which would accept it too.
std::vector<std::u32string> words_of(std::string_view text) {
  std::vector<std::u32string> words;
  std::u32string current;
  auto flush = [&] {
    if (!current.empty()) words.push_back(std::move(current));
    // A moved-from string has no guaranteed content, so it is emptied explicitly.
    current.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    // The loop head has no step: decode_scalar moves i forward.
    char32_t c = ::tamrix::text::decode_scalar(text, i);
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    if (is_cjk(c)) {
      flush();
      words.push_back(std::u32string(1, c));
    } else if (is_word_char(c)) {
      current.push_back(c);
    } else {
      flush();
    }
  }
  flush();
  return words;
}

// The tag goes in first, so a word and a trigram with the same letters hash differently. Tag and
// feature are joined without a separator, which stays unambiguous while all tags are one character
// long. Changing anything here makes earlier vectors incomparable with new ones.
std::uint64_t fnv1a(std::string_view tag, std::string_view feature) {
  std::uint64_t h = 1469598103934665603ULL;
  for (std::string_view part : {tag, feature}) {
    for (char ch : part) {
      h ^= static_cast<unsigned char>(ch);
      h *= 1099511628211ULL;
    }
  }
  // Final mix so that the low bits (the bucket) and the top bit (the sign) are independent.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

// The vector must not be empty, as its size is the divisor. Signs let features that share a bucket
// partly cancel instead of always adding up.
void add_feature(std::vector<float>& v, std::string_view tag, std::string_view feature, float weight) {
  const std::uint64_t h = fnv1a(tag, feature);
  const float sign = (h >> 63) != 0 ? -1.0F : 1.0F;
  v[static_cast<std::size_t>(h % v.size())] += sign * weight;
}

// Removes at most one prefix, the first that matches exactly, case included.
std::string_view strip_prefix(const crispembed_ctx& ctx, std::string_view text) {
  for (const auto& p : ctx.ignored_prefixes)
    if (text.starts_with(p)) return text.substr(p.size());
  return text;
}

// "red car" gives two words, the pair "red car" and six trigrams: "<re", "red", "ed>", "<ca",
// "car", "ar>". Without shared buckets the squared length is 2 + 0.49 + 6 * 0.16 = 3.45, and every
// entry is divided by its root, about 1.86.
std::vector<float> features_of(const crispembed_ctx& ctx, std::string_view raw) {
  std::vector<float> v(static_cast<std::size_t>(ctx.dimension), 0.0F);
  const std::string_view text = strip_prefix(ctx, raw);
  const auto words = words_of(text);
  std::string a;
  std::string b;
  for (std::size_t w = 0; w < words.size(); ++w) {
    a.clear();
    append_utf8(words[w], a);
    add_feature(v, "w", a, WORD_WEIGHT);
    if (w + 1 < words.size()) {
      b = a;
      b.push_back(' ');
      append_utf8(words[w + 1], b);
      add_feature(v, "p", b, PAIR_WEIGHT);
    }
    // A one-character word would only yield its marked self, repeating the word feature; single
    // CJK characters thus rely on pairs.
    if (words[w].size() >= 2) {
      const std::u32string marked = U"<" + words[w] + U">";
      for (std::size_t k = 0; k + 3 <= marked.size(); ++k) {
        b.clear();
        append_utf8(std::u32string_view(marked).substr(k, 3), b);
        add_feature(v, "t", b, TRIGRAM_WEIGHT);
      }
    }
  }
  double norm = 0.0;
  for (float x : v) norm += static_cast<double>(x) * x;
  // The vector is still all zeros, so one feature of weight 1 gives it length 1. A text that was
  // nothing but a prefix falls back to the raw text.
  if (norm == 0.0) {
    // Punctuation or symbols only: the bytes themselves are the one feature, so every text has a direction.
    add_feature(v, "r", text.empty() ? raw : text, 1.0F);
    norm = 1.0;
  }
  const auto scale = static_cast<float>(1.0 / std::sqrt(norm));
  for (float& x : v) x *= scale;
  return v;
}

// The handle is filled only after kind and dimension have passed.
bool parse_model(const char* path, crispembed_ctx& ctx) {
  const auto parameters = tamrix::embedkit::read_model_parameters(path);
  if (!parameters) return false;
  const auto kind = tamrix::embedkit::parameter(*parameters, "kind");
  if (kind != "text-embedding" && kind != "text-reranker") return false;
  const auto dimension = tamrix::embedkit::model_dimension(*parameters);
  if (!dimension) return false;
  ctx.reranker = kind == "text-reranker";
  ctx.dimension = *dimension;
  const auto [first, last] = parameters->equal_range("ignore-prefix");
  // An empty prefix would match every text and keep strip_prefix from reaching the ones after it.
  for (auto it = first; it != last; ++it)
    if (!it->second.empty()) ctx.ignored_prefixes.push_back(it->second);
  return true;
}

}  // namespace

extern "C" {

crispembed_ctx* crispembed_init(const char* model_path, std::int32_t n_threads) {
  if (model_path == nullptr || n_threads < 0) return nullptr;
  auto* ctx = new crispembed_ctx();
  if (!parse_model(model_path, *ctx)) {
    tamrix::embedkit::report_unreadable_model(model_path);
    delete ctx;
    return nullptr;
  }
  return ctx;
}

std::int32_t crispembed_is_reranker(crispembed_ctx* ctx) { return ctx != nullptr && ctx->reranker ? 1 : 0; }

const float* crispembed_encode(crispembed_ctx* ctx, const char* text, std::int32_t* out_len) {
  // Cleared first, so a refused call leaves length 0 beside the null result.
  if (out_len != nullptr) *out_len = 0;
  if (ctx == nullptr || text == nullptr || out_len == nullptr || ctx->reranker) return nullptr;
  // Replaces the previous vector, which ends the life of the pointer returned before.
  ctx->output = features_of(*ctx, text);
  *out_len = ctx->dimension;
  return ctx->output.data();
}

std::int32_t crispembed_rerank_batch(crispembed_ctx* ctx, const char* query, const char* const* documents,
                                     std::int32_t count, float* out_scores) {
  if (ctx == nullptr || !ctx->reranker || query == nullptr || count < 0 ||
      (count > 0 && (documents == nullptr || out_scores == nullptr)))
    return 0;
  // The query is encoded once for the whole batch.
  const auto q = features_of(*ctx, query);
  for (std::int32_t i = 0; i < count; ++i) {
    // A null document stops the batch: with the third one null the result is 2, and out_scores is
    // written only for the first two.
    if (documents[i] == nullptr) return i;
    const auto d = features_of(*ctx, documents[i]);
    double dot = 0.0;
    for (std::size_t k = 0; k < q.size(); ++k) dot += static_cast<double>(q[k]) * d[k];
    out_scores[i] = RERANK_SCALE * static_cast<float>(dot) + RERANK_OFFSET;
  }
  return count;
}

// Null is accepted, since deleting a null pointer does nothing.
void crispembed_free(crispembed_ctx* ctx) { delete ctx; }
}
