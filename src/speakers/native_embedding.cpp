/*
 * Loads text models and turns texts into vectors or reranking scores through the kit's C calls.
 * Both loaders share one check-and-init step and hand the raw handle to an owner as their last
 * act, so a failure between the two has to free it by hand. The run calls give the kit
 * NUL-terminated copies and pass nothing on until lengths and values are checked. The path, thread
 * and vector checks defined here are also the ones the face and image wrappers call. An embedder
 * carries one piece of state from call to call, the vector length set by its first success.
 */
#include "speakers/native_embedding.hpp"

#include <cmath>
#include <system_error>
#include <utility>

#include "platform/embedkit/embedkit.hpp"
#include "support/text.hpp"

namespace tamrix::speakers {

namespace {

using Kind = NativeEmbeddingError::Kind;

std::unexpected<NativeEmbeddingError> fail(Kind kind, std::string what = {}, std::filesystem::path path = {},
                                           std::int64_t dimension = 0) {
  return native_failure(kind, std::move(what), std::move(path), dimension);
}

// The text is the whole message shown, unlike the other kinds that use `what`, where it is a label
// set into a fixed sentence.
std::unexpected<NativeEmbeddingError> message(std::string text) { return fail(Kind::Message, std::move(text)); }

bool is_file(const std::filesystem::path& p) { return is_native_input_file(p); }

// The checks and the call shared by both text loaders; the reranker adds its kind check.
NativeResult<crispembed_ctx*> init_text_model(const std::filesystem::path& model, std::int32_t threads,
                                              const std::string& path_label, const std::string& what) {
  // The file is checked before the thread count, so a call with both wrong reports ModelNotFound.
  if (!is_file(model)) return fail(Kind::ModelNotFound, {}, model);
  if (auto bad = check_thread_count(threads)) return std::unexpected(*bad);
  auto c_path = path_to_c_string(model, path_label);
  if (!c_path) return std::unexpected(c_path.error());
  crispembed_ctx* handle = crispembed_init(c_path->c_str(), threads);
  if (handle == nullptr) return fail(Kind::LoadFailed, what, model);
  // From here the caller holds a raw handle with no owner: it must wrap it or free it on every
  // path.
  return handle;
}

}  // namespace

std::unexpected<NativeEmbeddingError> native_failure(NativeEmbeddingError::Kind kind, std::string what,
                                                     std::filesystem::path path, std::int64_t dimension) {
  return std::unexpected(NativeEmbeddingError{kind, std::move(what), std::move(path), dimension, {}});
}

bool is_native_input_file(const std::filesystem::path& p) {
  std::error_code ec;
  // The error_code overload keeps a path that cannot be inspected from throwing; it counts as no
  // file instead.
  return std::filesystem::is_regular_file(p, ec) && !ec;
}

NativeResult<std::string> to_c_string(std::string_view text, const std::string& label) {
  // A C string ends at its first NUL, so "ab\0cd" would reach the kit as "ab"; refusing it keeps
  // the kit from working on a shortened text or path.
  if (text.find('\0') != std::string_view::npos) return fail(Kind::InteriorNul, label);
  return std::string(text);
}

NativeResult<std::string> path_to_c_string(const std::filesystem::path& p, const std::string& label) {
  return to_c_string(text::to_valid_utf8(p.string()), label);
}

std::optional<NativeEmbeddingError> check_thread_count(std::int32_t threads) {
  if (threads < 0)
    return NativeEmbeddingError{Kind::Message, "thread count must be zero (automatic) or positive", {}, 0, {}};
  return std::nullopt;
}

std::string native_embedding_error_text(const NativeEmbeddingError& e) {
  const std::string path = text::to_valid_utf8(e.path.string());
  switch (e.kind) {
    case Kind::ModelNotFound: return "model file not found: " + path;
    case Kind::ImageNotFound: return "image file not found: " + path;
    case Kind::InteriorNul: return e.what + " contains an interior NUL byte";
    case Kind::Message: return e.what;
    case Kind::LoadFailed: return "failed to load " + e.what + " model: " + path;
    case Kind::DimensionMismatch:
      return "expected " + e.what + " model at " + path + ", reported dimension " + std::to_string(e.dimension);
    case Kind::InferenceFailed: return e.what + " inference failed";
    case Kind::InvalidEmbeddingDimension:
      return "native inference returned an invalid embedding dimension: " + std::to_string(e.dimension);
    case Kind::DecodeImage: return "failed to decode image " + path + ": " + e.image_error;
  }
  // Reached only when the kind holds none of the enumerators. The switch has no default, so
  // compilers that warn about unhandled enumerators can point out a newly added kind.
  return e.what;
}

// The pointer and length are checked before the range copy, which would be undefined for null or a
// negative length. With 512 expected, a length of 256 fails as InvalidEmbeddingDimension carrying
// 256; with nothing expected, any positive length passes. A single NaN or infinity fails the whole
// vector.
NativeResult<std::vector<float>> copy_native_embedding(const float* data, std::int32_t length,
                                                       std::optional<std::int32_t> expected, const std::string& what) {
  if (data == nullptr) return fail(Kind::InferenceFailed, what);
  if (length <= 0) return fail(Kind::InvalidEmbeddingDimension, {}, {}, length);
  if (expected && length != *expected) return fail(Kind::InvalidEmbeddingDimension, {}, {}, length);
  std::vector<float> out(data, data + length);
  for (float x : out)
    if (!std::isfinite(x)) return fail(Kind::InferenceFailed, what);
  return out;
}

NativeResult<TextEmbedder> load_text_embedder(const std::filesystem::path& model, std::int32_t threads) {
  auto handle = init_text_model(model, threads, "text embedding model path", "text embedding");
  if (!handle) return std::unexpected(handle.error());
  return TextEmbedder(*handle);
}

NativeResult<TextReranker> load_text_reranker(const std::filesystem::path& model, std::int32_t threads) {
  auto handle = init_text_model(model, threads, "text reranker model path", "text reranker");
  if (!handle) return std::unexpected(handle.error());
  if (crispembed_is_reranker(*handle) != 1) {
    // No TextReranker owns the handle yet, so without this call the refused model would leak.
    crispembed_free(*handle);
    return fail(Kind::LoadFailed, "text reranker", model);
  }
  return TextReranker(*handle);
}

NativeResult<std::vector<float>> embed_text(TextEmbedder& embedder, const std::string& text) {
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty()) return message("text embedding input cannot be empty");
  // The trimmed view points into `text` and has no NUL at its end; passing text.c_str() would
  // bring the outer white space back.
  auto c_text = to_c_string(trimmed, "text");
  if (!c_text) return std::unexpected(c_text.error());
  std::int32_t length = 0;
  const float* data = crispembed_encode(embedder.handle(), c_text->c_str(), &length);
  auto out = copy_native_embedding(data, length, embedder.dimension, "text embedding");
  // Set only on success: after a first vector of 384 floats a later one of another length is
  // refused, while a failed first call leaves the length open.
  if (out) embedder.dimension = static_cast<std::int32_t>(out->size());
  return out;
}

