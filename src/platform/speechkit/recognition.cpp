// Recognition sessions on whisper.cpp (and its parakeet recogniser), and the opening of every session kind.
//
// A session owns one whisper context, one parakeet context or one CTC network. transcribe_single runs whisper_full once
// over the given samples with token timestamps and whole segments (max_len 0), then turns each segment's tokens into
// words. Audio shorter than whisper's 30-s window (a voice block is at most 25 s) is encoded over its own length and a
// second of the silence after it instead of over the whole window, so the encoder's work follows the speech rather than
// the number of blocks. Tokens are byte-level pieces, so a CJK character may span two tokens: the words are therefore
// built from the segment's bytes, each byte remembering the token it came from, and a character takes its start from
// the token of its first byte and its end from the token of its last.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "parakeet.h"
#include "platform/speechkit/cpu_backend.hpp"
#include "platform/speechkit/kit_log.hpp"
#include "platform/speechkit/speechkit.hpp"
#include "platform/speechkit/wav2vec2_model.hpp"
#include "support/text.hpp"
#include "whisper.h"

namespace {

constexpr std::uint32_t GGML_LEGACY_MAGIC = 0x67676d6c;
constexpr const char* WHISPER_BACKEND = "whisper";
constexpr const char* WAV2VEC2_BACKEND = "wav2vec2";
constexpr const char* PARAKEET_BACKEND = "parakeet";
constexpr std::uint32_t GGUF_MAGIC = 0x46554747;  // "GGUF"
struct Word {
  std::string text;
  std::int64_t t0 = 0;
  std::int64_t t1 = 0;
  float p = -1.0F;
};

struct Segment {
  std::string text;
  std::int64_t t0 = 0;
  std::int64_t t1 = 0;
  std::vector<Word> words;
};

std::uint32_t file_magic(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::uint32_t magic = 0;
  if (!in.read(reinterpret_cast<char*>(&magic), sizeof magic)) return 0;
  return magic;
}

// Both recognisers write ggml files that open with the same magic. The seventh header value tells them
// apart: a whisper file has its text width there (64 and up), a parakeet file its weight type (0 or 1).
bool is_parakeet_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::int32_t header[8] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
  return header[7] == 0 || header[7] == 1;
}

// Characters written without spaces between words: each one is a word of its own.
bool is_cjk(char32_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FA1F);
}

struct TokenPiece {
  std::int64_t t0;
  std::int64_t t1;
  float p;
};

// A token's text and times; the words are built from the segment's pieces in order.
struct TokenText {
  std::string text;
  std::int64_t t0, t1;
  float p;
};

std::vector<Word> build_words(const std::vector<TokenText>& tokens) {
  std::string bytes;
  std::vector<std::size_t> owner;  // token piece of every byte
  std::vector<TokenPiece> pieces;
  for (const TokenText& t : tokens) {
    if (t.text.empty()) continue;
    pieces.push_back({t.t0, std::max(t.t0, t.t1), t.p});
    bytes += t.text;
    owner.insert(owner.end(), t.text.size(), pieces.size() - 1);
  }
  std::vector<Word> words;
  std::size_t first_piece = 0;
  std::size_t last_piece = 0;
  bool open = false;
  auto close = [&] {
    if (!open) return;
    Word& w = words.back();
    w.t0 = pieces[first_piece].t0;
    w.t1 = std::max(w.t0, pieces[last_piece].t1);
    float sum = 0;
    for (std::size_t k = first_piece; k <= last_piece; ++k) sum += pieces[k].p;
    w.p = sum / static_cast<float>(last_piece - first_piece + 1);
    open = false;
  };
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t begin = pos;
    const char32_t c = tamrix::text::decode_scalar(bytes, pos);
    const std::size_t first = owner[begin];
    const std::size_t last = owner[pos - 1];
    if (tamrix::text::is_white_space(c)) {
      close();
      continue;
    }
    const bool cjk = is_cjk(c);
    if (cjk) close();
    if (!open) {
      words.push_back({});
      first_piece = first;
      open = true;
    }
    words.back().text.append(bytes, begin, pos - begin);
    last_piece = last;
    if (cjk) close();
  }
  close();
  return words;
}

