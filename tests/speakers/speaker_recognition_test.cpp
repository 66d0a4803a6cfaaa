// Speaker recognition: the naming, turn, assignment and merging rules on small tables, then whole runs
// over a conversation of three clearly different espeak-ng voices whose layout is known.
#include <gtest/gtest.h>

#include <set>

#include "i18n/messages.hpp"
#include "speakers/speaker_library.hpp"
#include "speakers/speaker_recognition.hpp"
#include "speakers/speaker_turns.hpp"
#include "support/fs.hpp"
#include "testing/segments.hpp"
#include "testing/voices.hpp"

namespace tamrix::speakers {
namespace {

using transcript::Segment;
using transcript::Transcript;
using transcript::testing::segment;
using transcript::testing::spanning;
using transcript::testing::word;

// A name needs more than half of the votes in its cluster. Label 0 gives Alice 10 of 10, label 1
// splits 5 to 5 between Alice and Bob, and label 2 gives Carol 7 of 7 with three turns unmatched.
TEST(SpeakerRecognitionRules, ClusterNamesNeedAClearMajority) {
  std::vector<SpeakerTurn> turns;
  std::vector<std::optional<SpeakerMatch>> matches;
  for (int i = 0; i < 10; ++i) {
    turns.push_back({std::nullopt, i * 1.0, i + 1.0, 0});
    matches.push_back(SpeakerMatch{"Alice", 0.9F});
    turns.push_back({std::nullopt, i * 1.0, i + 1.0, 1});
    matches.push_back(SpeakerMatch{i % 2 == 0 ? "Alice" : "Bob", 0.9F});
    turns.push_back({std::nullopt, i * 1.0, i + 1.0, 2});
    matches.push_back(i < 7 ? std::optional<SpeakerMatch>(SpeakerMatch{"Carol", 0.8F}) : std::nullopt);
  }
  // The vote writes names into turns in place. The winning name goes to the whole cluster, so the
  // three unmatched turns of label 2 become Carol too.
  vote_cluster_names(turns, matches);
  for (const auto& t : turns) {
    // Shares of 0.5 name nobody; unmatched turns do not count against a name.
    const std::optional<std::string> expected = t.label == 0   ? "Alice"
                                                : t.label == 2 ? "Carol"
                                                               : std::optional<std::string>();
    EXPECT_EQ(t.name, expected) << t.label;
  }
}

TEST(SpeakerRecognitionRules, TurnsJoinAcrossShortGapsAndTinyOnesDrop) {
  // The turns are not in time order, 2.3 s comes before 0.0 s, while the result runs by start
  // time. A merge that relied on input order would fail here.
  const std::vector<SpeakerTurn> turns = {{std::nullopt, 2.3, 3.0, 0},  {std::nullopt, 0.0, 1.0, 0},
                                          {std::nullopt, 1.25, 1.9, 0}, {std::nullopt, 3.5, 3.6, 1},
                                          {"Ann", 3.7, 5.0, 1},         {"Ann", 5.2, 6.0, 1}};
  // The two Ann turns join across 0.2 s. The dropped turn shares their label 1 and ends 0.1 s
  // before the first of them, yet the merged turn starts at 3.7, not at 3.5.
  const auto merged = merge_speaker_turns(turns);
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ((std::pair{merged[0].start, merged[0].end}), (std::pair{0.0, 1.9}));  // a gap of 0.25 s joins
  EXPECT_EQ((std::pair{merged[1].start, merged[1].end}), (std::pair{2.3, 3.0}));  // 0.4 s does not
  EXPECT_EQ(merged[2].name, "Ann");                                               // another name never joins
  EXPECT_EQ((std::pair{merged[2].start, merged[2].end}), (std::pair{3.7, 6.0}));  // the 0.1 s turn is gone
}

// Overlap is summed per speaker, and the speaker of the previous piece has an advantage: another
// one takes over only with a share above 0.55. This keeps near ties from flipping the speaker
// between neighbouring pieces.
TEST(SpeakerRecognitionRules, PiecesTakeTheSpeakerTheyOverlapMost) {
  struct Case {
    const char* name;
    std::vector<Segment> pieces;
    std::vector<std::optional<std::string>> expected;
  };
  // An unnamed turn shows as speaker-(label + 1), so label 1 is speaker-2. In a piece at 2.0-3.9,
  // speaker-1 has 1.0 s and speaker-2 has 0.9 s; 1.0 / 1.9 = 0.53 is too little to switch. With
  // the piece ending at 3.5 it is 1.0 s to 0.5 s, and 0.67 switches.
  const std::vector<SpeakerTurn> turns = {
      {std::nullopt, 0.0, 2.0, 1}, {std::nullopt, 2.0, 3.0, 0}, {std::nullopt, 3.0, 3.9, 1}, {"Ann", 10.0, 12.0, 0}};
  // A single piece has no previous speaker, which is why 2.0-3.9 alone gives speaker-1. In the
  // tie, both speakers have 1.0 s inside 1.0-3.0, and speaker-1 wins with the turn that comes
  // later in time.
  const std::vector<Case> cases = {
      {"share 0.53 after speaker-2 keeps speaker-2",
       {segment(std::nullopt, 0, 2, "x"), segment(std::nullopt, 2.0, 3.9, "x")},
       {"speaker-2", "speaker-2"}},
      {"first piece takes the best", {segment(std::nullopt, 2.0, 3.9, "x")}, {"speaker-1"}},
      {"share above 0.55 switches",
       {segment(std::nullopt, 0, 2, "x"), segment(std::nullopt, 2.0, 3.5, "x")},
       {"speaker-2", "speaker-1"}},
      {"no overlap follows the previous",
       {segment(std::nullopt, 0, 2, "x"), segment(std::nullopt, 6, 7, "x")},
       {"speaker-2", "speaker-2"}},
      {"no overlap and no previous keeps its own", {segment("old", 6, 7, "x")}, {"old"}},
      {"a name wins over the label", {segment(std::nullopt, 10, 12, "x")}, {"Ann"}},
      {"equal sums go to the later name", {segment(std::nullopt, 1.0, 3.0, "x")}, {"speaker-1"}},
  };
  for (const auto& c : cases) {
    auto pieces = c.pieces;
    assign_segment_speakers(pieces, turns);
    std::vector<std::optional<std::string>> got;
    for (const auto& p : pieces) got.push_back(p.speaker_id);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(SpeakerRecognitionRules, SameSpeakerPiecesMergeUntilASentenceEnds) {
  struct Case {
    std::string a, b, joined;
  };
  // One space goes between the texts unless the characters on both sides are CJK, so 你好 and 世界
  // close up while iPhone and 发布 do not. Blanks already at the seam collapse into one, and an
  // empty side adds none.
  const std::vector<Case> joins = {
      {"Hello,", "world.", "Hello, world."},    {"你好", "世界", "你好世界"},
      {"你好，", "世界", "你好，世界"},         {"Hello ", " world", "Hello world"},
      {"iPhone", "发布", "iPhone 发布"},        {"3", "4", "3 4"},
      {"こんにちは", "世界", "こんにちは世界"}, {"", "x", "x"},
  };
  for (const auto& j : joins) EXPECT_EQ(join_speaker_texts(j.a, j.b), j.joined) << j.a << "|" << j.b;

  // The first piece ends in a comma, so the second may join it. The second ends in a full stop,
  // which closes the merged segment although the next piece has speaker A as well.
  Segment a = segment("A", 0, 1, "Hello,");
  a.words = std::vector<transcript::WordTimestamp>{{"Hello,", 0, 1, std::nullopt}};
  Segment b = segment("A", 1, 2, "world.");
  b.words = std::vector<transcript::WordTimestamp>{{" world.", 1, 2, std::nullopt}};
  const auto merged = merge_same_speaker_segments({a, b, segment("A", 2, 3, "Next."), segment("B", 3, 4, "Other"),
                                                   segment("B", 4, 5, "still"), segment(std::nullopt, 5, 6, "none")});
  ASSERT_EQ(merged.size(), 4u);
  EXPECT_EQ(merged[0].text, "Hello, world.");
  EXPECT_EQ(merged[0].end, 2.0);
  EXPECT_EQ(merged[0].words->size(), 2u);
  EXPECT_EQ(merged[1].text, "Next.");
  EXPECT_EQ(merged[2].text, "Other still");
  EXPECT_EQ(merged[3].speaker_id, std::nullopt);
  // Words survive a merge only when both pieces have them.
  EXPECT_FALSE(merge_same_speaker_segments({a, segment("A", 1, 2, "x")})[0].words.has_value());
}

// Splitting and merging must cancel out while the speaker stays the same. The splitter returns
// joints beside the pieces, and with them the merge restores the original spacing; the general
// join rule would put a space between "3," and "000".
TEST(SpeakerRecognitionRules, PiecesOfOneSegmentRejoinWithItsOwnSpacing) {
  const auto plain = [](std::string text) { return segment("A", 0, 4, std::move(text)); };
  const auto worded = [](std::vector<std::string> texts) {
    std::vector<transcript::WordTimestamp> words;
    for (std::size_t i = 0; i < texts.size(); ++i) words.push_back(word(texts[i], 0.5 * i, 0.5 * (i + 1)));
    return spanning(std::move(words), "", "A");
  };
  struct Case {
    const char* name;
    std::vector<Segment> segments;
    std::vector<std::string> texts;
  };
  // The last case holds both kinds of seam: the cuts after the commas close up without a space,
  // while the two segments get one between them. With wider spacing, inner blanks survive and
  // those at the outer edges go.
  const std::vector<Case> cases = {
      {"a thousands comma", {plain("It costs 3,000 dollars.")}, {"It costs 3,000 dollars."}},
      {"a comma before a digit", {plain("Wait,2 more")}, {"Wait,2 more"}},
      {"a cut at \", \" keeps one space", {plain("Yes, and sure")}, {"Yes, and sure"}},
      {"wider spacing stays, a sentence end still parts",
       {plain(" Well,   ok, fine!  Go ")},
       {"Well,   ok, fine!", "Go"}},
      {"CJK", {plain("你好，世界，3,000。")}, {"你好，世界，3,000。"}},
      {"words", {worded({"It", " costs", " 3,", "000", " dollars."})}, {"It costs 3,000 dollars."}},
      {"words with a space at the cut", {worded({"Yes,", " and", " sure"})}, {"Yes, and sure"}},
      {"across segments a comma gets a space", {plain("Hello,"), plain("world.")}, {"Hello, world."}},
      {"across segments CJK stays together", {plain("你好"), plain("世界")}, {"你好世界"}},
      {"cut segments side by side", {plain("So,3"), plain("4,5 left")}, {"So,3 4,5 left"}},
  };
  for (const auto& c : cases) {
    const SpeakerTurnPieces cut = split_segments_for_speaker_turns(c.segments);
    ASSERT_EQ(cut.joints.size(), cut.pieces.size()) << c.name;
    EXPECT_EQ(transcript::testing::texts(merge_same_speaker_segments(cut.pieces, cut.joints)), c.texts) << c.name;
  }
  const Segment source = worded({"It", " costs", " 3,", "000", " dollars."});
  // The cut falls between " 3," and "000", the one place where a word ends in a comma. Comparing
  // whole segments is stricter than comparing texts as above.
  const SpeakerTurnPieces cut = split_segments_for_speaker_turns({source});
  EXPECT_EQ(cut.pieces.size(), 2u);
  EXPECT_EQ(merge_same_speaker_segments(cut.pieces, cut.joints), std::vector<Segment>{source});
}

TEST(SpeakerRecognitionRules, SpeakerListIsSortedAndColouredByFirstAppearance) {
  // First appearance runs B, A, C, so B holds the first colour although it is listed second. C has
  // a reversed segment, 5 to 4, and its sample ends at 5, where it starts.
  const auto speakers = build_transcript_speakers(
      {segment("B", 0, 1, "x"), segment("A", 1, 2, "x"), segment("B", 2, 3, "x"), segment("C", 5, 4, "x")});
  ASSERT_EQ(speakers.size(), 3u);
  EXPECT_EQ(speakers[0].name, "A");
  EXPECT_EQ(speakers[0].fill, (transcript::ColorModifier{8, 145, 178, 48}));
  EXPECT_EQ(speakers[1].name, "B");
  EXPECT_EQ(speakers[1].border, (transcript::ColorModifier{79, 70, 229, 255}));
  EXPECT_EQ(speakers[1].outline, (transcript::ColorModifier{79, 70, 229, 200}));
  EXPECT_EQ(speakers[1].sample, (transcript::Sample{0, 1}));
  EXPECT_EQ(speakers[2].sample, (transcript::Sample{5, 5}));
  EXPECT_EQ(speakers[2].fill, (transcript::ColorModifier{5, 150, 105, 48}));
}

// ---- whole runs over real speech ----

class SpeakerRecognitionRun : public ::testing::Test {
 protected:
  // The speech is made once and shared by the tests of this suite, so a test must change copies
  // and leave conversation_ as it is. The folder comes first because converse needs its path.
  static void SetUpTestSuite() {
    dir_ = new fs::PrivateTempDir(*fs::PrivateTempDir::create("tamrix-recognition-"));
    conversation_ = new speakers_test::Conversation(speakers_test::converse(
        dir_->path(), {{"en-us+Annie", "Editors cut the interview into short clips for the news."},
                       {"en-us+Andy", "The quick brown fox jumps over the lazy dog by the river."},
                       {"en-gb-x-rp+david", "We will meet again tomorrow at the old studio downtown."},
                       {"en-us+Annie", "Please send the final timeline to the colour room tonight."},
                       {"en-us+Andy", "Every camera recorded the whole morning without a break."},
                       {"en-gb-x-rp+david", "The director asked for one more take of the last scene."}}));
  }
  static void TearDownTestSuite() {
    delete conversation_;
    delete dir_;
  }

  // Returns a fresh copy, so a test can change texts or times without touching the shared
  // conversation. The srt value is a marker that recognition must pass through unchanged.
  static Transcript transcript() {
    Transcript t;
    t.segments = conversation_->segments;
    t.srt = "kept";
    return t;
  }

  static std::vector<std::optional<std::string>> speakers_of(const Transcript& t) {
    std::vector<std::optional<std::string>> out;
    for (const auto& s : t.segments) out.push_back(s.speaker_id);
    return out;
  }

  static SpeakerRecognitionOptions options() {
    auto o = default_speaker_recognition_options();
    o.speaker_model = speakers_test::wespeaker_model().string();
    return o;
  }

  static inline fs::PrivateTempDir* dir_ = nullptr;
  static inline speakers_test::Conversation* conversation_ = nullptr;
};

TEST_F(SpeakerRecognitionRun, ThreeVoicesGetThreeSpeakersInTheirPlaces) {
  std::vector<int> percents;
  auto result = recognize_speakers(conversation_->wav, transcript(), options(),
                                   [&](const SpeakerRecognitionProgress& p) { percents.push_back(p.percent); });
  ASSERT_TRUE(result.has_value()) << result.error();
  using S = std::optional<std::string>;
  EXPECT_EQ(speakers_of(*result),
            (std::vector<S>{"speaker-1", "speaker-2", "speaker-3", "speaker-1", "speaker-2", "speaker-3"}));
  ASSERT_EQ(result->speakers.size(), 3u);
  EXPECT_EQ(result->speakers[0].name, "speaker-1");
  EXPECT_EQ(result->speakers[0].sample.start, conversation_->segments[0].start);
  EXPECT_EQ(result->srt, "kept");
  // The whole list is compared, so an extra, missing or reordered progress report fails the test.
  EXPECT_EQ(percents, (std::vector<int>{8, 16, 30, 40, 50, 60, 70, 80, 84, 94, 100}));
}

TEST_F(SpeakerRecognitionRun, SegmentsCutIntoPiecesComeBackWithTheirOwnText) {
  Transcript t = transcript();
  // The commas in 3,000 and between frames and into have no space after them, so a wrong rejoin
  // shows up as a stray blank. The audio is unchanged, so the pieces of a segment still belong to
  // one voice.
  t.segments[0].text = "Editors cut the interview, all 3,000 frames,into clips for the news.";
  t.segments[1].text = "The quick brown fox,2 foxes, jump over the lazy dog by the river.";
  auto result = recognize_speakers(conversation_->wav, t, options(), {});
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(transcript::testing::texts(result->segments), transcript::testing::texts(t.segments));
}

TEST_F(SpeakerRecognitionRun, SpeakerCountSettings) {
  struct Case {
    bool automatic;
    std::optional<std::int32_t> count;
    std::size_t speakers;
  };
  // A requested count has limits: 1 still yields two speakers, and 150 yields six, one for each
  // segment. With no count, the three voices are found even with the automatic setting off, and a
  // count of 2 holds with it on.
  for (const auto& c : std::vector<Case>{{false, 1, 2}, {false, std::nullopt, 3}, {true, 2, 2}, {false, 150, 6}}) {
    auto o = options();
    o.auto_speaker_count = c.automatic;
    o.speaker_count = c.count;
    auto result = recognize_speakers(conversation_->wav, transcript(), o, {});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->speakers.size(), c.speakers) << c.automatic << " " << c.count.value_or(-1);
  }
}

TEST_F(SpeakerRecognitionRun, RegisteredVoiceprintsNameTheirSpeaker) {
  const auto library = dir_->path() / "library";
  std::filesystem::create_directories(library);
  auto embedder = *load_speaker_embedder(speakers_test::wespeaker_model(), 2);
  const auto& first = conversation_->segments[1];  // the second voice's first sentence
  // Seconds become sample positions at 16000 per second: a sentence from 3.5 to 6.0 s would start
  // at sample 56000 and take 40000 samples. The casts drop fractions.
  auto embedding =
      *embed_speaker_audio(embedder, std::span(conversation_->samples)
                                         .subspan(static_cast<std::size_t>(first.start * 16000),
                                                  static_cast<std::size_t>((first.end - first.start) * 16000)));
  // The file stem, speaker-17-ab, links the profile to the name map, and the mapped name wins over
  // the one inside the profile. The temporary stream closes at the end of the statement, so the
  // file is complete before recognition runs.
  std::ofstream(library / "speaker-17-ab.spkr") << voiceprint_profile_text({"ignored", embedding});
  ASSERT_TRUE(write_speaker_name_map(library, {{"speaker-17-ab", "Zoë"}}).has_value());

  auto o = options();
  o.library_dir = library;
  // One sentence is enrolled, yet Zoë is expected at both places where that voice speaks. The
  // third voice stays speaker-3 and does not move up to the free number.
  auto named = recognize_speakers(conversation_->wav, transcript(), o, {});
  ASSERT_TRUE(named.has_value()) << named.error();
  using S = std::optional<std::string>;
  EXPECT_EQ(speakers_of(*named), (std::vector<S>{"speaker-1", "Zoë", "speaker-3", "speaker-1", "Zoë", "speaker-3"}));
  EXPECT_EQ(named->speakers.front().name, "Zoë");  // byte order: "Z" before "s"
  o.enable_voiceprint = false;
  auto unnamed = recognize_speakers(conversation_->wav, transcript(), o, {});
  ASSERT_TRUE(unnamed.has_value()) << unnamed.error();
  EXPECT_EQ(speakers_of(*unnamed)[1], "speaker-2");
}

TEST_F(SpeakerRecognitionRun, FailuresAndTheEmptyTranscript) {
  std::vector<SpeakerRecognitionProgress> seen;
  const auto record = [&](const SpeakerRecognitionProgress& p) { seen.push_back(p); };
  // An empty transcript counts as success and comes back unchanged after a single report.
  auto empty = recognize_speakers(conversation_->wav, Transcript{}, options(), record);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, Transcript{});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].percent, 100);
  EXPECT_EQ(seen[0].message, i18n::tr("rust.speaker.progress.empty_transcript"));

