#include "workspace/video_shots.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <span>

#include "db/row_mapping.hpp"
#include "i18n/messages.hpp"
#include "support/text.hpp"
#include "workspace/subtitle_embeddings.hpp"

namespace tamrix::workspace {

namespace {

// What a replacement carries from an old shot to the new one that overlaps it most: its time in
// stream units, which the interface's record does not hold, with the mark and understanding.
struct OldShot {
  std::int64_t id = 0;
  std::int64_t start_pts = 0;
  std::int64_t end_pts = 0;
  bool is_highlighted = false;
  std::optional<std::string> summary, scene_primary, primary_action, shot_size, ocr_text, schema_version, visual_model;
};

}  // namespace

}  // namespace tamrix::workspace

template <>
struct tamrix::records::Fields<tamrix::workspace::OldShot> {
  using T = tamrix::workspace::OldShot;
  static constexpr std::string_view name = "OldShot";
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("start_pts", &T::start_pts),
      field("end_pts", &T::end_pts),
      field("is_highlighted", &T::is_highlighted),
      field("summary", &T::summary),
      field("scene_primary", &T::scene_primary),
      field("primary_action", &T::primary_action),
      field("shot_size", &T::shot_size),
      field("ocr_text", &T::ocr_text),
      field("schema_version", &T::schema_version),
      field("visual_model", &T::visual_model),
  };
};

template <>
struct tamrix::db::Rows<tamrix::workspace::OldShot> {
  static constexpr std::string_view table = "shots";
};

namespace tamrix::workspace {

namespace {

const std::set<std::string_view> SEGMENT_SOURCES = {"scene", "vad", "forced"};

std::unexpected<std::string> persist(std::string_view error) { return failure(persist_video_embeddings_error(error)); }
// Listing and searching write nothing, so their failures say that the shots could not be read.
std::unexpected<std::string> read_failed(std::string_view error) {
  return failure(i18n::tr("rust.video_shots.error.read_failed", {{"error", std::string(error)}}));
}

Result<std::vector<WorkspaceVideoShot>> read_shots(db::Statement& statement) {
  auto rows = db::read_rows<WorkspaceVideoShot>(statement);
  if (!rows) return read_failed(rows.error());
  return rows;
}

std::int64_t overlap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
  return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

// sqlite-vec keeps the vectors of 1024 rows as one blob (8 MiB at 2048 floats) and writes each new vector
// into it through the blob's chain of overflow pages, walked from the blob's first page. In SQLite's
// default 2 MB of cache most of that walk is read from the file again for every vector: an hour of
// video's 3,800 keyframes cost some four million read calls, seconds of CPU. For the replacement the
// cache may hold twice such a blob, so the chunk being filled stays in it (the pages of chunks already
// filled are the first to leave), and it is given back to what it was afterwards.
constexpr std::int64_t VECTOR_WRITE_CACHE_KIB = 16 * 1024;

class WidenedCache {
 public:
  explicit WidenedCache(db::Connection& conn) : conn_(conn) {
    auto size = conn.query_one<std::int64_t>("PRAGMA cache_size");
    if (size && conn.exec("PRAGMA cache_size = " + std::to_string(-VECTOR_WRITE_CACHE_KIB))) previous_ = *size;
  }
  ~WidenedCache() {
    // Only the speed of later statements depends on it.
    if (previous_) (void)conn_.exec("PRAGMA cache_size = " + std::to_string(*previous_));
  }
  WidenedCache(const WidenedCache&) = delete;
  WidenedCache& operator=(const WidenedCache&) = delete;

