// The xmeml (version 5) document of a timeline export, also what the DRT export hands to DaVinci
// Resolve: one sequence with a video track (when the media has a picture) and an audio track (when
// it has sound), each listing one clipitem per frame range. Both tracks refer to one file element,
// written in full in the first clipitem of the first track and as an empty reference elsewhere.
//
// Every time is a whole frame count; every rate is the same block (the rounded timebase and the
// NTSC flag, TRUE for a 1001 denominator). A document without frame ranges has empty tracks and no
// file element at all.
//
// Pure functions of the timeline model; thread-safe.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "export/timeline_model.hpp"

namespace tamrix::exporting {

std::string write_xmeml(std::string_view timeline_name, std::string_view media_name, std::string_view media_url,
                        const TimelineMediaInfo& info, std::span<const KeptRange> kept);

// Appends one track's clipitem lines. `media_type` is "video" or "audio"; `full_file` asks for the
// full file element in the first clipitem.
void write_xmeml_clipitems(std::string& out, std::string_view media_type, std::string_view escaped_media_name,
                           std::string_view escaped_media_url, std::string_view rate_block,
                           std::int64_t media_length, std::span<const FrameRange> ranges, bool full_file);

}  // namespace tamrix::exporting
