/*
 * Finds when each word of a known text is spoken, by forced alignment against the per-frame scores
 * of a CTC character model. The text becomes a row of vocabulary indices, a Viterbi pass gives
 * every index a run of frames, and the character times are joined into words whose edges are then
 * moved by the loudness of the samples. The vocabulary is read from the model's own GGUF metadata,
 * with a built-in one as fallback. Vocabularies, open kit sessions and the replaceable score
 * source are process-wide, each behind its own mutex, and none of these mutexes is held while the
 * model runs.
 */
#include "asr/ctc_align.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "asr/speech_utils.hpp"
#include "platform/speechkit/speechkit.hpp"
#include "support/media_time.hpp"
#include "support/text.hpp"

namespace tamrix::asr {
namespace {

namespace stdfs = std::filesystem;
constexpr double CTC_SAMPLE_RATE_HZ = 16000.0;
constexpr double NEG_INF = -std::numeric_limits<double>::infinity();

bool is_ascii_alnum(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}
bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool is_unicode_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0; }

// The last range holds full-width letters and digits and half-width kana besides punctuation, so
// these get no token and take their time from the character before. The apostrophe is in here too;
// the caller makes the exception for one inside a word.
bool is_skipped_punctuation(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E) ||
         (c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF);
}

// ---- GGUF metadata ----------------------------------------------------------------------------