  const auto silent = dir_->path() / "silent.wav";
  speakers_test::write_wav(silent, {});
  EXPECT_EQ(recognize_speakers(silent, transcript(), options(), {}).error(),
            i18n::tr("rust.speaker.error.empty_audio", {{"audio_path", silent.string()}}));

  Transcript late = transcript();
  // Moving the segments by 1000 s puts them past the end of the short recording, so there is no
  // audio to take for them.
  for (auto& s : late.segments) {
    s.start += 1000;
    s.end += 1000;
  }
  seen.clear();
  EXPECT_EQ(recognize_speakers(conversation_->wav, late, options(), record).error(),
            i18n::lookup_message("rust.speaker.error.no_valid_segments"));
  EXPECT_EQ(seen.back().percent, 80);  // after the extraction progress

  auto missing_model = options();
  missing_model.speaker_model = "no-such-speaker-model";
  EXPECT_EQ(recognize_speakers(conversation_->wav, transcript(), missing_model, {}).error(),
            i18n::tr("rust.speaker.error.model_not_found", {{"model_filename", "no-such-speaker-model.gguf"}}));
  // This entry point takes the model path itself, and its message names the file without the
  // folder.
  EXPECT_EQ(
      run_speaker_recognition(conversation_->wav, transcript(), dir_->path() / "gone.gguf", options(), {}).error(),
      i18n::tr("rust.speaker.error.model_not_found", {{"model_filename", "gone.gguf"}}));

  // TitaNet with voiceprints on and a library folder asks the kit's database, which this kit cannot load.
  auto titanet = options();
  titanet.speaker_model = speakers_test::titanet_model().string();
  titanet.library_dir = dir_->path();
  auto refused = recognize_speakers(conversation_->wav, transcript(), titanet, {});
  // The whole run fails here; it does not fall back to unnamed speakers.
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "failed to load speaker db " + dir_->path().string() + ": speaker db load returned null");

  auto bad_map = options();
  bad_map.library_dir = dir_->path() / "bad-map";
  std::filesystem::create_directories(*bad_map.library_dir);
  // The content is valid JSON but an array, which cannot map keys to names. The check covers the
  // start of the message and leaves the detail open.
  std::ofstream(*bad_map.library_dir / "speaker-names.json") << "[1]";
  EXPECT_TRUE(recognize_speakers(conversation_->wav, transcript(), bad_map, {})
                  .error()
                  .starts_with("Failed to parse speaker name map"));
}

}  // namespace
}  // namespace tamrix::speakers
