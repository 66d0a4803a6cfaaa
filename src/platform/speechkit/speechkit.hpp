// The speech kit: recognition sessions, voice-activity detection and their result readers, behind the
// C calls the speech pipeline makes. Texts cross the boundary as NUL-terminated UTF-8; times of
// recognition results are int64 centiseconds, spans of the detector float seconds.
//
// How it works. A session is opened from a model file; what the file holds decides what runs, not the
// back-end name the caller guessed from the file name: a whisper model file (ggml format) runs on
// whisper.cpp and the session reports "whisper" as its back-end; a parakeet file (the same ggml format,
// told apart by its header) runs on whisper.cpp's parakeet recogniser as "parakeet"; a wav2vec2 CTC network in our GGUF
// layout reports "wav2vec2" and serves crispasr_ctc_logits. Any other file gives a null session.
// Recognition keeps whisper's segments whole and builds the words from its tokens: a word starts at a
// token that begins with a space, and every CJK character is a word of its own. Hot words are a logits
// boost on the first token of each word, on whisper only. The detector runs whisper.cpp's Silero network from our GGUF
// file; without a model file at the given path it falls back to an energy detector, said once on
// standard error. The speaker embedders are a stand-in: MFCC statistics projected to the embedding length,
// which separate clearly different voices but are no trained speaker network; there is no speaker database.
//
// Thread-safety: a session or a detector handle is used by one caller at a time; different handles
// may be used on different threads at once. Result objects are plain data owned by the caller.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct crispasr_session;
struct crispasr_session_result;
struct firered_vad;
struct firered_vad_stream;
struct crispasr_speaker_embedder;
struct crispasr_speaker_db;

inline constexpr int CRISPASR_WESPEAKER_DIM = 256;
inline constexpr int CRISPASR_TITANET_DIM = 192;

// Twelve 32-bit integers; version 2. The kit reads n_threads and use_gpu; this build runs on the CPU.
struct crispasr_session_params {
  std::int32_t version;
  std::int32_t n_threads;
  std::int32_t use_gpu;
  std::int32_t gpu_device;
  std::int32_t flash_attn;
  std::int32_t n_gpu_layers;
  std::int32_t reserved[6];
};

// Writes the back-end names, comma-separated, into `buffer`; returns how many there are, below 1 for none.
int crispasr_list_backends(char* buffer, int size);

// Null when the file cannot be read or holds no model this kit runs. An empty `backend` lets the kit choose.
crispasr_session* crispasr_session_open(const char* model_path, const char* backend, crispasr_session_params params);
// The back-end actually used; valid while the session is open.
const char* crispasr_session_backend_name(crispasr_session* session);
// A companion file (a tokenizer) for back-ends that need one; whisper needs none, so any path fails (-1).
int crispasr_session_load_companion(crispasr_session* session, const char* path);
// Words joined by ","; the empty text clears them. Returns 0 on success, -1 only without a session or text.
// A session whose decoder cannot boost them (parakeet, wav2vec2) accepts them, says once on standard
// error that they are ignored, and transcribes as without them.
int crispasr_session_set_hotwords(crispasr_session* session, const char* words, float boost);
// Called between decoding steps; returning true abandons the transcription (the result is then null).
void crispasr_session_set_abort_callback(crispasr_session* session, bool (*callback)(void* user), void* user);
// Called before each sampled token with the tokens of the current segment so far and the logits of the
// whole vocabulary, after the hot-word boost. Lets a caller constrain decoding.
using crispasr_logits_filter = void (*)(const std::int32_t* tokens, int n_tokens, float* logits, int n_vocab,
                                        void* user);
void crispasr_session_set_logits_filter(crispasr_session* session, crispasr_logits_filter filter, void* user);
void crispasr_session_close(crispasr_session* session);

// 16 kHz mono float PCM; null for n < 1, on failure or when aborted. `language` null means automatic.
crispasr_session_result* transcribe_single(crispasr_session* session, const float* samples, std::int32_t n,
                                           const char* language);