 private:
  db::Connection& conn_;
  std::optional<std::int64_t> previous_;
};

}  // namespace

std::string persist_video_embeddings_error(std::string_view error) {
  return i18n::tr("rust.index.error.persist_video_vectors_failed", {{"error", std::string(error)}});
}

Status validate_video_embeddings(std::int64_t video_id, const std::vector<ShotRow>& shots,
                                 const std::vector<KeyframeRow>& keyframes) {
  if (video_id <= 0) return failure(std::string("video_id must be greater than zero"));
  std::set<std::int64_t> indexes;
  for (const auto& s : shots) {
    const bool ok = s.shot_index >= 0 && s.start_pts >= 0 && s.end_pts > s.start_pts && s.start_ms >= 0 &&
                    s.end_ms >= s.start_ms && SEGMENT_SOURCES.contains(s.segment_source) &&
                    !indexes.contains(s.shot_index);
    if (!ok)
      return failure("invalid or duplicate shot " + std::to_string(s.shot_index) + " for video " +
                     std::to_string(video_id));
    indexes.insert(s.shot_index);
  }
  for (const auto& k : keyframes) {
    const bool ok = indexes.contains(k.shot_index) && k.pts >= 0 && k.timestamp_ms >= 0 &&
                    !text::trim(k.thumbnail_path).empty() && k.embedding.size() == KEYFRAME_EMBEDDING_DIMENSION &&
                    std::all_of(k.embedding.begin(), k.embedding.end(), [](float v) { return std::isfinite(v); });
    if (!ok)
      return failure("invalid keyframe for shot " + std::to_string(k.shot_index) + " in video " +
                     std::to_string(video_id) + ": embedding dimensions=" + std::to_string(k.embedding.size()));
  }
  return {};
}

Result<VideoEmbeddingsReplacement> replace_video_embeddings(db::Connection& vector_db, std::int64_t video_id,
                                                            const std::vector<ShotRow>& shots,
                                                            const std::vector<KeyframeRow>& keyframes,
                                                            const std::function<Status(std::int64_t)>& refresh_person) {
  if (auto ok = validate_video_embeddings(video_id, shots, keyframes); !ok) return persist(ok.error());
  // Outlives the transaction, so its commit also runs with the wider cache.
  const WidenedCache cache(vector_db);
  auto tx = vector_db.transaction();
  if (!tx) return persist(tx.error());

  std::vector<std::int64_t> people;
  {
    auto st = vector_db.prepare("SELECT DISTINCT person_id FROM face_occurrences WHERE video_id = ?");
    if (!st) return persist(st.error());
    st->bind(1, video_id);
    auto walked = st->for_each_row([&](const db::Statement& row) -> Status {
      auto person = db::read_values<std::optional<std::int64_t>>(row, {"face_occurrences.person_id"});
      if (!person) return failure(std::move(person.error()));
      if (const auto& id = std::get<0>(*person)) people.push_back(*id);
      return {};
    });
    if (!walked) return persist(walked.error());
  }
  std::vector<OldShot> old_shots;
  {
    auto st = vector_db.prepare("SELECT " + db::select_list<OldShot>() +
                                " FROM shots WHERE video_id = ? ORDER BY shot_index");
    if (!st) return persist(st.error());
    st->bind(1, video_id);
    auto rows = db::read_rows<OldShot>(*st);
    if (!rows) return persist(rows.error());
    old_shots = std::move(*rows);
  }
  for (std::string_view sql : {
           "DELETE FROM face_embeddings WHERE occurrence_id IN (SELECT id FROM face_occurrences WHERE video_id = ?)",
           "DELETE FROM face_clusters WHERE video_id = ?",
           "DELETE FROM keyframe_embeddings WHERE rowid IN (SELECT id FROM keyframes WHERE video_id = ?)",
           "DELETE FROM keyframes WHERE video_id = ?",
           "DELETE FROM shots WHERE video_id = ?",
       }) {
    if (auto done = vector_db.execute(sql, video_id); !done) return persist(done.error());
  }

  VideoEmbeddingsReplacement out;
  std::map<std::int64_t, std::int64_t> shot_ids;  // shot index -> new id
  std::vector<std::pair<const ShotRow*, std::int64_t>> inserted;
  auto insert_shot = vector_db.prepare(db::insert_sql<ShotRow>({"video_id"}));
  if (!insert_shot) return persist(insert_shot.error());
  for (const auto& s : shots) {
    insert_shot->reset();
    insert_shot->bind(1, video_id);
    db::bind_row(*insert_shot, s, 2);
    if (auto ran = insert_shot->run(); !ran) return persist(ran.error());
    const std::int64_t id = vector_db.last_insert_rowid();
    shot_ids[s.shot_index] = id;
    inserted.emplace_back(&s, id);
  }
  auto insert_keyframe = vector_db.prepare(db::insert_sql<KeyframeRow>({"video_id", "shot_id"}));
  if (!insert_keyframe) return persist(insert_keyframe.error());
  auto insert_embedding = vector_db.prepare("INSERT INTO keyframe_embeddings(rowid, embedding) VALUES (?, ?)");
  if (!insert_embedding) return persist(insert_embedding.error());
  for (const auto& k : keyframes) {
    insert_keyframe->reset();
    insert_keyframe->bind(1, video_id).bind(2, shot_ids[k.shot_index]);
    db::bind_row(*insert_keyframe, k, 3);
    if (auto ran = insert_keyframe->run(); !ran) return persist(ran.error());
    // The floats as the vector table keeps them (float32 bytes), not as JSON text to print and parse.
    insert_embedding->reset();
    insert_embedding->bind_all(vector_db.last_insert_rowid(), db::Blob{std::as_bytes(std::span(k.embedding))});
    if (auto ran = insert_embedding->run(); !ran) return persist(ran.error());
  }

  // Each old shot's mark and understanding go to the new shot it overlaps most; when several old
  // shots pick one new shot, the one with the larger overlap gives the understanding and any marked
  // one gives the mark. Every other old shot is dropped.
  std::map<std::int64_t, std::pair<std::int64_t, const OldShot*>> understanding_of;  // new id -> (overlap, old)
  std::set<std::int64_t> marked;
  for (const auto& old : old_shots) {
    std::int64_t best = 0, best_id = 0;
    for (const auto& [row, id] : inserted) {
      const std::int64_t o = overlap(old.start_pts, old.end_pts, row->start_pts, row->end_pts);
      if (o > best) {
        best = o;
        best_id = id;
      }
    }
    if (best_id == 0) continue;
    if (old.is_highlighted) marked.insert(best_id);
    auto& pick = understanding_of[best_id];
    if ((old.summary || old.schema_version) && (pick.second == nullptr || best > pick.first)) pick = {best, &old};
  }
  for (std::int64_t id : marked)
    if (auto done = vector_db.execute("UPDATE shots SET is_highlighted = 1 WHERE id = ?", id); !done)
      return persist(done.error());
  std::set<std::int64_t> carried_old;
  for (const auto& [new_id, pick] : understanding_of) {
    if (pick.second == nullptr) continue;
    const OldShot& o = *pick.second;
    if (auto done =
            vector_db.execute(db::update_sql<ShotUnderstandingRow>("id = ?"), o.summary, o.scene_primary,
                              o.primary_action, o.shot_size, o.ocr_text, o.schema_version, o.visual_model, new_id);
        !done)
      return persist(done.error());
    out.carried.push_back({o.id, new_id});
    carried_old.insert(o.id);
  }
  for (const auto& old : old_shots)
    if (!carried_old.contains(old.id)) out.dropped.push_back(old.id);

  if (auto done = tx->commit(); !done) return persist(done.error());
  out.shots = shots.size();
  out.keyframes = keyframes.size();
  if (refresh_person)
    for (std::int64_t person : people)
      if (auto refreshed = refresh_person(person); !refreshed) return failure(std::move(refreshed.error()));
  return out;
}

Result<std::vector<ShotThumbnails>> list_shot_thumbnails(db::Connection& vector_db, std::int64_t video_id) {
  if (video_id <= 0) return read_failed("video_id must be greater than zero");
  auto st = vector_db.prepare("SELECT " + db::select_list<ShotThumbnails>() +
                              ", keyframes.thumbnail_path FROM shots LEFT JOIN keyframes ON keyframes.shot_id = "
                              "shots.id WHERE shots.video_id = ? ORDER BY shots.shot_index, keyframes.timestamp_ms, "
                              "keyframes.id");
  if (!st) return read_failed(st.error());
  st->bind(1, video_id);
  std::vector<ShotThumbnails> out;
  auto walked = st->for_each_row([&](const db::Statement& row) -> Status {
    auto shot = db::read_row<ShotThumbnails>(row);
    if (!shot) return failure(std::move(shot.error()));
    if (out.empty() || out.back().shot_index != shot->shot_index) out.push_back(std::move(*shot));
    std::optional<std::string> path;
    const db::ColumnLabel label{"keyframes", "thumbnail_path"};
    if (auto read = db::read_column(row, db::column_count<ShotThumbnails>(), label, path); !read) return read;
    if (path && !text::trim(*path).empty()) out.back().thumbnail_paths.push_back(std::move(*path));
    return {};
  });
  if (!walked) return read_failed(walked.error());
  return out;
}

Result<std::map<std::int64_t, std::string>> list_middle_thumbnails(db::Connection& vector_db, std::int64_t video_id) {
  if (video_id <= 0) return read_failed("video_id must be greater than zero");
  auto st = vector_db.prepare(
      "SELECT shot_id, thumbnail_path FROM keyframes WHERE video_id = ? AND sample_position = 'middle' AND "
      "TRIM(COALESCE(thumbnail_path, '')) != '' ORDER BY shot_id, timestamp_ms, id");
  if (!st) return read_failed(st.error());
  st->bind(1, video_id);
  std::map<std::int64_t, std::string> out;
  auto walked = st->for_each_row([&](const db::Statement& row) -> Status {
    auto entry = db::read_values<std::int64_t, std::string>(row, {"keyframes.shot_id", "keyframes.thumbnail_path"});
    if (!entry) return failure(std::move(entry.error()));
    out.try_emplace(std::get<0>(*entry), std::move(std::get<1>(*entry)));
    return {};
  });
  if (!walked) return read_failed(walked.error());
  return out;
}

Result<std::vector<WorkspaceVideoShot>> list_video_shots(db::Connection& vector_db, std::int64_t video_id) {
  if (video_id < 1) return read_failed("video_id must be greater than zero");
  auto st = vector_db.prepare("SELECT " + db::select_list<WorkspaceVideoShot>() +
                              " FROM shots WHERE shots.video_id = ? ORDER BY shots.shot_index");
  if (!st) return read_failed(st.error());
  st->bind(1, video_id);
  return read_shots(*st);
}

Result<std::size_t> set_shots_highlighted(db::Connection& vector_db, std::int64_t video_id,
                                          const std::vector<std::int64_t>& shot_ids, bool highlighted) {
  if (video_id < 1) return failure(i18n::lookup_message("rust.video_shots.error.invalid_video_id"));
  const std::set<std::int64_t> ids(shot_ids.begin(), shot_ids.end());
  if (!ids.empty() && *ids.begin() < 1) return failure(i18n::lookup_message("rust.video_shots.error.invalid_shot_id"));
  if (ids.empty()) return std::size_t{0};
  auto tx = vector_db.transaction();
  if (!tx) return persist(tx.error());
  for (std::int64_t id : ids) {
    auto changed = vector_db.execute("UPDATE shots SET is_highlighted = ? WHERE id = ? AND video_id = ?",
                                     std::int64_t{highlighted ? 1 : 0}, id, video_id);
    if (!changed) return persist(changed.error());
    if (*changed != 1)
      return failure(i18n::tr("rust.video_shots.error.shot_not_in_video",
                              {{"shot_id", std::to_string(id)}, {"video_id", std::to_string(video_id)}}));
  }
  if (auto done = tx->commit(); !done) return persist(done.error());
  return ids.size();
}

Result<std::vector<WorkspaceVideoShot>> search_video_shots(db::Connection& vector_db, std::int64_t video_id,
                                                           const std::vector<float>& query, float max_distance,
                                                           std::int64_t limit) {
  if (video_id <= 0) return read_failed("video_id must be greater than zero");
  if (query.size() != KEYFRAME_EMBEDDING_DIMENSION ||
      !std::all_of(query.begin(), query.end(), [](float v) { return std::isfinite(v); }))
    return read_failed("invalid query embedding dimensions=" + std::to_string(query.size()));
  if (limit <= 0) return read_failed("search limit must be greater than zero");
  if (!std::isfinite(max_distance) || max_distance < 0.0F || max_distance > 2.0F)
    return read_failed("maximum cosine distance must be between zero and two");
  auto st = vector_db.prepare(
      "WITH ranked AS (SELECT keyframes.shot_id AS shot_id, MIN(vec_distance_cosine(keyframe_embeddings.embedding, ?)) AS "
      "distance FROM keyframes INNER JOIN keyframe_embeddings ON keyframe_embeddings.rowid = keyframes.id WHERE "
      "keyframes.video_id = ? GROUP BY keyframes.shot_id) SELECT " +
      db::select_list<WorkspaceVideoShot>() +
      " FROM ranked INNER JOIN shots ON shots.id = ranked.shot_id WHERE ranked.distance <= ? ORDER BY ranked.distance, "
      "shots.shot_index LIMIT ?");
  if (!st) return read_failed(st.error());
  st->bind_all(vector_json_text(query), video_id, static_cast<double>(max_distance), limit);
  return read_shots(*st);
}

Status update_shot_understanding_columns(db::Connection& vector_db, std::int64_t video_id,
                                         const ShotUnderstandingRow& row) {
  if (video_id < 1 || row.shot_id < 1) return persist("video_id and shot_id must be greater than zero");
  auto update = vector_db.prepare(db::update_sql<ShotUnderstandingRow>("id = ? AND video_id = ?"));
  if (!update) return persist(update.error());
  const int next = db::bind_row(*update, row);
  update->bind(next, row.shot_id).bind(next + 1, video_id);
  if (auto ran = update->run(); !ran) return persist(ran.error());
  if (vector_db.changes() != 1)
    return persist("shot " + std::to_string(row.shot_id) + " does not belong to video " + std::to_string(video_id));
  return {};
}

}  // namespace tamrix::workspace
