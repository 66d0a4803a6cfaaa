/*
 * Makes speech with espeak-ng, converts it to 16 kHz mono with sox, and joins utterances into one
 * recording, taking each one's times from the count of samples laid so far. Every call of speak
 * writes the same two file names in the given folder, so calls sharing a folder must not overlap.
 * Failures go to fatal rather than back to the caller.
 */
#include "testing/voices.hpp"

#include <gtest/gtest.h>

#include "support/fatal.hpp"
#include "support/fs.hpp"
#include "support/process.hpp"
#include "support/wav.hpp"

namespace tamrix::speakers_test {

std::filesystem::path wespeaker_model() {
  return std::filesystem::path(TAMRIX_TEST_SPEAKER_RESOURCES) / "wespeaker-resnet34-voxceleb.gguf";
}
std::filesystem::path titanet_model() {
  return std::filesystem::path(TAMRIX_TEST_SPEAKER_RESOURCES) / "titanet-large.gguf";
}

namespace {
// Tells a program that could not be run from one that ran and failed; the second is reported with
// its stderr text.
void run_tool(const std::vector<std::string>& argv) {
  auto out = process::run(argv);
  if (!out) fatal(out.error());
  if (!out->exit.success()) fatal(argv[0] + ": " + out->stderr_text);
}
}  // namespace

std::vector<float> speak(const std::filesystem::path& dir, const std::string& voice, const std::string& sentence) {
  const auto raw = (dir / "espeak-raw.wav").string();
  const auto wav = (dir / "espeak-16k.wav").string();
  run_tool({"espeak-ng", "-v", voice, "-w", raw, sentence});
  // -R: sox dithers with random noise unless told to repeat itself, and fixtures must not vary.
  run_tool({"sox", "-R", raw, "-r", "16000", "-c", "1", "-b", "16", wav});
  auto samples = wav::load_wav_mono_16k(wav);
  if (!samples) fatal(samples.error());
  return *samples;
}

Conversation converse(const std::filesystem::path& dir, const std::vector<Utterance>& utterances, double gap_s) {
  Conversation out;
  // The default 0.6 s is 9600 samples.
  const auto gap = static_cast<std::size_t>(gap_s * 16000);
  for (const auto& u : utterances) {
    out.samples.insert(out.samples.end(), gap, 0.0F);
    const auto speech = speak(dir, u.voice, u.sentence);
    transcript::Segment segment;
    // With that gap the first utterance starts at 9600 / 16000 = 0.6 s, and 32000 samples of
    // speech would end it at 2.6 s. The span covers all that speak returned, quiet edges included.
    segment.start = static_cast<double>(out.samples.size()) / 16000.0;
    out.samples.insert(out.samples.end(), speech.begin(), speech.end());
    segment.end = static_cast<double>(out.samples.size()) / 16000.0;
    segment.text = u.sentence;
    out.segments.push_back(segment);
  }
  out.samples.insert(out.samples.end(), gap, 0.0F);
  out.wav = dir / "conversation.wav";
  write_wav(out.wav, out.samples);
  return out;
}

void write_wav(const std::filesystem::path& path, const std::vector<float>& samples) {
  if (auto st = fs::atomic_write(path, wav::mono_float_wav_bytes(samples, 16000)); !st) fatal(st.error());
}

}  // namespace tamrix::speakers_test
