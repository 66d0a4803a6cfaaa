// Frame export: the video frame at a position of a media file saved as a PNG image in a chosen
// folder, named "<source stem>_<hh-mm-ss-mmm>.png". One ffmpeg run writes the image (seek after
// the input, one frame, overwriting an image of the same name); success is reported only when a
// non-empty image was written, so a position past the end of the source fails instead of
// answering a path where nothing is.
//
// Blocking; runs on the caller's thread. No state.
#pragma once

#include <string>

#include "export/export_request.hpp"
#include "support/result.hpp"

namespace tamrix::exporting {

// The image's path as text. Failures: rust.export_frame.error.invalid_timestamp,
// .invalid_media_path {path, error}, .media_not_file {path}, .output_directory_required,
// .create_output_directory_failed {path, error}, the ffmpeg location failures,
// .ffmpeg_start_failed {path, error}, .ffmpeg_failed {path, error: ffmpeg's whole standard error,
// or why no image is there}.
Result<std::string> export_frame_image(const ExportVideoFrameRequest& request);

}  // namespace tamrix::exporting
