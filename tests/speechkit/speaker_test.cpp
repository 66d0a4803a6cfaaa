// The stand-in speaker embedder on espeak-ng voices: one voice's utterances must lie closer to each
// other than to another voice's, and both model files made at build time must give the lengths their
// names promise.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/speechkit/speechkit.hpp"
#include "support/fs.hpp"
#include "support/wav.hpp"
#include "testing/speech/speech_fixtures.hpp"

namespace tamrix::speechkit_test {
namespace {

const std::string WESPEAKER = std::string(TAMRIX_TEST_SPEAKER_RESOURCES) + "/wespeaker-resnet34-voxceleb.gguf";
const std::string TITANET = std::string(TAMRIX_TEST_SPEAKER_RESOURCES) + "/titanet-large.gguf";

double cosine(const std::vector<float>& a, const std::vector<float>& b) {
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ab += a[i] * b[i];
    aa += a[i] * a[i];
    bb += b[i] * b[i];
  }
  return ab / std::sqrt(aa * bb);
}

TEST(SpeakerEmbedder, OneVoiceStaysCloseAndClearlyDifferentVoicesApart) {
  auto dir = *fs::PrivateTempDir::create("tamrix-speaker-test-");
  const std::vector<std::string> voices = {"en-us", "en-us+f3", "en-gb-x-rp+david"};
  const std::vector<std::string> sentences = {"Editors cut the interview into short clips for the evening news.",
                                              "The quick brown fox jumps over the lazy dog near the river bank.",
                                              "We will meet again tomorrow morning at the old studio downtown."};
  crispasr_speaker_embedder* embedder = crispasr_wespeaker_init(WESPEAKER.c_str(), 1);
  ASSERT_NE(embedder, nullptr);
  std::vector<std::vector<std::vector<float>>> embeddings(voices.size());
  for (std::size_t v = 0; v < voices.size(); ++v) {
    for (std::size_t s = 0; s < sentences.size(); ++s) {
      const auto sub = dir.path() / (std::to_string(v) + "_" + std::to_string(s));
      std::filesystem::create_directories(sub);
      const auto audio = make_speech(sub, {sentences[s]}, voices[v], 0.0, 0.2);
      const auto samples = *wav::load_wav_mono_16k(audio.wav);
      std::vector<float> out(CRISPASR_WESPEAKER_DIM, 0.0F);
      ASSERT_EQ(crispasr_wespeaker_embed(embedder, samples.data(), static_cast<int>(samples.size()), out.data(),
                                         static_cast<int>(out.size())),
                CRISPASR_WESPEAKER_DIM);
      embeddings[v].push_back(out);
    }
  }
  crispasr_wespeaker_free(embedder);

  // Every utterance's nearest other utterance is one of its own voice, and on average a voice lies well
  // closer to itself than to any other (a margin of 0.3 in cosine; these voices measure 0.45 and more).
  for (std::size_t v = 0; v < voices.size(); ++v) {
    for (std::size_t i = 0; i < sentences.size(); ++i) {
      double best = -2;
      std::size_t best_voice = 0;
      for (std::size_t w = 0; w < voices.size(); ++w) {
        for (std::size_t j = 0; j < sentences.size(); ++j) {
          if (v == w && i == j) continue;
          const double c = cosine(embeddings[v][i], embeddings[w][j]);
          if (c > best) {
            best = c;
            best_voice = w;
          }
        }
      }
      EXPECT_EQ(best_voice, v) << voices[v] << " sentence " << i;
    }
  }
  const auto mean_cosine = [&](std::size_t v, std::size_t w) {
    double sum = 0;
    int n = 0;
    for (std::size_t i = 0; i < sentences.size(); ++i) {
      for (std::size_t j = 0; j < sentences.size(); ++j) {
        if (v == w && i >= j) continue;
        sum += cosine(embeddings[v][i], embeddings[w][j]);
        ++n;
      }
    }
    return sum / n;
  };
  for (std::size_t v = 0; v < voices.size(); ++v) {
    for (std::size_t w = 0; w < voices.size(); ++w) {
      if (v == w) continue;
      EXPECT_GT(mean_cosine(v, v) - mean_cosine(v, w), 0.3) << voices[v] << " / " << voices[w];
    }
  }
}

TEST(SpeakerEmbedder, LengthsNamesAndFailures) {
  std::vector<float> tone(16000);
  for (std::size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<float>(0.3 * std::sin(i * 0.05) + 0.1 * std::sin(i * 0.71));
  crispasr_speaker_embedder* titanet = crispasr_titanet_init(TITANET.c_str(), 1);
  ASSERT_NE(titanet, nullptr);
  std::vector<float> out(CRISPASR_TITANET_DIM);
  EXPECT_EQ(
      crispasr_titanet_embed(titanet, tone.data(), static_cast<int>(tone.size()), out.data(), CRISPASR_TITANET_DIM),
      CRISPASR_TITANET_DIM);
  // Too little speech, or no samples at all, embeds nothing.
  EXPECT_EQ(crispasr_titanet_embed(titanet, tone.data(), 1000, out.data(), CRISPASR_TITANET_DIM), 0);
  EXPECT_EQ(crispasr_titanet_embed(titanet, nullptr, 0, out.data(), CRISPASR_TITANET_DIM), 0);
  crispasr_titanet_free(titanet);
  // Each name's file holds its own length; a file of the other length, another GGUF or no file is refused.
  EXPECT_EQ(crispasr_wespeaker_init(TITANET.c_str(), 1), nullptr);
  EXPECT_EQ(crispasr_titanet_init(WESPEAKER.c_str(), 1), nullptr);
  EXPECT_EQ(crispasr_titanet_init(TAMRIX_TEST_VAD_MODEL, 1), nullptr);
  EXPECT_EQ(crispasr_wespeaker_init("/nonexistent/wespeaker.gguf", 1), nullptr);
}

TEST(SpeakerDatabase, FailsAsTheLinkedKitDoes) {
  EXPECT_EQ(crispasr_speaker_db_load("/tmp"), nullptr);
  const std::vector<float> embedding(192, 0.1F);
  EXPECT_NE(crispasr_speaker_db_enroll("/tmp", "S1", embedding.data(), 192), 0);
  char name[4096] = "x";
  EXPECT_LT(crispasr_speaker_db_identify(nullptr, embedding.data(), 192, 0.7F, name, sizeof name), 0.0F);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(crispasr_speaker_db_size(nullptr), 0);
}

}  // namespace
}  // namespace tamrix::speechkit_test
