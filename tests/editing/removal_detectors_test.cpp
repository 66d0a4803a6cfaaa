// Tests editing/repeat_detection.cpp, editing/retake_detection.cpp and editing/smart_removal.cpp.
// Each removal detector as a table of transcripts built for the purpose: pauses at the threshold's
// edges, Chinese and English fillers, stutters, reduplicated words, a sentence said three times with
// small changes, and near repeats that must stay.
#include <gtest/gtest.h>

#include "editing/repeat_detection.hpp"
#include "editing/retake_detection.hpp"
#include "editing/smart_removal.hpp"

namespace tamrix::editing {
namespace {

// One transcript segment as a table row. The speaker defaults to 1, so a row names a speaker only
// where a change of voice is the point of the case.
struct Seg {
  std::string text;
  std::int32_t start_ms = 0;
  std::int32_t end_ms = 0;
  std::optional<std::int32_t> speaker = 1;
};

// Segment ids are 1, 2, … in order.
std::vector<SegmentView> views_of(const std::vector<Seg>& segs) {
  // The second field, the timed words, is left null, so detectors called through this helper work
  // from text and segment times alone.
  std::vector<SegmentView> views;
  for (std::size_t i = 0; i < segs.size(); ++i)
    views.push_back(
        {segs[i].text, nullptr, static_cast<std::int32_t>(i + 1), segs[i].start_ms, segs[i].end_ms, segs[i].speaker});
  return views;
}

// Puts ranges into one line, such as "1:0-2:我我" for segment 1, offsets 0 up to but not including
// 2, joined by "|". One string comparison thus covers the number of ranges, their order, offsets
// and text; no ranges give an empty string.
std::string rendered(const std::vector<TranscriptTextRangeInput>& ranges) {
  std::string out;
  for (const auto& r : ranges) {
    if (!out.empty()) out += "|";
    out += std::to_string(r.segment_id) + ":" + std::to_string(r.start_offset) + "-" + std::to_string(r.end_offset) +
           ":" + r.text;
  }
  return out;
}

RemoveWordsSettings defaults() { return normalize_remove_words_settings(settings::default_remove_words_settings()); }

TEST(RepeatsAndFillers, OneSegmentEach) {
  // Offsets in `ranges` count a Chinese character as one, not as its three UTF-8 bytes: the first
  // telling of the long sentence is 13 characters plus its comma, hence 0-14.
  struct Case {
    std::string text;
    std::string ranges;
  } cases[] = {
      {"我我我觉得", "1:0-2:我我"},  // a stutter keeps its last copy
      {"我我我我我我我好", ""},      // seven copies are more than a stutter
      {"the the cat", "1:0-4:the "},
      {"天天开心", ""},  // reduplicated words stay
      {"讨论讨论吧", ""},
      {"高高兴兴", ""},               // A A B B loses no character
      {"123 123 go", ""},             // repeated numbers stay
      {"嗯，我们走", "1:0-2:嗯，"},   // the filler takes its comma
      {"我嗯好", ""},                 // not between separators
      {"um, umbrella", "1:0-3:um,"},  // um is not the start of umbrella
      {"I mean it works", "1:0-6:I mean"},
      {"那个人很好", ""},
      {"好吧，那个，我们开始", "1:3-6:那个，"},
      // A second telling that only drops a particle: the first telling goes, with its comma.
      {"我们今天要讨论的项目很重要，我们今天要讨论项目很重要", "1:0-14:我们今天要讨论的项目很重要，"},
      // One word that differs keeps both.
      {"我们今天要讨论的项目很重要，我们明天要讨论的项目很重要", ""},
  };
  for (const auto& c : cases) {
    const std::vector<Seg> segs{{c.text, 0, 1000}};
    EXPECT_EQ(rendered(detect_repeats_and_fillers(views_of(segs), defaults()).ranges), c.ranges) << c.text;
  }
}

TEST(RepeatsAndFillers, RepeatsAcrossSegmentsAndSettings) {
  const std::vector<Seg> stutter{{"我们去", 0, 1000}, {"我们去吃饭吧", 1000, 2000}};
  // The segment break does not hide the repeat: the copy in segment 1 goes and the fuller telling
  // in segment 2 stays.
  EXPECT_EQ(rendered(detect_repeats_and_fillers(views_of(stutter), defaults()).ranges), "1:0-3:我们去");

  auto s = defaults();
  s.duplicate.min_length = 8;  // "the the" is 7 units long
  const std::vector<Seg> short_stutter{{"the the cat", 0, 1000}};
  EXPECT_EQ(rendered(detect_repeats_and_fillers(views_of(short_stutter), s).ranges), "");
  // Starts again from the defaults, so that the previous change cannot be what suppresses the next
  // finding.
  s = defaults();
  // Three copies now exceed the limit and count as intended, though under the defaults the same
  // text loses two of them.
  s.duplicate.max_frequency = 2;
  const std::vector<Seg> three{{"我我我觉得", 0, 1000}};
  EXPECT_EQ(rendered(detect_repeats_and_fillers(views_of(three), s).ranges), "");
  s = defaults();
  // The list replaces the default words and does not extend them: 嗯 stays this time, while 好吧,
  // which the defaults leave alone, goes with its comma.
  s.filler.words = {"好吧"};
  const std::vector<Seg> custom{{"好吧，嗯，开始", 0, 1000}};
  EXPECT_EQ(rendered(detect_repeats_and_fillers(views_of(custom), s).ranges), "1:0-3:好吧，");
}

TEST(RepeatsAndFillers, FillerWidenedToTimedWords) {
  const std::string text = "嗯 我们开始";
  const std::vector<StoredTranscriptWord> words{
      {0, "嗯", 0, 300, {}}, {1, "我们", 400, 800, {}}, {2, "开始", 800, 1200, {}}};
  auto s = defaults();
  // The filler ends at 300 ms, and 200 more reach 500, inside 我们 (400 to 800). A word is not cut
  // in half, so the range grows to its end at offset 4; 开始 starts at 800 and is untouched.
  s.filler.suffix_offset = 200;
  // Built by hand because views_of passes no words. The view holds a pointer to `words`, which
  // must outlive the call.
  const std::vector<SegmentView> views{{text, &words, 1, 0, 1200, std::nullopt}};
  EXPECT_EQ(rendered(detect_repeats_and_fillers(views, s).ranges), "1:0-4:嗯 我们");
}

TEST(Pauses, GapKeysAtTheThresholdsEdges) {
  // The silences are 1000 ms before the first segment, then 800, 799 and -100, as the last two
  // segments overlap.
  const std::vector<Seg> segs{{"a", 1000, 2000}, {"b", 2800, 3000}, {"c", 3799, 4000}, {"d", 3900, 5000}};
  // The threshold is inclusive: 800 counts as a pause and 799 does not.
  EXPECT_EQ(pause_gap_keys(views_of(segs), 800), (std::vector<std::string>{"start-1", "1-2"}));
  // Even at threshold 0 the overlapping pair 3-4 is no pause.
  EXPECT_EQ(pause_gap_keys(views_of(segs), 0), (std::vector<std::string>{"start-1", "1-2", "2-3"}));
  EXPECT_EQ(pause_gap_keys(views_of(segs), 1001), (std::vector<std::string>{}));
  const std::vector<Seg> from_zero{{"a", 0, 1000}, {"b", 1000, 2000}};
  // Segments that touch have a gap of 0, which meets threshold 0, but a transcript starting at 0
  // gets no "start-1" key.
  EXPECT_EQ(pause_gap_keys(views_of(from_zero), 0), (std::vector<std::string>{"1-2"}));
  EXPECT_TRUE(pause_gap_keys({}, 0).empty());
  EXPECT_TRUE(detect_repeats_and_fillers({}, defaults()).ranges.empty());
}

TEST(TextRetakes, TableOfTranscripts) {
  // found_before fills the vector that the detector both reads and extends, so a case can start
  // from earlier findings. In the last but one, offsets 0 to 9 are already marked; the remaining
  // 出去玩吧 is told again in segment 2, so the whole segment becomes one range. The last case shows
  // that overlapping and touching ranges merge, with the text "abcdef" and not the joined
  // "abccdef". In the 15 s case the silence from 2000 to 17001 is 15001 ms, and nothing is removed
  // although segments 2 and 3 are close.
  struct Case {
    std::string name;
    std::vector<Seg> segs;
    std::vector<TranscriptTextRangeInput> found_before;
    std::string ranges;
  } cases[] = {
      {"a sentence said three times",
       {{"我们今天来聊一聊，这台相机的", 0, 2000},
        {"我们今天来聊一聊，这款相机的画质", 2500, 5000},
        {"我们今天来聊一聊，这款相机的画质表现和续航能力到底怎么样", 5500, 12000}},
       {},
       "1:0-14:我们今天来聊一聊，这台相机的|2:0-16:我们今天来聊一聊，这款相机的画质"},
      {"a number that differs keeps its telling",
       {{"我们今天来聊一聊，这台相机有3个镜头", 0, 2000},
        {"我们今天来聊一聊，这台相机有4个镜头", 2500, 5000},
        {"我们今天来聊一聊，这台相机有4个镜头而且每个都很清晰锐利", 5500, 12000}},
       {},
       "2:0-18:我们今天来聊一聊，这台相机有4个镜头"},
      {"another speaker in between",
       {{"我们今天来聊一聊，这台相机的", 0, 2000},
        {"我们今天来聊一聊，这款相机的画质", 2500, 5000, 2},
        {"我们今天来聊一聊，这款相机的画质表现和续航能力到底怎么样", 5500, 12000}},
       {},
       ""},
      {"more than 15 s apart",
       {{"我们今天来聊一聊，这台相机的", 0, 2000},
        {"我们今天来聊一聊，这款相机的画质", 17001, 19000},
        {"我们今天来聊一聊，这款相机的画质表现和续航能力到底怎么样", 19500, 25000}},
       {},
       ""},
      {"a false start", {{"我们可以，我们可以先把素材导入进来", 0, 3000}}, {}, "1:0-5:我们可以，"},
      {"neighbouring clauses apart from 的",
       {{"我们的团队今天完成了项目，我们团队今天完成了项目。", 0, 3000}},
       {},
       "1:13-25:我们团队今天完成了项目。"},
      {"neighbouring clauses of two speakers",
       {{"我们的团队今天完成了项目，", 0, 3000}, {"我们团队今天完成了项目。", 3000, 6000, 2}},
       {},
       ""},
      {"a mostly removed segment told again later, merged with what was found",
       {{"今天天气非常好我们出去玩吧", 0, 3000}, {"那我们出去玩吧好不好", 4000, 6000}},
       {{1, 0, 9, "今天天气非常好我们"}},
       "1:0-13:今天天气非常好我们出去玩吧"},
      {"overlapping findings come out as one range",
       {{"abcdef ghi", 0, 1000}},
       {{1, 0, 3, "abc"}, {1, 2, 5, "cde"}, {1, 5, 6, "f"}},
       "1:0-6:abcdef"},
  };
  for (const auto& c : cases) {
    // A copy, since the cases are const here and the detector changes the vector in place.
    auto ranges = c.found_before;
    detect_text_retakes(ranges, views_of(c.segs), defaults().duplicate);
    EXPECT_EQ(rendered(ranges), c.ranges) << c.name;
  }
}

TEST(TextRetakes, ClauseRules) {
  const auto t = [](std::initializer_list<const char*> tokens) {
    return std::vector<std::string>(tokens.begin(), tokens.end());
  };
  // The decision names the telling to delete, so swapping a and b turns DeleteLater into
  // DeleteEarlier, as the first two cases show. "fea" is a cut-off "features", so the unfinished
  // clause goes although it comes later.
  struct Case {
    std::vector<std::string> a, b;
    ClauseDecision decision;
  } cases[] = {
      {t({"我", "们", "的", "团", "队", "完", "成", "了", "它"}), t({"我", "们", "团", "队", "完", "成", "了", "它"}),
       ClauseDecision::DeleteLater},  // equal without 的 and 们; the later one is shorter
      {t({"我", "们", "团", "队", "完", "成", "了", "它"}), t({"我", "们", "的", "团", "队", "完", "成", "了", "它"}),
       ClauseDecision::DeleteEarlier},
      {t({"we", "will", "show", "you", "the", "new", "camera", "features"}),
       t({"we", "will", "show", "you", "the", "new", "camera", "fea"}), ClauseDecision::DeleteLater},  // cut off
      {t({"不", "好", "看", "不"}), t({"不", "好", "看", "的", "电", "影"}), ClauseDecision::DeleteEarlier},
      {t({"不", "好", "看", "吗"}), t({"不", "好", "看", "的", "电", "影"}), ClauseDecision::Undecided},
      {t({"a", "b"}), t({"a", "b", "c"}), ClauseDecision::Undecided},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_clause_repeat(c.a, c.b), c.decision);

  // These spans are byte offsets, unlike the character offsets of the ranges: 你好， is three
  // characters of three bytes, hence 0 to 9. A stop belongs to the clause before it, and the point
  // in 3.5 does not split.
  EXPECT_EQ(split_into_clauses("你好，世界。价格3.5元!ok"), (ClauseSpans{{0, 9}, {9, 18}, {18, 31}, {31, 33}}));
  // The surrounding spaces and the stop itself are dropped; without a stop the whole trimmed text
  // is the clause.
  EXPECT_EQ(leading_clause("  我们今天 ，你好"), "我们今天");
  EXPECT_EQ(leading_clause(" no stop "), "no stop");
}

TEST(SimilarSegmentRetakes, NeedCloseVectorsOfOneSpeakerNearInTime) {
  // Unit vectors along one axis make the similarity plain: the same axis gives cosine 1, two
  // different axes give 0.
  const auto axis = [](std::size_t k) {
    std::vector<float> v(384, 0.0F);
    v[k] = 1.0F;
    return v;
  };
  const std::vector<float> north = axis(0);
  const std::vector<float> east = axis(1);
  const std::string told = "我们这次发布的新产品在性能方面有很大提升，感谢大家";
  const std::string again = "我们这次发布的新产品在性能方面有很大的提升";
  // `vectors` runs parallel to `segs`, and an entry may be empty. The cases after the first change
  // one condition at a time; in the last the silence is 18001 - 3000 = 15001 ms.
  struct Case {
    std::string name;
    std::vector<Seg> segs;
    SegmentEmbeddings vectors;
    std::string ranges;
  } cases[] = {
      {"close",
       {{told, 0, 3000}, {again, 4000, 8000}},
       {north, north},
       "1:0-21:我们这次发布的新产品在性能方面有很大提升，"},
      {"not similar", {{told, 0, 3000}, {again, 4000, 8000}}, {north, east}, ""},
      {"no vector", {{told, 0, 3000}, {again, 4000, 8000}}, {north, std::nullopt}, ""},
      {"other speaker", {{told, 0, 3000}, {again, 4000, 8000, 2}}, {north, north}, ""},
      {"too late", {{told, 0, 3000}, {again, 18001, 20000}}, {north, north}, ""},
  };
  for (const auto& c : cases) {
    std::vector<TranscriptTextRangeInput> ranges;
    detect_similar_segment_retakes(ranges, views_of(c.segs), c.vectors, defaults().duplicate);
    EXPECT_EQ(rendered(ranges), c.ranges) << c.name;
  }
  // Without vectors the text alone finds nothing here: the telling is not repeated right away.
  const auto views = views_of(cases[0].segs);
  EXPECT_EQ(rendered(find_removals(views, nullptr, defaults()).ranges), "");
  // The same two segments with matching vectors now give the range that the detector found alone,
  // so find_removals passes the vectors on.
  const SegmentEmbeddings close{north, north};
  EXPECT_EQ(rendered(find_removals(views, &close, defaults()).ranges),
            "1:0-21:我们这次发布的新产品在性能方面有很大提升，");
}

TEST(Settings, ClampedAndFillerWordsCleaned) {
  RemoveWordsSettings s;
  s.pause = {-5, 4000, 10};
  // Words are trimmed, blanks dropped and duplicates removed without regard to case, the first
  // spelling winning: "  UM " becomes "UM" and "um" disappears.
  s.filler = {{"  UM ", "um", "", "  ", "嗯"}, 5000, -1};
  // 1 is raised to 2, 100 lowered to 20 and 3001 to 3000, while 0 is already within its range.
  s.duplicate = {1, 100, 3001, 0};
  const auto n = normalize_remove_words_settings(s);
  EXPECT_EQ(n.pause, (settings::PauseSettings{0, 3000, 10}));
  EXPECT_EQ(n.filler, (settings::FillerSettings{{"UM", "嗯"}, 3000, 0}));
  EXPECT_EQ(n.duplicate, (settings::DuplicateSettings{2, 20, 3000, 0}));
  s.filler.words = {" ", ""};
  // A list with nothing but blanks falls back to the default words, so cleaning cannot leave the
  // filler list empty.
  EXPECT_EQ(normalize_remove_words_settings(s).filler.words, settings::default_remove_words_settings().filler.words);
  // The match ignores case and the trailing comma, so "Um，" is found through "UM"; a stutter such
  // as 我我 is not a filler.
  EXPECT_TRUE(is_filler_range({1, 0, 3, "Um，"}, n.filler));
  EXPECT_FALSE(is_filler_range({1, 0, 3, "我我"}, n.filler));
}

}  // namespace
}  // namespace tamrix::editing
