/*
 * Finds the path the player should open by going from the cheapest answer to the most costly. The
 * request is first resolved to a source file and its index row, and a derived copy that is still
 * current is returned at once, with no encoding and no events. Otherwise the row's metadata
 * chooses between a proxy, a preview and the source. The proxy branch runs the encoder, records
 * the path in the media row and then announces completion.
 */
#include "files/playback_path.hpp"

#include "media/derived_video.hpp"
#include "platform/shell/app.hpp"
#include "records/events.hpp"
#include "records/neighbour_texts.hpp"
#include "records/record.hpp"
#include "settings/logging.hpp"
#include "support/fs.hpp"
#include "support/time.hpp"
#include "workspace/media_files.hpp"
#include "workspace/workspace_databases.hpp"
#include "workspace/workspace_paths.hpp"

namespace tamrix::files {
namespace {

constexpr std::string_view PLAYBACK_LOG_TARGET = "tamrix_lib::commands::workspace";

Result<std::string> build_proxy(workspace::WorkspaceDatabases& databases, const workspace::IndexedMediaAsset& asset,
                                const std::filesystem::path& source, const std::filesystem::path& proxy,
                                const ProxyProgressTarget& target) {
  // A listener that cannot take "started" ends the request before any encoding, whereas a lost
  // "progress" event is ignored.
  if (auto st = records::proxy_start_event_error(target.emit("started", 0)); !st) return failure(st.error());
  if (auto st = ensure_mp4_proxy_path(proxy); !st) return failure(st.error());
  const std::string id_text = std::to_string(asset.media_file_id);
  auto row = workspace::load_media_proxy_source(databases.main(), asset.media_file_id);
  if (!row) return failure(row.error());
  if (!*row) return failure("Media file " + id_text + " was not found");
  if ((*row)->media_type != "video") {
    return failure("Media file " + id_text + " is not a video and cannot generate a proxy");
  }
  report_proxy_encode_start(target);
  // Asked again although the caller found no current copy, because this is the last point before
  // the costly encode.
  auto stale = proxy_video_is_stale(source, proxy);
  if (!stale) return failure(stale.error());
  const std::string proxy_text = fs::path_text(proxy);
  if (*stale) {
    auto encoder = encode_proxy_video(source, proxy, (*row)->duration_ms, target);
    if (!encoder) return failure(encoder.error());
    log::info(PLAYBACK_LOG_TARGET,
              "Proxy video ready for media_file_id=" + id_text + " path=" + proxy_text + " encoder=" + *encoder);
  } else {
    // Another call finished the same proxy in the meantime.
    log::info(PLAYBACK_LOG_TARGET, "Reusing existing proxy video for media_file_id=" + id_text + " path=" + proxy_text);
  }
  // Runs for a reused proxy as well as a new one, so the row names the file in both cases. A
  // failed encode has already returned, leaving the row unchanged.
  if (auto st = workspace::set_media_proxy_video_path(databases.main(), asset.media_file_id, proxy_text,
                                                      time::unix_millis_now());
      !st) {
    return failure(st.error());
  }
  (void)target.emit("progress", 100);
  // A failure here fails the call, but the proxy file and its row stay in place.
  if (auto st = target.emit("completed", 100); !st) {
    return failure("Failed to emit proxy video completion event: " + st.error());
  }
  return proxy_text;
}

}  // namespace

Result<std::string> resolve_video_playback_path(std::int32_t workspace_id, const std::string& relative_path,
                                                const ProxyProgressSend& send) {
  auto databases = workspace::WorkspaceDatabases::open(workspace_id);
  if (!databases) return failure(databases.error());
  auto root = workspace::resolve_workspace_dir(databases->root());
  if (!root) return failure(root.error());
  // The path is checked before the index is asked, so a refused path never reaches the database.
  auto source = workspace::resolve_workspace_media_file(*root, relative_path);
  if (!source) return failure(source.error());
  auto asset = workspace::load_indexed_media_asset(databases->main(), workspace_id, relative_path);
  if (!asset) return failure(asset.error());
  auto proxy = media::proxy_video_path(*root, relative_path);
  if (!proxy) return failure(proxy.error());

  auto current = media::current_derived_video_path(*source, *proxy);
  if (!current) return failure(current.error());
  // The outer layer of `current` is failure, the inner one "no current copy", hence the double
  // dereference.
  if (*current) return fs::path_text(**current);

  // A video without an index row has no metadata, and both checks below then receive null.
  const workspace::MediaMetadata* metadata = *asset ? &(*asset)->metadata : nullptr;
  // The branch dereferences `asset`, so it relies on needs_proxy_video answering false for null
  // metadata.
  if (media::needs_proxy_video(metadata)) {
    return build_proxy(*databases, **asset, *source, *proxy, ProxyProgressTarget{send, workspace_id, relative_path});
  }
  // Reached only when no proxy is needed, so a video that meets both conditions gets a proxy and
  // no preview.
  if (media::needs_compatible_preview(metadata)) {
    const auto preview = media::preview_video_path(*root, relative_path);
    if (auto st = media::create_preview_video(*source, preview); !st) return failure(st.error());
    return fs::path_text(preview);
  }
  return fs::path_text(*source);
}

Result<std::string> get_workspace_video_playback_path(shell::App& app, std::int32_t workspace_id,
                                                      const std::string& relative_path) {
  // The sender holds `app` by reference, so `app` must live until the whole encode has returned.
  return resolve_video_playback_path(workspace_id, relative_path, [&app](const events::ProxyVideoProgressEvent& e) {
    return app.emit_json_text(events::workspace_proxy_video_progress.name, records::write_text(e));
  });
}

}  // namespace tamrix::files
