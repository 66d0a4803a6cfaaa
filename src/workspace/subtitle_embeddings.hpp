// The subtitle vectors of the vector database: one 384-value vector per transcript segment, kept
// in the vec0 table subtitle_embeddings under the segment's id as rowid, and the cosine search over
// them. The workspace database and the vector database share no foreign key: the writers of segments
// keep both in step.
//
// Thread-safety: no state; each call uses its caller's connection or opens its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "db/connection.hpp"
#include "support/result.hpp"

namespace tamrix::workspace {

inline constexpr std::size_t SUBTITLE_EMBEDDING_DIMENSION = 384;
// A search reads the stored vectors through this many connections side by side: the pass over all
// of them is the longest step of a search over a large workspace.
inline constexpr std::size_t SUBTITLE_SCAN_CONNECTIONS = 3;

struct SubtitleEmbeddingRow {
  std::int64_t segment_id = 0;
  std::vector<float> embedding;
};

struct SubtitleEmbeddingHit {
  std::int64_t segment_id = 0;
  float distance = 0.0F;      // 1 minus the cosine similarity
  std::size_t candidate = 0;  // the place of the segment's first mention in the candidate list
};

// The first bad row decides: an id not above zero, or a vector that is not 384 finite values.
Status check_subtitle_embeddings(const std::vector<SubtitleEmbeddingRow>& rows);

// Checks, then replaces each row's vector (delete, then insert: vec0 refuses to replace an existing
// key) in one transaction, clearing the rows' refresh marks; either every row is stored or none.
// Returns the number of rows.
Result<std::size_t> replace_subtitle_embeddings(db::Connection& vector_conn,
                                                const std::vector<SubtitleEmbeddingRow>& rows);

// The stored vectors of those segments, read in chunks of 400 bound ids, exactly as stored (the
// extension's own float array, not its six-decimal JSON text); segments without a row are left out.
// The rows are returned unchecked.
Result<std::vector<SubtitleEmbeddingRow>> load_subtitle_embeddings(db::Connection& vector_conn,
                                                                   const std::vector<std::int64_t>& segment_ids);

// Removes the vectors of those segments in one transaction; an empty list removes nothing.
Status delete_subtitle_embeddings(db::Connection& vector_conn, const std::vector<std::int64_t>& segment_ids);

// Segments left without a vector of their current text (a refresh after a text change failed):
// marked here, listed for the next refresh, and cleared by any later replace of their vector.
Status mark_subtitle_embeddings_for_refresh(db::Connection& vector_conn, const std::vector<std::int64_t>& segment_ids);
Status clear_subtitle_embedding_refresh(db::Connection& vector_conn, const std::vector<std::int64_t>& segment_ids);
Result<std::vector<std::int64_t>> subtitle_embeddings_awaiting_refresh(db::Connection& vector_conn);

// The `limit` candidates nearest to `query`, nearest first; equal distances keep candidate order.
// The distance is sqlite-vec's cosine distance to the last bit (computed here, not by the
// extension); one that is not a number (a stored vector of zeros) comes after all others.
// Candidates without a vector do not appear. No candidates: empty, without opening the file; a
// missing file is a failure. The file is read through its kept scan (below), as
// score_subtitle_embeddings reads it.
Result<std::vector<SubtitleEmbeddingHit>> search_subtitle_embeddings(const std::filesystem::path& vector_database,
                                                                     const std::vector<float>& query,
                                                                     const std::vector<std::int64_t>& candidates,
                                                                     std::uint32_t limit);

// Every stored vector's distance to `query` (as the search computes it) for the segments with ids
// in [first_id, last_id], by id: one pass over the chunks of the table that hold them. A query that
// is not 384 finite values fails as the search does. The search is this, then the nearest of the
// candidates among the distances. It takes the file's kept scan (SUBTITLE_SCAN_CONNECTIONS
// connections) and keeps it again for the next call.
struct SubtitleEmbeddingDistance {
  std::int64_t segment_id = 0;
  float distance = 0.0F;
};
Result<std::vector<SubtitleEmbeddingDistance>> score_subtitle_embeddings(const std::filesystem::path& vector_database,
                                                                         const std::vector<float>& query,
                                                                         std::int64_t first_id, std::int64_t last_id);
// The same through connections of the caller's: `connections` of them (at least one) read the
// chunks side by side, each on a thread of its own taking a few chunks at a time, all in one state
// of the file (each helper starts reading while the first connection holds its read lock, so no
// write can come between; a helper that cannot start at once, or fails, leaves its chunks to the
// first). The answer is the single connection's, bit for bit.
class SubtitleEmbeddingScan {
 public:
  static Result<SubtitleEmbeddingScan> open(const std::filesystem::path& vector_database, std::size_t connections);
  Result<std::vector<SubtitleEmbeddingDistance>> score(const std::vector<float>& query, std::int64_t first_id,
                                                       std::int64_t last_id);

 private:
  friend Result<SubtitleEmbeddingScan> take_subtitle_embedding_scan(const std::filesystem::path&, std::size_t);
  SubtitleEmbeddingScan(std::vector<db::Connection> connections, std::filesystem::path path, std::uint64_t device,
                        std::uint64_t inode)
      : connections_(std::move(connections)), path_(std::move(path)), device_(device), inode_(inode) {}
  std::vector<db::Connection> connections_;
  // The file the connections were opened on, to know it again (0 and 0: unknown, never reused).
  std::filesystem::path path_;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
};

// The scan of the vector database scored last stays open for the next scan of the same file (one
// file in the process at a time): opening the file again maps its pages again, and closing it
// unmaps them, which over a large table costs more than reading the vectors. take hands out the
// kept scan when it is on the file now at that path (not one removed or replaced since), else opens
// a new one; keep puts a scan back once it is done with, closing the one it replaces. A scan taken
// is the taker's alone.
Result<SubtitleEmbeddingScan> take_subtitle_embedding_scan(const std::filesystem::path& vector_database,
                                                           std::size_t connections);
void keep_subtitle_embedding_scan(SubtitleEmbeddingScan scan);
std::vector<SubtitleEmbeddingHit> nearest_subtitle_embeddings(const std::vector<SubtitleEmbeddingDistance>& scored,
                                                              const std::vector<std::int64_t>& candidates,
                                                              std::uint32_t limit);

// "[v1,v2,...]" with each value in the shortest form that reads back to the same float.
std::string vector_json_text(const std::vector<float>& values);

}  // namespace tamrix::workspace
