// The subtitle file of a clip transfer with automatic subtitles. The plug-in answers each batch of
// clips with the positions their subtitle lines took on its timeline; these functions turn that list
// into a SubRip file and store it where the plug-in can import it.
//
// Long lines are cut into shorter cues after sentence punctuation (never inside numbers such as 3.5
// or 1,000), and each line's time is spread over its cues in proportion to their length, every cue
// at least 1 ms long. The file goes to a private folder of the current user in the temporary folder
// (mode 0700), created exclusively under a fresh random name with mode 0600, and is never deleted by
// the program. Stateless and thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/fields.hpp"
#include "support/result.hpp"

namespace tamrix::exporting {

struct DavinciSubtitle {
  double start_seconds = 0;
  double end_seconds = 0;
  std::string text;
  bool operator==(const DavinciSubtitle&) const = default;
};

// HH:MM:SS,mmm from whole milliseconds; hours take as many digits as they need (at least two).
std::string format_srt_timestamp(std::uint64_t ms);

// The SRT text of timeline-positioned subtitles, or "rust.socket.error.subtitle_mapping_invalid"
// (translated) when a record is invalid or no cue results at all.
Result<std::string> build_davinci_subtitle_srt(const std::vector<DavinciSubtitle>& subtitles);

// The folder subtitle files go to: <temp>/tamrix-<uid>/davinci-subtitles, where <temp> is `temp_root`
// (the system temporary folder when empty).
std::filesystem::path davinci_subtitle_dir(const std::filesystem::path& temp_root = {});

// Stores `srt` as a new "<uuid>.srt" in davinci_subtitle_dir(temp_root), creating the private folders
// as needed. Returns the file's path; any failure is "rust.socket.error.subtitle_write_failed"
// (translated; the system's reason goes to the log only).
Result<std::filesystem::path> write_davinci_subtitle_file(std::string_view srt,
                                                          const std::filesystem::path& temp_root = {});

}  // namespace tamrix::exporting

template <>
struct tamrix::records::Fields<tamrix::exporting::DavinciSubtitle> {
  using T = tamrix::exporting::DavinciSubtitle;
  static constexpr std::string_view name = "DavinciSubtitle";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/export/davinci_subtitles.hpp");
  static constexpr auto list = std::tuple{
      field("startSeconds", &T::start_seconds),
      field("endSeconds", &T::end_seconds),
      field("text", &T::text),
  };
};
