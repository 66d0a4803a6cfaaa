// Recognition through the real whisper.cpp decoder on a tiny random model. Random weights give random
// text, so the known-answer test forces the decoder with a token script through the logits filter: the
// text, segments, times and words it yields then come out of whisper's own timestamp and segment rules
// and our word building.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/speechkit/speechkit.hpp"
#include "support/fs.hpp"
#include "support/wav.hpp"
#include "testing/speech/speech_fixtures.hpp"

namespace tamrix::speechkit_test {
namespace {

// Drives the kit's C interface from model file to word times. The Recognition suite writes one
// whisper model and one speech recording and shares them between its tests, while every test that
// transcribes opens a session of its own, since filters, hot words and abort callbacks are set on
// the session. A test sets these up first, then transcribes, then reads the result by segment and
// word index. The session is given plain pointers to scripts and flags, so those must outlive the
// transcription. The parakeet test at the end follows the same path with its own model and audio.
struct Session {
  crispasr_session* s = nullptr;
  ~Session() { crispasr_session_close(s); }
};
// Frees the result even when an ASSERT leaves the test early. Declared after the Session, it is
// destroyed before the session closes.
struct Result {
  crispasr_session_result* r = nullptr;
  ~Result() { crispasr_result_free(r); }
};

crispasr_session_params cpu_params() { return {2, 2, 0, 0, 1, 0, {0, 0, 0, 0, 0, 0}}; }

class Recognition : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, so the tests must treat the model and the samples as
  // read-only.
  static void SetUpTestSuite() {
    dir_ = new fs::PrivateTempDir(*fs::PrivateTempDir::create("tamrix-kit-test-"));
    model_ = dir_->path() / "ggml-tiny-random.bin";
    write_tiny_whisper_model(model_);
    const SpeechAudio audio = make_speech(dir_->path(), {"The quick brown fox.", "Editors cut the news."});
    samples_ = new std::vector<float>(*wav::load_wav_mono_16k(audio.wav));
  }
  static void TearDownTestSuite() {
    delete samples_;
    delete dir_;
  }
  // The default name is deliberately not whisper, so tests that pass none also show that the
  // file's content decides.
  static crispasr_session* open(const char* backend = "qwen3") {
    return crispasr_session_open(model_.c_str(), backend, cpu_params());
  }
  static std::int32_t n() { return static_cast<std::int32_t>(samples_->size()); }

