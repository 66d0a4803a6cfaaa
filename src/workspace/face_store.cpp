/*
 * Stores the faces of a video and derives one vector per person from them. The main write path
 * checks all input, settles the vector width, then in one transaction reads the old owners,
 * matches old clusters to new ones, deletes the old rows and inserts the new. After the commit it
 * recomputes the vectors of the people who had faces in that video. Matching and recomputation
 * both add vectors up and scale the sum to length 1. Functions that begin a transaction share the
 * caller's connection, so they run one after the other and not inside each other.
 */
#include "workspace/face_store.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <map>
#include <unordered_map>

#include "db/row_mapping.hpp"
#include "db/sqlite_vec.hpp"
#include "i18n/messages.hpp"
#include "support/json_reader.hpp"
#include "workspace/subtitle_embeddings.hpp"

namespace tamrix::workspace {

namespace {

// This bound is held against a squared length in validate_face_embedding but against the length
// itself in normalize_face_centroid. A vector of length 0.0003 has the square 0.00000009, so the
// first refuses it while the second would still scale it.
constexpr float FLOAT_EPSILON = 1.1920929e-07F;

// Wraps a bare database error in the translated message and passes a success through. Apply it
// once per error: a text that already comes from face_db_error would get the prefix twice.
template <class T>
Result<T> db_failed(Result<T> r) {
  if (!r) return failure(face_db_error(r.error()));
  return r;
}

Status db_failed(Status r) {
  if (!r) return failure(face_db_error(r.error()));
  return r;
}

// Sums of squares in 32-bit floats, index order, as every check of a face vector counts them.
float sum_of_squares(const std::vector<float>& v) {
  float sum = 0.0F;
  for (float x : v) sum += x * x;
  return sum;
}

bool in_unit(double v) { return std::isfinite(v) && v >= 0.0 && v <= 1.0; }
// Unlike a position, a width or height of 0 is refused. NaN fails both helpers.
bool in_extent(double v) { return std::isfinite(v) && v > 0.0 && v <= 1.0; }

// A vector as vec_to_json writes it; failures are the bare detail (a JSON error's own text).
Result<std::vector<float>> parse_vector_json(const std::string& text) {
  auto value = json::parse(text);
  if (!value) return failure(std::move(value.error()));
  if (!value->is_array()) return failure("stored face embedding is not a JSON array");
  std::vector<float> out;
  out.reserve(value->size());
  for (const auto& x : *value) {
    if (!x.is_number()) return failure("stored face embedding holds a value that is not a number");
    out.push_back(x.get<float>());
  }
  return out;
}

// Inserts a vector under its key; vec0 refuses INSERT OR REPLACE on an existing key, so the old row
// goes first. The caller holds the transaction that makes the pair one change.
Status put_vector(db::Connection& conn, std::string_view table, std::string_view key, std::int64_t id,
                  const std::string& vector_json) {
  // SQL cannot bind table or column names, so these two are concatenated and must be names fixed
  // in the code; the id and the vector are bound.
  const std::string del = "DELETE FROM " + std::string(table) + " WHERE " + std::string(key) + " = ?";
  if (auto r = conn.execute(del, id); !r) return failure(std::move(r.error()));
  const std::string ins = "INSERT INTO " + std::string(table) + "(" + std::string(key) + ", embedding) VALUES (?, ?)";
  if (auto r = conn.execute(ins, id, vector_json); !r) return failure(std::move(r.error()));
  return {};
}

// Members must not be empty, since the first one sets the width. Dividing by the count is
// unnecessary because scaling to length 1 removes it: (1, 0) and (0, 1) add up to (1, 1) and
// become about (0.707, 0.707). An empty result means there is no direction, as when opposite
// vectors cancel out; the callers skip such a cluster.
std::vector<float> normalized_sum(const std::vector<const std::vector<float>*>& members) {
  std::vector<float> sum(members.front()->size(), 0.0F);
  for (const auto* m : members)
    for (std::size_t i = 0; i < sum.size() && i < m->size(); ++i) sum[i] += (*m)[i];
  if (!normalize_face_centroid(sum)) sum.clear();
  return sum;
}

// The dot product equals the cosine only because both inputs have length 1. The clamp removes
// rounding beyond that range and keeps the result between 0 (same direction) and 2 (opposite).
float cosine_distance(const std::vector<float>& a, const std::vector<float>& b) {
  float dot = 0.0F;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) dot += a[i] * b[i];
  return 1.0F - std::clamp(dot, -1.0F, 1.0F);
}

// The speakers that the user gave to the video's current clusters, carried over to the new clusters
// whose centroids match: new cluster id -> person id. Only clusters whose every face carries the same
// person count, as the cluster list shows them.
Result<std::map<std::int64_t, std::int64_t>> inherited_people(db::Connection& conn, std::int64_t video_id,
                                                              const std::vector<VideoFaceOccurrence>& faces) {
  // The person comes from the first face read, and any face that differs clears uniform. An
  // unassigned face differs too: 7, 7, none is not uniform.
  struct OldCluster {
    std::optional<std::int64_t> person;
    bool uniform = true;
    std::vector<std::vector<float>> vectors;
  };
  // Ordered by cluster id, which also fixes the indexes that later break ties between equal
  // distances.
  std::map<std::int64_t, OldCluster> old;
  auto st = conn.prepare(
      "SELECT fc.cluster_id, fo.person_id, vec_to_json(fe.embedding) FROM face_clusters fc "
      "JOIN face_occurrences fo ON fo.id = fc.occurrence_id "
      "JOIN face_embeddings fe ON fe.occurrence_id = fo.id WHERE fc.video_id = ?");
  if (!st) return failure(face_db_error(st.error()));
  st->bind(1, video_id);
  auto walked = st->for_each_row([&](const db::Statement& row) -> Status {
    auto values = db::read_values<std::int64_t, std::optional<std::int64_t>, std::string>(
        row, {"face_clusters.cluster_id", "face_occurrences.person_id", "face_embeddings.embedding"});
    if (!values) return failure(std::move(values.error()));
    const auto& [cluster_id, person, embedding] = *values;
    auto& cluster = old[cluster_id];
    // An empty vector list marks the cluster's first face: each row either adds its vector below
    // or ends the walk with an error.
    if (cluster.vectors.empty()) cluster.person = person;
    else if (cluster.person != person) cluster.uniform = false;
    auto v = parse_vector_json(embedding);
    if (!v) return failure(std::move(v.error()));
    cluster.vectors.push_back(std::move(*v));
    return {};
  });
  // Errors from inside the callback are bare texts, so they get their prefix here, once.
  if (!walked) return failure(face_db_error(walked.error()));

  struct Centroid {
    std::int64_t cluster = 0;
    std::int64_t person = 0;
    std::vector<float> vector;
  };
  std::vector<Centroid> before;
  for (auto& [id, c] : old) {
    // A cluster without a person has nothing to hand on, even when its faces agree on having none.
    if (!c.uniform || !c.person) continue;
    std::vector<const std::vector<float>*> members;
    for (const auto& v : c.vectors) members.push_back(&v);
    auto centroid = normalized_sum(members);
    if (!centroid.empty()) before.push_back({id, *c.person, std::move(centroid)});
  }
  std::map<std::int64_t, std::int64_t> inherited;
  // Without an assigned old cluster, as on a video's first run, the new centroids are not computed
  // at all.
  if (before.empty()) return inherited;

  // The pointers refer to the caller's faces, which outlive this map. Faces outside any cluster
  // take no part in the matching.
  std::map<std::int64_t, std::vector<const std::vector<float>*>> fresh_members;
  for (const auto& f : faces)
    if (f.cluster_id) fresh_members[*f.cluster_id].push_back(&f.embedding);
  std::vector<std::pair<std::int64_t, std::vector<float>>> after;
  for (const auto& [id, members] : fresh_members) {
    auto centroid = normalized_sum(members);
    if (!centroid.empty()) after.emplace_back(id, std::move(centroid));
  }

  struct Pair {
    float distance;
    std::size_t before, after;
  };
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i < before.size(); ++i)
    for (std::size_t j = 0; j < after.size(); ++j) {
      const float d = cosine_distance(before[i].vector, after[j].second);
      // With a limit of 0.5 the cosine must be at least 0.5, that is, the centroids lie at most
      // about 60 degrees apart.
      if (d <= FACE_CLUSTER_MATCH_DISTANCE) pairs.push_back({d, i, j});
    }
  // strong_order gives floats a total order, and the indexes decide between equal distances.
  // Without them std::sort could leave ties in any order, and with it the choice of speaker.
  std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
    if (const auto o = std::strong_order(a.distance, b.distance); o != 0) return o < 0;
    return std::tie(a.before, a.after) < std::tie(b.before, b.after);
  });
  std::vector<bool> used_before(before.size()), used_after(after.size());
  // Takes the closest pair first and uses each cluster once on either side. With A-X 0.1, A-Y 0.2,
  // B-X 0.3 and B-Y 0.4, A goes to X, the next two pairs are skipped, and B goes to Y. If an old
  // cluster was split in two, only the closer part inherits from it.
  for (const auto& p : pairs) {
    if (used_before[p.before] || used_after[p.after]) continue;
    used_before[p.before] = used_after[p.after] = true;
    inherited[after[p.after].first] = before[p.before].person;
  }
  return inherited;
}

}  // namespace

