// The assembled application for the editor-flow test (transcription_flow_e2e_test.mjs): the real
// start-up, command table and task queue, in a program that is also its own speech and alignment
// worker with the speech-worker tests' hooks (testing/speech/worker_fixtures.hpp), so that
// transcription through the real commands says known words on the tiny random model. The interface
// tests that need a transcript, or an exit that fails on its way, run on it too.
//
//   flow_app write-models <dir>   writes the tiny recognition model and the alignment vocabulary
//   flow_app crispasr-worker      a worker role (so is ctc-alignment-worker)
//   flow_app                      the desktop application; with TAMRIX_TEST_EXIT_FAULT set, its exit
//                                 aborts in the clean-up right after the players' teardown; with
//                                 TAMRIX_WEBVIEW_SCRIPT=<file>, that script runs in its windows' pages
//                                 before their own
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/startup.hpp"
#include "platform/shell/gtk/gtk_frontend.hpp"
#include "testing/speech/speech_fixtures.hpp"
#include "testing/speech/worker_fixtures.hpp"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  if (argc == 3 && std::strcmp(argv[1], "write-models") == 0) {
    const std::filesystem::path dir = argv[2];
    std::filesystem::create_directories(dir);
    tamrix::speechkit_test::write_tiny_whisper_model(dir / "qwen3-asr-0.6b-q8_0.gguf");
    tamrix::asr_test::write_vocabulary_gguf(dir / "wav2vec2-xlsr-en-q8_0.gguf", tamrix::asr_test::oracle_tokens());
    return 0;
  }
  tamrix::asr_test::run_worker_role_if_named(argc, argv);
  // The window benchmark's watch inside the page (bench/ui/player_window_bench.mjs).
  if (const char* script = std::getenv("TAMRIX_WEBVIEW_SCRIPT"); script != nullptr && *script != '\0') {
    std::ifstream in(script, std::ios::binary);
    tamrix::shell::extra_page_scripts().emplace_back(std::istreambuf_iterator<char>(in),
                                                     std::istreambuf_iterator<char>());
  }
  if (const char* fault = std::getenv("TAMRIX_TEST_EXIT_FAULT"); fault != nullptr && *fault != '\0')
    tamrix::app::after_players_teardown() = [] { std::abort(); };
  tamrix::app::run();
}
