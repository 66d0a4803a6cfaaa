/*
 * Turns a list of kept ranges into two JSON documents and packs them into a zip that is moved onto
 * the output path. write_jianying_draft drives it: jianying_documents builds both documents,
 * calling jianying_segment_json once per range, then the texts go through archive_bytes, a
 * temporary file and a rename. A running total in microseconds passes through the segment calls by
 * reference, so they must run in timeline order, and its final value becomes the duration in both
 * documents. One random identifier names the draft in both documents, another links the segments
 * to the single video material.
 */
#include "export/jianying_draft.hpp"

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>
#include <memory>
#include <system_error>

#include "support/file_names.hpp"
#include "support/fs.hpp"
#include "support/json_reader.hpp"
#include "support/media_time.hpp"
#include "support/random.hpp"
#include "support/time.hpp"

namespace tamrix::exporting {
namespace {

namespace stdfs = std::filesystem;
using Json = nlohmann::json;

// Width and height fall back separately: a source that reports only a width of 1280 gets a 1280 by
// 1080 canvas, whose ratio is then "original".
constexpr std::uint32_t DEFAULT_CANVAS_WIDTH = 1920;
constexpr std::uint32_t DEFAULT_CANVAS_HEIGHT = 1080;
constexpr std::string_view CONTENT_ENTRY = "draft_content.json";
constexpr std::string_view META_ENTRY = "draft_meta_info.json";

// Json::array() is spelled out because a default-constructed Json is null and would be written as
// null instead of [].
Json empty_list() { return Json::array(); }

// Starts from an explicit object, so even an empty key list gives {} and not null. A repeated key
// would simply be assigned again.
Json empty_lists(std::initializer_list<const char*> keys) {
  Json out = Json::object();
  for (const char* key : keys) out[key] = empty_list();
  return out;
}

// A braced list made up of pairs that start with a string becomes a JSON object, so each entry
// here must keep the key and value form. The content document uses the result twice, under
// "platform" and "last_modified_platform".
Json platform() {
  return {{"app_id", 3704},    {"app_source", "lv"}, {"app_version", "5.9.0"}, {"device_id", ""}, {"hard_disk_id", ""},
          {"mac_address", ""}, {"os", ""},           {"os_version", ""}};
}

Json config() {
  return {{"adjust_max_index", 1},
          {"attachment_info", empty_list()},
          {"combination_max_index", 1},
          {"export_range", nullptr},
          {"extract_audio_last_index", 1},
          {"lyrics_recognition_id", ""},
          {"lyrics_sync", true},
          {"lyrics_taskinfo", empty_list()},
          {"maintrack_adsorb", true},
          {"material_save_mode", 1},
          {"original_sound_last_index", 1},
          {"record_audio_last_index", 1},
          {"sticker_max_index", 1},
          {"subtitle_recognition_id", ""},
          {"subtitle_sync", true},
          {"subtitle_taskinfo", empty_list()},
          {"system_font_list", empty_list()},
          {"use_float_render", false},
          {"video_mute", false}};
}

// The identifier goes into both "id" and "local_material_id", and must be the one given to the
// segments, which refer to the material through it. The width and height are the canvas values
// after the defaults are applied, not the optional ones in info. The duration is rounded by the
// same function as the limit that segments are cut to, so no cut segment runs past the length
// stated here. The crop corners span 0 to 1 on both axes, which is the whole picture.
Json video_material(std::string_view material_id, std::string_view media_name, const stdfs::path& media,
                    const TimelineMediaInfo& info, std::uint32_t width, std::uint32_t height) {
  return {{"aigc_type", "none"},
          {"audio_fade", nullptr},
          {"category_id", ""},
          {"category_name", "local"},
          {"check_flag", 63487},
          {"crop",
           {{"lower_left_x", 0.0},
            {"lower_left_y", 1.0},
            {"lower_right_x", 1.0},
            {"lower_right_y", 1.0},
            {"upper_left_x", 0.0},
            {"upper_left_y", 0.0},
            {"upper_right_x", 1.0},
            {"upper_right_y", 0.0}}},
          {"crop_ratio", "free"},
          {"crop_scale", 1.0},
          {"duration", jianying_microseconds(info.duration_seconds)},
          {"extra_type_option", 0},
          {"formula_id", ""},
          {"freeze", nullptr},
          {"gameplay", nullptr},
          {"has_audio", info.has_audio},
          {"height", height},
          {"id", std::string(material_id)},
          {"intensifies_audio_path", ""},
          {"local_id", ""},
          {"local_material_id", std::string(material_id)},
          {"material_id", ""},
          {"material_name", std::string(media_name)},
          {"media_path", ""},
          {"path", fs::path_text(media)},
          {"picture_from", "none"},
          {"reverse_intensifies_audio_path", ""},
          {"reverse_path", ""},
          {"smart_motion", nullptr},
          {"source", 0},
          {"source_platform", 0},
          {"stable", nullptr},
          {"team_id", ""},
          {"type", "video"},
          {"video_algorithm",
           {{"algorithms", empty_list()},
            {"deflicker", nullptr},
            {"motion_blur_config", nullptr},
            {"noise_reduction", nullptr},
            {"path", ""},
            {"time_range", nullptr}}},
          {"width", width}};
}

// Takes the video object by value so that it can be moved into the list. Every other category is
// present but empty.
Json materials(Json video) {
  Json out = empty_lists({"audio_balances",
                          "audio_effects",
                          "audio_fades",
                          "audios",
                          "beats",
                          "canvases",
                          "chromas",
                          "color_curves",
                          "digital_humans",
                          "drafts",
                          "effects",
                          "flowers",
                          "green_screens",
                          "handwrites",
                          "hsl",
                          "images",
                          "log_color_wheels",
                          "loudnesses",
                          "manual_deformations",
                          "material_animations",
                          "material_colors",
                          "multi_language_refs",
                          "placeholders",
                          "plugin_effects",
                          "primary_color_wheels",
                          "realtime_denoises",
                          "shapes",
                          "smart_crops",
                          "sound_channel_mappings",
                          "speeds",
                          "stickers",
                          "tail_leaders",
                          "text_templates",
                          "texts",
                          "time_marks",
                          "transitions",
                          "video_effects",
                          "video_trackings",
                          "vocal_beautifys",
                          "vocal_separations"});
  out["videos"] = Json::array({std::move(video)});
  return out;
}

// The current UTC time as DOS date and time (two-second steps), 1980-01-01 00:00:00 outside the
// DOS range.
std::pair<std::uint16_t, std::uint16_t> dos_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(time::now());
  std::tm utc{};
  // The null test comes first, so the fields are read only after a successful conversion. The year
  // is stored as an offset from 1980 in seven bits, which is why 2107 (1980 + 127) is the last one
  // that fits.
  if (gmtime_r(&now, &utc) == nullptr || utc.tm_year + 1900 < 1980 || utc.tm_year + 1900 > 2107) {
    // Month and day count from 1 in the DOS format, so the earliest date is (1 << 5) | 1 = 33 and
    // not 0.
    return {0, static_cast<std::uint16_t>((0 << 9) | (1 << 5) | 1)};
  }
  // Hours start at bit 11, minutes at bit 5, and halved seconds fill the low five bits. 13:45:31
  // gives 26624 + 1440 + 15 = 28079; the odd second is lost.
  const auto time = static_cast<std::uint16_t>((utc.tm_hour << 11) | (utc.tm_min << 5) | (utc.tm_sec / 2));
  // tm_mon counts from 0, hence the + 1. 2024-03-15 gives (44 << 9) + (3 << 5) + 15 = 22528 + 96 +
  // 15 = 22639.
  const auto date =
      static_cast<std::uint16_t>(((utc.tm_year + 1900 - 1980) << 9) | ((utc.tm_mon + 1) << 5) | utc.tm_mday);
  return {time, date};
}

// Returns a copy, because the text libzip hands out can belong to the error object and must not be
// used after zip_error_fini. Callers therefore take the text first and finish the error
// afterwards.
std::string zip_error_text(zip_error_t* error) { return zip_error_strerror(error); }

// The archive's bytes, built in memory so that the file on disk is written in one go.
Result<std::string> archive_bytes(const std::string& content, const std::string& meta) {
  zip_error_t error;
  zip_error_init(&error);
  // An empty source that grows as libzip writes into it.
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) {
    std::string text = zip_error_text(&error);
    zip_error_fini(&error);
    return failure(std::move(text));
  }
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    std::string text = zip_error_text(&error);
    zip_error_fini(&error);
    // zip_open_from_source takes over the buffer only when it succeeds, so on this path it still
    // has to be freed here.
    zip_source_free(buffer);
    return failure(std::move(text));
  }
  zip_error_fini(&error);
  // The buffer must outlive zip_close, which writes the archive into it.
  zip_source_keep(buffer);
  // Owns the extra reference taken by zip_source_keep and drops it on every return below. The
  // archive's own reference goes with zip_close or zip_discard.
  const std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(buffer, &zip_source_free);
  // Ends the function while the archive is still open. The text is taken by value, so the message
  // from zip_strerror(archive) is copied before zip_discard frees the archive it comes from.
  const auto fail = [&](std::string text) -> Result<std::string> {
    zip_discard(archive);
    return failure(std::move(text));
  };

  // Read once, so both entries carry the same timestamp.
  const auto [dos_time, dos_date] = dos_now();
  // The order of this list is the order of the entries in the zip. The texts are passed by pointer
  // to avoid copying them.
  for (const auto& [name, bytes] : {std::pair{CONTENT_ENTRY, &content}, std::pair{META_ENTRY, &meta}}) {
    // The final 0 leaves the bytes with the caller, and libzip reads them only when zip_close
    // compresses the entry. content and meta must therefore stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, bytes->data(), bytes->size(), 0);
    if (source == nullptr) return fail(zip_strerror(archive));
    const zip_int64_t index = zip_file_add(archive, std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8);
    // A successful add hands the source over to the archive; after a failed one it still belongs
    // to this function.
    if (index < 0) {
      zip_source_free(source);
      return fail(zip_strerror(archive));
    }
    const auto entry = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, entry, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(archive, entry, dos_time, dos_date, 0) != 0) {
      return fail(zip_strerror(archive));
    }
  }
  // The real writing happens here, so errors in reading or compressing the entries can surface at
  // this point. A failed zip_close leaves the archive open and fail discards it. A successful one
  // frees it, so fail must not be called from here on and the later errors return failure
  // directly.
  if (zip_close(archive) != 0) return fail(zip_strerror(archive));

  // The finished archive now sits in the buffer, which has to be opened before it can be read
  // back.
  if (zip_source_open(buffer) != 0) return failure(zip_error_strerror(zip_source_error(buffer)));
  std::string out;
  char chunk[65536];
  for (;;) {
    // A read may return less than a full chunk, and 0 marks the end. An archive of 100000 bytes
    // could arrive as 65536, then 34464, then 0.
    const zip_int64_t n = zip_source_read(buffer, chunk, sizeof chunk);
    if (n < 0) {
      // The message is copied before the source is closed, so closing cannot replace it.
      std::string text = zip_error_strerror(zip_source_error(buffer));
      zip_source_close(buffer);
      return failure(std::move(text));
    }
    if (n == 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  zip_source_close(buffer);
  return out;
}

}  // namespace

