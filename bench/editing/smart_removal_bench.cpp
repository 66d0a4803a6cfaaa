// Smart removal on a two-hour talk (2,000 segments of two speakers, about 40,000 Chinese and English
// tokens with fillers, stutters, near repeats and a sentence restarted three times every 50
// segments, a subtitle vector for every segment). Goal: under 200 ms of back-end time for the whole
// command with every detector, retakes included.
//   BM_FindRemovals: the detectors alone, on the transcript in memory.
//   BM_SmartRemoveCommand: the command on the transcript saved through the real save path, from
//   opening the workspace to the answer, storing every finding each time (the marks are taken away
//   again between iterations, outside the timing).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>

#include "db/database.hpp"
#include "db/database_files.hpp"
#include "editing/smart_removal.hpp"
#include "settings/app_paths.hpp"
#include "support/fs.hpp"
#include "transcript/segment_edits.hpp"
#include "transcript/stored_transcript.hpp"
#include "transcript/transcript_save.hpp"
#include "workspace/subtitle_embeddings.hpp"
#include "workspace/timeline_commands.hpp"
#include "workspace/workspace_store.hpp"

namespace {

using namespace tamrix;

// 2,000 segments, one starting every 3.6 s, make 7,200 s, the two hours of the talk.
constexpr int SEGMENTS = 2000;
constexpr double SEGMENT_SECONDS = 3.6;

constexpr const char* CLAUSES[] = {
    "我们先看一下今天的素材",
    "这个镜头的光线非常好",
    "后面这一段节奏有点慢",
    "你可以把音乐放低一点",
    "画面的颜色还需要调整",
    "这里的对白要重新剪",
    "整体的故事线比较清楚",
    "开头可以再紧凑一些",
    "we should trim the intro",
    "the second take sounds better",
    "let me check the audio levels",
    "this shot is a bit shaky",
    "主持人的问题很有意思",
    "嘉宾的回答也很精彩",
    "我们下周再录一期",
    "观众的反馈都很积极",
    "字幕的位置要往上移",
    "转场的效果太花哨了",
    "结尾那段可以保留",
    "the colour grade looks warm",
    "we need a wider shot here",
    "这一句话说得不太清楚",
};

// A linear congruential step: the unsigned product wraps modulo 2^32, which is well defined. The
// low bits of such a generator repeat after short periods, so the lowest eight are dropped before
// callers take a remainder. The caller owns the state, so one seed gives the same sequence on
// every run.
std::uint32_t next_random(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

std::string clause(std::uint32_t& rng) { return CLAUSES[next_random(rng) % std::size(CLAUSES)]; }

// The seed is fixed, so both benchmarks and every run work on the same text. Adding a clause, or
// drawing once more or once less from `rng`, changes all the text after it and makes older timings
// hard to compare.
transcript::Transcript two_hours() {
  transcript::Transcript t;
  std::uint32_t rng = 7;
  for (int s = 0; s < SEGMENTS; ++s) {
    transcript::Segment seg;
    // Speakers change every five segments: 0 to 4 are Host, 5 to 9 Guest, 10 to 14 Host again.
    seg.speaker_id = (s / 5) % 2 == 0 ? "Host" : "Guest";
    seg.start = s * SEGMENT_SECONDS;
    // Starts are 3.6 s apart, so the usual pause is 0.2 s, and 1.1 s after segments 0, 9, 18 and
    // so on.
    seg.end = seg.start + (s % 9 == 0 ? 2.5 : 3.4);  // every ninth is followed by a long pause
    const int in_run = s % 50;
    if (in_run < 3) {
      // A sentence started three times, each telling a little longer.
      static const char* const TELLINGS[] = {"我们今天来聊一聊，这台相机的", "我们今天来聊一聊，这款相机的画质",
                                             "我们今天来聊一聊，这款相机的画质表现和续航能力到底怎么样"};
      seg.text = TELLINGS[in_run];
      seg.speaker_id = "Host";
    } else {
      // The three periods share no factor, so the prefixes also meet in one segment: 53 has
      // remainder 3 by 10 and 4 by 7, and its text opens with the filler and then the stutter.
      if (s % 10 == 3) seg.text += "嗯，";
      if (s % 7 == 4) seg.text += "我我我";
      if (s % 13 == 5) seg.text += "um, ";
      // Held in a variable because segments 6, 17, 28 and so on put this same clause on both sides
      // of the comma; they draw once from `rng`, the others twice.
      const std::string first = clause(rng);
      seg.text += first + "，";
      // Every eleventh tells its clause again, dropping nothing but a particle.
      seg.text += s % 11 == 6 ? first : clause(rng);
      seg.text += "。";
    }
    t.segments.push_back(std::move(seg));
  }
  return t;
}

// The vector depends on the segment's position alone, so both benchmarks give a segment the same
// one. Components run from -0.5 to 0.499. Seed 1 is shared by the tellings of every run (0 to 2,
// 50 to 52 and so on); the others start at 103, so none of them falls on it.
std::vector<float> vector_for(int s) {
  std::vector<float> v(workspace::SUBTITLE_EMBEDDING_DIMENSION);
  std::uint32_t rng = static_cast<std::uint32_t>(s % 50 < 3 ? 1 : s + 100);  // the three tellings agree
  for (float& x : v) x = static_cast<float>(next_random(rng) % 1000) / 1000.0F - 0.5F;
  return v;
}

struct Talk {
  std::int32_t workspace_id = 0;
  std::string media;
  std::filesystem::path root;
};

// The benchmark library may call a benchmark function several times while it settles the iteration
// count; the static keeps the costly setup to one per process.
const Talk& saved_talk() {
  static const Talk made = [] {
    auto storage = fs::PrivateTempDir::create("tamrix-editing-bench-");
    if (!storage) std::abort();
    Talk out;
    // The folder has to outlive `storage`, which ends with this lambda, because the command reads
    // the databases under it later.
    out.root = storage->release();
    // Must come before app_database_path() below, which takes no argument and so depends on this
    // process-wide setting.
    if (!db::configure_storage_directory(out.root / "storage")) std::abort();
    std::filesystem::create_directories(out.root / "ws");
    out.media = (out.root / "ws" / "talk.mp4").string();
    std::ofstream(out.media) << "media";
    auto record = workspace::register_workspace(db::app_database_path(), (out.root / "ws").string());
    if (!record) std::abort();
    out.workspace_id = record->id;
    auto databases = workspace::WorkspaceDatabases::open(record->id);
    if (!databases || !transcript::save_transcription_result(*databases, out.media, two_hours(), "zh")) std::abort();
    // Read back because the embedding rows need the ids the segments were stored under. The
    // position in the loaded list must equal the generator's `s`, or the tellings would lose their
    // shared vector.
    auto stored = transcript::load_stored_transcript(databases->main(), out.media);
    auto vectors = databases->vector();
    if (!stored || !*stored || !vectors) std::abort();
    std::vector<workspace::SubtitleEmbeddingRow> rows;
    for (std::size_t i = 0; i < (*stored)->segments.size(); ++i)
      rows.push_back({(*stored)->segments[i].id, vector_for(static_cast<int>(i))});
    if (!workspace::replace_subtitle_embeddings(**vectors, rows)) std::abort();
    return out;
  }();
  return made;
}

void BM_FindRemovals(benchmark::State& state) {
  const transcript::Transcript t = two_hours();
  transcript::StoredTranscriptRecord record;
  for (std::size_t i = 0; i < t.segments.size(); ++i) {
    const auto& s = t.segments[i];
    // Ids count from 1, indexes from 0, and seconds become whole milliseconds by truncation:
    // segment 0 runs from 0 to 2500.
    record.segments.push_back({static_cast<std::int32_t>(i + 1),
                               static_cast<std::int32_t>(i),
                               s.speaker_id == "Host" ? 1 : 2,
                               s.speaker_id,
                               static_cast<std::int32_t>(s.start * 1000),
                               static_cast<std::int32_t>(s.end * 1000),
                               s.text,
                               std::nullopt,
                               {},
                               {}});
  }
  const auto views = editing::segment_views(record);
  editing::SegmentEmbeddings vectors;
  // One vector per view, in the same order.
  for (std::size_t i = 0; i < views.size(); ++i) vectors.push_back(vector_for(static_cast<int>(i)));
  const auto settings = editing::normalize_remove_words_settings(settings::default_remove_words_settings());
  std::size_t found = 0;
  for (auto _ : state) {
    auto findings = editing::find_removals(views, &vectors, settings);
    // Overwritten on each pass, not summed, so the counter shows the findings of a single pass.
    found = findings.ranges.size() + findings.gap_keys.size();
    benchmark::DoNotOptimize(findings);
  }
  state.counters["findings"] = static_cast<double>(found);
}
BENCHMARK(BM_FindRemovals)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SmartRemoveCommand(benchmark::State& state) {
  const Talk& talk = saved_talk();
  const auto app = settings::AppPaths::fixed(talk.root / "roaming", talk.root / "local");
  std::size_t found = 0;
  for (auto _ : state) {
    auto result = editing::smart_remove_transcript_words(app, talk.workspace_id, talk.media);
    // An empty answer also stops the run: the talk is full of fillers, so a pass that removes no
    // text would time the wrong work.
    if (!result || result->deleted_text_ranges.empty()) std::abort();
    found = result->deleted_text_ranges.size() + result->deleted_gap_keys.size();
    // Both kinds of mark must go, or the next iteration would start from a transcript already
    // marked and do different work. A failure in either call aborts for that reason.
    state.PauseTiming();
    if (!transcript::unmark_transcript_text_ranges_deleted(talk.workspace_id, talk.media,
                                                           result->deleted_text_ranges) ||
        !workspace::unmark_transcript_gaps_deleted(talk.workspace_id, talk.media, result->deleted_gap_keys))
      std::abort();
    state.ResumeTiming();
  }
  state.counters["stored"] = static_cast<double>(found);
  state.counters["goal_ms"] = 150;
}
BENCHMARK(BM_SmartRemoveCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