NativeResult<std::vector<float>> rerank_documents(TextReranker& reranker, const std::string& query,
                                                  const std::vector<std::string>& documents) {
  if (text::trim(query).empty()) return message("reranking query cannot be empty");
  if (documents.empty()) return std::vector<float>{};
  for (const auto& d : documents)
    if (text::trim(d).empty()) return message("reranking document cannot be empty");
  auto c_query = to_c_string(query, "reranking query");
  if (!c_query) return std::unexpected(c_query.error());
  std::vector<std::string> c_docs;
  c_docs.reserve(documents.size());
  for (const auto& d : documents) {
    auto c = to_c_string(d, "reranking document");
    if (!c) return std::unexpected(c.error());
    c_docs.push_back(std::move(*c));
  }
  // The kit takes the count as a 32-bit signed integer, whose largest value is 2^31 - 1; a larger
  // size would not survive the cast below.
  if (documents.size() >= (std::size_t{1} << 31)) return message("too many reranking documents");
  std::vector<const char*> pointers;
  pointers.reserve(c_docs.size());
  // These pointers reach into c_docs, so it must be complete before this loop and stay unchanged
  // until the kit returns; growing it could move the strings and leave the pointers dangling.
  for (const auto& d : c_docs) pointers.push_back(d.c_str());
  const auto count = static_cast<std::int32_t>(documents.size());
  // Slots start as NaN so that one the kit leaves unwritten is caught by the finite check below,
  // even when the returned count is right.
  std::vector<float> scores(documents.size(), std::nanf(""));
  const std::int32_t scored =
      crispembed_rerank_batch(reranker.handle(), c_query->c_str(), pointers.data(), count, scores.data());
  if (scored != count) return fail(Kind::InferenceFailed, "text reranking");
  for (float s : scores)
    if (!std::isfinite(s)) return fail(Kind::InferenceFailed, "text reranking");
  return scores;
}

}  // namespace tamrix::speakers
