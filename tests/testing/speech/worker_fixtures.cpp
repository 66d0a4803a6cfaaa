/*
 * Runs a worker role inside the test program when its first argument names one, and puts known
 * results where a trained model's would come from. Both roles run the asr worker code and replace
 * only its source of tokens or scores. The speech role reads its request from stdin, applies the
 * environment hooks in the order hold, act, oracle, forced text, and then hands the same request
 * to the worker. Forced text depends on state that outlives the call setting it: a static script
 * the session's logits filter points to.
 */
#include "testing/speech/worker_fixtures.hpp"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "asr/alignment_worker.hpp"
#include "asr/model_files.hpp"
#include "asr/recognition_session.hpp"
#include "asr/worker_messages.hpp"
#include "asr/worker_protocol.hpp"
#include "platform/speechkit/speechkit.hpp"
#include "testing/speech/speech_fixtures.hpp"

namespace tamrix::asr_test {
namespace {

using speechkit_test::TOKEN_EOT;

// A variable set to the empty string counts as unset, so callers test only for null.
const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : nullptr;
}

int speech_worker_role() {
  // Stdin can be read only once, and both the forced-text hook and the worker need the request, so
  // its whole text is kept.
  const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  // A run that must stay under way until the test lets it go: held while the file exists.
  if (const char* hold = env("TAMRIX_TEST_WORKER_HOLD")) {
    // With an error code, a failed check returns false instead of throwing, which ends the wait.
    std::error_code ec;
    while (std::filesystem::exists(hold, ec)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (const char* act = env("TAMRIX_TEST_WORKER_ACT")) {
    const std::string a = act;
    if (a == "garbage") {
      std::fputs("not an event\n{\"type\":\"nonsense\"}\n", stdout);
      std::fputs("boom\n", stderr);
      return 1;
    }
    if (a == "die") {
      std::fputs("{\"type\":\"progress\",\"value\":5}\n", stdout);
      // SIGKILL leaves no chance to flush, so without this the event could be lost in the stdio
      // buffer.
      std::fflush(stdout);
      std::raise(SIGKILL);
    }
    if (a == "silent") {
      // The temporary stream closes at the end of this statement, so the pid is in the file before
      // the endless sleep begins.
      if (const char* marker = env("TAMRIX_TEST_WORKER_MARKER")) std::ofstream(marker) << ::getpid();
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }
  if (env("TAMRIX_TEST_CTC_ORACLE")) asr::set_ctc_score_source(energy_oracle_scores);
  // The forced script goes onto the session the pipeline will take from the cache.
  std::shared_ptr<asr::RecognitionSession> held;
  if (const char* words = env("TAMRIX_TEST_FORCED_TEXT")) {
    // A request that cannot be read, or a session that does not open, is passed over here; the run
    // below still gets the same input.
    if (auto request = asr::read_worker_request(input)) {
      const std::string backend = asr::infer_backend_from_model(request->model_path);
      if (auto s = asr::open_recognition_session(request->model_path, backend, request->use_gpu)) {
        held = *s;
        force_session_text(*held, words);
      }
    }
  }
  return asr::run_crispasr_worker_on(input);
}

}  // namespace

// Two words give five tokens: timestamp 0.0, the two words, timestamp 1.0, EOT.
void force_session_text(asr::RecognitionSession& session, const std::string& words, int* windows) {
  struct Forced {
    speechkit_test::TokenScript script;
    int* windows = nullptr;
  };
  // The filter keeps a bare pointer to this object, so it must outlive the call. There is one per
  // process: a later call replaces the script and the counter for every session already given the
  // filter, and `windows` must stay valid while such a session decodes.
  static Forced forced;
  forced.script.tokens.clear();
  forced.script.tokens.push_back(speechkit_test::timestamp_token(0.0));
  std::istringstream in(words);
  // The vocabulary holds words with their leading space, so it is put back after the split; a word
  // it lacks is fatal.
  for (std::string w; in >> w;) forced.script.tokens.push_back(speechkit_test::word_token(" " + w));
  forced.script.tokens.push_back(speechkit_test::timestamp_token(1.0));
  forced.script.tokens.push_back(TOKEN_EOT);
  forced.windows = windows;
  session.with_kit([](crispasr_session* kit) {
    crispasr_session_set_logits_filter(
        kit,
        [](const std::int32_t* tokens, int n_tokens, float* logits, int n_vocab, void* user) {
          auto* f = static_cast<Forced*>(user);
          // A window's decoding starts from no sampled token.
          if (n_tokens == 0 && f->windows != nullptr) ++*f->windows;
          speechkit_test::force_token_script(tokens, n_tokens, logits, n_vocab, &f->script);
        },
        &forced);
  });
}

const std::vector<std::string>& oracle_tokens() {
  // A token's index is its class number in the oracle's scores: "a" is 2, "z" is 27 and the
  // apostrophe 28, 29 classes in all.
  static const std::vector<std::string> tokens = [] {
    std::vector<std::string> t{"<pad>", "|"};
    for (char c = 'a'; c <= 'z'; ++c) t.emplace_back(1, c);
    t.emplace_back("'");
    return t;
  }();
  return tokens;
}

void write_vocabulary_gguf(const std::filesystem::path& path, const std::vector<std::string>& tokens) {
  std::ofstream out(path, std::ios::binary);
  const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u64 = [&](std::uint64_t v) { out.write(reinterpret_cast<const char*>(&v), 8); };
  const auto str = [&](const std::string& s) {
    u64(s.size());
    out.write(s.data(), static_cast<std::streamsize>(s.size()));
  };
  out.write("GGUF", 4);
  // Format version, no tensors, two metadata entries. The last count must match the entries
  // written below, each as key, value type, value.
  u32(3);
  u64(0);
  u64(2);
  str("general.architecture");  // a scalar entry the reader must skip
  u32(8);
  str("wav2vec2");
  str("tokenizer.ggml.tokens");
  // Type 9 is an array; its element type (8, string) and its 64-bit length come before the
  // elements.
  u32(9);
  u32(8);
  u64(tokens.size());
  for (const std::string& t : tokens) str(t);
}

Result<asr::CtcScores> energy_oracle_scores(const std::string& /*model_path*/, bool /*use_gpu*/,
                                            const std::vector<float>& samples) {
  asr::CtcScores out;
  out.classes = static_cast<std::int32_t>(oracle_tokens().size());
  // 320 samples are 20 ms at 16 kHz: 16000 samples give 50 frames, and a remainder shorter than a
  // frame is dropped.
  out.frames = static_cast<std::int32_t>(samples.size() / 320);
  out.blank = 0;
  out.frame_seconds = 0.02F;
  if (out.frames == 0) return failure("audio too short");
  std::vector<double> rms(static_cast<std::size_t>(out.frames));
  double loudest = 0;
  for (std::size_t f = 0; f < rms.size(); ++f) {
    double sum = 0;
    for (std::size_t i = 0; i < 320; ++i) sum += static_cast<double>(samples[f * 320 + i]) * samples[f * 320 + i];
    rms[f] = std::sqrt(sum / 320);
    loudest = std::max(loudest, rms[f]);
  }
  for (std::size_t f = 0; f < rms.size(); ++f) {
    // The threshold is relative: with a loudest frame of 0.2, speech lies above 0.02. In all-zero
    // audio nothing exceeds 0, so every frame counts as silence.
    const bool speech = rms[f] > 0.1 * loudest;
    for (std::int32_t c = 0; c < out.classes; ++c) {
      const bool silence_class = c <= 1;
      // Equal flags mean the class does not fit the frame: blank in speech or a letter in silence
      // gets -10. Scores are appended frame by frame, all classes of one frame together.
      out.logits.push_back(speech == silence_class ? -10.0F : 0.0F);
    }
  }
  return out;
}

void run_worker_role_if_named(int argc, char** argv) {
  if (argc < 2) return;
  std::optional<int> status;
  if (std::strcmp(argv[1], "crispasr-worker") == 0) status = speech_worker_role();
  if (std::strcmp(argv[1], "ctc-alignment-worker") == 0) {
    if (env("TAMRIX_TEST_CTC_ORACLE")) asr::set_ctc_score_source(energy_oracle_scores);
    status = asr::run_ctc_alignment_worker();
  }
  if (!status) return;
  // _Exit flushes no stdio buffers, so the worker's last output has to be written out first.
  std::fflush(nullptr);
  std::_Exit(*status);
}

}  // namespace tamrix::asr_test