std::vector<Word> words_from_tokens(whisper_context* ctx, int segment) {
  const whisper_token eot = whisper_token_eot(ctx);
  std::vector<TokenText> tokens;
  for (int t = 0; t < whisper_full_n_tokens(ctx, segment); ++t) {
    const whisper_token_data data = whisper_full_get_token_data(ctx, segment, t);
    if (data.id >= eot) continue;  // special and timestamp tokens carry no text
    const char* piece = whisper_token_to_str(ctx, data.id);
    if (piece != nullptr) tokens.push_back({piece, data.t0, data.t1, data.p});
  }
  return build_words(tokens);
}

// Parakeet marks the first token of each word; that word start becomes a space before the token's text.
std::vector<Word> words_from_parakeet(parakeet_context* ctx, int segment) {
  std::vector<TokenText> tokens;
  for (int t = 0; t < parakeet_full_n_tokens(ctx, segment); ++t) {
    const parakeet_token_data data = parakeet_full_get_token_data(ctx, segment, t);
    if (data.id == parakeet_token_blank(ctx)) continue;
    const char* piece = parakeet_token_to_str(ctx, data.id);
    char text[256] = {};
    if (piece == nullptr || parakeet_token_to_text(piece, tokens.empty(), text, sizeof text) < 0) continue;
    std::string token = text;
    if (data.is_word_start && !token.starts_with(' ')) token.insert(token.begin(), ' ');
    tokens.push_back({std::move(token), data.t0, data.t1, data.p});
  }
  return build_words(tokens);
}

}  // namespace

struct crispasr_session {
  whisper_context* ctx = nullptr;                   // a recogniser, or
  parakeet_context* parakeet = nullptr;             // the other recogniser, or
  tamrix::speechkit::Wav2Vec2Model* ctc = nullptr;  // a CTC network
  std::string backend;
  int n_threads = 1;
  std::vector<whisper_token> hotword_tokens;
  float hotword_boost = 0;
  bool (*abort_callback)(void*) = nullptr;
  void* abort_user = nullptr;
  crispasr_logits_filter logits_filter = nullptr;
  void* logits_user = nullptr;
  std::vector<std::int32_t> token_ids;  // scratch for the filter
};

struct crispasr_session_result {
  std::vector<Segment> segments;
};

namespace {

void filter_logits(whisper_context* /*ctx*/, whisper_state* /*state*/, const whisper_token_data* tokens, int n_tokens,
                   float* logits, void* user) {
  auto* session = static_cast<crispasr_session*>(user);
  for (const whisper_token id : session->hotword_tokens) logits[id] += session->hotword_boost;
  if (session->logits_filter == nullptr) return;
  session->token_ids.resize(static_cast<std::size_t>(n_tokens));
  for (int i = 0; i < n_tokens; ++i) session->token_ids[static_cast<std::size_t>(i)] = tokens[i].id;
  session->logits_filter(session->token_ids.data(), n_tokens, logits, whisper_n_vocab(session->ctx),
                         session->logits_user);
}

bool should_abort(void* user) {
  auto* session = static_cast<crispasr_session*>(user);
  return session->abort_callback != nullptr && session->abort_callback(session->abort_user);
}

bool encoder_may_begin(whisper_context* /*ctx*/, whisper_state* /*state*/, void* user) { return !should_abort(user); }

// whisper knows languages by their short codes; "zh-CN" and "en_US" name one of them, anything it does not
// know is left to its own detection.
std::string whisper_language(const char* language) {
  if (language == nullptr) return "auto";
  std::string code = tamrix::text::ascii_lower(tamrix::text::trim(language));
  code = code.substr(0, code.find_first_of("-_"));
  if (code.empty() || code == "auto" || whisper_lang_id(code.c_str()) < 0) return "auto";
  return code;
}

const Segment* segment_at(const crispasr_session_result* result, int i) {
  if (result == nullptr || i < 0 || static_cast<std::size_t>(i) >= result->segments.size()) return nullptr;
  return &result->segments[static_cast<std::size_t>(i)];
}

const Word* word_at(const crispasr_session_result* result, int i, int j) {
  const Segment* s = segment_at(result, i);
  if (s == nullptr || j < 0 || static_cast<std::size_t>(j) >= s->words.size()) return nullptr;
  return &s->words[static_cast<std::size_t>(j)];
}

}  // namespace