  static inline fs::PrivateTempDir* dir_ = nullptr;
  static inline std::filesystem::path model_;
  static inline std::vector<float>* samples_ = nullptr;
};

TEST_F(Recognition, ForcedScriptGivesKnownSegmentsTimesAndWords) {
  Session session{open()};
  ASSERT_NE(session.s, nullptr);
  // Whatever name the caller guessed from the file name, a whisper file runs as whisper.
  EXPECT_STREQ(crispasr_session_backend_name(session.s), "whisper");
  // Script times are in seconds and results in hundredths: 0.5 becomes 50 and 4.8 becomes 480. The
  // two timestamps in a row, 2.5 and 2.6, close the first segment at 250 and open the second at
  // 260.
  TokenScript script{{timestamp_token(0.5), word_token(" the"), word_token(" quick"), word_token(" brown"),
                      word_token(" fox"), timestamp_token(2.5), timestamp_token(2.6), word_token(" editors"),
                      word_token(" cut"), word_token(" news"), word_token("."), timestamp_token(4.8), TOKEN_EOT}};
  crispasr_session_set_logits_filter(session.s, force_token_script, &script);
  Result result{transcribe_single(session.s, samples_->data(), n(), "en")};
  ASSERT_NE(result.r, nullptr);
  ASSERT_EQ(crispasr_result_n_segments(result.r), 2);

  struct Expected {
    const char* text;
    std::int64_t t0, t1;
    std::vector<std::string> words;
  };
  // Segment text keeps the leading space of its first token, words drop it. The "." token has no
  // leading space, so it joins the word before it as "news.".
  const std::vector<Expected> expected = {{" the quick brown fox", 50, 250, {"the", "quick", "brown", "fox"}},
                                          {" editors cut news.", 260, 480, {"editors", "cut", "news."}}};
  for (int i = 0; i < 2; ++i) {
    const Expected& e = expected[static_cast<std::size_t>(i)];
    SCOPED_TRACE(e.text);
    EXPECT_STREQ(crispasr_result_segment_text(result.r, i), e.text);
    EXPECT_EQ(crispasr_result_segment_t0(result.r, i), e.t0);
    EXPECT_EQ(crispasr_result_segment_t1(result.r, i), e.t1);
    ASSERT_EQ(crispasr_result_n_words(result.r, i), static_cast<int>(e.words.size()));
    // Starting from the segment's own start also keeps the first word from beginning much before
    // it.
    std::int64_t previous_end = e.t0;
    for (int j = 0; j < crispasr_result_n_words(result.r, i); ++j) {
      EXPECT_EQ(crispasr_result_word_text(result.r, i, j), e.words[static_cast<std::size_t>(j)]);
      const std::int64_t t0 = crispasr_result_word_t0(result.r, i, j);
      const std::int64_t t1 = crispasr_result_word_t1(result.r, i, j);
      // Neighbouring words may overlap by one hundredth of a second: after a word that ends at
      // 120, the next may start at 119.
      EXPECT_GE(t0, previous_end - 1) << "words run forward in time";
      EXPECT_LE(t0, t1);
      EXPECT_LE(t1, e.t1);
      const float p = crispasr_result_word_p(result.r, i, j);
      EXPECT_GT(p, 0.0F);
      EXPECT_LE(p, 1.0F);
      previous_end = t1;
    }
  }
}

TEST_F(Recognition, CjkCharactersAreWordsOfTheirOwnEvenAcrossTokens) {
  Session session{open()};
  // "世界" is one token holding two characters; "你" and "好" are tokens of one character each.
  TokenScript script{
      {timestamp_token(0.0), word_token("你"), word_token("好"), word_token(" 世界"), timestamp_token(2.0), TOKEN_EOT}};
  crispasr_session_set_logits_filter(session.s, force_token_script, &script);
  // A language tag with a region, where the other tests use bare codes; it must still give a
  // result.
  Result result{transcribe_single(session.s, samples_->data(), n(), "zh-CN")};
  ASSERT_NE(result.r, nullptr);
  ASSERT_EQ(crispasr_result_n_segments(result.r), 1);
  std::vector<std::string> words;
  for (int j = 0; j < crispasr_result_n_words(result.r, 0); ++j)
    words.emplace_back(crispasr_result_word_text(result.r, 0, j));
  // Three text tokens become four words: " 世界" is split in two and loses its space.
  EXPECT_EQ(words, (std::vector<std::string>{"你", "好", "世", "界"}));
}

// Keeps the extremes over all decoding steps of a run. They start at opposite infinities so that
// the first logit seen replaces them.
struct BoostSeen {
  TokenScript script;
  float lowest_boosted = INFINITY;
  float highest_other = -INFINITY;
};

void observe_boost(const std::int32_t* tokens, int n_tokens, float* logits, int n_vocab, void* user) {
  auto* seen = static_cast<BoostSeen*>(user);
  // Stops below the end-of-text token, so timestamps and other special tokens stay out of the
  // comparison.
  for (int i = 0; i < TOKEN_EOT; ++i) {
    // A byte token's id is the byte itself, so 'z' serves as an id.
    if (i == word_token(" zebra") || i == 'z') {
      seen->lowest_boosted = std::min(seen->lowest_boosted, logits[i]);
    } else {
      seen->highest_other = std::max(seen->highest_other, logits[i]);
    }
  }
  // Must come last: forcing the script rewrites the logits that were just measured.
  force_token_script(tokens, n_tokens, logits, n_vocab, &seen->script);
}

TEST_F(Recognition, HotWordsBoostTheFirstTokenOfBothSpellings) {
  Session session{open()};
  // " zebra" is a token of its own; at the start of a text "zebra" begins with the byte token "z".
  ASSERT_EQ(crispasr_session_set_hotwords(session.s, " zebra ,,", 1.0e4F), 0);
  BoostSeen seen{{{timestamp_token(0.0), word_token(" fox"), timestamp_token(1.0), TOKEN_EOT}}};
  crispasr_session_set_logits_filter(session.s, observe_boost, &seen);
  Result result{transcribe_single(session.s, samples_->data(), n(), "en")};
  ASSERT_NE(result.r, nullptr);
  // This is the minimum over both tokens and all steps, so boosting only one of the two spellings
  // would fail it.
  EXPECT_GT(seen.lowest_boosted, 5.0e3F);
  EXPECT_LT(seen.highest_other, 1.0e3F);

  // The empty text clears them.
  ASSERT_EQ(crispasr_session_set_hotwords(session.s, "", 2.0F), 0);
  // Assigned in place because the session still holds the address of seen; this renews the script
  // and both extremes.
  seen = BoostSeen{{{timestamp_token(0.0), word_token(" fox"), timestamp_token(1.0), TOKEN_EOT}}};
  Result again{transcribe_single(session.s, samples_->data(), n(), "en")};
  // The starting value, infinity, would fail this, so it also shows that the filter ran again.
  EXPECT_LT(seen.lowest_boosted, 1.0e3F);
}

TEST_F(Recognition, FreeDecodingStaysInsideTheAudioAndReadsOutOfRangeSafely) {
  Session session{open("")};
  ASSERT_NE(session.s, nullptr);
  // A null language leaves the choice to the kit and must still give a result.
  Result result{transcribe_single(session.s, samples_->data(), n(), nullptr)};
  ASSERT_NE(result.r, nullptr);
  ASSERT_GE(crispasr_result_n_segments(result.r), 1);
  // Random weights predict wild timestamps; the kit keeps every time inside the audio it was given.
  const std::int64_t duration_cs = n() / 160;
  for (int i = 0; i < crispasr_result_n_segments(result.r); ++i) {
    const std::int64_t t0 = crispasr_result_segment_t0(result.r, i);
    const std::int64_t t1 = crispasr_result_segment_t1(result.r, i);
    EXPECT_LE(0, t0);
    EXPECT_LE(t0, t1);
    EXPECT_LE(t1, duration_cs);
    for (int j = 0; j < crispasr_result_n_words(result.r, i); ++j) {
      // Words must also nest inside their segment, not just inside the audio.
      EXPECT_LE(t0, crispasr_result_word_t0(result.r, i, j));
      EXPECT_LE(crispasr_result_word_t0(result.r, i, j), crispasr_result_word_t1(result.r, i, j));
      EXPECT_LE(crispasr_result_word_t1(result.r, i, j), t1);
    }
  }

  // The first index past the end. Bad indexes give an empty text, zero times and zero counts.
  const int past = crispasr_result_n_segments(result.r);
  EXPECT_STREQ(crispasr_result_segment_text(result.r, past), "");
  EXPECT_EQ(crispasr_result_segment_t0(result.r, -1), 0);
  EXPECT_EQ(crispasr_result_segment_t1(result.r, past), 0);
  EXPECT_EQ(crispasr_result_n_words(result.r, past), 0);
  EXPECT_STREQ(crispasr_result_word_text(result.r, 0, 100000), "");
  EXPECT_EQ(crispasr_result_word_t1(result.r, past, 0), 0);
  // Minus one lies outside the range of a probability, so it cannot be mistaken for a real but low
  // one.
  EXPECT_FLOAT_EQ(crispasr_result_word_p(result.r, 0, -1), -1.0F);
  EXPECT_EQ(crispasr_result_n_segments(nullptr), 0);
}

TEST_F(Recognition, AbortAndEmptyInputGiveNoResult) {
  Session session{open()};
  std::atomic<bool> stop{true};
  // A lambda without captures converts to a C function pointer, so the flag travels through the
  // user pointer. It is already set, so the run must give up and return null.
  crispasr_session_set_abort_callback(
      session.s, [](void* flag) { return static_cast<std::atomic<bool>*>(flag)->load(); }, &stop);
  EXPECT_EQ(transcribe_single(session.s, samples_->data(), n(), "en"), nullptr);
  // Cleared so that the next null comes from the zero sample count and not from the abort.
  stop = false;
  EXPECT_EQ(transcribe_single(session.s, samples_->data(), 0, "en"), nullptr);
  EXPECT_EQ(transcribe_single(nullptr, samples_->data(), n(), "en"), nullptr);
}

TEST_F(Recognition, FilesThatAreNoWhisperModelGiveNoSession) {
  const auto foreign = dir_->path() / "model.gguf";
  {
    // The inner block closes the stream, so the bytes are on disk before the file is opened as a
    // model.
    std::ofstream out(foreign, std::ios::binary);
    out << "GGUF\x03\0\0\0 not a recogniser";
  }
  const auto truncated = dir_->path() / "truncated.bin";
  {
    std::ofstream out(truncated, std::ios::binary);
    const std::uint32_t magic = 0x67676d6c;
    out.write(reinterpret_cast<const char*>(&magic), 4);
    // The file ends after six bytes, so loading must also fail cleanly when the data runs out just
    // after the magic number.
    out << "xx";
  }
  for (const auto& path : {foreign, truncated, dir_->path() / "missing.bin"}) {
    SCOPED_TRACE(path.string());
    // Even with "whisper" named outright, the content decides: another format, a cut-off file and
    // a missing one all give null.
    EXPECT_EQ(crispasr_session_open(path.c_str(), "whisper", cpu_params()), nullptr);
  }
  char backends[256];
  EXPECT_GE(crispasr_list_backends(backends, sizeof backends), 1);
  EXPECT_STREQ(backends, "whisper,parakeet,wav2vec2");
}

}  // namespace
}  // namespace tamrix::speechkit_test