std::string face_db_error(std::string_view detail) {
  return i18n::tr("rust.face_db.error.operation_failed", {{"error", std::string(detail)}});
}

Result<db::Pool> open_face_vector_pool(const std::filesystem::path& file) {
  // The vec0 tables need the extension, so it is registered before a connection is opened.
  if (auto reg = db::ensure_sqlite_vec_registered(); !reg) return failure(std::move(reg.error()));
  db::PoolOptions options;
  // With a single connection, a second acquire while a lease is held has to wait, up to the
  // timeout below. Code that has a lease should pass its connection on.
  options.max_connections = 1;
  options.acquire_timeout = std::chrono::seconds(30);
  options.idle_timeout = std::chrono::seconds(600);
  options.max_lifetime = std::chrono::seconds(1800);
  // A wrong path then fails here instead of producing an empty database without tables.
  options.connection.create_if_missing = false;
  return db_failed(db::Pool::open(file, options));
}

Status validate_face_embedding(const std::vector<float>& embedding) {
  if (embedding.empty() || embedding.size() > MAX_FACE_EMBEDDING_DIMENSION)
    return failure(face_db_error("invalid face embedding dimension: " + std::to_string(embedding.size())));
  if (!std::all_of(embedding.begin(), embedding.end(), [](float x) { return std::isfinite(x); }))
    return failure(face_db_error("face embedding contains non-finite values"));
  // The sum is finite or, after overflow, infinite, because non-finite elements were refused
  // above. Infinity passes this test; normalize_face_centroid is where it is refused.
  if (!(sum_of_squares(embedding) > FLOAT_EPSILON))
    return failure(face_db_error("face embedding cannot be a zero vector"));
  return {};
}

