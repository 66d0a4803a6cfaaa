// The xmeml (version 5) document of a timeline export, also what the DRT export hands to DaVinci
// Resolve: one sequence with a video track (when the media has a picture) and an audio track per
// channel of a stereo source (one otherwise), each listing one clipitem per frame range. Every
// track refers to one file element, written in full in the first clipitem of the first track and
// as an empty reference elsewhere; its location is a "file://localhost/…" URL, percent-encoded, the
// form editors of this format write. With picture and sound, each clipitem links the video and
// audio clipitems of its range (itself included), so they move together.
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

// The tracks of a document: a video track or none, and how many audio tracks.
struct XmemlTracks {
  bool video = false;
  std::size_t audio = 0;
};

// A "file:///…" URL as "file://localhost/…"; any other text unchanged.
std::string xmeml_file_url(std::string_view media_url);

// Appends one track's clipitem lines. `media_type` is "video" or "audio", `track` its 1-based index
// among the tracks of that type; `full_file` asks for the full file element in the first clipitem.
void write_xmeml_clipitems(std::string& out, std::string_view media_type, std::size_t track, const XmemlTracks& tracks,
                           std::string_view escaped_media_name, std::string_view escaped_media_url,
                           std::string_view rate_block, std::int64_t media_length, std::span<const FrameRange> ranges,
                           bool full_file);

}  // namespace tamrix::exporting