class GgufReader {
 public:
  // Keeps a reference only, so the bytes must outlive the reader.
  explicit GgufReader(const std::string& bytes) : b_(bytes) {}
  template <class T>
  bool read(T& v) {
    // Written as a subtraction because pos_ never passes the size; pos_ + sizeof(T) or pos_ + n
    // could wrap for a huge length from the file. The copy through memcpy is needed since values
    // in the file are not aligned.
    if (b_.size() - pos_ < sizeof(T)) return false;
    std::memcpy(&v, b_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return true;
  }
  // A string is a 64-bit byte length followed by the bytes. Invalid UTF-8 also gives false, after
  // the position has moved, so a caller has to give up the parse instead of trying again.
  bool read_string(std::string& s) {
    std::uint64_t n = 0;
    if (!read(n) || b_.size() - pos_ < n) return false;
    s.assign(b_.data() + pos_, n);
    pos_ += n;
    return text::is_valid_utf8(s);
  }
  bool skip(std::uint64_t n) {
    if (b_.size() - pos_ < n) return false;
    pos_ += n;
    return true;
  }

 private:
  const std::string& b_;
  std::size_t pos_ = 0;
};

// Indexed by the GGUF value type number; strings (8) and arrays (9) carry their own length and
// have no fixed size.
std::optional<std::uint64_t> fixed_size(std::uint32_t type) {
  static constexpr std::uint64_t SIZES[] = {1, 1, 2, 2, 4, 4, 4, 1, 0, 0, 8, 8, 8};
  if (type > 12 || type == 8 || type == 9) return std::nullopt;
  return SIZES[type];
}

// Moves past a value nobody wants, since entries have no total length to jump by. An array of
// arrays is refused, because type 9 has no fixed size.
bool skip_value(GgufReader& r, std::uint32_t type) {
  if (type == 8) {
    std::string s;
    return r.read_string(s);
  }
  if (type == 9) {
    std::uint32_t element = 0;
    std::uint64_t count = 0;
    if (!r.read(element) || !r.read(count)) return false;
    if (element == 8) {
      std::string s;
      for (std::uint64_t i = 0; i < count; ++i) {
        if (!r.read_string(s)) return false;
      }
      return true;
    }
    const auto size = fixed_size(element);
    // Keeps the product below from wrapping: 2^62 elements of 8 bytes would come out as 0, nothing
    // would be skipped and the next key would be read from the middle of the array.
    if (!size || (count != 0 && *size > std::numeric_limits<std::uint64_t>::max() / count)) return false;
    return r.skip(*size * count);
  }
  const auto size = fixed_size(type);
  return size && r.skip(*size);
}

// ---- caches -----------------------------------------------------------------------------------

struct VocabularyCache {
  std::mutex lock;
  // An empty optional is an entry as well: it records that the file gave no vocabulary, so the
  // file is not read again.
  std::map<std::string, std::optional<CharVocabulary>> entries;
};
VocabularyCache& vocabulary_cache() {
  static VocabularyCache c;
  return c;
}

// Owns the kit handle. Callers share it through shared_ptr, so a session dropped from the cache
// closes only after the last alignment using it has let go.
struct KitSession {
  crispasr_session* kit = nullptr;
  std::string backend;
  // Held during each scoring call, so two alignments with the same model take turns.
  std::mutex lock;
  ~KitSession() { crispasr_session_close(kit); }
};
struct SessionCache {
  std::mutex lock;
  // The flag is part of the key: one model can be open for the CPU and for the GPU at the same
  // time.
  std::map<std::pair<std::string, bool>, std::shared_ptr<KitSession>> sessions;
};
SessionCache& session_cache() {
  static SessionCache c;
  return c;
}

// The cache lock is released while the model opens, so a slow load does not hold up threads whose
// session is already there. Two threads may therefore open the same model at once, and emplace
// settles which session is kept.
Result<std::shared_ptr<KitSession>> wav2vec2_session(const std::string& model_path, bool use_gpu) {
  SessionCache& cache = session_cache();
  {
    const std::lock_guard guard(cache.lock);
    if (auto it = cache.sessions.find({model_path, use_gpu}); it != cache.sessions.end()) return it->second;
  }
  // c_str() would be cut at the NUL and a different path opened. The position in the message
  // counts bytes.
  if (model_path.find('\0') != std::string::npos) {
    return failure("模型路径包含非法 NUL 字符：nul byte found in provided data at position: " +
                   std::to_string(model_path.find('\0')));
  }
  const crispasr_session_params params{2, 4, use_gpu ? 1 : 0, 0, 1, use_gpu ? -1 : 0, {0, 0, 0, 0, 0, 0}};
  crispasr_session* kit = crispasr_session_open(model_path.c_str(), "wav2vec2", params);
  if (kit == nullptr) return failure("无法打开可复用 wav2vec2 session，模型路径：" + model_path);
  auto session = std::make_shared<KitSession>();
  session->kit = kit;
  session->backend = kit_text_to_string(crispasr_session_backend_name(kit));
  std::fputs(("[CTC] wav2vec2 session opened: requested_acceleration=" + std::string(use_gpu ? "GPU" : "CPU") +
              ", actual_backend=" + session->backend + "\n")
                 .c_str(),
             stderr);
  const std::lock_guard guard(cache.lock);
  auto [it, inserted] = cache.sessions.emplace(std::make_pair(model_path, use_gpu), session);
  return it->second;  // another thread's session wins; ours closes when `session` goes
}

// The default score source. The shared_ptr held here keeps the session open even if the cache is
// cleared during the call.
Result<CtcScores> kit_scores(const std::string& model_path, bool use_gpu, const std::vector<float>& samples) {
  auto session = wav2vec2_session(model_path, use_gpu);
  if (!session) return failure(session.error());
  CtcScores out;
  // Taken before the session lock, so the logged time includes waiting for another alignment to
  // finish.
  const auto began = std::chrono::steady_clock::now();
  // The kit allocates this buffer and it is freed here; every return after the null check has to
  // free it first.
  float* buffer = nullptr;
  {
    const std::lock_guard guard((*session)->lock);
    buffer = crispasr_ctc_logits((*session)->kit, samples.data(), static_cast<std::int32_t>(samples.size()),
                                 &out.frames, &out.classes, &out.blank, &out.frame_seconds);
  }
  if (buffer == nullptr) return failure("未返回 logits，模型路径：" + model_path + "，backend：" + (*session)->backend);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const double duration = static_cast<double>(samples.size()) / CTC_SAMPLE_RATE_HZ;
  std::fputs(("[CTC] 对齐耗时：" + fixed_digits(elapsed, 3) + "s, 音频：" + fixed_digits(duration, 2) +
              "s, 推理速度：" + fixed_digits(elapsed > 0 ? duration / elapsed : 0.0, 2) + "x\n")
                 .c_str(),
             stderr);
  if (out.frames <= 0 || out.classes <= 0) {
    std::free(buffer);
    return failure("返回了空的 logits shape");
  }
  // Widened before multiplying, as the product of two 32-bit counts can exceed 32 bits on long
  // audio.
  const auto count = static_cast<std::size_t>(out.frames) * static_cast<std::size_t>(out.classes);
  out.logits.assign(buffer, buffer + count);
  std::free(buffer);
  return out;
}

std::mutex& source_lock() {
  static std::mutex lock;
  return lock;
}
CtcScoreSource& score_source() {
  // Read and replaced only under source_lock().
  static CtcScoreSource source = kit_scores;
  return source;
}

// The result refers to the map's entry; `uncached` merely carries a freshly read vocabulary into
// it. The file is read with the lock released.
const std::optional<CharVocabulary>& cached_vocabulary(const std::string& model_path,
                                                       std::optional<CharVocabulary>& uncached) {
  VocabularyCache& cache = vocabulary_cache();
  {
    const std::lock_guard guard(cache.lock);
    if (auto it = cache.entries.find(model_path); it != cache.entries.end()) return it->second;
  }
  uncached = load_gguf_char_vocabulary(model_path);
  const std::lock_guard guard(cache.lock);
  cache.entries[model_path] = uncached;
  return cache.entries[model_path];  // entries are never removed, so the reference stays valid
}

// ---- alignment steps --------------------------------------------------------------------------

struct Timed {
  std::string text;
  double start = 0;
  double end = 0;
};

bool holds_alphanumeric(std::string_view t) {
  for (char32_t c : unicode_scalars(t)) {
    if (is_alphanumeric(c)) return true;
  }
  return false;
}

std::vector<double> energy_envelope(const std::vector<float>& samples) {
  std::vector<double> env;
  for (std::size_t i = 0; i < samples.size(); i += 160) {
    const std::size_t n = std::min<std::size_t>(160, samples.size() - i);
    double sum = 0;
    for (std::size_t j = 0; j < n; ++j) sum += static_cast<double>(samples[i + j]) * samples[i + j];
    env.push_back(std::sqrt(sum / static_cast<double>(n)));
  }
  return env;
}

// Checks [from, to). Needed before the loudness searches because comparisons with NaN are false,
// so std::max and std::min would pass over a bad frame unnoticed.
bool all_finite(const std::vector<double>& env, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (!std::isfinite(env[i])) return false;
  }
  return true;
}

