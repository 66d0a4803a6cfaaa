// Fixtures of the speech-worker tests. The test program is its own worker: started with a worker role's
// argument it runs that role, so the driver and the alignment client spawn the real worker code. What a
// trained model would contribute comes from hooks the role installs from its environment:
//   TAMRIX_TEST_FORCED_TEXT   words the tiny random whisper model is forced to decode, for every block
//   TAMRIX_TEST_CTC_ORACLE    CTC scores from the audio's energy (letters in speech, blank and "|" in silence)
//   TAMRIX_TEST_WORKER_ACT    "garbage" (stray lines, exit 1 without a result), "die" (killed after its
//                             first event), "silent" (prints nothing and never ends; writes its pid
//                             to TAMRIX_TEST_WORKER_MARKER)
//   TAMRIX_TEST_WORKER_HOLD   a file: the speech worker waits while it exists, then runs as usual
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "asr/ctc_align.hpp"
#include "asr/recognition_session.hpp"

namespace tamrix::asr_test {

// "<pad>", "|", then a..z and the apostrophe: blank 0, word separator 1.
const std::vector<std::string>& oracle_tokens();
// A GGUF file holding only the token list; the aligner reads its vocabulary from it.
void write_vocabulary_gguf(const std::filesystem::path& path, const std::vector<std::string>& tokens);
// Scores for 20 ms frames: in frames louder than a tenth of the loudest, every letter scores 0 and blank
// and "|" -10; elsewhere blank and "|" score 0 and letters -10.
Result<asr::CtcScores> energy_oracle_scores(const std::string& model_path, bool use_gpu,
                                            const std::vector<float>& samples);

// Every recognition on `session` decodes "<|0.00|> words <|1.00|>" (words of the tiny model's vocabulary).
// With `windows`, each decoder window the recogniser opens (one per encoder pass) adds one to it.
void force_session_text(asr::RecognitionSession& session, const std::string& words, int* windows = nullptr);

// When argv names a worker role: runs it with the hooks above and ends the program with its status
// (output flushed, no static destructors). Returns otherwise.
void run_worker_role_if_named(int argc, char** argv);

}  // namespace tamrix::asr_test
