// The embedding kit: text embedders and rerankers behind the C calls the program makes. Handles are
// opaque, texts and paths NUL-terminated UTF-8, vectors 32-bit floats owned by the handle and valid
// until its next call or its release.
//
// How it works. No trained embedding network can be installed here, so the text back-end is a stand-in
// with real lexical behaviour: a text becomes its words (runs of letters and digits, ASCII lower-cased;
// every CJK character is a word of its own), and the features are the words, adjacent word pairs and
// the character trigrams of each word (with word-boundary marks), hashed with a sign into the model's
// dimension and L2-normalised. Texts that share words or word pieces score high in cosine, in Chinese
// and English alike; meaning beyond shared pieces is not modelled. The reranker scores a document by
// the cosine of those same features against the query, spread to -4..4 like a cross-encoder's logit.
// A model file is a small parameter file of our own ("tamrix-embedkit 1" and key/value lines: kind,
// dimension, prefixes the back-end ignores); any other file, a real GGUF network included, gives a
// null handle and one line on standard error saying the kit cannot run that format.
//
// Thread-safety: a handle is used by one caller at a time; different handles may run at once.
#pragma once

#include <cstdint>

extern "C" {

struct crispembed_ctx;

// Null when the file cannot be read or is no model this kit runs. Thread count 0 lets the kit choose.
crispembed_ctx* crispembed_init(const char* model_path, std::int32_t n_threads);
// 1 for a reranker model, 0 otherwise.
std::int32_t crispembed_is_reranker(crispembed_ctx* ctx);
// The vector of `text`, its length written through `out_len`; null for a reranker handle.
const float* crispembed_encode(crispembed_ctx* ctx, const char* text, std::int32_t* out_len);
// Scores `count` documents against `query` into `out_scores`; returns how many were scored (0 for an
// embedder handle).
std::int32_t crispembed_rerank_batch(crispembed_ctx* ctx, const char* query, const char* const* documents,
                                     std::int32_t count, float* out_scores);
void crispembed_free(crispembed_ctx* ctx);
}