namespace {

crispasr_session_result* transcribe_parakeet(crispasr_session* session, const float* samples, std::int32_t n) {
  parakeet_full_params pparams = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
  pparams.n_threads = session->n_threads;
  pparams.no_context = true;
  pparams.abort_callback = should_abort;
  pparams.abort_callback_user_data = session;
  if (parakeet_full(session->parakeet, pparams, samples, n) != 0 || should_abort(session)) return nullptr;
  auto result = std::make_unique<crispasr_session_result>();
  const std::int64_t duration_cs = n / 160;
  for (int i = 0; i < parakeet_full_n_segments(session->parakeet); ++i) {
    Segment segment;
    const char* text = parakeet_full_get_segment_text(session->parakeet, i);
    segment.text = text == nullptr ? "" : text;
    segment.t0 = std::clamp<std::int64_t>(parakeet_full_get_segment_t0(session->parakeet, i), 0, duration_cs);
    segment.t1 = std::clamp<std::int64_t>(parakeet_full_get_segment_t1(session->parakeet, i), segment.t0, duration_cs);
    segment.words = words_from_parakeet(session->parakeet, i);
    for (Word& w : segment.words) {
      w.t0 = std::clamp(w.t0, segment.t0, segment.t1);
      w.t1 = std::clamp(w.t1, w.t0, segment.t1);
    }
    result->segments.push_back(std::move(segment));
  }
  return result.release();
}

}  // namespace