Result<std::string> face_embedding_json(const std::vector<float>& embedding) {
  if (auto ok = validate_face_embedding(embedding); !ok) return failure(std::move(ok.error()));
  return vector_json_text(embedding);
}

// Scales in place, so (3, 4) with length 5 becomes (0.6, 0.8). On failure the values are left as
// they were.
Status normalize_face_centroid(std::vector<float>& values) {
  const std::string empty = "cannot normalize an empty face centroid";
  if (values.empty()) return failure(face_db_error(empty));
  const float length = std::sqrt(sum_of_squares(values));
  // Squares can overflow a float although the elements are finite: 1e20 squared does not fit and
  // makes the length infinite, and dividing by that would turn the elements into zeros.
  if (!std::isfinite(length) || length <= FLOAT_EPSILON) return failure(face_db_error(empty));
  for (float& x : values) x /= length;
  return {};
}

Status validate_video_face_occurrence(const VideoFaceOccurrence& f) {
  // The far edges get a tolerance of 0.000001, since position plus size may land just above 1
  // through rounding. With x 0.9, a width of 0.1000005 passes and 0.11 does not.
  const bool fields = f.pts >= 0 && f.timestamp_ms >= 0 && in_unit(f.bbox_x) && in_unit(f.bbox_y) &&
                      in_extent(f.bbox_w) && in_extent(f.bbox_h) && f.bbox_y + f.bbox_h <= 1.000001 &&
                      f.bbox_x + f.bbox_w <= 1.000001 && in_unit(f.detection_score);
  if (!fields) return failure(face_db_error("invalid face occurrence fields"));
  if (auto ok = validate_face_embedding(f.embedding); !ok) return ok;
  // all_of is true for an empty string, so a missing path counts as blank as well. The unsigned
  // char matters because isspace is undefined for negative values.
  const bool blank_thumbnail = std::all_of(f.thumbnail_path.begin(), f.thumbnail_path.end(),
                                           [](unsigned char c) { return std::isspace(c) != 0; });
  if (f.shot_index < 0 || (f.cluster_id && *f.cluster_id < 0) || blank_thumbnail)
    return failure(face_db_error("invalid video face occurrence fields"));
  return {};
}

