#include "platform/speechkit/kit_log.hpp"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "ggml.h"
#include "whisper.h"

namespace tamrix::speechkit {
namespace {

void to_stderr(ggml_log_level level, const char* text, void* /*user*/) {
  if (level != GGML_LOG_LEVEL_WARN && level != GGML_LOG_LEVEL_ERROR) return;
  std::fputs(text, stderr);
}

}  // namespace

void route_library_logs() {
  static std::once_flag once;
  std::call_once(once, [] {
    ggml_log_set(to_stderr, nullptr);
    whisper_log_set(to_stderr, nullptr);
  });
}

void note_once(std::string_view key, std::string_view message) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> said;
  const std::lock_guard lock(mutex);
  if (!said.emplace(key).second) return;
  std::fprintf(stderr, "[speechkit] %.*s\n", static_cast<int>(message.size()), message.data());
}

}  // namespace tamrix::speechkit