// Seconds to envelope frames, negative times giving frame 0: 0.123 s is frame 13 rounded up and 12
// rounded down.
long long frame_ceil(double t) { return std::max(0LL, static_cast<long long>(std::ceil(t / 0.01))); }
long long frame_floor(double t) { return std::max(0LL, static_cast<long long>(std::floor(t / 0.01))); }

// Moves the start of ASCII words with a letter back to where the sound rises out of a quiet
// stretch. A start only ever gets earlier, by at most 0.25 s, and not past the end of the previous
// spoken entry or the start of the speech region it lies in.
void refine_onsets(std::vector<Timed>& entries, const std::vector<double>& env, const std::vector<Span>& regions) {
  double prev_end = 0.0;
  const auto len = static_cast<long long>(env.size());
  for (Timed& w : entries) {
    if (!holds_alphanumeric(w.text)) continue;
    const bool ascii =
        std::all_of(w.text.begin(), w.text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const bool has_letter = std::any_of(w.text.begin(), w.text.end(),
                                        [](char c) { return is_ascii_letter(static_cast<unsigned char>(c)); });
    const double start = w.start;
    const double end = w.end;
    if (ascii && has_letter && std::isfinite(start) && std::isfinite(end) && start < end) {
      double lower = std::max({start - 0.25, prev_end, 0.0});
      for (const auto& [a, b] : regions) {
        if (std::isfinite(a) && std::isfinite(b) && a < b && a <= start && start <= b) {
          lower = std::max(lower, a);
          break;
        }
      }
      const long long fl = frame_ceil(lower);
      const long long k = frame_floor(start);
      // The word's loudness is judged on its first 50 ms at most, or up to its end if it is
      // shorter.
      const long long stop = std::min(len, frame_ceil(std::min(end, start + 0.05)));
      // At least three frames must lie before the start, so that there is room for a pair of quiet
      // ones.
      if (k < stop && fl + 2 < k && all_finite(env, static_cast<std::size_t>(fl), static_cast<std::size_t>(stop))) {
        double peak = 0;
        for (long long i = k; i < stop; ++i) peak = std::max(peak, env[static_cast<std::size_t>(i)]);
        double quiet = std::numeric_limits<double>::infinity();
        for (long long j = fl; j + 1 < k; ++j) {
          // The louder of two neighbours counts, so a single low frame does not pass for silence.
          quiet = std::min(quiet, std::max(env[static_cast<std::size_t>(j)], env[static_cast<std::size_t>(j + 1)]));
        }
        if (peak > 1e-6 && quiet <= 0.4 * peak) {
          // A quarter of the way up from quiet to peak: quiet 0.02 and peak 0.20 give 0.065.
          // Without a clear contrast, quiet above 40 % of the peak, the start is left alone.
          const double thr = quiet + 0.25 * (peak - quiet);
          const auto at = [&](long long i) { return env[static_cast<std::size_t>(i)]; };
          // Walks back to the nearest pair of quiet frames; the frame after them is the onset.
          // With a start of 1.00 s and frames 93 and 94 the nearest quiet pair, i is 95 and the
          // start becomes 0.95 s.
          for (long long i = k; i > fl + 1; --i) {
            if (at(i - 2) <= thr && at(i - 1) <= thr) {
              // Two loud frames in a row must follow, so that a click of one frame does not count
              // as the word's beginning.
              bool rises = false;
              for (long long j = i; j + 1 < stop; ++j) {
                if (at(j) > thr && at(j + 1) > thr) {
                  rises = true;
                  break;
                }
              }
              if (rises && start > static_cast<double>(i) * 0.01)
                w.start = std::max(lower, static_cast<double>(i) * 0.01);
              break;
            }
          }
        }
      }
    }
    // Also set for spoken entries that were not refined, such as Han characters, so a following
    // Latin word cannot reach back into them.
    prev_end = w.end;
  }
}

// Lengthens the last word before clause punctuation up to the first 80 ms of quiet, since CTC
// scores tend to end a token before its sound has died away. Ends only move later.
void extend_phrase_ends(std::vector<Timed>& entries, const std::vector<double>& env, double duration) {
  const auto len = static_cast<long long>(env.size());
  for (std::size_t wi = 0; wi < entries.size(); ++wi) {
    if (!holds_alphanumeric(entries[wi].text)) continue;
    // Becomes the next spoken entry; everything between wi and ni is punctuation.
    std::size_t ni = wi + 1;
    while (ni < entries.size() && !holds_alphanumeric(entries[ni].text)) ++ni;
    const bool has_next = ni < entries.size();
    bool clause = ends_with_clause_punctuation(entries[wi].text);
    for (std::size_t j = wi + 1; j < ni && !clause; ++j) clause = ends_with_clause_punctuation(entries[j].text);
    if (!clause) continue;
    Timed& w = entries[wi];
    if (!(std::isfinite(w.start) && std::isfinite(w.end) && 0 <= w.start && w.start <= w.end)) continue;
    // At most 1.5 s are added, and never beyond the next spoken entry or the end of the audio.
    const double limit = std::min(w.end + 1.5, has_next ? entries[ni].start : duration);
    if (!(w.end < limit && std::isfinite(limit))) continue;
    // The window starts at the word's start, not its end, so that the peak measures the word
    // itself.
    const long long b = frame_floor(w.start);
    const long long e = std::min(frame_floor(limit), len);
    if (!(b < e) || !all_finite(env, static_cast<std::size_t>(b), static_cast<std::size_t>(e))) continue;
    double peak = 0;
    double low = std::numeric_limits<double>::infinity();
    for (long long i = b; i < e; ++i) {
      peak = std::max(peak, env[static_cast<std::size_t>(i)]);
      low = std::min(low, env[static_cast<std::size_t>(i)]);
    }
    if (peak <= 1e-6) continue;
    // Quiet is relative to the word and to the background: peak 0.5 and low 0.002 give max(0.02,
    // 0.006) = 0.02. If the background lifts this to a quarter of the peak, silence cannot be told
    // from speech and the end stays.
    const double thr = std::max({0.04 * peak, 3 * low, 1e-6});
    if (thr >= 0.25 * peak) continue;
    long long run_start = -1;
    long long run = 0;
    for (long long i = std::max(frame_ceil(w.end), b); i < e; ++i) {
      if (env[static_cast<std::size_t>(i)] <= thr) {
        if (run == 0) run_start = i;
        // Eight frames in a row are 80 ms; a louder frame starts the count again, so short pauses
        // inside a word are passed over.
        if (++run >= 8) break;
      } else {
        run = 0;
      }
    }
    if (run < 8) continue;
    const double t = static_cast<double>(run_start) * 0.01;
    if (t > w.end + 0.01) {
      w.end = t;
      // The punctuation in between shrinks to a point at the new end, which keeps the entries in
      // time order.
      for (std::size_t j = wi + 1; j < ni; ++j) entries[j].start = entries[j].end = t;
    }
  }
}

}  // namespace