Status ensure_face_embedding_dimension(db::Connection& conn, std::size_t dimension) {
  if (dimension < 1 || dimension > MAX_FACE_EMBEDDING_DIMENSION)
    return failure(face_db_error("invalid face embedding dimension: " + std::to_string(dimension)));
  auto config = db_failed(conn.prepare("SELECT dimension FROM face_embedding_config WHERE id = 1"));
  if (!config) return failure(std::move(config.error()));
  auto dimensions = db_failed(db::read_value_list<std::int64_t>(*config, "face_embedding_config.dimension"));
  if (!dimensions) return failure(std::move(dimensions.error()));
  // The stored width is read where it lies: a copy into an optional made GCC 12's optimiser report
  // it as maybe uninitialised.
  const std::int64_t* stored = dimensions->empty() ? nullptr : &dimensions->front();
  // The usual case ends here without a write. Beyond this point the function begins a transaction,
  // so a caller must not hold one open.
  if (stored && static_cast<std::size_t>(*stored) == dimension) return {};
  auto held = db_failed(conn.query_one<std::int64_t>(
      "SELECT (SELECT COUNT(*) FROM face_occurrences) + (SELECT COUNT(*) FROM person_embeddings)"));
  if (!held) return failure(std::move(held.error()));
  // Rebuilding drops both vector tables, so a single stored face or person vector is enough to
  // refuse it. The stored width reads "unknown" when there is data but no config row.
  if (*held > 0)
    return failure(i18n::tr("rust.face_db.error.dimension_mismatch_requires_reindex",
                            {{"stored", stored ? std::to_string(*stored) : std::string("unknown")},
                             {"actual", std::to_string(dimension)}}));
  // A column type cannot be bound as a parameter, so the width goes into the statement text; it
  // consists of digits only.
  const std::string width = std::to_string(dimension);
  // SQLite's schema changes are transactional, so the new tables and the recorded width take
  // effect together. Otherwise a failure halfway could leave a width on record that the tables do
  // not have.
  auto tx = db_failed(conn.transaction());
  if (!tx) return failure(std::move(tx.error()));
  for (const std::string& sql :
       {std::string("DROP TABLE IF EXISTS face_embeddings"), std::string("DROP TABLE IF EXISTS person_embeddings"),
        "CREATE VIRTUAL TABLE face_embeddings USING vec0(occurrence_id INTEGER PRIMARY KEY, embedding float[" + width +
            "])",
        "CREATE VIRTUAL TABLE person_embeddings USING vec0(person_id INTEGER PRIMARY KEY, embedding float[" + width +
            "])"})
    if (auto r = db_failed(conn.exec(sql)); !r) return r;
  if (auto r = db_failed(conn.execute(
          "INSERT INTO face_embedding_config (id, model_name, dimension, updated_at) VALUES (1, ?, ?, unixepoch()) "
          "ON CONFLICT(id) DO UPDATE SET model_name = excluded.model_name, dimension = excluded.dimension, "
          "updated_at = excluded.updated_at",
          FACE_MODEL_NAME, static_cast<std::int64_t>(dimension)));
      !r)
    return failure(std::move(r.error()));
  return db_failed(tx->commit());
}

