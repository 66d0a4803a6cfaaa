/*
 * Checks a request from the interface, turns it into commands with JSON parameters and hands them
 * to the socket server. Timeline creation goes out as one broadcast, while clips are cut into
 * batches and take one of two paths, chosen by auto_add_subtitles. The broadcast path only adds up
 * what each send reports. The subtitle path stays with one client and carries the timeline id and
 * the reported positions from batch to batch, because the final import needs both.
 */
#include "export/davinci_commands.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include <nlohmann/json.hpp>

#include "export/davinci_subtitles.hpp"
#include "i18n/messages.hpp"
#include "records/record.hpp"
#include "support/text.hpp"

namespace tamrix::exporting {
namespace {

using Json = nlohmann::json;

bool valid_range(double start, double end) {
  return std::isfinite(start) && start >= 0 && std::isfinite(end) && start < end;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Caps the count where a plain cast would wrap: 4294967296 gives 4294967295, not 0.
std::uint32_t saturated_count(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

template <class Record>
Result<std::string> command_text(SocketServerState& state, std::string_view method, const Record& params) {
  // The id is taken before serialising, so a command that then fails to serialise still uses one
  // up.
  const std::uint32_t id = state.allocate_command_id();
  try {
    return davinci_command_text(id, method, records::write_text(params));
  } catch (const std::exception& e) {
    return failure(i18n::tr("rust.socket.error.serialize_failed", {{"error", e.what()}}));
  }
}

// One bad subtitle refuses the whole clip. Subtitles may touch the clip's edges but not cross
// them: in a clip from 10 to 20, a subtitle from 10 to 12 passes and one from 9.9 to 12 does not.
bool clip_valid(const DavinciClip& clip) {
  if (!valid_range(clip.start_seconds, clip.end_seconds)) return false;
  for (const auto& s : clip.subtitles) {
    if (!std::isfinite(s.start_seconds) || !std::isfinite(s.end_seconds) || !(s.start_seconds < s.end_seconds))
      return false;
    if (s.start_seconds < clip.start_seconds || s.end_seconds > clip.end_seconds) return false;
    if (text::trim(s.text).empty()) return false;
  }
  return true;
}

// Cuts the clips into consecutive copies in their given order: 23 clips give batches of 10, 10 and
// 3, and no clips give no batch. As the batches own their clips, a caller may move from them.
std::vector<std::vector<DavinciClip>> batches_of(const std::vector<DavinciClip>& clips) {
  std::vector<std::vector<DavinciClip>> out;
  for (std::size_t i = 0; i < clips.size(); i += CLIPS_PER_BATCH)
    out.emplace_back(clips.begin() + static_cast<std::ptrdiff_t>(i),
                     clips.begin() + static_cast<std::ptrdiff_t>(std::min(i + CLIPS_PER_BATCH, clips.size())));
  return out;
}

Result<SocketSendResult> send_broadcast_batches(SocketServerState& state, const DavinciInsertClipsRequest& request,
                                                const std::string& path) {
  SocketSendResult total;
  for (auto& batch : batches_of(request.clips)) {
    // Read before the batch is moved into the parameters below; afterwards its size could no
    // longer be relied on.
    const std::size_t size = batch.size();
    auto text =
        command_text(state, "append_highlights",
                     AppendHighlightsParams{path, std::move(batch), request.compact_timeline, false, std::nullopt});
    if (!text) return failure(text.error());
    auto sent = broadcast_davinci_command(state, *text, size);
    if (!sent) return sent;
    // The batches go to the same audience again and again, so the largest audience is kept; a sum
    // would count a plug-in once per batch.
    total.client_count = std::max(total.client_count, sent->client_count);
    total.clip_count = saturated_count(std::size_t{total.clip_count} + sent->clip_count);
    // Lets the server thread service the connections between batches.
    std::this_thread::yield();
  }
  return total;
}

// The positions the plug-in reports for one batch, or nothing when its reply cannot be trusted.
std::optional<std::vector<DavinciSubtitle>> mapped_subtitles(const Json& result, const std::vector<DavinciClip>& batch,
                                                             std::optional<std::string>& timeline_id) {
  const auto inserted = result.find("inserted");
  // The count must be an unsigned JSON integer equal to the batch size, so a partly inserted batch
  // is refused, as is a count written as 10.0.
  if (inserted == result.end() || !inserted->is_number_unsigned() || inserted->get<std::uint64_t>() != batch.size())
    return std::nullopt;
  const auto id = result.find("timelineId");
  if (id == result.end() || !id->is_string() || id->get_ref<const std::string&>().empty()) return std::nullopt;
  // From the second batch on, the reply must name the timeline of the first; positions from two
  // timelines could not share one subtitle file.
  if (timeline_id && *timeline_id != id->get_ref<const std::string&>()) return std::nullopt;
  const auto listed = result.find("timelineSubtitles");
  if (listed == result.end()) return std::nullopt;
  auto subtitles = records::read<std::vector<DavinciSubtitle>>(*listed);
  if (!subtitles) return std::nullopt;
  const bool batch_has_subtitles =
      std::any_of(batch.begin(), batch.end(), [](const DavinciClip& c) { return !c.subtitles.empty(); });
  // An empty list is accepted only for a batch that carried no subtitles; the list itself must be
  // present either way.
  if (batch_has_subtitles && subtitles->empty()) return std::nullopt;
  // Stored only after every check has passed, so a refused reply leaves the caller's id as it was.
  timeline_id = id->get<std::string>();
  return std::move(*subtitles);
}

Result<SocketSendResult> send_subtitle_batches(SocketServerState& state, const DavinciInsertClipsRequest& request,
                                               const std::string& path, const std::filesystem::path& temp_root) {
  // Chosen once and kept for all batches and the import, since the timeline id comes from this
  // client's replies.
  auto client = first_ready_client(state);
  if (!client) return failure(client.error());
  std::optional<std::string> timeline_id;
  std::vector<DavinciSubtitle> mapped;
  for (auto& batch : batches_of(request.clips)) {
    Json params;
    try {
      // The batch is copied here, not moved, because mapped_subtitles compares the reply with it.
      // timeline_id is still empty for the first batch and holds the confirmed id for the later
      // ones.
      params = records::write(AppendHighlightsParams{path, batch, request.compact_timeline, true, timeline_id});
    } catch (const std::exception&) {
      return failure(i18n::tr("rust.socket.error.send_failed"));
    }
    auto result = request_davinci_command(state, *client, "append_highlights", params);
    if (!result) return failure(result.error());
    auto positions = mapped_subtitles(*result, batch, timeline_id);
    if (!positions) return failure(i18n::tr("rust.socket.error.subtitle_mapping_invalid"));
    mapped.insert(mapped.end(), std::make_move_iterator(positions->begin()), std::make_move_iterator(positions->end()));
  }
  const SocketSendResult done{1, saturated_count(request.clips.size())};
  // Nothing to import when no reply listed a subtitle. Past this point at least one reply was
  // accepted, which is what makes reading *timeline_id below valid.
  if (mapped.empty()) return done;
  auto srt = build_davinci_subtitle_srt(mapped);
  if (!srt) return failure(srt.error());
  auto file = write_davinci_subtitle_file(*srt, temp_root);
  if (!file) return failure(file.error());
  const Json params{{"filePath", plugin_path_text(file->string())}, {"timelineId", *timeline_id}};
  // The clips are already on the timeline when this fails, hence a message of its own that names
  // the import.
  if (auto imported = request_davinci_command(state, *client, "import_subtitles", params); !imported)
    return failure(i18n::tr("rust.socket.error.subtitle_import_failed", {{"error", imported.error()}}));
  return done;
}

}  // namespace

std::string plugin_path_text(std::string_view path) {
  constexpr std::string_view UNC_PREFIX = R"(\\?\UNC\)";
  constexpr std::string_view EXTENDED_PREFIX = R"(\\?\)";
  // The longer prefix has to be tested first, as it also begins with the shorter one:
  // \\?\UNC\server\share becomes \\server\share, where the other order would leave
  // UNC\server\share.
  if (path.starts_with(UNC_PREFIX)) return std::string(R"(\\)") + std::string(path.substr(UNC_PREFIX.size()));
  if (path.starts_with(EXTENDED_PREFIX)) return std::string(path.substr(EXTENDED_PREFIX.size()));
  return std::string(path);
}

bool is_absolute_media_path(std::string_view path) {
  if (path.starts_with('/')) return true;
  if (path.starts_with(R"(\\?\)")) return true;
  // A UNC path names a server and a share: \\server\share.
  if (path.size() > 2 && path[0] == '\\' && path[1] == '\\' && !is_separator(path[2])) return true;
  // The length test guards the indexing in the return below. C:\a and C:/a pass, while C:a is
  // relative to the drive's current folder and does not.
  const bool drive_letter =
      path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return drive_letter && path[1] == ':' && is_separator(path[2]);
}

Result<SocketSendResult> send_create_timeline(SocketServerState& state, const DavinciCreateTimelineRequest& request) {
  if (text::trim(request.name).empty()) return failure(i18n::tr("rust.socket.error.timeline_name_empty"));
  if (request.highlights.empty()) return failure(i18n::tr("rust.socket.error.clips_empty"));
  for (const auto& h : request.highlights) {
    if (text::trim(h.clip_path).empty() || !is_absolute_media_path(h.clip_path))
      return failure(i18n::tr("rust.socket.error.source_path_invalid"));
    if (!valid_range(h.in_seconds, h.out_seconds)) return failure(i18n::tr("rust.socket.error.clip_range_invalid"));
  }
  // All highlights travel in this single command; CLIPS_PER_BATCH does not apply here.
  auto text = command_text(state, "create_timeline", request);
  if (!text) return failure(text.error());
  return broadcast_davinci_command(state, *text, request.highlights.size());
}

Result<SocketSendResult> send_insert_clips(SocketServerState& state, const DavinciInsertClipsRequest& request,
                                           const std::filesystem::path& subtitle_temp_root) {
  const std::string_view trimmed = text::trim(request.source_file_path);
  if (trimmed.empty() || !is_absolute_media_path(trimmed))
    return failure(i18n::tr("rust.socket.error.source_path_invalid"));
  if (request.clips.empty()) return failure(i18n::tr("rust.socket.error.clips_empty"));
  for (const auto& clip : request.clips)
    if (!clip_valid(clip)) return failure(i18n::tr("rust.socket.error.clip_range_invalid"));
  // Taken after validation, so a bad request is refused without waiting for a running transfer. It
  // is held until the return, which covers the subtitle import too.
  std::lock_guard transfer(state.send_lock());
  const std::string path = plugin_path_text(request.source_file_path);
  if (!request.auto_add_subtitles) return send_broadcast_batches(state, request, path);
  return send_subtitle_batches(state, request, path, subtitle_temp_root);
}

Result<SocketSendResult> create_davinci_timeline(SocketServerState& state,
                                                 const DavinciCreateTimelineRequest& request) {
  return send_create_timeline(state, request);
}

Result<SocketSendResult> send_clips_to_davinci(SocketServerState& state, const DavinciInsertClipsRequest& request) {
  // Turns exceptions that escape the transfer, such as one from the file system or a failed
  // allocation, into an ordinary failure for the interface.
  try {
    return send_insert_clips(state, request);
  } catch (const std::exception&) {
    return failure(i18n::tr("rust.socket.error.send_failed"));
  }
}

}  // namespace tamrix::exporting
