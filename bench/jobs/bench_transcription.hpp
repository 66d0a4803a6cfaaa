// What the benchmarks that transcribe share: two voices taking turns as the speech, and the models and
// settings the transcribe command runs on here (the tiny whisper model forced to known words, the CTC
// oracle, the real voice-activity, speaker and embedding models of the build, English).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "db/database.hpp"
#include "settings/config_store.hpp"
#include "settings/settings_records.hpp"
#include "support/wav.hpp"
#include "testing/speech/speech_fixtures.hpp"
#include "testing/speech/worker_fixtures.hpp"

namespace tamrix::bench {

// One voice, then the other, 2.5 s apart, repeated to about `seconds`; made with espeak-ng and sox in
// `scratch`.
inline void make_two_voices_taking_turns(const std::filesystem::path& scratch, const std::filesystem::path& out,
                                         int seconds) {
  namespace sk = speechkit_test;
  std::vector<std::string> pieces;
  for (const auto& [voice, sentence] : {std::pair{"en-us+Annie", "Editors cut the interview into short clips."},
                                        std::pair{"en-us+Andy", "The quick brown fox jumps over the lazy dog."}}) {
    const auto sub = scratch / voice;
    std::filesystem::create_directories(sub);
    pieces.push_back(sk::make_speech(sub, {sentence}, voice, 2.5, 1.25).wav.string());
  }
  const auto pair = scratch / "pair.wav";
  sk::run_tool({"sox", "-R", pieces[0], pieces[1], pair.string()});
  const double pair_seconds = static_cast<double>(wav::load_wav_mono_16k(pair)->size()) / 16000.0;
  sk::run_tool(
      {"sox", "-R", pair.string(), out.string(), "repeat", std::to_string(static_cast<int>(seconds / pair_seconds))});
}

// The models under `dir`/models, the environment that points the program at them, the application
// storage and the configuration under `dir`, and English as the spoken language.
inline void prepare_benchmark_transcription(const std::filesystem::path& dir) {
  namespace sk = speechkit_test;
  const auto models = dir / "models";
  std::filesystem::create_directories(models);
  sk::write_tiny_whisper_model(models / "qwen3-asr-0.6b-q8_0.gguf");
  asr_test::write_vocabulary_gguf(models / "wav2vec2-xlsr-en-q8_0.gguf", asr_test::oracle_tokens());
  std::filesystem::create_symlink(TAMRIX_BENCH_EMBED_MODEL, models / "multilingual-e5-small-q8_0.gguf");
  ::setenv("TAMRIX_MODEL_DIR", models.c_str(), 1);
  ::setenv("ZENTIK_VAD_MODEL_PATH", TAMRIX_BENCH_VAD_MODEL, 1);
  ::setenv("ZENTIK_FIRERED_VAD_MODEL_PATH", TAMRIX_BENCH_VAD_MODEL, 1);
  ::setenv("TAMRIX_SPEAKER_MODEL_PATH", TAMRIX_BENCH_SPEAKER_MODEL, 1);
  ::setenv("WETEXT_FSTS_DIR", TAMRIX_BENCH_FSTS_DIR, 1);
  ::setenv("TAMRIX_TEST_CTC_ORACLE", "1", 1);
  ::setenv("TAMRIX_TEST_FORCED_TEXT", "the quick brown fox", 1);
  ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  if (!db::configure_storage_directory(dir / "storage")) std::abort();
  if (!settings::write_config_value(settings::AppPaths::from_environment(), settings::KEY_LOCAL_TRANSCRIPTION,
                                    {{"language", "en"}})) {
    std::abort();
  }
}

}  // namespace tamrix::bench
