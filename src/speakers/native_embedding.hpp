// The program's one way into the embedding kit's text models: every call checks its inputs first,
// converts texts and paths to C strings, checks what the kit returns, copies vectors into memory the
// program owns, and reports every failure as a NativeEmbeddingError with fixed English texts.
//
// Thread-safety: an owner is used by one caller at a time; different owners may run at once.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/embedkit/embedkit.hpp"

namespace tamrix::speakers {

struct NativeEmbeddingError {
  enum class Kind {
    ModelNotFound,
    ImageNotFound,
    InteriorNul,
    Message,
    LoadFailed,
    DimensionMismatch,
    InferenceFailed,
    InvalidEmbeddingDimension,
    DecodeImage
  };
  Kind kind = Kind::Message;
  std::string what;  // label, or the message text for Message
  std::filesystem::path path;
  std::int64_t dimension = 0;  // reported or returned count
  std::string image_error;
};

std::string native_embedding_error_text(const NativeEmbeddingError& error);

template <class T>
using NativeResult = std::expected<T, NativeEmbeddingError>;

// The one owner of a kit handle: releases it with the kit's call for its kind (which takes null),
// moves, never copies. A moved-from owner holds null.
template <class Handle, void (*Release)(Handle*)>
class NativeHandle {
 public:
  explicit NativeHandle(Handle* handle) noexcept : handle_(handle) {}
  NativeHandle(NativeHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  NativeHandle& operator=(NativeHandle&& other) noexcept {
    if (this != &other) {
      Release(handle_);
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~NativeHandle() { Release(handle_); }
  Handle* get() const noexcept { return handle_; }

 private:
  Handle* handle_;
};

class TextEmbedder {
 public:
  explicit TextEmbedder(crispembed_ctx* handle) : handle_(handle) {}
  crispembed_ctx* handle() const { return handle_.get(); }
  // Unset after load; fixed by the first successful embedding.
  std::optional<std::int32_t> dimension;

 private:
  NativeHandle<crispembed_ctx, crispembed_free> handle_;
};

class TextReranker {
 public:
  explicit TextReranker(crispembed_ctx* handle) : handle_(handle) {}
  crispembed_ctx* handle() const { return handle_.get(); }

 private:
  NativeHandle<crispembed_ctx, crispembed_free> handle_;
};

NativeResult<TextEmbedder> load_text_embedder(const std::filesystem::path& model, std::int32_t threads);
NativeResult<TextReranker> load_text_reranker(const std::filesystem::path& model, std::int32_t threads);
// The text with surrounding white space removed is what is embedded.
NativeResult<std::vector<float>> embed_text(TextEmbedder& embedder, const std::string& text);
// One score per document, in document order; no documents gives no scores without calling the kit.
NativeResult<std::vector<float>> rerank_documents(TextReranker& reranker, const std::string& query,
                                                  const std::vector<std::string>& documents);

// The steps every wrapper of the kit shares: the checks every call makes of its inputs and of every
// returned vector.
std::unexpected<NativeEmbeddingError> native_failure(NativeEmbeddingError::Kind kind, std::string what = {},
                                                     std::filesystem::path path = {}, std::int64_t dimension = 0);
// Whether the path names an existing regular file (a folder, or a path that cannot be inspected, does not).
bool is_native_input_file(const std::filesystem::path& path);
// A copy of the text for the kit; a NUL inside it fails as InteriorNul(label).
NativeResult<std::string> to_c_string(std::string_view text, const std::string& label);
// The path as UTF-8 (invalid sequences replaced), then as to_c_string.
NativeResult<std::string> path_to_c_string(const std::filesystem::path& path, const std::string& label);
// Negative counts fail with "thread count must be zero (automatic) or positive".
std::optional<NativeEmbeddingError> check_thread_count(std::int32_t threads);
NativeResult<std::vector<float>> copy_native_embedding(const float* data, std::int32_t length,
                                                       std::optional<std::int32_t> expected, const std::string& what);

}  // namespace tamrix::speakers