// Out of range: a text is "", a time 0, a probability -1 (also when absent).
int crispasr_result_n_segments(const crispasr_session_result* result);
const char* crispasr_result_segment_text(const crispasr_session_result* result, int segment);
std::int64_t crispasr_result_segment_t0(const crispasr_session_result* result, int segment);
std::int64_t crispasr_result_segment_t1(const crispasr_session_result* result, int segment);
int crispasr_result_n_words(const crispasr_session_result* result, int segment);
const char* crispasr_result_word_text(const crispasr_session_result* result, int segment, int word);
std::int64_t crispasr_result_word_t0(const crispasr_session_result* result, int segment, int word);
std::int64_t crispasr_result_word_t1(const crispasr_session_result* result, int segment, int word);
float crispasr_result_word_p(const crispasr_session_result* result, int segment, int word);
void crispasr_result_free(crispasr_session_result* result);

// CTC class scores of a wav2vec2 session: frames x classes floats, row-major, allocated with malloc (the
// caller frees them with free), or null on failure or for a session of another kind. The out-values give
// the shape, the blank class and the duration of one frame in seconds.
float* crispasr_ctc_logits(crispasr_session* session, const float* samples, std::int32_t n, std::int32_t* frames,
                           std::int32_t* classes, std::int32_t* blank, float* frame_seconds);

// Null when the path names an unreadable or foreign file. A path where no file exists opens the energy
// detector instead.
firered_vad* firered_vad_init(const char* model_path);
// 0 on success. `*spans` receives count (start, end) pairs in seconds, allocated with malloc: the caller
// frees it with free (it may be null when count is 0). Threshold is a speech probability, the two
// durations are seconds.
int firered_vad_detect(firered_vad* vad, const float* samples, std::int32_t n, float** spans, int* count,
                       float threshold, float min_speech_s, float min_silence_s);
void firered_vad_free(firered_vad* vad);
// The same detection over audio that comes in pieces (a long file read a piece at a time, so it is never
// whole in memory): begin, feed every piece in order, then finish gives the spans firered_vad_detect gives
// for all the samples at once, with its return codes. Begin gives null when the detector cannot run; the
// stream is freed with firered_vad_stream_free, after or instead of finish, and must not outlive its detector.
firered_vad_stream* firered_vad_stream_begin(firered_vad* vad);
int firered_vad_stream_feed(firered_vad_stream* stream, const float* samples, std::int32_t n);
int firered_vad_stream_finish(firered_vad_stream* stream, float** spans, int* count, float threshold,
                              float min_speech_s, float min_silence_s);
void firered_vad_stream_free(firered_vad_stream* stream);

// Speaker embedders. Init gives null for a missing or foreign model file (or one of the other length).
// Embed writes the embedding into `out` (at least the embedder's length) and returns the number of values
// written, 0 on failure (no samples, or less than 0.1 s of speech). The values are not normalised.
crispasr_speaker_embedder* crispasr_wespeaker_init(const char* model_path, int n_threads);
int crispasr_wespeaker_embed(crispasr_speaker_embedder* embedder, const float* samples, int n, float* out,
                             int out_size);
void crispasr_wespeaker_free(crispasr_speaker_embedder* embedder);
crispasr_speaker_embedder* crispasr_titanet_init(const char* model_path, int n_threads);
int crispasr_titanet_embed(crispasr_speaker_embedder* embedder, const float* samples, int n, float* out, int out_size);
void crispasr_titanet_free(crispasr_speaker_embedder* embedder);

// The speaker database. This kit has none: load gives null, enrol fails (-1), identify finds no one.
crispasr_speaker_db* crispasr_speaker_db_load(const char* folder);
int crispasr_speaker_db_size(crispasr_speaker_db* db);
float crispasr_speaker_db_identify(crispasr_speaker_db* db, const float* embedding, int dim, float threshold,
                                   char* name, int name_size);
void crispasr_speaker_db_free(crispasr_speaker_db* db);
int crispasr_speaker_db_enroll(const char* folder, const char* name, const float* embedding, int dim);

}  // extern "C"
