// Speech of clearly different espeak-ng voices, laid out in one recording whose every utterance's place
// is known, so that speaker turns, clusters and names can be checked against the truth.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "records/transcript_document.hpp"

namespace tamrix::speakers_test {

// The stand-in embedders made at build time.
std::filesystem::path wespeaker_model();
std::filesystem::path titanet_model();

// One utterance of `voice`, as 16 kHz mono samples.
std::vector<float> speak(const std::filesystem::path& dir, const std::string& voice, const std::string& sentence);

struct Utterance {
  std::string voice;
  std::string sentence;
};

struct Conversation {
  std::filesystem::path wav;
  std::vector<float> samples;
  // One segment per utterance, with its true time, its text and no speaker.
  std::vector<transcript::Segment> segments;
};

// The utterances one after another, with `gap_s` of silence between them and before the first.
Conversation converse(const std::filesystem::path& dir, const std::vector<Utterance>& utterances, double gap_s = 0.6);

void write_wav(const std::filesystem::path& path, const std::vector<float>& samples);

}  // namespace tamrix::speakers_test