bool is_han_char(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x2A6DF) || (c >= 0x2A700 && c <= 0x2EBEF) || (c >= 0x30000 && c <= 0x3134F);
}

// True for letters, digits and combining marks of scripts where a space in the text should become
// a space token. Thai, kana, Hangul syllables and Han are excluded first, because the alphabetic
// property would let them in.
bool is_spaced_script_char(char32_t c) {
  if ((c >= 0x0E00 && c <= 0x0E7F) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0xAC00 && c <= 0xD7AF) || is_han_char(c)) {
    return false;
  }
  if (is_ascii_alnum(c) || is_unicode_alphabetic(c)) return true;
  const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
  if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) return true;
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF);
}

// Looks at the very last character only, so a text ending in a space gives false.
bool ends_with_clause_punctuation(std::string_view t) {
  const std::vector<char32_t> cs = unicode_scalars(t);
  if (cs.empty()) return false;
  static constexpr std::u32string_view MARKS = U"!,.:;?！，：；？、。";
  return MARKS.find(cs.back()) != std::u32string_view::npos;
}

// Maps a character to its position in the full token list, which is also its class column in the
// scores; skipped tokens therefore still count. "<pad>", "|", "a" give space = 1 and a = 2.
CharVocabulary build_char_vocabulary(const std::vector<std::string>& tokens) {
  CharVocabulary out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    if (t.empty() || (t.front() == '<' && t.back() == '>')) continue;
    char32_t c = 0;
    if (t == "|" || t == "\u2581") {
      c = U' ';
    } else {
      const std::vector<char32_t> cs = unicode_scalars(t);
      if (cs.size() != 1) continue;
      c = cs.front();
    }
    out.emplace(c, static_cast<std::uint32_t>(i));  // the first index stays
  }
  return out;
}

