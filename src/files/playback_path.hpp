// The file the embedded player opens for a workspace video: a current proxy, else a proxy made now
// when the video is too heavy to play smoothly, else a compatible preview when its format plays
// badly, else the source itself (media/derived_video.hpp decides and names the files).
//
// A proxy built here reports on "workspace-proxy-video-progress": "started" 0, "progress" 0, the
// encoder's rising percentages (at most 99), "progress" 100 once the media row records the proxy,
// then "completed" 100. A preview is built without events. The proxy is encoded from the canonical
// source inside the workspace (the path the relative path resolves to), never from a path stored in
// the media row, so the row cannot point the encoder at another file.
//
// Failure texts are plain English: the workspace lookup's and the path rule's, "Failed to emit proxy
// video start event: <e>", "Media file <id> was not found", "Media file <id> is not a video and
// cannot generate a proxy", the store's, the encoder's and the preview builder's, "Failed to emit
// proxy video completion event: <e>". A failure after "started" sends no closing event.
//
// Thread-safety: no state; every call opens its own connection. Two calls for one video may encode
// at once, each into its own temporary file.
#pragma once

#include <cstdint>
#include <string>

#include "files/proxy_video.hpp"
#include "support/result.hpp"

namespace tamrix::shell {
class App;
}

namespace tamrix::files {

Result<std::string> resolve_video_playback_path(std::int32_t workspace_id, const std::string& relative_path,
                                                const ProxyProgressSend& send);

// The command: progress goes to every window of the application.
Result<std::string> get_workspace_video_playback_path(shell::App& app, std::int32_t workspace_id,
                                                      const std::string& relative_path);

}  // namespace tamrix::files
