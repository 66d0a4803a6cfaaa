// Model names and lookup, similarity, embedding windows, voiceprint matching and the embedders of the
// speech kit as the recognition run calls them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "i18n/messages.hpp"
#include "speakers/speaker_embedding.hpp"
#include "support/fs.hpp"
#include "testing/voices.hpp"

namespace tamrix::speakers {
namespace {

// Follows speaker recognition from a model's name to a matched voiceprint: finding the file,
// choosing the stretch of audio, embedding it, and comparing the vector with registered ones. The
// rules for names, windows and matching are pinned on small hand-made data, while the embedder
// test loads both model kinds and runs them on one spoken clip. Failures are compared by their
// exact text. The lookup test also changes an environment variable, which the whole process
// shares, so it is removed again before the next lookup.
TEST(SpeakerModels, CanonicalFileNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "wespeaker-resnet34-voxceleb.gguf"},
      {"   ", "wespeaker-resnet34-voxceleb.gguf"},
      {"wespeaker-resnet34-voxceleb", "wespeaker-resnet34-voxceleb.gguf"},
      {"models/TitaNet-Large", "titanet-large.gguf"},
      {"custom.bin", "custom.bin.gguf"},
      {"Foo.GGUF", "Foo.GGUF"},
      {"foo", "foo.gguf"},
      {"/models/dir/", "wespeaker-resnet34-voxceleb.gguf"},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(canonical_speaker_model_file(name), file) << '"' << name << '"';
}

TEST(SpeakerModels, LookupByPathVariableAndFolder) {
  auto dir = *fs::PrivateTempDir::create("tamrix-speaker-model-");
  const auto model = dir.path() / "titanet-large.gguf";
  // A real model is copied under its canonical name, so the three lookups below should all arrive
  // at this one path.
  std::filesystem::copy_file(speakers_test::titanet_model(), model);
  EXPECT_EQ(locate_speaker_model(model.string(), std::nullopt), model);
  // Found in spite of the capitals and the absent extension, so the folder is searched for the
  // canonical file name.
  EXPECT_EQ(locate_speaker_model("TitaNet-Large", dir.path()), model);

  ::setenv("TAMRIX_SPEAKER_MODEL_PATH", model.c_str(), 1);
  // With neither a name nor a folder, the variable is the only thing that points to this path.
  EXPECT_EQ(locate_speaker_model(std::nullopt, std::nullopt), model);
  ::unsetenv("TAMRIX_SPEAKER_MODEL_PATH");

  // Runs after the variable is unset, so it cannot supply a model here.
  auto missing = locate_speaker_model("nowhere-model", dir.path());
  ASSERT_FALSE(missing.has_value());
  // The message names the file looked for, with .gguf added, not the name as it was given.
  EXPECT_EQ(missing.error(),
            i18n::tr("rust.speaker.error.model_not_found", {{"model_filename", "nowhere-model.gguf"}}));
}

TEST(SpeakerSimilarity, CosineAndNormalisation) {
  EXPECT_FLOAT_EQ(cosine_similarity(std::vector<float>{1, 0}, std::vector<float>{0, 1}), 0.0F);
  // 4 / (sqrt(2) * sqrt(8)) = 1: the length of a vector does not count, only its direction.
  EXPECT_FLOAT_EQ(cosine_similarity(std::vector<float>{1, 1}, std::vector<float>{2, 2}), 1.0F);
  EXPECT_FLOAT_EQ(cosine_similarity(std::vector<float>{1, 0}, std::vector<float>{-3, 0}), -1.0F);
  EXPECT_EQ(cosine_similarity(std::vector<float>{1, 0}, std::vector<float>{1, 0, 0}), 0.0F);  // lengths differ
  EXPECT_EQ(cosine_similarity(std::vector<float>{}, std::vector<float>{}), 0.0F);
  EXPECT_EQ(cosine_similarity(std::vector<float>{0, 0}, std::vector<float>{1, 0}), 0.0F);  // a zero vector

  // The norm is 5, so 3 and 4 become 0.6 and 0.8.
  std::vector<float> v{3, 4};
  l2_normalize(v);
  EXPECT_FLOAT_EQ(v[0], 0.6F);
  EXPECT_FLOAT_EQ(v[1], 0.8F);
  std::vector<float> zero{0, 1e-20F};
  l2_normalize(zero);
  EXPECT_EQ(zero, (std::vector<float>{0, 1e-20F}));  // a norm below epsilon is left alone
  // The number may differ between machines, so only its range is pinned.
  EXPECT_GE(speaker_embedder_threads(), 1);
  EXPECT_LE(speaker_embedder_threads(), 8);
}

TEST(SpeakerEmbeddingWindow, CentredSlidAndRefused) {
  // Ten seconds at 16000 samples per second, the rate at which the expected ranges turn seconds
  // into samples.
  constexpr std::size_t TEN_SECONDS = 160000;
  struct Case {
    double start, end;
    std::size_t samples;
    std::optional<SampleRange> expected;
  };
  // With a minimum of 2 seconds, 0.0 to 0.4 has its centre at 0.2 and would reach from -0.8 to
  // 1.2; it is shifted, not cut, to 0 to 2, or samples 0 to 32000. Likewise 9.8 to 10.0 would end
  // at 10.9 and moves back to 8 to 10. Only a recording shorter than the minimum gives a shorter
  // window.
  const std::vector<Case> cases = {
      {0.0, 0.4, TEN_SECONDS, SampleRange{0, 32000}},           // slides right
      {9.8, 10.0, TEN_SECONDS, SampleRange{128000, 160000}},    // slides left
      {4.0, 7.0, TEN_SECONDS, SampleRange{64000, 112000}},      // longer than the minimum: the piece itself
      {4.9, 5.1, TEN_SECONDS, SampleRange{64000, 96000}},       // two seconds around the centre
      {0.0, 5.0, 16000, SampleRange{0, 16000}},                 // the whole of a short recording
      {11.0, 12.0, TEN_SECONDS, std::nullopt},                  // after the end
      {5.0, 5.0, TEN_SECONDS, std::nullopt},                    // empty
      {-3.0, -1.0, TEN_SECONDS, std::nullopt},                  // before the start
      {0.0, 1.0, 0, std::nullopt},                              // no samples
      {std::nan(""), 1.0, TEN_SECONDS, SampleRange{0, 32000}},  // a NaN start reads as 0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(select_embedding_window(c.start, c.end, c.samples, 2.0), c.expected) << c.start << "-" << c.end;
  }
}

TEST(SpeakerMatching, BestQualifyingVoiceprint) {
  // Bob and Alice have the same vector and Bob is listed first, so Alice cannot win by list order.
  const std::vector<RegisteredVoiceprint> prints = {
      {"Bob", {1, 0}}, {"Alice", {1, 0}}, {"Carol", {0, 1}}, {"Wide", {1, 0, 0}}};
  // Equal scores: the name that sorts first. A voiceprint of another length never matches.
  EXPECT_EQ(match_registered_voiceprint(prints, std::vector<float>{1, 0}, 0.7F), (SpeakerMatch{"Alice", 1.0F}));
  // A score of exactly the threshold matches; below it nothing does.
  const std::vector<float> at_06{0.6F, 0.8F};
  // Computed the same way as the score, because a literal 0.8 might differ from it in the last bit
  // and this case needs exact equality. Alice and Bob reach only 0.6 here.
  const float carol = std::clamp(cosine_similarity(at_06, std::vector<float>{0, 1}), 0.0F, 1.0F);
  EXPECT_EQ(match_registered_voiceprint(prints, at_06, carol), (SpeakerMatch{"Carol", carol}));
  EXPECT_EQ(match_registered_voiceprint(prints, at_06, 0.9F), std::nullopt);
  // Negative similarity is clamped to 0, which a zero threshold still accepts.
  EXPECT_EQ(
      match_registered_voiceprint(std::vector<RegisteredVoiceprint>{{"Neg", {-1, 0}}}, std::vector<float>{1, 0}, 0.0F),
      (SpeakerMatch{"Neg", 0.0F}));
}

TEST(SpeakerEmbedder, KindsLengthsAndFailureTexts) {
  // The kind is read from the file name alone, without regard to case: "wespeaker" or "voxceleb"
  // in it selects WeSpeaker, and the other names here, even an empty one, fall to TitaNet.
  EXPECT_EQ(speaker_embedder_kind_for("/m/WeSpeaker-ResNet34-VoxCeleb.gguf"), SpeakerEmbedderKind::WeSpeaker);
  EXPECT_EQ(speaker_embedder_kind_for("/m/my-voxceleb.bin"), SpeakerEmbedderKind::WeSpeaker);
  EXPECT_EQ(speaker_embedder_kind_for("/m/titanet-large.gguf"), SpeakerEmbedderKind::TitaNet);
  EXPECT_EQ(speaker_embedder_kind_for("/m/"), SpeakerEmbedderKind::TitaNet);

  auto dir = *fs::PrivateTempDir::create("tamrix-speaker-embed-");
  const auto voice = speakers_test::speak(dir.path(), "en-us", "Editors cut the interview into short clips.");
  // The kinds produce vectors of different length, 256 and 192, so a voiceprint made with one
  // cannot match under the other.
  for (const auto& [model, dim] :
       {std::pair{speakers_test::wespeaker_model(), 256u}, {speakers_test::titanet_model(), 192u}}) {
    auto embedder = load_speaker_embedder(model, 2);
    ASSERT_TRUE(embedder.has_value()) << embedder.error();
    EXPECT_EQ(embedder->dim(), dim);
    auto embedding = embed_speaker_audio(*embedder, voice);
    ASSERT_TRUE(embedding.has_value()) << embedding.error();
    EXPECT_EQ(embedding->size(), dim);
    // The length identifies the kind in this loop, and the failure texts begin with the kind's
    // name.
    const std::string kind = dim == 256 ? "WeSpeaker" : "TitaNet";
    // Empty audio has its own text. The 100 samples of the next check are accepted as input but
    // are only about 6 milliseconds, so they fail later, in the extraction.
    EXPECT_EQ(embed_speaker_audio(*embedder, {}).error(), kind + " embedding failed: audio samples must not be empty");
    EXPECT_EQ(embed_speaker_audio(*embedder, std::span(voice).first(100)).error(),
              kind + " embedding failed: speaker embedder embedding extraction failed");
  }
  // The text names WeSpeaker although there is no such file, so the kind is settled from the name
  // before anything is opened.
  EXPECT_EQ(load_speaker_embedder(dir.path() / "wespeaker-missing.gguf", 1).error(),
            "failed to load WeSpeaker embedder: speaker embedder init returned null");
  // The length of 8 carries the string past the NUL; without it the path would simply be "tita".
  EXPECT_EQ(load_speaker_embedder(std::string("tita\0net", 8), 1).error(),
            "failed to load TitaNet embedder: path contains interior NUL byte");
}

TEST(SpeakerDatabase, TheLinkedKitHasNone) {
  EXPECT_FALSE(load_speaker_database("/tmp").has_value());
  // A database around a null handle must answer with no match rather than use the handle.
  const SpeakerDatabase none(nullptr);
  EXPECT_EQ(identify_with_speaker_database(none, std::vector<float>(192, 0.1F), 0.7F, {}), std::nullopt);
}

}  // namespace
}  // namespace tamrix::speakers
