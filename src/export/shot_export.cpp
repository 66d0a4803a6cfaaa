/*
 * Turns a list of millisecond shot ranges into runs of export_media_job, one per shot or a single
 * joined run. export_shots wraps export_shots_job with an event sink; the job checks the request,
 * builds its media requests through shot_request and rescales each job's percentage for the whole
 * list. The validators return cleaned values (trimmed folder, bare stem, sorted shots), and the
 * later steps work on those, not on the raw request fields. check_queued_shot_export runs the same
 * validators, so a change to one of them reaches both the queue check and the job.
 */
#include "export/shot_export.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <system_error>

#include "export/media_export.hpp"
#include "i18n/messages.hpp"
#include "records/record.hpp"
#include "support/file_names.hpp"
#include "support/fs.hpp"
#include "support/text.hpp"

namespace tamrix::exporting {
namespace {

namespace stdfs = std::filesystem;

// Integer arithmetic only, so nothing is rounded: 61005 gives "61.005". Expects ms of at least 0,
// which validate_shots ensures for both bounds; the remainder of a negative number is itself
// negative and would print a second minus sign.
std::string milliseconds_as_seconds(std::int32_t ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d.%03d", ms / 1000, ms % 1000);
  return buf;
}

// Catches names such as "C:clip", which hold no separator and would pass the slash test in
// validate_shot_file_name.
bool looks_like_drive(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

ExportMediaRequest shot_request(const ExportShotsRequest& request, const stdfs::path& output,
                                std::vector<ExportSegmentInput> segments) {
  // The values are given by position, so their order must follow the fields of ExportMediaRequest.
  return ExportMediaRequest{request.media_file_path,
                            fs::path_text(output),
                            ExportMode::Highlight,
                            std::move(segments),
                            std::nullopt,
                            std::nullopt,
                            "mp4"};
}

// "<stem>_2.mp4" for the second use of a name within one request, and so on.
std::string distinct_name(std::map<std::string, int>& used, const std::string& name) {
  // A new name starts at 0 in the map, so its first use makes 1 and comes back unchanged; the
  // third "a.mp4" becomes "a_3.mp4". The name must contain a dot, since substr throws when rfind
  // finds none; shot_clip_file_name supplies ".mp4".
  const int uses = ++used[name];
  if (uses == 1) return name;
  const auto dot = name.rfind('.');
  return name.substr(0, dot) + "_" + std::to_string(uses) + name.substr(dot);
}

// Shared by the job and the queue check, so both refuse a blank folder in the same words. The
// result is a view, so the text passed in must outlive it.
Result<std::string_view> named_shot_folder(std::string_view output_directory) {
  const std::string_view trimmed = text::trim(output_directory);
  if (trimmed.empty()) return failure(i18n::lookup_message("rust.export_shots.error.output_directory_required"));
  return trimmed;
}

}  // namespace

// 3723004 gives "01-02-03-004" and 360000000 gives "100-00-00-000". Even the largest 64-bit count
// has 13 digits of hours, which fits the buffer.
std::string format_file_time(std::int64_t ms) {
  if (ms < 0) ms = 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02lld-%02lld-%02lld-%03lld", static_cast<long long>(ms / 3600000),
                static_cast<long long>(ms % 3600000 / 60000), static_cast<long long>(ms % 60000 / 1000),
                static_cast<long long>(ms % 1000));
  return buf;
}

// The index counts from 0, so it equals the number of shots already finished: the last of 4 shots
// at 100 percent gives (1 + 3) / 4, or 100. The clamp keeps the cast in range, because converting
// an out-of-range double to an integer is undefined.
std::uint8_t forwarded_shot_percent(std::uint8_t p, std::uint64_t index, std::uint64_t total) {
  if (total == 0) return 0;
  const double value = std::round((p / 100.0 + static_cast<double>(index)) / static_cast<double>(total) * 100.0);
  return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
}

Result<stdfs::path> prepare_shot_output_directory(std::string_view output_directory) {
  auto named = named_shot_folder(output_directory);
  if (!named) return failure(std::move(named.error()));
  const std::string_view trimmed = *named;
  const stdfs::path folder{std::string(trimmed)};
  std::error_code ec;
  stdfs::create_directories(folder, ec);
  // Tests the error code and not the return value, because create_directories also returns false
  // when the folder already exists.
  if (ec) {
    return failure(i18n::tr("rust.export_shots.error.create_output_directory_failed",
                            {{"path", std::string(trimmed)}, {"error", ec.message()}}));
  }
  return folder;
}

Result<std::string> validate_shot_file_name(std::string_view file_name) {
  const auto refuse = [] { return failure(i18n::lookup_message("rust.export_shots.error.invalid_file_name")); };
  const std::string_view trimmed = text::trim(file_name);
  // The name is later joined to the folder with the path operator, where separators or ".." could
  // lead out of it and an absolute path would replace it. Such names are refused, not repaired.
  if (trimmed.empty() || trimmed == "." || trimmed == ".." || looks_like_drive(trimmed) ||
      trimmed.find_first_of("/\\") != std::string_view::npos) {
    return refuse();
  }
  std::string_view stem = trimmed;
  // Only the last extension goes: "clip.tar.mp4" gives "clip.tar". A dot in first place is no
  // extension, so ".hidden" stays whole.
  if (const auto dot = stem.rfind('.'); dot != std::string_view::npos && dot != 0) stem = stem.substr(0, dot);
  // Trimmed again because cutting the extension can expose a space: "take .mp4" gives "take".
  stem = text::trim(stem);
  if (stem.empty()) return refuse();
  return std::string(stem);
}

Result<std::vector<ExportShotInput>> validate_shots(const std::vector<ExportShotInput>& shots) {
  if (shots.empty()) return failure(i18n::lookup_message("rust.export_shots.error.no_shots"));
  // Sorts a copy, so the caller's list keeps its order. Overlapping or identical shots are
  // accepted.
  std::vector<ExportShotInput> sorted = shots;
  std::stable_sort(sorted.begin(), sorted.end(), [](const ExportShotInput& a, const ExportShotInput& b) {
    return a.start_ms != b.start_ms ? a.start_ms < b.start_ms : a.shot_index < b.shot_index;
  });
  for (const ExportShotInput& shot : sorted) {
    // One bad shot refuses the whole request, before a media job has started.
    if (shot.shot_index < 0 || shot.start_ms < 0 || shot.end_ms <= shot.start_ms) {
      return failure(i18n::lookup_message("rust.export_shots.error.invalid_shot_range"));
    }
  }
  return sorted;
}

// Shot 1500 to 4000 of "trip" gives "trip_00-00-01-500_00-00-04-000.mp4" when the name fits.
std::string shot_clip_file_name(std::string_view name, const ExportShotInput& shot) {
  // Room for distinct_name's "_<n>".
  return fs::fitting_file_name(name,
                               "_" + format_file_time(shot.start_ms) + "_" + format_file_time(shot.end_ms) + ".mp4", 8);
}

ExportSegmentInput shot_segment_input(const ExportShotInput& shot) {
  return {milliseconds_as_seconds(shot.start_ms), milliseconds_as_seconds(shot.end_ms)};
}

// Keeps none of the cleaned values; the job derives them again from the request when it runs.
Status check_queued_shot_export(const ExportShotsRequest& request) {
  if (auto named = named_shot_folder(request.output_directory); !named) return failure(std::move(named.error()));
  if (auto name = validate_shot_file_name(request.file_name); !name) return failure(std::move(name.error()));
  if (auto shots = validate_shots(request.shots); !shots) return failure(std::move(shots.error()));
  return {};
}

Result<ExportShotsResult> export_shots_job(const ExportShotsRequest& request, const ShotProgressSink& progress,
                                           const std::atomic<bool>* abort) {
  auto folder = prepare_shot_output_directory(request.output_directory);
  if (!folder) return failure(std::move(folder.error()));
  auto name = validate_shot_file_name(request.file_name);
  if (!name) return failure(std::move(name.error()));
  auto shots = validate_shots(request.shots);
  if (!shots) return failure(std::move(shots.error()));
  // At least 1, since validate_shots refuses an empty list.
  const std::uint64_t total = shots->size();

  if (auto st = progress({0, 0, total, i18n::lookup_message("rust.export_shots.progress.preparing")}); !st) {
    return failure(std::move(st.error()));
  }
  ExportShotsResult result;
  if (request.merge_shots) {
    std::vector<ExportSegmentInput> segments;
    // Taken from the sorted list, so the segments are handed over by start time whatever the order
    // in the request.
    for (const ExportShotInput& shot : *shots) segments.push_back(shot_segment_input(shot));
    auto exported = export_media_job(
        shot_request(request, *folder / fs::fitting_file_name(*name, ".mp4", 0), std::move(segments)),
        [&](const ExportProgress& report) {
          return progress({report.progress_percent, total, total, report.message});
        },
        abort);
    if (!exported) return failure(std::move(exported.error()));
    result.output_file_paths.push_back(std::move(exported->output_file_path));
  } else {
    // Counts names within this request only; it does not look at files already in the folder.
    std::map<std::string, int> used;
    for (std::uint64_t k = 0; k < total; ++k) {
      const ExportShotInput& shot = (*shots)[k];
      const stdfs::path output = *folder / distinct_name(used, shot_clip_file_name(*name, shot));
      auto exported = export_media_job(
          shot_request(request, output, {shot_segment_input(shot)}),
          [&](const ExportProgress& report) {
            // The percentage takes the zero-based k, while the report carries the number of the
            // current shot: the second of 4 shots at 50 percent is sent as 38 with 2 of 4.
            return progress({forwarded_shot_percent(report.progress_percent, k, total), k + 1, total, report.message});
          },
          abort);
      // The paths collected so far are dropped with the result, so the caller receives only the
      // failure.
      if (!exported) return failure(std::move(exported.error()));
      result.output_file_paths.push_back(std::move(exported->output_file_path));
    }
  }
  if (auto st = progress({100, total, total, i18n::lookup_message("rust.export_shots.progress.completed")}); !st) {
    return failure(std::move(st.error()));
  }
  return result;
}

Result<ExportShotsResult> export_shots(records::EventSink& sink, const ExportShotsRequest& request) {
  // The sink is captured by reference and used only during this blocking call. The callback
  // returns success whatever happens to the event, and no abort flag is passed on.
  return export_shots_job(request, [&sink](const ShotExportProgress& report) -> Status {
    emit_export_progress(sink, events::shot_export_progress.name, records::write_text(report));
    return {};
  });
}

}  // namespace tamrix::exporting
