// The JianYing draft package of a timeline export: a zip archive holding draft_content.json and
// draft_meta_info.json (in that order, Deflate, no folders, no comment) that the editor opens as a
// draft placing the kept ranges of one media file back to back on a single video track.
//
// One segment per kept range, at the kept seconds themselves (the editor places them on its own
// frame grid). Every time in the documents is whole microseconds (round half away from zero,
// saturating); a segment's length is that of its range's difference, so the target starts are the
// running sum of the lengths. A length is cut where it would pass the media's own duration: a start
// and a length each rounded up can end a microsecond past a range that ends with the media. The
// package holds no cover image, so the meta document names none. All values that do not come from
// the timeline are the editor's fixed defaults. Object keys are written in ascending byte order
// with two-space indentation.
//
// Writing: the archive is built in memory, written to "<output without extension>.zip.tmp" beside
// the output and renamed onto it. On any failure the temporary file is removed and an existing
// package at the output path stays as it was.
//
// No state; thread-safe (identifiers come from the kernel's random source).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "export/timeline_model.hpp"
#include "support/result.hpp"

namespace tamrix::exporting {

// round(seconds × 1,000,000), halves away from zero, saturating; NaN is 0.
std::int64_t jianying_microseconds(double seconds);

// "16:9", "9:16", "1:1" or "original".
std::string jianying_canvas_ratio(std::uint32_t width, std::uint32_t height);

// One segment of the track, ending at `media_duration` (microseconds) at the latest; advances
// `target_start` by the segment's length.
nlohmann::json jianying_segment_json(const KeptRange& range, std::int64_t media_duration, std::string_view material_id,
                                     std::int64_t& target_start);

// The two documents of one package.
struct JianyingDocuments {
  nlohmann::json content;
  nlohmann::json meta;
};
JianyingDocuments jianying_documents(std::string_view timeline_name, std::string_view media_name,
                                     const std::filesystem::path& media, const TimelineMediaInfo& info,
                                     std::span<const KeptRange> kept);

// The temporary name of a package being written: the extension replaced by "zip.tmp".
std::filesystem::path jianying_temporary_path(const std::filesystem::path& output);

// Failure: rust.export_timeline.error.jianying_archive_failed {error}.
Status write_jianying_draft(const std::filesystem::path& output, std::string_view timeline_name,
                            std::string_view media_name, const std::filesystem::path& media,
                            const TimelineMediaInfo& info, std::span<const KeptRange> kept);

}  // namespace tamrix::exporting