// Any unreadable, cut short or unexpected content gives nullopt, and the aligner then uses the
// fallback vocabulary. Entries are walked in file order until the token list turns up.
std::optional<CharVocabulary> load_gguf_char_vocabulary(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.size() < 4 || bytes.compare(0, 4, "GGUF") != 0) return std::nullopt;
  GgufReader r(bytes);
  // The magic was compared above; reading it again moves the reader past its four bytes.
  std::uint32_t magic = 0, version = 0;
  std::uint64_t tensors = 0, entries = 0;
  if (!r.read(magic) || !r.read(version) || !r.read(tensors) || !r.read(entries)) return std::nullopt;
  for (std::uint64_t i = 0; i < entries; ++i) {
    std::string key;
    std::uint32_t type = 0;
    if (!r.read_string(key) || !r.read(type)) return std::nullopt;
    if (key == "tokenizer.ggml.tokens") {
      std::uint32_t element = 0;
      std::uint64_t count = 0;
      if (type != 9 || !r.read(element) || element != 8 || !r.read(count)) return std::nullopt;
      // Grows as strings are really read. Reserving `count` up front would let a damaged file ask
      // for a huge allocation.
      std::vector<std::string> tokens;
      for (std::uint64_t j = 0; j < count; ++j) {
        std::string s;
        if (!r.read_string(s)) return std::nullopt;
        tokens.push_back(std::move(s));
      }
      CharVocabulary v = build_char_vocabulary(tokens);
      if (v.empty()) return std::nullopt;
      return v;
    }
    if (!skip_value(r, type)) return std::nullopt;
  }
  return std::nullopt;
}

// An empty function brings the kit back as the source.
void set_ctc_score_source(CtcScoreSource source) {
  const std::lock_guard guard(source_lock());
  score_source() = source ? std::move(source) : CtcScoreSource(kit_scores);
}

// Sessions still in use by an alignment stay open until it ends; the next alignment opens a new
// one.
void clear_wav2vec2_session_cache() {
  SessionCache& cache = session_cache();
  const std::lock_guard guard(cache.lock);
  cache.sessions.clear();
}