// The material's duration, the cutting limit, and the segment starts and lengths are all rounded
// here, so they can be compared as whole numbers.
std::int64_t jianying_microseconds(double seconds) { return media_time::whole_us_nearest(seconds); }

// Cross-multiplies in 64 bits, so the test is exact and no 32-bit size can overflow it. 1920 by
// 1080 gives 17280 on both sides and is "16:9"; 1366 by 768 gives 12294 against 12288 and is
// "original".
std::string jianying_canvas_ratio(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t w = width;
  const std::uint64_t h = height;
  if (w * 9 == h * 16) return "16:9";
  if (h * 9 == w * 16) return "9:16";
  if (w == h) return "1:1";
  return "original";
}

Json jianying_segment_json(const KeptRange& range, std::int64_t media_duration, std::string_view material_id,
                           std::int64_t& target_start) {
  // The range is expected to start within the media, since what remains after the start limits the
  // length. With a media duration of 10000001, a range from 4.0000006 s to 10.0000012 s starts at
  // 4000001 and has a rounded length of 6000001. Together they would end at 10000002, so the
  // length is cut to 6000000.
  const std::int64_t start = jianying_microseconds(range.start);
  // From the difference, so a length never gains or loses a microsecond to the rounding of its ends.
  const std::int64_t length = std::min(jianying_microseconds(range.end - range.start), media_duration - start);
  // target_start is copied into the segment here, before it is advanced below. Source and target
  // use the same length, which matches the fixed speed of 1.0.
  Json segment = {{"cartoon", false},
                  {"clip",
                   {{"alpha", 1.0},
                    {"flip", {{"horizontal", false}, {"vertical", false}}},
                    {"rotation", 0.0},
                    {"scale", {{"x", 1.0}, {"y", 1.0}}},
                    {"transform", {{"x", 0.0}, {"y", 0.0}}}}},
                  {"common_keyframes", empty_list()},
                  {"enable_adjust", true},
                  {"enable_color_curves", true},
                  {"enable_color_wheels", true},
                  {"enable_lut", true},
                  {"enable_smart_color_adjust", false},
                  {"extra_material_refs", empty_list()},
                  {"group_id", ""},
                  {"hdr_settings", nullptr},
                  {"id", random_uuid_v4()},
                  {"intensifies_audio", false},
                  {"is_placeholder", false},
                  {"is_tone_modify", false},
                  {"keyframe_refs", empty_list()},
                  {"last_nonzero_volume", 1.0},
                  {"material_id", std::string(material_id)},
                  {"render_index", 0},
                  {"responsive_layout",
                   {{"enable", false},
                    {"horizontal_pos_layout", 0},
                    {"size_layout", 0},
                    {"target_follow", ""},
                    {"vertical_pos_layout", 0}}},
                  {"reverse", false},
                  {"source_timerange", {{"duration", length}, {"start", start}}},
                  {"speed", 1.0},
                  {"target_timerange", {{"duration", length}, {"start", target_start}}},
                  {"template_id", ""},
                  {"template_scene", "default"},
                  {"track_attribute", 0},
                  {"track_render_index", 0},
                  {"uniform_scale", {{"on", true}, {"value", 1.0}}},
                  {"visible", true},
                  {"volume", 1.0}};
  // The builtin stores the wrapped sum even when it reports an overflow, so the value is then
  // replaced by the largest one. In the normal case, ranges of 2 s and 3 s get target starts 0 and
  // 2000000 and leave 5000000.
  if (__builtin_add_overflow(target_start, length, &target_start))
    target_start = std::numeric_limits<std::int64_t>::max();
  return segment;
}

