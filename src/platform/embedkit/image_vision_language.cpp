/*
 * Passes describe requests from C callers to a back-end that the host program installs for the
 * whole process. Init takes a shared reference to the back-end installed at that moment, and the
 * handle uses it for all its requests. Each request is checked, forwarded, and its reply or error
 * text stored in the handle, so the returned pointers refer to memory the handle owns.
 */
#include "platform/embedkit/image_vision_language.hpp"

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

struct crispembed_lfm25vl_ctx {
  // Shared ownership keeps the back-end alive for this handle even after another one is installed.
  std::shared_ptr<tamrix::embedkit::VisionLanguageBackend> backend;
  std::string reply;
  std::string last_error;
  bool failed = false;
};

namespace {

// Guards installed_backend, which is read by init and written by the setter.
std::mutex backend_mutex;
std::shared_ptr<tamrix::embedkit::VisionLanguageBackend> installed_backend;

// The error-code form does not throw on a file system error; such a path simply counts as no file.
bool is_file(const char* path) {
  std::error_code ec;
  return path != nullptr && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

namespace tamrix::embedkit {

void set_vision_language_backend(std::shared_ptr<VisionLanguageBackend> backend) {
  const std::lock_guard lock(backend_mutex);
  // If this drops the last reference to the old back-end, its destructor runs under the lock and
  // must not call this function or init.
  installed_backend = std::move(backend);
}

}  // namespace tamrix::embedkit

extern "C" {

crispembed_lfm25vl_ctx* crispembed_lfm25vl_init(const char* model_path, const char* mmproj_path,
                                                std::int32_t n_threads) {
  if (n_threads < 0 || !is_file(model_path) || !is_file(mmproj_path)) return nullptr;
  std::shared_ptr<tamrix::embedkit::VisionLanguageBackend> backend;
  {
    const std::lock_guard lock(backend_mutex);
    backend = installed_backend;
  }
  if (!backend) {
    std::fprintf(stderr, "[embedkit] no vision-language runtime is available to run %s\n", model_path);
    return nullptr;
  }
  auto* ctx = new crispembed_lfm25vl_ctx();
  ctx->backend = std::move(backend);
  return ctx;
}

const char* crispembed_lfm25vl_describe_frames(crispembed_lfm25vl_ctx* ctx, const crispembed_frame* frames,
                                               std::int32_t count, const char* fields_yaml, const char* grammar,
                                               std::int32_t max_tokens) {
  if (ctx == nullptr) return nullptr;
  // Marked as failed up front, so each early return below is reported; only a finished reply
  // clears it.
  ctx->failed = true;
  if (frames == nullptr || count <= 0 || fields_yaml == nullptr || max_tokens <= 0) {
    ctx->last_error = "invalid describe request";
    return nullptr;
  }
  // The frames are borrowed for the length of the call, while the field and grammar texts are
  // copied.
  tamrix::embedkit::DescribeRequest request{std::span(frames, static_cast<std::size_t>(count)), fields_yaml,
                                            grammar == nullptr ? std::nullopt : std::optional<std::string>(grammar),
                                            max_tokens};
  std::string error;
  // Runs without the global lock, so a slow description does not block other handles or an
  // installation.
  auto reply = ctx->backend->describe(request, error);
  if (!reply) {
    ctx->last_error = std::move(error);
    return nullptr;
  }
  ctx->failed = false;
  ctx->reply = std::move(*reply);
  return ctx->reply.c_str();
}

const char* crispembed_lfm25vl_last_error(crispembed_lfm25vl_ctx* ctx) {
  // A back-end that fails without setting a text yields null here, not an empty string.
  return ctx == nullptr || !ctx->failed || ctx->last_error.empty() ? nullptr : ctx->last_error.c_str();
}

void crispembed_lfm25vl_free(crispembed_lfm25vl_ctx* ctx) { delete ctx; }
}
