// The editor's flow on ten minutes of speech by two voices, each step timed on its own and reported
// as a counter: indexing's rows (the media file and no voice activity, so the worker finds it),
// transcription and storage (the spawned worker on the tiny model forced to known words, the save,
// the read-back), speaker recognition with its re-save, the subtitle vectors of the new segments,
// loading the stored transcript, marking a word and a gap deleted, splitting and merging a segment,
// smart removal, and a subtitle search. One pass; the steps run in the order an editor takes them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench_cache.hpp"
#include "bench_transcription.hpp"
#include "db/database.hpp"
#include "editing/smart_removal.hpp"
#include "editing/speaker_recognition_for_transcript.hpp"
#include "editing/transcript_subtitle_embeddings.hpp"
#include "jobs/media_transcription.hpp"
#include "support/fs.hpp"
#include "transcript/segment_edits.hpp"
#include "transcript/stored_transcript.hpp"
#include "workspace/media_files.hpp"
#include "workspace/timeline_commands.hpp"
#include "workspace/workspace_databases.hpp"
#include "workspace/workspace_store.hpp"

namespace {

using namespace tamrix;
using Clock = std::chrono::steady_clock;

// Built once, as a static inside the benchmark. Members initialise in declaration order, so `dir`
// has to stay above `folder`, which is derived from it. The speech, models, configuration and
// storage all live under `dir`, so it must outlive every step.
struct Inputs {
  fs::PrivateTempDir dir = *fs::PrivateTempDir::create("tamrix-flow-bench-");
  std::filesystem::path folder = dir.path() / "ws";
  std::filesystem::path media;
  std::int32_t workspace_id = 0;

  Inputs() {
    std::filesystem::create_directories(folder);
    // canonical() needs an existing directory, hence the creation first. The media path and the
    // registered workspace path are both built from the resolved folder, so they share one
    // spelling even if the temporary directory is reached through a symlink.
    folder = std::filesystem::canonical(folder);
    media = folder / "speech.wav";
    bench::make_two_voices_taking_turns(dir.path(), media,
                                        bench::whole_number_setting("TAMRIX_BENCH_FLOW_SECONDS", 600));
    // Sets the storage directory, so it comes before app_database_path() is asked for below.
    bench::prepare_benchmark_transcription(dir.path());
    auto record = workspace::register_workspace(db::app_database_path(), folder.string());
    if (!record) std::abort();
    workspace_id = static_cast<std::int32_t>(record->id);
  }
};

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Ends the process on a failed step, since the later steps build on its rows. Callers can
// therefore dereference what comes back without testing it.
template <class R>
R checked(R result, const char* step) {
  if (!result) {
    std::fprintf(stderr, "%s failed: %s\n", step, result.error().c_str());
    std::abort();
  }
  return result;
}

void BM_EditorFlowOverTenMinutes(benchmark::State& state) {
  // Constructed before the loop, so making the speech and preparing the models enter no counter.
  // It also sets the environment that AppPaths::from_environment() reads two lines down, so the
  // order matters.
  static Inputs in;
  const std::string media = in.media.string();
  const auto paths = settings::AppPaths::from_environment();
  for (auto _ : state) {
    const auto began = Clock::now();
    auto t = Clock::now();
    {
      // The databases close at the end of this block, before `t` is read, so index_s includes
      // opening and closing them.
      auto databases = checked(workspace::WorkspaceDatabases::open(in.workspace_id), "open");
      const auto& ws = databases->workspace();
      checked(databases->main().execute("INSERT OR IGNORE INTO project_spaces (id, name, local_path) VALUES (?, ?, ?)",
                                        ws.id, ws.name, ws.local_path),
              "workspace row");
      workspace::MediaFileUpsert row;
      row.project_space_id = in.workspace_id;
      row.file_path = media;
      row.file_name = in.media.filename().string();
      row.media_type = "audio";
      row.import_source = "workspace_index";
      checked(workspace::upsert_media_file(databases->main(), row), "index");
    }
    state.counters["index_s"] = seconds_since(t);

    t = Clock::now();
    auto stored =
        checked(jobs::transcribe_and_store({nullptr, &paths, in.workspace_id, media, {}, nullptr}), "transcribe");
    state.counters["transcribe_s"] = seconds_since(t);
    state.counters["segments"] = static_cast<double>(stored->segments.size());

    t = Clock::now();
    // Finding the audio counts towards speakers_s.
    auto audio = checked(editing::resolve_speaker_audio_path(in.workspace_id, media), "audio");
    auto labelled = checked(
        editing::recognize_speakers_for_transcript(paths, in.workspace_id, media, *audio, stored->segments, {}, {}),
        "speakers");
    state.counters["speakers_s"] = seconds_since(t);

    t = Clock::now();
    // Takes the segments speaker recognition returned, not `stored`, whose rows were saved again
    // since. The search at the end depends on these vectors.
    checked(editing::vectorize_transcript_segments(nullptr, in.workspace_id, labelled->segments), "subtitle vectors");
    state.counters["subtitle_vectors_s"] = seconds_since(t);

    t = Clock::now();
    auto loaded = checked(transcript::load_workspace_media_transcript(in.workspace_id, media), "load");
    state.counters["load_s"] = seconds_since(t);
    // A snapshot from before the edits: the steps below change the database, not this list. They
    // need at least two segments, the second with three words or more.
    const auto& segments = (*loaded)->segments;

    t = Clock::now();
    // Offsets count from zero with the end excluded: in "the quick brown fox", 4 to 9 covers
    // "quick".
    const std::vector<transcript::TranscriptTextRangeInput> word = {{segments[0].id, 4, 9, "quick"}};
    checked(transcript::mark_transcript_text_ranges_deleted(in.workspace_id, media, word), "mark word");
    state.counters["mark_word_s"] = seconds_since(t);

    t = Clock::now();
    // A gap is named by the ids of the segments on either side, so ids 7 and 8 give "7-8".
    const std::string gap = std::to_string(segments[0].id) + "-" + std::to_string(segments[1].id);
    checked(workspace::mark_transcript_gaps_deleted(in.workspace_id, media, {gap}), "mark gap");
    state.counters["mark_gap_s"] = seconds_since(t);

    t = Clock::now();
    // Index 2 is the third word, "brown" in the forced text, so neither half is left empty.
    auto split = checked(
        transcript::split_transcript_segment_at_word(in.workspace_id, media, (*segments[1].words)[2].id), "split");
    state.counters["split_s"] = seconds_since(t);

    t = Clock::now();
    // Uses ids from the split's answer, as `segments` predates it. The halves of segment 1 sit at
    // positions 1 and 2, so this joins them again.
    checked(transcript::merge_transcript_segments(in.workspace_id, media, split->segments[1].id, split->segments[2].id),
            "merge");
    state.counters["merge_s"] = seconds_since(t);

    t = Clock::now();
    checked(editing::smart_remove_transcript_words(paths, in.workspace_id, media), "smart removal");
    state.counters["smart_removal_s"] = seconds_since(t);

    t = Clock::now();
    checked(editing::search_subtitle_segments_by_embedding(in.workspace_id, media, "quick brown fox", 10), "search");
    state.counters["search_s"] = seconds_since(t);
    state.SetIterationTime(seconds_since(began));
    benchmark::DoNotOptimize(labelled);
  }
}
// One iteration, because a second would start from a workspace already transcribed and edited, and
// would overwrite the counters, which are assigned and not summed.
BENCHMARK(BM_EditorFlowOverTenMinutes)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