JianyingDocuments jianying_documents(std::string_view timeline_name, std::string_view media_name,
                                     const stdfs::path& media, const TimelineMediaInfo& info,
                                     std::span<const KeptRange> kept) {
  const std::string draft_id = random_uuid_v4();
  const std::string material_id = random_uuid_v4();
  // An explicit array, so that an empty list of ranges still gives "segments": [] with a total of
  // 0.
  Json segments = Json::array();
  std::int64_t total = 0;
  // The loop below must finish before the documents are put together, because both read the total
  // it accumulates.
  const std::int64_t media_duration = jianying_microseconds(info.duration_seconds);
  for (const KeptRange& range : kept)
    segments.push_back(jianying_segment_json(range, media_duration, material_id, total));

  const std::uint32_t width = info.width.value_or(DEFAULT_CANVAS_WIDTH);
  const std::uint32_t height = info.height.value_or(DEFAULT_CANVAS_HEIGHT);
  // segments is moved into the track and must not be used afterwards.
  Json track = {{"attribute", 0},          {"flag", 0},  {"id", random_uuid_v4()},
                {"is_default_name", true}, {"name", ""}, {"segments", std::move(segments)},
                {"type", "video"}};
  // Json keeps object keys sorted, so the order in which entries are listed here has no effect on
  // the written text.
  Json content = {{"canvas_config",
                   {{"background", nullptr},
                    {"height", height},
                    {"ratio", jianying_canvas_ratio(width, height)},
                    {"width", width}}},
                  {"color_space", 0},
                  {"config", config()},
                  {"cover", nullptr},
                  {"create_time", 0},
                  {"duration", total},
                  {"extra_info", nullptr},
                  {"fps", whole_frame_rate(info.frame_rate)},
                  {"free_render_index_mode_on", false},
                  {"group_container", nullptr},
                  {"id", draft_id},
                  {"is_drop_frame_timecode", false},
                  {"keyframe_graph_list", empty_list()},
                  {"keyframes", empty_lists({"adjusts", "audios", "effects", "filters", "handwrites", "stickers",
                                             "texts", "videos"})},
                  {"last_modified_platform", platform()},
                  {"materials", materials(video_material(material_id, media_name, media, info, width, height))},
                  {"name", std::string(timeline_name)},
                  {"new_version", "110.0.0"},
                  {"platform", platform()},
                  {"relationships", empty_list()},
                  {"tracks", Json::array({std::move(track)})},
                  {"update_time", 0},
                  {"version", 360000}};
  // The identifier, the name and the duration repeat those of the content document, so a change to
  // one side must be made to the other as well.
  Json meta = {{"draft_cloud_capcut_purchase_info", ""},
               {"draft_cloud_last_action_download", false},
               {"draft_cloud_purchase_info", ""},
               {"draft_cloud_template_id", ""},
               {"draft_cloud_tutorial_info", ""},
               {"draft_cloud_videocut_purchase_info", ""},
               {"draft_cover", ""},
               {"draft_fold_path", ""},
               {"draft_id", draft_id},
               {"draft_name", std::string(timeline_name)},
               {"draft_root_path", ""},
               {"draft_timeline_materials_size_", 0},
               {"tm_draft_create", 0},
               {"tm_draft_modified", 0},
               {"tm_duration", total}};
  return {std::move(content), std::move(meta)};
}