Result<std::size_t> replace_video_faces(db::Connection& conn, std::int64_t video_id,
                                        const std::vector<VideoFaceOccurrence>& faces) {
  if (video_id <= 0) return failure(face_db_error("video_id must be greater than zero"));
  // All faces are checked before the first write, so bad input leaves the stored faces untouched.
  for (const auto& f : faces)
    if (auto ok = validate_video_face_occurrence(f); !ok) return failure(std::move(ok.error()));
  // An empty list is valid: it clears the video's faces and leaves the vector width alone.
  if (!faces.empty()) {
    // Comes before the transaction below because it may begin one itself. The first face sets the
    // width that the others must share.
    if (auto ok = ensure_face_embedding_dimension(conn, faces.front().embedding.size()); !ok)
      return failure(std::move(ok.error()));
    for (const auto& f : faces)
      if (f.embedding.size() != faces.front().embedding.size())
        return failure(face_db_error("face embeddings use mixed dimensions"));
  }

  std::vector<std::int64_t> people;
  {
    auto tx = db_failed(conn.transaction());
    if (!tx) return failure(std::move(tx.error()));
    // This list also covers those who gain faces: an inherited speaker comes from an old cluster
    // of this video and so already owns faces in it.
    auto st = db_failed(conn.prepare("SELECT DISTINCT person_id FROM face_occurrences WHERE video_id = ?"));
    if (!st) return failure(std::move(st.error()));
    st->bind(1, video_id);
    auto listed = db_failed(db::read_value_list<std::optional<std::int64_t>>(*st, "face_occurrences.person_id"));
    if (!listed) return failure(std::move(listed.error()));
    for (const auto& person : *listed)
      if (person) people.push_back(*person);
    // Has to run before the deletes, which remove the very clusters and vectors it compares with.
    auto inherited = inherited_people(conn, video_id, faces);
    if (!inherited) return failure(std::move(inherited.error()));

    // The vectors go first, since their subquery finds them through face_occurrences. A virtual
    // table takes part in no foreign key, so deleting the occurrences would leave them behind.
    for (const char* sql :
         {"DELETE FROM face_embeddings WHERE occurrence_id IN (SELECT id FROM face_occurrences WHERE video_id = ?)",
          "DELETE FROM face_clusters WHERE video_id = ?", "DELETE FROM face_occurrences WHERE video_id = ?"})
      if (auto r = db_failed(conn.execute(sql, video_id)); !r) return failure(std::move(r.error()));

    // Maps shot index to shot id once for the whole video instead of querying per face.
    std::unordered_map<std::int64_t, std::int64_t> shots;
    auto sh = db_failed(conn.prepare("SELECT shot_index, id FROM shots WHERE video_id = ?"));
    if (!sh) return failure(std::move(sh.error()));
    sh->bind(1, video_id);
    auto listed_shots =
        db_failed(db::read_value_rows<std::int64_t, std::int64_t>(*sh, {"shots.shot_index", "shots.id"}));
    if (!listed_shots) return failure(std::move(listed_shots.error()));
    for (const auto& [index, id] : *listed_shots) shots[index] = id;

    // Prepared once and run per face. The returned id is the key under which the face's cluster
    // and vector are stored.
    auto occ = db_failed(
        conn.prepare(db::insert_sql<VideoFaceOccurrence>({"video_id", "shot_id", "person_id"}) + " RETURNING id"));
    if (!occ) return failure(std::move(occ.error()));
    for (const auto& f : faces) {
      const auto shot = shots.find(f.shot_index);
      // One face with an unknown shot fails the whole replacement, before the commit.
      if (shot == shots.end())
        return failure(face_db_error("shot " + std::to_string(f.shot_index) + " does not belong to video " +
                                     std::to_string(video_id)));
      // Stays empty, and the face unassigned, if the face has no cluster or its cluster matched no
      // old one.
      std::optional<std::int64_t> person;
      if (f.cluster_id)
        if (const auto p = inherited->find(*f.cluster_id); p != inherited->end()) person = p->second;
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so from
      // the second face on this is required.
      occ->reset();
      occ->bind_all(video_id, shot->second, person);
      // Parameters count from 1, and video, shot and person take the first three, so the face's
      // own columns begin at 4.
      db::bind_row(*occ, f, 4);
      auto id = db_failed(occ->fetch_one<std::int64_t>());
      if (!id) return failure(std::move(id.error()));
      if (f.cluster_id)
        if (auto r = db_failed(
                conn.execute("INSERT INTO face_clusters(occurrence_id, video_id, cluster_id) VALUES (?, ?, ?)", *id,
                             video_id, *f.cluster_id));
            !r)
          return failure(std::move(r.error()));
      auto vector = face_embedding_json(f.embedding);
      if (!vector) return failure(std::move(vector.error()));
      if (auto r = db_failed(
              conn.execute("INSERT INTO face_embeddings(occurrence_id, embedding) VALUES (?, ?)", *id, *vector));
          !r)
        return failure(std::move(r.error()));
    }
    if (auto r = db_failed(tx->commit()); !r) return failure(std::move(r.error()));
  }
  // Waits for the commit because each refresh begins its own transaction. Someone whose last faces
  // were in this video loses the vector here.
  for (std::int64_t person : people)
    if (auto r = refresh_person_embedding(conn, person); !r) return failure(std::move(r.error()));
  return faces.size();
}

