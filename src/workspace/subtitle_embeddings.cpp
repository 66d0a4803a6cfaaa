#include "workspace/subtitle_embeddings.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <compare>
#include <cstring>
#include <unordered_map>

#include "db/sqlite_vec.hpp"

namespace tamrix::workspace {

namespace {

// 400 ids keep a statement at 402 placeholders, well inside SQLite's limit.
constexpr std::size_t SEARCH_CHUNK = 400;

bool finite_vector(const std::vector<float>& v) {
  return v.size() == SUBTITLE_EMBEDDING_DIMENSION && std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

// "?, ?, …": one bound parameter per id of a chunk.
std::string placeholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ", ?";
  return out;
}

}  // namespace

std::string vector_json_text(const std::vector<float>& values) {
  std::string out = "[";
  char buffer[32];
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out.push_back(',');
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, values[i]);
    out.append(buffer, end);
  }
  out.push_back(']');
  return out;
}

Status check_subtitle_embeddings(const std::vector<SubtitleEmbeddingRow>& rows) {
  for (const auto& row : rows) {
    if (row.segment_id <= 0) return failure("transcript segment id must be greater than zero");
    if (!finite_vector(row.embedding))
      return failure("subtitle embedding must contain " + std::to_string(SUBTITLE_EMBEDDING_DIMENSION) + " finite values");
  }
  return {};
}

Result<std::size_t> replace_subtitle_embeddings(db::Connection& vector_conn, const std::vector<SubtitleEmbeddingRow>& rows) {
  if (auto ok = check_subtitle_embeddings(rows); !ok) return failure(std::move(ok.error()));
  auto tx = vector_conn.transaction();
  if (!tx) return failure(std::move(tx.error()));
  auto del = vector_conn.prepare("DELETE FROM subtitle_embeddings WHERE rowid = ?");
  if (!del) return failure(std::move(del.error()));
  auto ins = vector_conn.prepare("INSERT INTO subtitle_embeddings(rowid, embedding) VALUES (?, ?)");
  if (!ins) return failure(std::move(ins.error()));
  for (const auto& row : rows) {
    del->reset();
    if (auto ran = del->bind(1, row.segment_id).run(); !ran) return failure(std::move(ran.error()));
    ins->reset();
    if (auto ran = ins->bind(1, row.segment_id).bind(2, vector_json_text(row.embedding)).run(); !ran)
      return failure(std::move(ran.error()));
    if (auto ran = vector_conn.execute("DELETE FROM subtitle_embedding_refresh WHERE segment_id = ?", row.segment_id);
        !ran)
      return failure(std::move(ran.error()));
  }
  if (auto done = tx->commit(); !done) return failure(std::move(done.error()));
  return rows.size();
}

