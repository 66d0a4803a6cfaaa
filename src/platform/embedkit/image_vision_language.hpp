// The embedding kit's vision-language describer: frames in, one reply text out.
//
// No vision-language network can be installed here, and a description cannot be made up, so the
// kit runs a describer only through a back-end handed to it by the program that hosts the kit
// (set_vision_language_backend; the tests hand it a scripted one). With none installed,
// crispembed_lfm25vl_init writes one line on standard error and returns null, which callers report
// as a model that cannot be loaded. A real runtime can take the back-end's place behind the same calls.
//
// Thread-safety: a handle is used by one caller at a time; installing a back-end while handles are
// open affects only handles opened afterwards.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

extern "C" {

struct crispembed_lfm25vl_ctx;

// One frame handed to the describer: 24 bytes, no padding.
struct crispembed_frame {
  const std::uint8_t* rgb;
  std::int32_t width;
  std::int32_t height;
  std::int32_t stride;    // bytes per row, width * 3
  std::int32_t channels;  // 3
};

crispembed_lfm25vl_ctx* crispembed_lfm25vl_init(const char* model_path, const char* mmproj_path,
                                                std::int32_t n_threads);
// The reply, owned by the handle until its next call; null on failure. `grammar` may be null.
const char* crispembed_lfm25vl_describe_frames(crispembed_lfm25vl_ctx* ctx, const crispembed_frame* frames,
                                               std::int32_t count, const char* fields_yaml, const char* grammar,
                                               std::int32_t max_tokens);
const char* crispembed_lfm25vl_last_error(crispembed_lfm25vl_ctx* ctx);
void crispembed_lfm25vl_free(crispembed_lfm25vl_ctx* ctx);
}

namespace tamrix::embedkit {

// What a describer back-end receives for one request.
struct DescribeRequest {
  std::span<const crispembed_frame> frames;
  std::string fields_yaml;
  std::optional<std::string> grammar;
  std::int32_t max_tokens = 0;
};

class VisionLanguageBackend {
 public:
  virtual ~VisionLanguageBackend() = default;
  // The reply text, or nothing with `error` set.
  virtual std::optional<std::string> describe(const DescribeRequest& request, std::string& error) = 0;
};

// Installs (or, with null, removes) the back-end that handles opened from now on use.
void set_vision_language_backend(std::shared_ptr<VisionLanguageBackend> backend);

}  // namespace tamrix::embedkit