Result<std::optional<std::vector<float>>> refresh_person_embedding(db::Connection& conn, std::int64_t person_id) {
  if (person_id <= 0) return failure(face_db_error("person_id must be greater than zero"));
  // Reads the person's faces from all videos, not just the one that changed, so the vector is
  // rebuilt in full rather than adjusted.
  auto st = db_failed(
      conn.prepare("SELECT vec_to_json(face_embeddings.embedding) FROM face_embeddings JOIN face_occurrences "
                   "ON face_occurrences.id = face_embeddings.occurrence_id WHERE face_occurrences.person_id = ?"));
  if (!st) return failure(std::move(st.error()));
  st->bind(1, person_id);
  auto rows = db_failed(db::read_value_list<std::string>(*st, "face_embeddings.embedding"));
  if (!rows) return failure(std::move(rows.error()));
  // Having no faces is a success with an empty optional, not an error.
  if (rows->empty()) {
    if (auto r = db_failed(conn.execute("DELETE FROM person_embeddings WHERE person_id = ?", person_id)); !r)
      return failure(std::move(r.error()));
    return std::optional<std::vector<float>>{};
  }
  std::vector<float> sum;
  for (const auto& text : *rows) {
    auto v = parse_vector_json(text);
    if (!v) return failure(face_db_error(v.error()));
    if (auto ok = validate_face_embedding(*v); !ok) return failure(std::move(ok.error()));
    // The first vector sets the width. Vectors are added as stored, so a longer one weighs more in
    // the result.
    if (sum.empty()) sum.assign(v->size(), 0.0F);
    else if (sum.size() != v->size()) return failure(face_db_error("stored face embeddings contain mixed dimensions"));
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += (*v)[i];
  }
  if (auto ok = normalize_face_centroid(sum); !ok) return failure(std::move(ok.error()));
  // Cannot rebuild the tables here: at least one face was read above, so the store is not empty.
  // It either confirms the width or returns the mismatch.
  if (auto ok = ensure_face_embedding_dimension(conn, sum.size()); !ok) return failure(std::move(ok.error()));
  auto vector = face_embedding_json(sum);
  if (!vector) return failure(std::move(vector.error()));
  // Makes put_vector's delete and insert one change, so the person is not left without a vector
  // between them.
  auto tx = db_failed(conn.transaction());
  if (!tx) return failure(std::move(tx.error()));
  if (auto r = db_failed(put_vector(conn, "person_embeddings", "person_id", person_id, *vector)); !r)
    return failure(std::move(r.error()));
  if (auto r = db_failed(tx->commit()); !r) return failure(std::move(r.error()));
  return std::optional<std::vector<float>>(std::move(sum));
}

Result<std::vector<VideoFaceKeyframe>> list_video_face_keyframes(db::Connection& conn, std::int64_t video_id) {
  // The inner join leaves out shots without keyframes, and a shot with several gives one entry for
  // each. The keyframe id settles the order when two share a time.
  auto st = conn.prepare(
      "SELECT shots.shot_index, keyframes.pts, keyframes.timestamp_ms FROM shots JOIN keyframes ON keyframes.shot_id = shots.id "
      "WHERE shots.video_id = ? ORDER BY shots.shot_index, keyframes.timestamp_ms, keyframes.id");
  if (!st) return failure(std::move(st.error()));
  st->bind(1, video_id);
  auto rows = db::read_value_rows<std::int64_t, std::int64_t, std::int64_t>(
      *st, {"shots.shot_index", "keyframes.pts", "keyframes.timestamp_ms"});
  if (!rows) return failure(std::move(rows.error()));
  std::vector<VideoFaceKeyframe> out;
  out.reserve(rows->size());
  for (const auto& [shot_index, pts, timestamp_ms] : *rows) out.push_back({shot_index, pts, timestamp_ms});
  return out;
}

// Faces, clusters and face vectors stay, so the faces can be assigned again later. No
// recomputation is needed, as no face carries the id any more. A person without faces or vector
// matches no rows and still succeeds.
Status release_person_faces(db::Connection& conn, std::int64_t person_id) {
  auto tx = db_failed(conn.transaction());
  if (!tx) return failure(std::move(tx.error()));
  if (auto r = db_failed(conn.execute("UPDATE face_occurrences SET person_id = NULL WHERE person_id = ?", person_id));
      !r)
    return failure(std::move(r.error()));
  if (auto r = db_failed(conn.execute("DELETE FROM person_embeddings WHERE person_id = ?", person_id)); !r)
    return failure(std::move(r.error()));
  return db_failed(tx->commit());
}

}  // namespace tamrix::workspace