// Staying in the output's folder keeps the later rename within one directory. stem() removes only
// the last extension, so "clip.v2.zip" keeps "clip.v2" as its base.
stdfs::path jianying_temporary_path(const stdfs::path& output) {
  return output.parent_path() / fs::fitting_file_name(output.stem().native(), ".zip.tmp", 0);
}

// Serialising and zipping are finished before the disk is touched, so a failure there leaves
// nothing to clean up. Whatever the step, the error is wrapped by jianying_archive_error, which
// gives callers one kind of message.
Status write_jianying_draft(const stdfs::path& output, std::string_view timeline_name, std::string_view media_name,
                            const stdfs::path& media, const TimelineMediaInfo& info, std::span<const KeptRange> kept) {
  const JianyingDocuments documents = jianying_documents(timeline_name, media_name, media, info, kept);
  auto content = json::dump_strict(documents.content, 2);
  if (!content) return failure(jianying_archive_error(content.error()));
  auto meta = json::dump_strict(documents.meta, 2);
  if (!meta) return failure(jianying_archive_error(meta.error()));
  auto bytes = archive_bytes(*content, *meta);
  if (!bytes) return failure(jianying_archive_error(bytes.error()));

  const stdfs::path temporary = jianying_temporary_path(output);
  // A failed write can leave part of the file behind, so the temporary is discarded here too.
  if (auto st = write_whole_file(temporary, *bytes); !st) {
    discard_file(temporary);
    return failure(jianying_archive_error(st.error()));
  }
  std::error_code ec;
  // Replaces an older package at the output path in one step. The error_code overload reports a
  // failure without throwing, which lets the temporary be removed first.
  stdfs::rename(temporary, output, ec);
  if (ec) {
    discard_file(temporary);
    return failure(jianying_archive_error(ec.message()));
  }
  return {};
}

}  // namespace tamrix::exporting
