// Recognition sessions: one open speech-kit session per (model path, back-end, GPU flag), kept in a
// process-wide cache so that the blocks of one transcription share a loaded model.
//
// The cache lock is held for the whole of an open, so two opens never run at once; every kit call on a
// session is made under that session's own lock. A session closes when the cache has evicted it and its
// last holder lets go. The worker handles one request, so in practice the cache holds one session.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

struct crispasr_session;

namespace tamrix::asr {

class RecognitionSession {
 public:
  RecognitionSession(crispasr_session* kit, std::string backend) : kit_(kit), backend_(std::move(backend)) {}
  ~RecognitionSession();
  RecognitionSession(const RecognitionSession&) = delete;
  RecognitionSession& operator=(const RecognitionSession&) = delete;

  // The back-end the kit reports, or the requested one when the kit names none.
  const std::string& backend() const { return backend_; }
  // Kit calls go through here, under the session's lock.
  template <class Call>
  auto with_kit(Call&& call) {
    const std::lock_guard guard(lock_);
    return call(kit_);
  }

 private:
  crispasr_session* kit_;
  std::string backend_;
  std::mutex lock_;
};

inline constexpr float HOTWORD_BOOST = 2.0F;

// The processor count minus 2, at most 4; 1 on machines with fewer than 3 (or an unknown count).
int session_thread_count(unsigned processors);

Result<std::shared_ptr<RecognitionSession>> open_recognition_session(std::string_view model_path,
                                                                     std::string_view backend, bool use_gpu);
void evict_recognition_session(std::string_view model_path, std::string_view backend, bool use_gpu);

// Trimmed; blank entries, entries holding "," or NUL, and repeats are dropped; first occurrence wins.
std::vector<std::string> prepare_hotwords(const std::optional<std::vector<std::string>>& words);
// Hands the words to the kit joined by "," (also when there are none) with HOTWORD_BOOST.
Status apply_session_hotwords(RecognitionSession& session, const std::vector<std::string>& words);

}  // namespace tamrix::asr