// Returns one entry per word or single character in text order, without confidence; a word that
// was followed by white space keeps one trailing space. Text with no character in the vocabulary
// gives an empty list, not a failure.
Result<std::vector<WordTimestamp>> ctc_force_align(std::string_view text_in, const std::vector<float>& samples,
                                                   const std::string& model_path, bool use_gpu,
                                                   const std::vector<Span>& speech_regions) {
  if (samples.empty()) return failure("音频样本为空");
  // 1. The network sees the samples scaled into [-1, 1]; the envelope uses them as given.
  float peak = 0;
  for (float s : samples) {
    if (!std::isnan(s)) peak = std::max(peak, std::fabs(s));
  }
  std::vector<float> scaled;
  if (peak > 1.0F) {
    scaled.reserve(samples.size());
    for (float s : samples) scaled.push_back(s / peak);
  }
  // Only samples louder than 1 are scaled, so quiet audio is not raised. With a peak of 2.0 a
  // sample of 1.0 is passed on as 0.5.
  const std::vector<float>& model_input = peak > 1.0F ? scaled : samples;

  // 2. Vocabulary.
  std::optional<CharVocabulary> uncached;
  const std::optional<CharVocabulary>& own = cached_vocabulary(model_path, uncached);

  // 3-4. Scores.
  CtcScoreSource source;
  {
    const std::lock_guard guard(source_lock());
    // Copied under the lock and called outside it, so replacing the source neither waits for a
    // running inference nor destroys the function being run.
    source = score_source();
  }
  auto scores = source(model_path, use_gpu, model_input);
  if (!scores) return failure("Wav2Vec2 推理失败：" + scores.error());
  const std::int64_t T = scores->frames;
  const std::int64_t V = scores->classes;
  if (T <= 0 || V <= 0) return failure("Wav2Vec2 推理失败：返回了空的 logits shape");
  // T * V sizes the probability table below and must not overflow.
  if (T > std::numeric_limits<std::int64_t>::max() / V) return failure("Wav2Vec2 推理失败：logits shape 溢出");
  const auto blank = static_cast<std::int64_t>(std::max(scores->blank, 0));
  const double d = scores->frame_seconds;
  // Negated so that a NaN duration fails as well.
  if (!(static_cast<double>(T) * d > 0)) return failure("Wav2Vec2 推理失败：返回了无效时长");

  // 6. Text to tokens.
  const CharVocabulary& vocab = own ? *own : load_fallback_ctc_vocabulary();
  const std::vector<char32_t> chars = unicode_scalars(text_in);
  std::vector<char32_t> token_chars;
  std::vector<std::int64_t> tokens;
  std::vector<std::optional<std::size_t>> mapping;  // one per non-white-space character
  bool pending_space = false;
  const auto space = vocab.find(U' ');
  // A space becomes a token only if the model has a class for it other than blank, since a blank
  // cannot be asked for in the path.
  const bool space_token = !vocab.empty() && space != vocab.end() && static_cast<std::int64_t>(space->second) != blank;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (text::is_white_space(c)) {
      pending_space = true;
      continue;
    }
    // Keeps the apostrophe of "don't" as a candidate for a token, straight or curly, while
    // quotation marks around a word are skipped.
    const bool apostrophe = (c == U'\'' || c == U'\u2019') && i > 0 &&
                            (is_ascii_letter(chars[i - 1]) || is_unicode_alphabetic(chars[i - 1])) &&
                            i + 1 < chars.size() &&
                            (is_ascii_letter(chars[i + 1]) || is_unicode_alphabetic(chars[i + 1]));
    if (is_skipped_punctuation(c) && !apostrophe) {
      mapping.emplace_back();
      continue;
    }
    auto it = vocab.find(c);
    // Vocabularies often hold one case only, so the other is tried before the letter is given up.
    if (it == vocab.end() && is_ascii_letter(c)) {
      it = vocab.find(static_cast<char32_t>(std::tolower(static_cast<int>(c))));
      if (it == vocab.end()) it = vocab.find(static_cast<char32_t>(std::toupper(static_cast<int>(c))));
    }
    if (it == vocab.end() || static_cast<std::int64_t>(it->second) == blank) {
      mapping.emplace_back();
      continue;
    }
    // The space waits until the next character with a token, so "a , b" still gets one between a
    // and b, while spaces before the first token or beside Han characters give none. Space tokens
    // have no mapping entry: "hi yo" has five tokens and the mapping 0, 1, 3, 4.
    if (pending_space && !tokens.empty() && is_spaced_script_char(token_chars.back()) && is_spaced_script_char(c) &&
        space_token) {
      tokens.push_back(space->second);
      token_chars.push_back(U' ');
    }
    mapping.emplace_back(tokens.size());
    tokens.push_back(it->second);
    token_chars.push_back(c);
    pending_space = false;
  }
  const auto L = static_cast<std::int64_t>(tokens.size());
  if (L == 0) return std::vector<WordTimestamp>{};

  // 5. Log-softmax per frame.
  std::vector<double> logp(static_cast<std::size_t>(T * V));
  for (std::int64_t t = 0; t < T; ++t) {
    const float* row = scores->logits.data() + t * V;
    // Subtracting the row's maximum keeps the largest exponent at 0, so exp cannot overflow. A NaN
    // score still spoils its whole row, and the alignment then ends in the back-tracking failure.
    double m = NEG_INF;
    for (std::int64_t v = 0; v < V; ++v) {
      if (!std::isnan(row[v])) m = std::max(m, static_cast<double>(row[v]));
    }
    double sum = 0;
    for (std::int64_t v = 0; v < V; ++v) sum += std::exp(static_cast<double>(row[v]) - m);
    for (std::int64_t v = 0; v < V; ++v)
      logp[static_cast<std::size_t>(t * V + v)] = std::log(std::exp(row[v] - m) / sum);
  }

  // 8. Viterbi over the blank-interleaved sequence.
  const auto fail = [] { return failure("CTC 回溯失败"); };
  // Equal neighbours need a blank between them, or CTC reads them as one. "hello" has 5 tokens and
  // 1 repeat and so needs at least 6 frames.
  std::int64_t repeats = 0;
  for (std::int64_t i = 1; i < L; ++i)
    repeats += tokens[static_cast<std::size_t>(i)] == tokens[static_cast<std::size_t>(i - 1)];
  if (blank >= V || T < L + repeats || static_cast<std::int64_t>(logp.size()) != T * V) return fail();
  // The indices come from the vocabulary, which need not fit the model's class count, and they are
  // used as columns of logp.
  for (std::int64_t tok : tokens) {
    if (tok >= V || tok == blank) return fail();
  }
  // Even states are blanks, state 2i + 1 is token i: "ab" gives blank, a, blank, b, blank. Only
  // two rows of scores are kept; `choice` holds the step taken at every frame for the way back.
  const std::int64_t S = 2 * L + 1;
  const auto cls = [&](std::int64_t s) { return s % 2 == 0 ? blank : tokens[static_cast<std::size_t>(s / 2)]; };
  std::vector<double> prev(static_cast<std::size_t>(S), NEG_INF), cur(static_cast<std::size_t>(S));
  prev[0] = 0;
  std::vector<std::uint8_t> choice(static_cast<std::size_t>(T * S), 0);
  for (std::int64_t t = 0; t < T; ++t) {
    std::fill(cur.begin(), cur.end(), NEG_INF);
    // A path starts at state 0 and gains at most two states a frame, so frame t reaches no further
    // than state 2t + 1.
    const std::int64_t upto = std::max<std::int64_t>(std::min(2 * t + 2, S), 1);
    for (std::int64_t s = 0; s < upto; ++s) {
      double best = prev[static_cast<std::size_t>(s)];
      std::uint8_t c = 0;
      if (s > 0 && prev[static_cast<std::size_t>(s - 1)] > best) {
        best = prev[static_cast<std::size_t>(s - 1)];
        c = 1;
      }
      // Skips the blank between two tokens, allowed only when they differ.
      if (s % 2 == 1 && s >= 3 &&
          tokens[static_cast<std::size_t>(s / 2)] != tokens[static_cast<std::size_t>(s / 2 - 1)] &&
          prev[static_cast<std::size_t>(s - 2)] > best) {
        best = prev[static_cast<std::size_t>(s - 2)];
        c = 2;
      }
      cur[static_cast<std::size_t>(s)] = best + logp[static_cast<std::size_t>(t * V + cls(s))];
      choice[static_cast<std::size_t>(t * S + s)] = c;
    }
    std::swap(prev, cur);
  }
  // A path may end on the last token or on the blank after it. If neither was reached the score is
  // minus infinity and there is no alignment.
  std::int64_t state = prev[static_cast<std::size_t>(S - 1)] > prev[static_cast<std::size_t>(S - 2)] ? S - 1 : S - 2;
  if (!std::isfinite(prev[static_cast<std::size_t>(state)])) return fail();

  // 9. Back-tracking.
  struct Step {
    bool token;
    std::int64_t position;
  };
  std::vector<Step> path(static_cast<std::size_t>(T));
  std::vector<bool> visited(static_cast<std::size_t>(L), false);
  for (std::int64_t t = T - 1; t >= 0; --t) {
    const bool token = state % 2 == 1;
    path[static_cast<std::size_t>(t)] = {token, state / 2};
    if (token) visited[static_cast<std::size_t>(state / 2)] = true;
    // The choice is the number of states to go back: 0 stayed, 1 came from the neighbour, 2
    // skipped a blank. After frame 0 this must arrive at state 0.
    state -= choice[static_cast<std::size_t>(t * S + state)];
  }
  if (state != 0 || std::find(visited.begin(), visited.end(), false) != visited.end()) return fail();

  // 10. Spans of the token positions.
  double dd = d;
  if (!(d > 0 && std::isfinite(d))) {
    dd = static_cast<double>(T) * d / static_cast<double>(std::max<std::int64_t>(T, 1));
    if (!(dd > 0 && std::isfinite(dd))) return failure("wav2vec2 未返回有效的 frame duration");
  }
  std::vector<std::pair<double, double>> span_of(static_cast<std::size_t>(L), {-1.0, -1.0});
  // Each run of frames on the same state becomes one span with an exclusive end: frames 10 to 12
  // at 0.02 s each give 0.20 to 0.26.
  for (std::int64_t t = 0; t < T;) {
    std::int64_t u = t;
    while (u + 1 < T && path[static_cast<std::size_t>(u + 1)].token == path[static_cast<std::size_t>(t)].token &&
           path[static_cast<std::size_t>(u + 1)].position == path[static_cast<std::size_t>(t)].position) {
      ++u;
    }
    if (path[static_cast<std::size_t>(t)].token) {
      span_of[static_cast<std::size_t>(path[static_cast<std::size_t>(t)].position)] = {static_cast<double>(t) * dd,
                                                                                       static_cast<double>(u + 1) * dd};
    }
    t = u + 1;
  }

  // 11. Character times, gaps filled forward.
  std::vector<Timed> records;
  {
    // Counts non-white-space characters, in step with how `mapping` was filled.
    std::size_t m = 0;
    for (char32_t c : chars) {
      if (text::is_white_space(c)) continue;
      if (m >= mapping.size()) break;
      Timed r;
      text::append_scalar(r.text, c);
      if (mapping[m]) {
        r.start = span_of[*mapping[m]].first;
        r.end = span_of[*mapping[m]].second;
      } else {
        r.start = r.end = -1;
      }
      records.push_back(std::move(r));
      ++m;
    }
    // A character without a token becomes a point at the end of the last timed one, or at 0 if
    // none came before: in "hi, yo" the comma sits at the end of the i.
    double last_end = 0.0;
    for (Timed& r : records) {
      if (r.start >= 0) {
        last_end = r.end;
      } else {
        r.start = last_end;
        if (r.end < 0) r.end = last_end;
      }
    }
  }

  // 12. Words.
  std::vector<Timed> entries;
  {
    std::optional<Timed> open;
    std::size_t next = 0;
    bool ended = false;
    for (char32_t c : chars) {
      if (text::is_white_space(c)) {
        if (open) {
          if (open->text.empty() || !text::is_white_space(static_cast<unsigned char>(open->text.back())))
            open->text.push_back(' ');
          entries.push_back(std::move(*open));
          open.reset();
        }
        continue;
      }
      if (next >= records.size()) {
        ended = true;
        break;
      }
      const Timed& r = records[next++];
      const char32_t rc = unicode_scalars(r.text).front();
      // ASCII letters, digits, apostrophe, hyphen and underscore join into a word that runs from
      // its first character's start to its last one's end. Any other character closes the word and
      // stands alone, so "ok你好" gives "ok", "你" and "好".
      if (is_ascii_alnum(rc) || rc == U'\'' || rc == U'-' || rc == U'_') {
        if (open) {
          open->text += r.text;
          open->end = r.end;
        } else {
          open = r;
        }
      } else {
        if (open) {
          entries.push_back(std::move(*open));
          open.reset();
        }
        entries.push_back(r);
      }
    }
    (void)ended;
    if (open) entries.push_back(std::move(*open));
  }

  // 13-14. Energy corrections.
  const std::vector<double> env = energy_envelope(samples);
  // Onsets come first: the phrase ends are limited by the next entry's start, which has to be
  // final by then.
  refine_onsets(entries, env, speech_regions);
  extend_phrase_ends(entries, env, static_cast<double>(samples.size()) / CTC_SAMPLE_RATE_HZ);

  std::vector<WordTimestamp> out;
  out.reserve(entries.size());
  for (Timed& e : entries) out.push_back(WordTimestamp{std::move(e.text), e.start, e.end, std::nullopt});
  return out;
}

double min_of_adjacent_max(const std::vector<double>& values, double start) {
  double out = start;
  for (std::size_t i = 0; i + 1 < values.size(); ++i) {
    const double a = values[i];
    const double b = values[i + 1];
    const double larger = std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b);
    if (!std::isnan(larger)) out = std::min(out, larger);
  }
  return out;
}

// Appends to `out` without clearing it, one gap fewer than there are words. Overlapping words
// count as a gap of 0; an end at 1.2 s and a next start at 1.5 s give 300.
void word_gap_millis(const std::vector<WordTimestamp>& words, std::vector<double>& out) {
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    out.push_back(media_time::seconds_to_ms_nearest(std::max(words[i + 1].start - words[i].end, 0.0)));
  }
}

}  // namespace tamrix::asr