namespace tamrix::speechkit_test {
namespace {

// whisper.cpp's tree ships a generator of a tiny random parakeet model; the kit must tell the file from
// a whisper file by its header alone and run it on the parakeet recogniser. Its decoder gives no logits
// to boost, so hot words are accepted there and change nothing.
TEST(ParakeetRecognition, AParakeetFileRunsOnTheParakeetRecogniserAndAcceptsHotWords) {
  auto dir = *fs::PrivateTempDir::create("tamrix-parakeet-test-");
  const auto model = dir.path() / "ggml-whisper-looking-name.bin";
  write_tiny_parakeet_model(model, true);
  Session session{crispasr_session_open(model.c_str(), "qwen3", cpu_params())};
  ASSERT_NE(session.s, nullptr);
  EXPECT_STREQ(crispasr_session_backend_name(session.s), "parakeet");
  const SpeechAudio audio = make_speech(dir.path(), {"Editors cut the news."});
  const std::vector<float> samples = *wav::load_wav_mono_16k(audio.wav);
  const auto n = static_cast<std::int32_t>(samples.size());
  std::vector<std::string> texts;
  // The first pass, without hot words, is the baseline for the second. Both use the same session,
  // so only the list differs.
  for (const char* words : {"", "剪辑,tamrix"}) {
    SCOPED_TRACE(words);
    ASSERT_EQ(crispasr_session_set_hotwords(session.s, words, 2.0F), 0);
    Result result{transcribe_single(session.s, samples.data(), n, "ja")};
    ASSERT_NE(result.r, nullptr);
    ASSERT_EQ(crispasr_result_n_segments(result.r), 1);
    // Copied into a string because the result is freed at the end of this pass, while the texts
    // are compared after the loop.
    const std::string text = crispasr_result_segment_text(result.r, 0);
    // One "a" per 80-ms encoder frame of the whole file.
    EXPECT_EQ(text, std::string(text.size(), 'a'));
    // 80 ms at 16 kHz are 1280 samples, so 32000 samples should give about 25 letters; two either
    // way are allowed for the edges.
    EXPECT_NEAR(static_cast<double>(text.size()), samples.size() / 1280.0, 2.0);
    EXPECT_LE(crispasr_result_segment_t0(result.r, 0), crispasr_result_segment_t1(result.r, 0));
    EXPECT_LE(crispasr_result_segment_t1(result.r, 0), static_cast<std::int64_t>(samples.size() / 160));
    texts.push_back(text);
  }
  EXPECT_EQ(texts[0], texts[1]);
  EXPECT_EQ(crispasr_session_set_hotwords(nullptr, "", 2.0F), -1);
  // A null list is an error, unlike the empty text, which is accepted with 0.
  EXPECT_EQ(crispasr_session_set_hotwords(session.s, nullptr, 2.0F), -1);
}

}  // namespace
}  // namespace tamrix::speechkit_test