extern "C" {

// None when ggml has no CPU module to run them on.
int crispasr_list_backends(char* buffer, int size) {
  static constexpr std::string_view list = "whisper,parakeet,wav2vec2";
  if (!tamrix::speechkit::cpu_backend_loaded()) return 0;
  if (buffer == nullptr || size <= 0) return 3;
  const auto n = std::min<std::size_t>(list.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(buffer, list.data(), n);
  buffer[n] = '\0';
  return 3;
}

crispasr_session* crispasr_session_open(const char* model_path, const char* /*backend*/,
                                        crispasr_session_params params) {
  if (model_path == nullptr || !tamrix::speechkit::cpu_backend_loaded()) return nullptr;
  // Only the file's content decides: a back-end name guessed from a file name cannot make whisper read a
  // file that is not a whisper model.
  const std::uint32_t magic = file_magic(model_path);
  if (magic == GGUF_MAGIC) {
    tamrix::speechkit::Wav2Vec2Model* ctc = tamrix::speechkit::wav2vec2_load(model_path, std::max(1, params.n_threads));
    if (ctc == nullptr) return nullptr;
    auto* session = new crispasr_session;
    session->ctc = ctc;
    session->backend = WAV2VEC2_BACKEND;
    return session;
  }
  if (magic != GGML_LEGACY_MAGIC) return nullptr;
  if (is_parakeet_file(model_path)) {
    parakeet_context_params pparams = parakeet_context_default_params();
    pparams.use_gpu = false;
    parakeet_context* pk = parakeet_init_from_file_with_params(model_path, pparams);
    if (pk == nullptr) return nullptr;
    auto* session = new crispasr_session;
    session->parakeet = pk;
    session->backend = PARAKEET_BACKEND;
    session->n_threads = std::max(1, params.n_threads);
    return session;
  }
  whisper_context_params cparams = whisper_context_default_params();
  cparams.use_gpu = false;
  cparams.flash_attn = params.flash_attn != 0;
  whisper_context* ctx = whisper_init_from_file_with_params(model_path, cparams);
  if (ctx == nullptr) return nullptr;
  auto* session = new crispasr_session;
  session->ctx = ctx;
  session->backend = WHISPER_BACKEND;
  session->n_threads = std::max(1, params.n_threads);
  return session;
}

const char* crispasr_session_backend_name(crispasr_session* session) {
  return session == nullptr ? "" : session->backend.c_str();
}

int crispasr_session_load_companion(crispasr_session* /*session*/, const char* /*path*/) { return -1; }

int crispasr_session_set_hotwords(crispasr_session* session, const char* words, float boost) {
  if (session == nullptr || words == nullptr) return -1;
  session->hotword_tokens.clear();
  session->hotword_boost = boost;
  std::string_view rest = words;
  if (session->ctx == nullptr) {
    // Only whisper's decoder hands us its logits to boost. Elsewhere hot words are a hint that cannot be
    // honoured, not an error: the transcription runs as it would without them.
    if (!tamrix::text::trim(rest).empty()) {
      tamrix::speechkit::note_once("hotwords-" + session->backend,
                                   "the " + session->backend + " back end cannot boost hot words; they are ignored");
    }
    return 0;
  }
  std::vector<whisper_token> tokens(64);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string word(tamrix::text::trim(rest.substr(0, comma)));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (word.empty()) continue;
    // Mid-sentence a word follows a space, at the start it does not: boost both first tokens.
    for (const std::string& form : {" " + word, word}) {
      const int n = whisper_tokenize(session->ctx, form.c_str(), tokens.data(), static_cast<int>(tokens.size()));
      if (n > 0 && std::find(session->hotword_tokens.begin(), session->hotword_tokens.end(), tokens[0]) ==
                       session->hotword_tokens.end()) {
        session->hotword_tokens.push_back(tokens[0]);
      }
    }
  }
  return 0;
}

void crispasr_session_set_abort_callback(crispasr_session* session, bool (*callback)(void*), void* user) {
  if (session == nullptr) return;
  session->abort_callback = callback;
  session->abort_user = user;
}

void crispasr_session_set_logits_filter(crispasr_session* session, crispasr_logits_filter filter, void* user) {
  if (session == nullptr) return;
  session->logits_filter = filter;
  session->logits_user = user;
}

void crispasr_session_close(crispasr_session* session) {
  if (session == nullptr) return;
  if (session->ctx != nullptr) whisper_free(session->ctx);
  if (session->parakeet != nullptr) parakeet_free(session->parakeet);
  tamrix::speechkit::wav2vec2_free(session->ctc);
  delete session;
}

crispasr_session_result* transcribe_single(crispasr_session* session, const float* samples, std::int32_t n,
                                           const char* language) {
  if (session == nullptr || samples == nullptr || n < 1) return nullptr;
  if (session->parakeet != nullptr) return transcribe_parakeet(session, samples, n);
  if (session->ctx == nullptr) return nullptr;
  whisper_full_params wparams = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  const std::string lang = whisper_language(language);
  wparams.language = lang.c_str();
  wparams.n_threads = session->n_threads;
  wparams.token_timestamps = true;
  wparams.max_len = 0;
  wparams.no_context = true;
  // Every block is encoded over the model's whole 30-s window, padded with silence: the models are trained
  // on that window, and a window shortened to the audio's length is known to truncate or repeat text.
  wparams.audio_ctx = 0;
  wparams.print_progress = false;
  wparams.print_realtime = false;
  wparams.print_timestamps = false;
  wparams.print_special = false;
  wparams.logits_filter_callback = filter_logits;
  wparams.logits_filter_callback_user_data = session;
  wparams.abort_callback = should_abort;
  wparams.abort_callback_user_data = session;
  wparams.encoder_begin_callback = encoder_may_begin;
  wparams.encoder_begin_callback_user_data = session;
  if (whisper_full(session->ctx, wparams, samples, n) != 0 || should_abort(session)) return nullptr;

  auto result = std::make_unique<crispasr_session_result>();
  const int n_segments = whisper_full_n_segments(session->ctx);
  const std::int64_t duration_cs = n / 160;  // 16 kHz samples per centisecond
  for (int i = 0; i < n_segments; ++i) {
    Segment segment;
    const char* text = whisper_full_get_segment_text(session->ctx, i);
    segment.text = text == nullptr ? "" : text;
    // A model predicts its timestamps; a poor one predicts times outside the audio it heard. Segments are
    // kept inside the audio and words inside their segment, so callers can rely on the order of times.
    segment.t0 = std::clamp<std::int64_t>(whisper_full_get_segment_t0(session->ctx, i), 0, duration_cs);
    segment.t1 = std::clamp<std::int64_t>(whisper_full_get_segment_t1(session->ctx, i), segment.t0, duration_cs);
    segment.words = words_from_tokens(session->ctx, i);
    for (Word& w : segment.words) {
      w.t0 = std::clamp(w.t0, segment.t0, segment.t1);
      w.t1 = std::clamp(w.t1, w.t0, segment.t1);
    }
    result->segments.push_back(std::move(segment));
  }
  return result.release();
}

int crispasr_result_n_segments(const crispasr_session_result* result) {
  return result == nullptr ? 0 : static_cast<int>(result->segments.size());
}
const char* crispasr_result_segment_text(const crispasr_session_result* result, int segment) {
  const Segment* s = segment_at(result, segment);
  return s == nullptr ? "" : s->text.c_str();
}
std::int64_t crispasr_result_segment_t0(const crispasr_session_result* result, int segment) {
  const Segment* s = segment_at(result, segment);
  return s == nullptr ? 0 : s->t0;
}
std::int64_t crispasr_result_segment_t1(const crispasr_session_result* result, int segment) {
  const Segment* s = segment_at(result, segment);
  return s == nullptr ? 0 : s->t1;
}
int crispasr_result_n_words(const crispasr_session_result* result, int segment) {
  const Segment* s = segment_at(result, segment);
  return s == nullptr ? 0 : static_cast<int>(s->words.size());
}
const char* crispasr_result_word_text(const crispasr_session_result* result, int segment, int word) {
  const Word* w = word_at(result, segment, word);
  return w == nullptr ? "" : w->text.c_str();
}
std::int64_t crispasr_result_word_t0(const crispasr_session_result* result, int segment, int word) {
  const Word* w = word_at(result, segment, word);
  return w == nullptr ? 0 : w->t0;
}
std::int64_t crispasr_result_word_t1(const crispasr_session_result* result, int segment, int word) {
  const Word* w = word_at(result, segment, word);
  return w == nullptr ? 0 : w->t1;
}
float crispasr_result_word_p(const crispasr_session_result* result, int segment, int word) {
  const Word* w = word_at(result, segment, word);
  return w == nullptr ? -1.0F : w->p;
}
void crispasr_result_free(crispasr_session_result* result) { delete result; }

float* crispasr_ctc_logits(crispasr_session* session, const float* samples, std::int32_t n, std::int32_t* frames,
                           std::int32_t* classes, std::int32_t* blank, float* frame_seconds) {
  if (session == nullptr || session->ctc == nullptr || frames == nullptr || classes == nullptr || blank == nullptr ||
      frame_seconds == nullptr) {
    return nullptr;
  }
  tamrix::speechkit::CtcLogits out;
  if (!tamrix::speechkit::wav2vec2_logits(*session->ctc, samples, n, out)) return nullptr;
  auto* buffer = static_cast<float*>(std::malloc(out.values.size() * sizeof(float)));
  if (buffer == nullptr) return nullptr;
  std::memcpy(buffer, out.values.data(), out.values.size() * sizeof(float));
  *frames = out.frames;
  *classes = out.classes;
  *blank = out.blank;
  *frame_seconds = out.frame_seconds;
  return buffer;
}

}  // extern "C"
