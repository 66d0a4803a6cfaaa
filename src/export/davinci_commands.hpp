// The two commands that hand the user's selection to the DaVinci Resolve plug-in: a new timeline
// from highlights of any media files, and clips of one media file appended to the plug-in's open
// timeline, optionally followed by a subtitle track built from the clips' subtitles.
//
// Requests are validated completely before anything is sent. Clips travel in batches of at most
// CLIPS_PER_BATCH. Without subtitles every ready plug-in receives each batch and nothing is awaited;
// with subtitles one plug-in receives the batches as requests, answers each with the timeline it used
// and the positions its subtitles took there, and finally imports the subtitle file written from
// those positions (export/davinci_subtitles.hpp). A failure part-way leaves earlier batches on the
// timeline; nothing is rolled back. Clip and highlight times are float seconds, as DaVinci counts them.
//
// Thread-safety: a clip transfer holds the server's send lock for its whole run, so transfers never
// interleave; timeline creation does not take it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/davinci_socket_server.hpp"
#include "export/davinci_subtitles.hpp"
#include "records/fields.hpp"
#include "support/result.hpp"

namespace tamrix::exporting {

inline constexpr std::size_t CLIPS_PER_BATCH = 10;

struct DavinciClip {
  double start_seconds = 0;
  double end_seconds = 0;
  std::string text;
  std::vector<DavinciSubtitle> subtitles;  // left out by the interface: none
  bool operator==(const DavinciClip&) const = default;
};

struct DavinciInsertClipsRequest {
  std::string source_file_path;
  std::vector<DavinciClip> clips;
  bool compact_timeline = true;     // left out: true
  bool auto_add_subtitles = false;  // left out: false
  bool operator==(const DavinciInsertClipsRequest&) const = default;
};

struct DavinciTimelineHighlight {
  std::string clip_path;
  double in_seconds = 0;
  double out_seconds = 0;
  bool operator==(const DavinciTimelineHighlight&) const = default;
};

struct DavinciCreateTimelineRequest {
  std::string name;
  std::vector<DavinciTimelineHighlight> highlights;
  bool operator==(const DavinciCreateTimelineRequest&) const = default;
};

// The parameters of "append_highlights"; "timelineId" only from the second batch of a transfer with
// subtitles on.
struct AppendHighlightsParams {
  std::string source_file_path;
  std::vector<DavinciClip> clips;
  bool compact_timeline = true;
  bool auto_add_subtitles = false;
  std::optional<std::string> timeline_id;
};

// The path as the plug-in receives it: the extended-length prefixes "\\?\UNC\" (which becomes "\\")
// and "\\?\" are removed; any other text is kept unchanged.
std::string plugin_path_text(std::string_view path);

// True for a path that is absolute here ("/...") or in the Windows sense (a drive letter, a colon and a
// separator; a UNC path; the "\\?\" prefix).
bool is_absolute_media_path(std::string_view path);

Result<SocketSendResult> send_create_timeline(SocketServerState& state, const DavinciCreateTimelineRequest& request);

// `subtitle_temp_root` chooses where the subtitle file's private folder lies (the system temporary
// folder when empty).
Result<SocketSendResult> send_insert_clips(SocketServerState& state, const DavinciInsertClipsRequest& request,
                                           const std::filesystem::path& subtitle_temp_root = {});

// The interface commands.
Result<SocketSendResult> create_davinci_timeline(SocketServerState& state, const DavinciCreateTimelineRequest& request);
Result<SocketSendResult> send_clips_to_davinci(SocketServerState& state, const DavinciInsertClipsRequest& request);

}  // namespace tamrix::exporting

template <>
struct tamrix::records::Fields<tamrix::exporting::AppendHighlightsParams> {
  using T = tamrix::exporting::AppendHighlightsParams;
  static constexpr std::string_view name = "AppendHighlightsParams";
  static constexpr auto list = std::tuple{
      field("sourceFilePath", &T::source_file_path),       field("clips", &T::clips),
      field("compactTimeline", &T::compact_timeline),      field("autoAddSubtitles", &T::auto_add_subtitles),
      field("timelineId", &T::timeline_id, may_be_absent),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::DavinciClip> {
  using T = tamrix::exporting::DavinciClip;
  static constexpr std::string_view name = "DavinciClip";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/export/davinci_commands.hpp");
  static constexpr auto list = std::tuple{
      field("startSeconds", &T::start_seconds),
      field("endSeconds", &T::end_seconds),
      field("text", &T::text),
      field("subtitles", &T::subtitles, may_be_absent),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::DavinciInsertClipsRequest> {
  using T = tamrix::exporting::DavinciInsertClipsRequest;
  static constexpr std::string_view name = "DavinciInsertClipsRequest";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/export/davinci_commands.hpp");
  static constexpr auto list = std::tuple{
      field("sourceFilePath", &T::source_file_path),
      field("clips", &T::clips),
      field("compactTimeline", &T::compact_timeline, may_be_absent),
      field("autoAddSubtitles", &T::auto_add_subtitles, may_be_absent),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::DavinciTimelineHighlight> {
  using T = tamrix::exporting::DavinciTimelineHighlight;
  static constexpr std::string_view name = "DavinciTimelineHighlight";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/export/davinci_commands.hpp");
  static constexpr auto list = std::tuple{
      field("clipPath", &T::clip_path),
      field("inSeconds", &T::in_seconds),
      field("outSeconds", &T::out_seconds),
  };
};

template <>
struct tamrix::records::Fields<tamrix::exporting::DavinciCreateTimelineRequest> {
  using T = tamrix::exporting::DavinciCreateTimelineRequest;
  static constexpr std::string_view name = "DavinciCreateTimelineRequest";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/export/davinci_commands.hpp");
  static constexpr auto list = std::tuple{
      field("name", &T::name),
      field("highlights", &T::highlights),
  };
};