Result<std::vector<SubtitleEmbeddingRow>> load_subtitle_embeddings(db::Connection& vector_conn,
                                                                   const std::vector<std::int64_t>& segment_ids) {
  std::vector<SubtitleEmbeddingRow> rows;
  for (std::size_t start = 0; start < segment_ids.size(); start += SEARCH_CHUNK) {
    const std::size_t n = std::min(SEARCH_CHUNK, segment_ids.size() - start);
    auto st = vector_conn.prepare("SELECT rowid, embedding FROM subtitle_embeddings WHERE rowid IN (" + placeholders(n) +
                                  ")");
    if (!st) return failure(std::move(st.error()));
    for (std::size_t i = 0; i < n; ++i) st->bind(static_cast<int>(i + 1), segment_ids[start + i]);
    while (true) {
      auto more = st->step();
      if (!more) return failure(std::move(more.error()));
      if (!*more) break;
      // vec0 keeps a float[] vector as its 32-bit floats in the machine's byte order.
      const db::Bytes bytes = st->column_blob(1);
      if (bytes.size() % sizeof(float) != 0) return failure("subtitle embedding is not a list of 32-bit floats");
      SubtitleEmbeddingRow row{st->column_int64(0), std::vector<float>(bytes.size() / sizeof(float))};
      std::memcpy(row.embedding.data(), bytes.data(), bytes.size());
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

Status delete_subtitle_embeddings(db::Connection& vector_conn, const std::vector<std::int64_t>& segment_ids) {
  if (segment_ids.empty()) return {};
  auto tx = vector_conn.transaction();
  if (!tx) return failure("Failed to delete subtitle embeddings: " + tx.error());
  auto st = vector_conn.prepare("DELETE FROM subtitle_embeddings WHERE rowid = ?");
  if (!st) return failure("Failed to delete subtitle embeddings: " + st.error());
  for (std::int64_t id : segment_ids) {
    st->reset();
    if (auto ran = st->bind(1, id).run(); !ran) return failure("Failed to delete subtitle embeddings: " + ran.error());
  }
  if (auto done = tx->commit(); !done) return failure("Failed to delete subtitle embeddings: " + done.error());
  return {};
}

Status mark_subtitle_embeddings_for_refresh(db::Connection& vector_conn, const std::vector<std::int64_t>& segment_ids) {
  if (segment_ids.empty()) return {};
  auto tx = vector_conn.transaction();
  if (!tx) return failure(std::move(tx.error()));
  for (std::int64_t id : segment_ids)
    if (auto ran = vector_conn.execute("INSERT OR IGNORE INTO subtitle_embedding_refresh(segment_id) VALUES (?)", id);
        !ran)
      return failure(std::move(ran.error()));
  return tx->commit();
}

Status clear_subtitle_embedding_refresh(db::Connection& vector_conn, const std::vector<std::int64_t>& segment_ids) {
  if (segment_ids.empty()) return {};
  auto tx = vector_conn.transaction();
  if (!tx) return failure(std::move(tx.error()));
  for (std::int64_t id : segment_ids)
    if (auto ran = vector_conn.execute("DELETE FROM subtitle_embedding_refresh WHERE segment_id = ?", id); !ran)
      return failure(std::move(ran.error()));
  return tx->commit();
}

Result<std::vector<std::int64_t>> subtitle_embeddings_awaiting_refresh(db::Connection& vector_conn) {
  auto st = vector_conn.prepare("SELECT segment_id FROM subtitle_embedding_refresh ORDER BY segment_id");
  if (!st) return failure(std::move(st.error()));
  std::vector<std::int64_t> out;
  for (;;) {
    auto row = st->step();
    if (!row) return failure(std::move(row.error()));
    if (!*row) return out;
    out.push_back(st->column_int64(0));
  }
}

Result<std::vector<SubtitleEmbeddingHit>> search_subtitle_embeddings(const std::filesystem::path& vector_database,
                                                                     const std::vector<float>& query,
                                                                     const std::vector<std::int64_t>& candidates,
                                                                     std::uint32_t limit) {
  if (!finite_vector(query) || limit < 1) return failure("invalid subtitle embedding search request");
  if (candidates.empty()) return std::vector<SubtitleEmbeddingHit>{};
  if (auto reg = db::ensure_sqlite_vec_registered(); !reg) return failure(std::move(reg.error()));
  auto conn = db::Connection::open(vector_database);
  if (!conn) return failure(std::move(conn.error()));
  const std::string query_json = vector_json_text(query);
  std::vector<SubtitleEmbeddingHit> hits;
  for (std::size_t start = 0; start < candidates.size(); start += SEARCH_CHUNK) {
    const std::size_t n = std::min(SEARCH_CHUNK, candidates.size() - start);
    auto st = conn->prepare(
        "SELECT rowid, vec_distance_cosine(embedding, ?) AS distance FROM subtitle_embeddings WHERE rowid IN (" +
        placeholders(n) + ") ORDER BY distance LIMIT ?");
    if (!st) return failure(std::move(st.error()));
    int index = 1;
    st->bind(index++, query_json);
    for (std::size_t i = 0; i < n; ++i) st->bind(index++, candidates[start + i]);
    st->bind(index, static_cast<std::int64_t>(limit));
    while (true) {
      auto more = st->step();
      if (!more) return failure(std::move(more.error()));
      if (!*more) break;
      hits.push_back({st->column_int64(0), static_cast<float>(st->column_double(1))});
    }
  }
  // IEEE total order; equal distances keep the candidates' order (the database orders ties its own way).
  std::unordered_map<std::int64_t, std::size_t> position;
  for (std::size_t i = 0; i < candidates.size(); ++i) position.try_emplace(candidates[i], i);
  std::stable_sort(hits.begin(), hits.end(), [&](const SubtitleEmbeddingHit& a, const SubtitleEmbeddingHit& b) {
    const auto order = std::strong_order(a.distance, b.distance);
    return order != 0 ? order < 0 : position[a.segment_id] < position[b.segment_id];
  });
  if (hits.size() > limit) hits.resize(limit);
  return hits;
}

}  // namespace tamrix::workspace
