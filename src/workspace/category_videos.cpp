/*
 * Lists a workspace's videos for the category view, combining one query on the workspace database
 * with a shot lookup per video in the vector database. The row struct, its field list and its SQL
 * rules use the same eight names; the select list and the row reading are both built on that row
 * type. Categories and scenes travel as comma-joined text and are split when the result is put
 * together. Any failure drops the whole list.
 */
#include "workspace/category_videos.hpp"

#include <limits>

#include "db/row_mapping.hpp"
#include "workspace/video_shots.hpp"
#include "workspace/workspace_databases.hpp"

namespace tamrix::workspace {

namespace {

// Optional members are columns that may be NULL, such as the content type when the left join finds
// none. `categories` and `scenes` are plain strings because their SQL replaces NULL with an empty
// text.
struct CategoryRow {
  std::int64_t id = 0;
  std::string relative_path;
  std::string file_name;
  std::optional<std::int64_t> file_size_bytes;
  std::optional<std::int64_t> duration_ms;
  std::optional<std::string> content_type;
  std::string categories;
  std::string scenes;
};

}  // namespace

}  // namespace tamrix::workspace

// A specialisation must stand in a namespace enclosing its template, so the workspace namespace is
// closed above and reopened below. It also has to come before the first use of the row type in the
// query.
template <>
struct tamrix::records::Fields<tamrix::workspace::CategoryRow> {
  using T = tamrix::workspace::CategoryRow;
  static constexpr std::string_view name = "CategoryRow";
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("relative_path", &T::relative_path),
      field("file_name", &T::file_name),
      field("file_size_bytes", &T::file_size_bytes),
      field("duration_ms", &T::duration_ms),
      field("content_type", &T::content_type),
      field("categories", &T::categories),
      field("scenes", &T::scenes),
  };
};

template <>
struct tamrix::db::Rows<tamrix::workspace::CategoryRow> {
  static constexpr std::string_view table = "media_files";
  // The expressions use the aliases `m`, `rp` and `ct`, which the query's FROM clause must define.
  // DISTINCT sits in an inner select because SQLite refuses it in GROUP_CONCAT together with a
  // separator. GROUP_CONCAT over no rows is NULL, hence the outer COALESCE.
  static constexpr std::array rules{
      db::computed("id", "m.id"),
      db::computed("relative_path", "COALESCE(rp.metadata_value, m.file_name)"),
      db::computed("file_name", "m.file_name"),
      db::computed("file_size_bytes", "m.file_size_bytes"),
      db::computed("duration_ms", "m.duration_ms"),
      db::computed("content_type", "ct.code"),
      db::computed(
          "categories",
          "COALESCE((SELECT GROUP_CONCAT(code, ',') FROM (SELECT DISTINCT c.code AS code FROM media_file_categories mc "
          "JOIN categories c ON c.id = mc.category_id WHERE mc.media_file_id = m.id)), '')"),
      db::computed(
          "scenes",
          "COALESCE((SELECT GROUP_CONCAT(code, ',') FROM (SELECT DISTINCT s.code AS code FROM media_file_scenes ms "
          "JOIN scenes s ON s.id = ms.scene_id WHERE ms.media_file_id = m.id)), '')"),
  };
};

namespace tamrix::workspace {

namespace {

// Empty pieces are dropped: "a,,b" gives "a" and "b", and an empty text gives an empty list. A
// code that itself held a comma would be split in two.
std::vector<std::string> split_codes(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!piece.empty()) out.push_back(std::move(piece));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace

Result<std::vector<WorkspaceCategoryVideo>> list_workspace_category_videos(std::int32_t workspace_id) {
  auto databases = WorkspaceDatabases::open(workspace_id);
  if (!databases) return failure(std::move(databases.error()));
  auto st = databases->main().prepare(
      "SELECT " + db::select_list<CategoryRow>() +
      " FROM media_files m LEFT JOIN media_file_metadata rp ON rp.media_file_id = m.id AND rp.metadata_key = 'relative_path' "
      "LEFT JOIN content_types ct ON ct.id = m.content_type_id WHERE m.project_space_id = ? AND m.media_type = 'video' AND "
      "COALESCE((SELECT st.metadata_value FROM media_file_metadata st WHERE st.media_file_id = m.id AND st.metadata_key = "
      "'index_status'), 'completed') = 'completed' ORDER BY m.updated_at DESC, m.id DESC");
  if (!st) return failure("Failed to load workspace category videos: " + st.error());
  st->bind(1, static_cast<std::int64_t>(workspace_id));
  auto rows = db::read_rows<CategoryRow>(*st);
  if (!rows) return failure("Failed to load workspace category videos: " + rows.error());
  std::vector<WorkspaceCategoryVideo> out;
  // Returning here means a workspace with no matching video does not need its vector database
  // opened.
  if (rows->empty()) return out;
  auto vector = databases->vector();
  if (!vector) return failure(std::move(vector.error()));
  for (auto& row : *rows) {
    auto shots = list_video_shots(**vector, row.id);
    if (!shots) return failure(std::move(shots.error()));
    std::optional<std::string> thumbnail;
    // Takes the first thumbnail in the order the shots were returned; a video whose shots have
    // none is still listed, without one.
    for (const auto& s : *shots)
      if (s.thumbnail_path) {
        thumbnail = s.thumbnail_path;
        break;
      }
    // The view holds 32-bit ids, so 2147483648 fails the listing instead of being narrowed to a
    // different id.
    if (row.id > std::numeric_limits<std::int32_t>::max() || row.id < std::numeric_limits<std::int32_t>::min())
      return failure("Invalid category media file ID: " + std::to_string(row.id));
    // Values are matched to the members by position, so this order must follow the declaration of
    // the view type.
    out.push_back(
        {static_cast<std::int32_t>(row.id), std::move(row.relative_path), std::move(row.file_name),
         std::move(thumbnail),
         row.file_size_bytes ? std::optional<double>(static_cast<double>(*row.file_size_bytes)) : std::nullopt,
         row.duration_ms ? std::optional<double>(static_cast<double>(*row.duration_ms)) : std::nullopt,
         std::move(row.content_type), split_codes(row.categories), split_codes(row.scenes)});
  }
  return out;
}

}  // namespace tamrix::workspace
