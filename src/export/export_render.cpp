/*
 * Runs one export through ffmpeg and turns what comes back into progress reports and a Status. The
 * plan becomes a graph script and an argument list, the runner executes them, and its progress
 * callback maps output time to a percentage before handing it to the caller. Two sources can raise
 * the one local stop flag: a report the caller refuses, and a watcher thread that polls the abort
 * flag and the end of the program. Once the runner returns, the watcher is joined, and the
 * outcomes are tested in a fixed order: refusal, abort, success, failure.
 */
#include "export/export_render.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "export/export_runs.hpp"
#include "i18n/messages.hpp"
#include "media/ffmpeg.hpp"
#include "support/fs.hpp"
#include "support/media_time.hpp"
#include "support/text.hpp"
#include "tasks/task_execution.hpp"

namespace tamrix::exporting {
namespace {

// Passes a raised abort flag, or the end of the program, on to the run's own stop flag, which the
// runner looks at every 100 ms.
class AbortWatch {
 public:
  // The thread keeps a reference to `stop`, which must therefore outlive the watch. `abort` may be
  // null; then only the end of the program is watched.
  AbortWatch(const std::atomic<bool>* abort, std::atomic<bool>& stop)
      : thread_([abort, &stop, this](std::stop_token token) {
          const std::atomic<bool>& ending = exports_ending();
          std::unique_lock lock(mutex_);
          while (!token.stop_requested()) {
            if ((abort != nullptr && abort->load()) || ending.load()) {
              fired_ = true;
              stop = true;
              return;
            }
            // The predicate is never true, so the wait ends after 20 ms or at once on a stop
            // request, and finish() need not sit out the interval.
            wake_.wait_for(lock, token, std::chrono::milliseconds(20), [] { return false; });
          }
        }) {}
  // Ends the watch; true when it stopped the run.
  bool finish() {
    thread_.request_stop();
    thread_.join();
    // Read without the lock: the join has ended the only thread that writes it.
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool fired_ = false;
  // Declared last, so the mutex, the condition variable and the flag exist before the thread uses
  // them and are destroyed after it is joined.
  std::jthread thread_;
};

// ffmpeg speaks of the file it was handed, the temporary one; the user only ever chose the output.
std::string naming_the_output(std::string text, const std::filesystem::path& temporary,
                              const std::string& output_text) {
  // The "file:" form goes first because it contains the plain path; the other order would leave
  // the prefix in front of the output name.
  for (const std::string& written : {media::file_arg(temporary), fs::path_text(temporary)}) {
    // The search resumes behind the inserted text, so an output name that contains the temporary
    // one cannot loop forever.
    for (auto at = text.find(written); at != std::string::npos; at = text.find(written, at + output_text.size()))
      text.replace(at, written.size(), output_text);
  }
  return text;
}

}  // namespace

std::int64_t total_kept_ms(std::span<const KeptRange> kept) {
  double seconds = 0;
  for (const KeptRange& range : kept) seconds += range.end - range.start;
  return media_time::whole_ms_nearest(seconds);
}

std::optional<std::uint8_t> ffmpeg_progress_percent(std::int64_t out_time_ms, std::int64_t total_ms) {
  if (total_ms <= 0) return std::nullopt;
  // A negative time counts as 0: 2500 of 10000 ms gives 25, 12000 of 10000 gives 99.
  const double fraction = std::clamp(static_cast<double>(out_time_ms) / static_cast<double>(total_ms), 0.0, 0.99);
  return static_cast<std::uint8_t>(std::round(fraction * 100));
}

std::uint8_t rendering_percent(std::uint8_t p) {
  const double m = std::clamp(std::round(p * 0.89 + 10), 0.0, 255.0);
  return static_cast<std::uint8_t>(std::min(m, 99.0));
}

Status render_export(const ExportRenderPlan& plan, const std::filesystem::path& work_folder,
                     const ExportProgressCallback& progress, const std::string& output_text,
                     const std::atomic<bool>* abort) {
  auto ffmpeg = media::resolve_ffmpeg_path();
  if (!ffmpeg) return failure(std::move(ffmpeg.error()));

  const std::string source_text = fs::path_text(plan.source);
  const std::int64_t total_ms = total_kept_ms(plan.kept);
  // The scale's lowest value, so p = 0 brings no report.
  std::uint8_t last_reported = 10;
  std::optional<std::string> refused;
  std::atomic<bool> stop{false};

  // The graph grows with the cut list, past what one argument may hold, so it goes in a file of
  // the run's own private folder.
  const auto start_failed = [&](const std::string& error) {
    return failure(i18n::tr("rust.export.error.ffmpeg_start_failed", {{"path", source_text}, {"error", error}}));
  };
  const std::filesystem::path graph_script = work_folder / "graph.txt";
  if (auto st = fs::atomic_write(graph_script, build_export_filter_graph(plan)); !st) return start_failed(st.error());

  media::FfmpegRun run;
  run.args = build_export_args(plan, graph_script);
  run.expected_output = plan.temporary;
  run.cancel = &stop;
  run.on_progress = [&](const media::FfmpegProgress& block) {
    // Blocks may still arrive before the runner sees the stop flag; dropping them keeps the first
    // refusal.
    if (refused) return;
    const auto p = ffmpeg_progress_percent(block.out_time_ms, total_ms);
    if (!p) return;
    const std::uint8_t m = rendering_percent(*p);
    if (m <= last_reported) return;
    last_reported = m;
    if (auto st = progress({m, "rendering", i18n::lookup_message("rust.export.progress.rendering"), output_text});
        !st) {
      refused = std::move(st.error());
      stop = true;
    }
  };

  AbortWatch watch(abort, stop);
  auto result = media::run_ffmpeg(*ffmpeg, run);
  const bool aborted = watch.finish();
  // Tested before the result, so a run that finished just as it was refused or aborted does not
  // count as a success.
  if (refused) return failure(std::move(*refused));
  if (aborted) return failure(std::string(tasks::TASK_ABORTED_MARKER));
  if (result) return {};
  using Kind = media::FfmpegFailure::Kind;
  const media::FfmpegFailure& why = result.error();
  if (why.kind == Kind::Start || why.kind == Kind::Cancelled) return start_failed(why.detail);
  return failure(
      i18n::tr("rust.export.error.ffmpeg_failed",
               {{"path", source_text},
                {"error", naming_the_output(std::string(text::trim(why.detail)), plan.temporary, output_text)}}));
}

}  // namespace tamrix::exporting
