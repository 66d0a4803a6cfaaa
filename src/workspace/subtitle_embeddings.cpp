#include "workspace/subtitle_embeddings.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <compare>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>

#include <sys/stat.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "db/row_mapping.hpp"
#include "db/sqlite_vec.hpp"

namespace tamrix::workspace {

namespace {

// 400 ids keep a statement at 402 placeholders, well inside SQLite's limit.
constexpr std::size_t SEARCH_CHUNK = 400;

bool finite_vector(const std::vector<float>& v) {
  return v.size() == SUBTITLE_EMBEDDING_DIMENSION &&
         std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

// "?, ?, …": one bound parameter per id of a chunk.
std::string placeholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ", ?";
  return out;
}

constexpr std::size_t VECTOR_BYTES = SUBTITLE_EMBEDDING_DIMENSION * sizeof(float);

// A row of the vec0 table: the segment's id and its vector.
constexpr std::array<std::string_view, 2> EMBEDDING_COLUMNS{"subtitle_embeddings.rowid",
                                                            "subtitle_embeddings.embedding"};

// The cosine distance exactly as sqlite-vec's vec_distance_cosine computes it: three 32-bit sums
// (dot product and both squared norms) taken dimension by dimension in order, then
// 1 - dot / (sqrt(a) * sqrt(b)) in double, returned as a 32-bit float. Reordering the sums (the
// usual way to vectorise them) would change the last bits and with them the order of near ties, so
// the rows of a batch run side by side instead: each SIMD lane is one row, summed in the same order
// as the scalar form, with a plain multiply and add (a fused multiply-add rounds once, not twice).
// Sixteen rows a batch keep four chains of additions in flight, so their latency is hidden. The
// query's own squared norm is the same for every row and summed once.
constexpr std::size_t BATCH_ROWS = 16;

float squared_norm(const float* v) {
  float sum = 0.0F;
  for (std::size_t d = 0; d < SUBTITLE_EMBEDDING_DIMENSION; ++d) sum += v[d] * v[d];
  return sum;
}

float finish_cosine_distance(float dot, float row_norm, float query_norm) {
  return static_cast<float>(1.0 - static_cast<double>(dot) / (std::sqrt(static_cast<double>(row_norm)) *
                                                              std::sqrt(static_cast<double>(query_norm))));
}

using BatchRows = std::array<const float*, BATCH_ROWS>;

// Each form leaves the rows' dot products and squared norms in `dots` and `norms` (64-byte aligned).
using BatchSums = void (*)(const BatchRows& rows, const float* query, float* dots, float* norms);

#if defined(__x86_64__)
// Eight rows a register, two registers a batch: each step turns eight dimensions of eight rows so
// that each register holds one dimension of all eight.
__attribute__((target("avx"))) void batch_sums_avx(const BatchRows& rows, const float* query, float* dots,
                                                   float* norms) {
  static_assert(BATCH_ROWS == 16 && SUBTITLE_EMBEDDING_DIMENSION % 8 == 0);
  __m256 dot[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
  __m256 norm[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
  for (std::size_t d = 0; d < SUBTITLE_EMBEDDING_DIMENSION; d += 8) {
    for (std::size_t g = 0; g < 2; ++g) {
      const float* const* r = &rows[8 * g];
      const __m256 t0 = _mm256_unpacklo_ps(_mm256_loadu_ps(r[0] + d), _mm256_loadu_ps(r[1] + d));
      const __m256 t1 = _mm256_unpackhi_ps(_mm256_loadu_ps(r[0] + d), _mm256_loadu_ps(r[1] + d));
      const __m256 t2 = _mm256_unpacklo_ps(_mm256_loadu_ps(r[2] + d), _mm256_loadu_ps(r[3] + d));
      const __m256 t3 = _mm256_unpackhi_ps(_mm256_loadu_ps(r[2] + d), _mm256_loadu_ps(r[3] + d));
      const __m256 t4 = _mm256_unpacklo_ps(_mm256_loadu_ps(r[4] + d), _mm256_loadu_ps(r[5] + d));
      const __m256 t5 = _mm256_unpackhi_ps(_mm256_loadu_ps(r[4] + d), _mm256_loadu_ps(r[5] + d));
      const __m256 t6 = _mm256_unpacklo_ps(_mm256_loadu_ps(r[6] + d), _mm256_loadu_ps(r[7] + d));
      const __m256 t7 = _mm256_unpackhi_ps(_mm256_loadu_ps(r[6] + d), _mm256_loadu_ps(r[7] + d));
      // Dimensions k and k + 4 of rows 0-3 (in u) and of rows 4-7 (in w).
      const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
      const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
      const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
      const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
      const __m256 w0 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
      const __m256 w1 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
      const __m256 w2 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
      const __m256 w3 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
      const __m256 columns[8] = {_mm256_permute2f128_ps(u0, w0, 0x20), _mm256_permute2f128_ps(u1, w1, 0x20),
                                 _mm256_permute2f128_ps(u2, w2, 0x20), _mm256_permute2f128_ps(u3, w3, 0x20),
                                 _mm256_permute2f128_ps(u0, w0, 0x31), _mm256_permute2f128_ps(u1, w1, 0x31),
                                 _mm256_permute2f128_ps(u2, w2, 0x31), _mm256_permute2f128_ps(u3, w3, 0x31)};
      for (std::size_t k = 0; k < 8; ++k) {
        dot[g] = _mm256_add_ps(dot[g], _mm256_mul_ps(columns[k], _mm256_set1_ps(query[d + k])));
        norm[g] = _mm256_add_ps(norm[g], _mm256_mul_ps(columns[k], columns[k]));
      }
    }
  }
  for (std::size_t g = 0; g < 2; ++g) {
    _mm256_store_ps(dots + 8 * g, dot[g]);
    _mm256_store_ps(norms + 8 * g, norm[g]);
  }
}
#endif

#if defined(__SSE2__)
// Four rows a register, four registers a batch, turned four dimensions at a time.
void batch_sums_sse2(const BatchRows& rows, const float* query, float* dots, float* norms) {
  static_assert(BATCH_ROWS == 16 && SUBTITLE_EMBEDDING_DIMENSION % 4 == 0);
  __m128 dot[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
  __m128 norm[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
  for (std::size_t d = 0; d < SUBTITLE_EMBEDDING_DIMENSION; d += 4) {
    for (std::size_t g = 0; g < 4; ++g) {
      __m128 c0 = _mm_loadu_ps(rows[4 * g] + d);
      __m128 c1 = _mm_loadu_ps(rows[4 * g + 1] + d);
      __m128 c2 = _mm_loadu_ps(rows[4 * g + 2] + d);
      __m128 c3 = _mm_loadu_ps(rows[4 * g + 3] + d);
      _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
      const auto add = [&](__m128 column, float q) {
        dot[g] = _mm_add_ps(dot[g], _mm_mul_ps(column, _mm_set1_ps(q)));
        norm[g] = _mm_add_ps(norm[g], _mm_mul_ps(column, column));
      };
      add(c0, query[d]);
      add(c1, query[d + 1]);
      add(c2, query[d + 2]);
      add(c3, query[d + 3]);
    }
  }
  for (std::size_t g = 0; g < 4; ++g) {
    _mm_store_ps(dots + 4 * g, dot[g]);
    _mm_store_ps(norms + 4 * g, norm[g]);
  }
}
#endif

#if !defined(__SSE2__)
void batch_sums_scalar(const BatchRows& rows, const float* query, float* dots, float* norms) {
  for (std::size_t r = 0; r < BATCH_ROWS; ++r) {
    dots[r] = norms[r] = 0.0F;
    for (std::size_t d = 0; d < SUBTITLE_EMBEDDING_DIMENSION; ++d) {
      dots[r] += rows[r][d] * query[d];
      norms[r] += rows[r][d] * rows[r][d];
    }
  }
}
#endif

// The widest form this processor runs; all give the same bits.
BatchSums widest_batch_sums() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx")) return batch_sums_avx;
#endif
#if defined(__SSE2__)
  return batch_sums_sse2;
#else
  return batch_sums_scalar;
#endif
}

// Distances of BATCH_ROWS rows to the query; every pointer must be readable (unused places may repeat
// a row).
void batch_cosine_distances(const BatchRows& rows, const float* query, float query_norm,
                            std::array<float, BATCH_ROWS>& out) {
  static const BatchSums sums = widest_batch_sums();
  alignas(64) std::array<float, BATCH_ROWS> dots{};
  alignas(64) std::array<float, BATCH_ROWS> norms{};
  sums(rows, query, dots.data(), norms.data());
  for (std::size_t r = 0; r < BATCH_ROWS; ++r) out[r] = finish_cosine_distance(dots[r], norms[r], query_norm);
}

// Collects (id, distance) of the rows handed to it, BATCH_ROWS at a time. A row handed over without
// copying must stay readable until the next flush.
class DistanceBatch {
 public:
  DistanceBatch(const std::vector<float>& query, std::vector<SubtitleEmbeddingDistance>& out)
      : query_(query), query_norm_(squared_norm(query.data())), out_(out) {}

  void add(std::int64_t id, const float* vector) {
    ids_[filled_] = id;
    rows_[filled_++] = vector;
    if (filled_ == BATCH_ROWS) flush();
  }
  void add_copy(std::int64_t id, std::span<const std::byte> bytes) {
    std::memcpy(copies_[filled_].data(), bytes.data(), VECTOR_BYTES);
    add(id, copies_[filled_].data());
  }
  void flush() {
    if (filled_ == 0) return;
    for (std::size_t r = filled_; r < BATCH_ROWS; ++r) rows_[r] = rows_[0];
    std::array<float, BATCH_ROWS> distances{};
    batch_cosine_distances(rows_, query_.data(), query_norm_, distances);
    for (std::size_t r = 0; r < filled_; ++r) out_.push_back({ids_[r], distances[r]});
    filled_ = 0;
  }

 private:
  const std::vector<float>& query_;
  float query_norm_;
  std::vector<SubtitleEmbeddingDistance>& out_;
  std::array<std::int64_t, BATCH_ROWS> ids_{};
  std::array<const float*, BATCH_ROWS> rows_{};
  std::array<std::array<float, SUBTITLE_EMBEDDING_DIMENSION>, BATCH_ROWS> copies_{};
  std::size_t filled_ = 0;
};

// sqlite-vec 0.1 keeps a vec0 table's vectors in chunks: "<table>_chunks" holds each chunk's slot
// count, a validity bitmap (bit i % 8 of byte i / 8 set for a live slot) and the rowid of every slot
// as 64-bit integers; "<table>_vector_chunks00" holds the chunk's vectors slot after slot as 32-bit
// floats; "<table>_rowids" names each row's chunk. Reading whole chunks is one pass over the table's pages, where a
// full scan through vec0 looks each row up on its own (about 12 µs a row). Only tables that sqlite-vec 0.1 made are
// read this way, and every chunk's sizes are checked; anything else is read through vec0 row by row.
Result<bool> chunks_readable(db::Connection& conn) {
  auto tables = conn.query_one<std::int64_t>(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('subtitle_embeddings_info',"
      " 'subtitle_embeddings_chunks', 'subtitle_embeddings_rowids', 'subtitle_embeddings_vector_chunks00')");
  if (!tables) return failure(std::move(tables.error()));
  if (*tables != 4) return false;
  auto version = conn.query_one<std::int64_t>(
      "SELECT COUNT(*) FROM subtitle_embeddings_info WHERE (key = 'CREATE_VERSION_MAJOR' AND value = 0)"
      " OR (key = 'CREATE_VERSION_MINOR' AND value = 1)");
  if (!version) return failure(std::move(version.error()));
  return *version == 2;
}

bool live_slot(std::span<const std::byte> validity, std::size_t slot) {
  return (std::to_integer<unsigned>(validity[slot / 8]) >> (slot % 8) & 1U) != 0;
}

// Vectors are read from a chunk this many slots at a time into one buffer that stays in the
// processor's cache (96 KiB), where the distances are computed from it.
constexpr std::size_t SLOTS_PER_READ = 64;

// The live rows of the chunks with ids in [first_chunk, last_chunk] whose rowid lies in
// [first_id, last_id]. Nothing is handed over when a chunk does not have the layout above: the
// answer is then false and the caller reads through vec0.
Result<bool> scan_chunks(db::Connection& conn, std::int64_t first_chunk, std::int64_t last_chunk, std::int64_t first_id,
                         std::int64_t last_id, DistanceBatch& batch) {
  auto st = conn.prepare(
      "SELECT c.chunk_id, c.size, c.validity, c.rowids FROM subtitle_embeddings_chunks AS c"
      " WHERE c.chunk_id BETWEEN ? AND ?");
  if (!st) return failure(std::move(st.error()));
  st->bind_all(first_chunk, last_chunk);
  // A chunk's vectors are one value of 1.5 MB spread over many pages; read as a column, SQLite would
  // first copy all of it into memory of its own. Read piece by piece, they are copied once, into
  // the buffer, and go through memory once.
  std::optional<db::BlobReader> vectors;
  std::vector<float> buffer(SLOTS_PER_READ * SUBTITLE_EMBEDDING_DIMENSION);
  std::array<std::int64_t, SLOTS_PER_READ> ids{};
  std::array<bool, SLOTS_PER_READ> wanted{};
  for (;;) {
    auto more = st->step();
    if (!more) return failure(std::move(more.error()));
    if (!*more) return true;
    // A chunk whose columns are not of these classes is not of the layout above.
    auto chunk = db::read_values<std::int64_t, std::int64_t, std::span<const std::byte>, std::span<const std::byte>>(
        *st, {"subtitle_embeddings_chunks.chunk_id", "subtitle_embeddings_chunks.size",
              "subtitle_embeddings_chunks.validity", "subtitle_embeddings_chunks.rowids"});
    if (!chunk) return false;
    const auto [chunk_id, size, validity, rowids] = *chunk;
    if (size < 0 || validity.size() * 8 < static_cast<std::uint64_t>(size) ||
        rowids.size() != static_cast<std::uint64_t>(size) * sizeof(std::int64_t))
      return false;
    // A chunk without its vector row is not of the layout above either.
    if (!vectors) {
      auto opened = db::BlobReader::open(conn, "subtitle_embeddings_vector_chunks00", "vectors", chunk_id);
      if (!opened) return false;
      vectors.emplace(std::move(*opened));
    } else if (!vectors->reopen(chunk_id)) {
      return false;
    }
    if (vectors->size() != static_cast<std::uint64_t>(size) * VECTOR_BYTES) return false;
    for (std::size_t first_slot = 0; first_slot < static_cast<std::size_t>(size); first_slot += SLOTS_PER_READ) {
      const std::size_t end_slot = std::min(first_slot + SLOTS_PER_READ, static_cast<std::size_t>(size));
      // Only the slots from the first wanted one to the last are read.
      std::size_t low = end_slot;
      std::size_t high = first_slot;
      for (std::size_t slot = first_slot; slot < end_slot; ++slot) {
        std::int64_t& id = ids[slot - first_slot];
        wanted[slot - first_slot] = false;
        if (!live_slot(validity, slot)) continue;
        std::memcpy(&id, rowids.data() + slot * sizeof id, sizeof id);
        if (id < first_id || id > last_id) continue;
        wanted[slot - first_slot] = true;
        low = std::min(low, slot);
        high = slot + 1;
      }
      if (low >= high) continue;
      auto bytes = std::as_writable_bytes(std::span(buffer)).first((high - low) * VECTOR_BYTES);
      if (auto read = vectors->read(low * VECTOR_BYTES, bytes); !read) return failure(std::move(read.error()));
      for (std::size_t slot = low; slot < high; ++slot)
        if (wanted[slot - first_slot])
          batch.add(ids[slot - first_slot], buffer.data() + (slot - low) * SUBTITLE_EMBEDDING_DIMENSION);
      batch.flush();  // the buffer is filled again next
    }
  }
}

// Through vec0 itself: every row in the id range, one lookup each.
Status scan_rows(db::Connection& conn, std::int64_t first_id, std::int64_t last_id, DistanceBatch& batch) {
  auto st = conn.prepare("SELECT rowid, embedding FROM subtitle_embeddings WHERE rowid BETWEEN ? AND ?");
  if (!st) return failure(std::move(st.error()));
  st->bind_all(first_id, last_id);
  for (;;) {
    auto more = st->step();
    if (!more) return failure(std::move(more.error()));
    if (!*more) break;
    auto row = db::read_values<std::int64_t, std::span<const std::byte>>(*st, EMBEDDING_COLUMNS);
    if (!row) return failure(std::move(row.error()));
    const auto& [id, bytes] = *row;
    if (bytes.size() != VECTOR_BYTES) return failure("subtitle embedding is not a list of 384 32-bit floats");
    batch.add_copy(id, bytes);
  }
  batch.flush();
  return {};
}

// The device and inode of a file, or zeros when it cannot be looked at.
std::pair<std::uint64_t, std::uint64_t> file_identity(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {0, 0};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// A helper connection waits for no lock: when a writer is about to take the file, the first
// connection (which holds its read lock) reads the helper's share itself.
constexpr std::chrono::milliseconds HELPER_BUSY_TIMEOUT{0};

// Below this many chunks per connection, another connection costs more than it saves.
constexpr std::int64_t LEAST_CHUNKS_PER_CONNECTION = 8;

Result<db::Connection> open_for_scan(const std::filesystem::path& vector_database, bool helper) {
  db::OpenOptions options;
  options.single_thread = true;  // used by one thread at a time, handed over between calls
  if (helper) options.busy_timeout = HELPER_BUSY_TIMEOUT;
  auto conn = db::Connection::open(vector_database, options);
  if (!conn) return failure(std::move(conn.error()));
  // Mapped, SQLite reads the chunks' pages without copying them through its page cache.
  if (auto mapped = conn->map_for_reading(std::int64_t{1} << 30); !mapped) return failure(std::move(mapped.error()));
  return conn;
}

// The chunks of a scan in blocks of a few, taken one at a time by whichever connection is free, so
// a connection whose thread the system holds back does less. Each block's distances are kept apart
// and joined in block order, which is (mostly) id order.
constexpr std::int64_t CHUNKS_PER_BLOCK = 2;

struct ChunkBlocks {
  std::int64_t first_chunk = 0;
  std::int64_t last_chunk = 0;
  std::size_t count = 0;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> other_layout{false};
  std::vector<std::vector<SubtitleEmbeddingDistance>> scored;
  std::unique_ptr<std::atomic<bool>[]> done;

  ChunkBlocks(std::int64_t first, std::int64_t last)
      : first_chunk(first),
        last_chunk(last),
        count(static_cast<std::size_t>((last - first) / CHUNKS_PER_BLOCK + 1)),
        scored(count),
        done(std::make_unique<std::atomic<bool>[]>(count)) {}

  // Scans block `b` on `conn`; false when it could not (a failure, or another layout).
  Result<bool> scan(db::Connection& conn, std::size_t b, const std::vector<float>& query, std::int64_t first_id,
                    std::int64_t last_id) {
    const std::int64_t low = first_chunk + static_cast<std::int64_t>(b) * CHUNKS_PER_BLOCK;
    const std::int64_t high = std::min(last_chunk, low + CHUNKS_PER_BLOCK - 1);
    scored[b].clear();
    DistanceBatch batch(query, scored[b]);
    auto complete = scan_chunks(conn, low, high, first_id, last_id, batch);
    if (!complete) return failure(std::move(complete.error()));
    if (!*complete) other_layout = true;
    done[b] = *complete;
    return *complete;
  }
  // Takes blocks until none is left or one cannot be read.
  Status take_blocks(db::Connection& conn, const std::vector<float>& query, std::int64_t first_id,
                     std::int64_t last_id) {
    for (std::size_t b = next++; b < count && !other_layout; b = next++) {
      auto scanned = scan(conn, b, query, first_id, last_id);
      if (!scanned) return failure(std::move(scanned.error()));
      if (!*scanned) return {};
    }
    return {};
  }
};

// A helper takes blocks in a read transaction of its own, begun while the first connection holds
// its read lock. A helper that cannot read at once, or fails, leaves its blocks undone: the first
// connection reads them afterwards.
void help_with_blocks(db::Connection& conn, const std::vector<float>& query, std::int64_t first_id,
                      std::int64_t last_id, ChunkBlocks& blocks) {
  auto snapshot = conn.transaction(db::TransactionMode::Deferred);
  if (!snapshot) return;
  (void)blocks.take_blocks(conn, query, first_id, last_id);
}

}  // namespace

Result<SubtitleEmbeddingScan> SubtitleEmbeddingScan::open(const std::filesystem::path& vector_database,
                                                          std::size_t connections) {
  if (auto reg = db::ensure_sqlite_vec_registered(); !reg) return failure(std::move(reg.error()));
  // Known by the file found before opening: should it be replaced meanwhile, the scan is on the
  // newer file and only taken for a new one at the next take.
  const auto identity = file_identity(vector_database);
  std::vector<db::Connection> opened;
  for (std::size_t i = 0; i < std::max<std::size_t>(connections, 1); ++i) {
    auto conn = open_for_scan(vector_database, i > 0);
    if (!conn) {
      if (i == 0) return failure(std::move(conn.error()));
      break;  // fewer helpers
    }
    opened.push_back(std::move(*conn));
  }
  return SubtitleEmbeddingScan(std::move(opened), vector_database, identity.first, identity.second);
}

namespace {

std::mutex g_kept_scan_mutex;
std::optional<SubtitleEmbeddingScan> g_kept_scan;

}  // namespace

Result<SubtitleEmbeddingScan> take_subtitle_embedding_scan(const std::filesystem::path& vector_database,
                                                           std::size_t connections) {
  std::optional<SubtitleEmbeddingScan> kept;
  {
    std::lock_guard lock(g_kept_scan_mutex);
    if (g_kept_scan && g_kept_scan->path_ == vector_database) {
      kept = std::move(g_kept_scan);
      g_kept_scan.reset();
    }
  }
  if (kept) {
    const auto identity = file_identity(vector_database);
    if (identity.first != 0 && identity == std::pair{kept->device_, kept->inode_}) return std::move(*kept);
    kept.reset();  // another file now: closed here
  }
  return SubtitleEmbeddingScan::open(vector_database, connections);
}

void keep_subtitle_embedding_scan(SubtitleEmbeddingScan scan) {
  std::optional<SubtitleEmbeddingScan> replaced(std::move(scan));
  {
    std::lock_guard lock(g_kept_scan_mutex);
    std::swap(replaced, g_kept_scan);
  }
}  // the replaced one is closed here, outside the lock

namespace {

// A candidate: its id and the place of its first mention in the caller's list.
struct Candidate {
  std::int64_t id = 0;
  std::size_t position = 0;
};

struct ScoredCandidate {
  float distance = 0.0F;
  Candidate candidate;
};

// Nearest first in IEEE total order, with a distance that is not a number (a vector of zeros has
// none) after every number; equal distances in candidate order.
bool nearer(const ScoredCandidate& a, const ScoredCandidate& b) {
  const auto key = [](float d) { return std::isnan(d) ? std::numeric_limits<float>::quiet_NaN() : d; };
  const auto order = std::strong_order(key(a.distance), key(b.distance));
  return order != 0 ? order < 0 : a.candidate.position < b.candidate.position;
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
      return failure("subtitle embedding must contain " + std::to_string(SUBTITLE_EMBEDDING_DIMENSION) +
                     " finite values");
  }
  return {};
}

Result<std::size_t> replace_subtitle_embeddings(db::Connection& vector_conn,
                                                const std::vector<SubtitleEmbeddingRow>& rows) {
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
    auto st = vector_conn.prepare("SELECT rowid, embedding FROM subtitle_embeddings WHERE rowid IN (" +
                                  placeholders(n) + ")");
    if (!st) return failure(std::move(st.error()));
    for (std::size_t i = 0; i < n; ++i) st->bind(static_cast<int>(i + 1), segment_ids[start + i]);
    // vec0 keeps a float[] vector as its 32-bit floats in the machine's byte order.
    auto walked = st->for_each_row([&](const db::Statement& row) -> Status {
      auto values = db::read_values<std::int64_t, std::vector<float>>(row, EMBEDDING_COLUMNS);
      if (!values) return failure(std::move(values.error()));
      rows.push_back({std::get<0>(*values), std::move(std::get<1>(*values))});
      return {};
    });
    if (!walked) return failure(std::move(walked.error()));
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
  return db::read_value_list<std::int64_t>(*st, "subtitle_embedding_refresh.segment_id");
}

Result<std::vector<SubtitleEmbeddingDistance>> score_subtitle_embeddings(const std::filesystem::path& vector_database,
                                                                         const std::vector<float>& query,
                                                                         std::int64_t first_id, std::int64_t last_id) {
  if (!finite_vector(query)) return failure("invalid subtitle embedding search request");
  auto scan = take_subtitle_embedding_scan(vector_database, SUBTITLE_SCAN_CONNECTIONS);
  if (!scan) return failure(std::move(scan.error()));
  auto scored = scan->score(query, first_id, last_id);
  keep_subtitle_embedding_scan(std::move(*scan));
  return scored;
}

Result<std::vector<SubtitleEmbeddingDistance>> SubtitleEmbeddingScan::score(const std::vector<float>& query,
                                                                            std::int64_t first_id,
                                                                            std::int64_t last_id) {
  if (!finite_vector(query)) return failure("invalid subtitle embedding search request");
  db::Connection& scan = connections_.front();
  // The layout check, the chunk range and the chunks themselves, all from one state of the file;
  // the read lock taken here is held until the helpers have started theirs.
  auto snapshot = scan.transaction(db::TransactionMode::Deferred);
  if (!snapshot) return failure(std::move(snapshot.error()));
  std::vector<SubtitleEmbeddingDistance> scored;
  const auto by_id = [&]() -> Result<std::vector<SubtitleEmbeddingDistance>> {
    // Rows fill chunks in the order they were written, so they mostly come in id order already.
    const auto less = [](const SubtitleEmbeddingDistance& a, const SubtitleEmbeddingDistance& b) {
      return a.segment_id < b.segment_id;
    };
    if (!std::is_sorted(scored.begin(), scored.end(), less)) std::sort(scored.begin(), scored.end(), less);
    return std::move(scored);
  };
  const auto through_vec0 = [&]() -> Result<std::vector<SubtitleEmbeddingDistance>> {
    scored.clear();
    DistanceBatch batch(query, scored);
    if (auto st = scan_rows(scan, first_id, last_id, batch); !st) return failure(std::move(st.error()));
    return by_id();
  };
  auto readable = chunks_readable(scan);
  if (!readable) return failure(std::move(readable.error()));
  if (!*readable) return through_vec0();

  // The chunks holding the range's rows: all of them for the whole table, else those that the
  // row index names (the segments of one transcript lie in one or two chunks).
  const bool whole_table = first_id <= 1 && last_id == std::numeric_limits<std::int64_t>::max();
  auto span = scan.prepare(whole_table ? "SELECT min(chunk_id) AS first_chunk, max(chunk_id) AS last_chunk"
                                         " FROM subtitle_embeddings_chunks"
                                       : "SELECT min(chunk_id) AS first_chunk, max(chunk_id) AS last_chunk"
                                         " FROM subtitle_embeddings_rowids WHERE rowid BETWEEN ? AND ?");
  if (!span) return failure(std::move(span.error()));
  if (!whole_table) span->bind_all(first_id, last_id);
  if (auto row = span->step(); !row) return failure(std::move(row.error()));
  auto range =
      db::read_values<std::optional<std::int64_t>, std::optional<std::int64_t>>(*span, {"first_chunk", "last_chunk"});
  span->reset();
  if (!range) return failure(std::move(range.error()));
  const auto [first_chunk, last_chunk] = *range;
  if (!first_chunk || !last_chunk) return scored;  // no chunk holds the range
  const std::int64_t first = *first_chunk;
  const std::int64_t last = *last_chunk;

  const std::int64_t chunks = last - first + 1;
  const auto sharing = std::min<std::size_t>(
      connections_.size(), static_cast<std::size_t>(std::max<std::int64_t>(1, chunks / LEAST_CHUNKS_PER_CONNECTION)));
  ChunkBlocks blocks(first, last);
  {
    std::vector<std::jthread> helpers;
    for (std::size_t k = 1; k < sharing; ++k)
      helpers.emplace_back([&, k] { help_with_blocks(connections_[k], query, first_id, last_id, blocks); });
    if (auto taken = blocks.take_blocks(scan, query, first_id, last_id); !taken)
      return failure(std::move(taken.error()));
  }  // the helpers are done
  for (std::size_t b = 0; b < blocks.count && !blocks.other_layout; ++b) {
    if (blocks.done[b]) continue;
    if (auto scanned = blocks.scan(scan, b, query, first_id, last_id); !scanned)
      return failure(std::move(scanned.error()));
  }
  if (blocks.other_layout) return through_vec0();
  std::size_t total = 0;
  for (const auto& block : blocks.scored) total += block.size();
  scored.reserve(total);
  for (const auto& block : blocks.scored) scored.insert(scored.end(), block.begin(), block.end());
  return by_id();
}

std::vector<SubtitleEmbeddingHit> nearest_subtitle_embeddings(const std::vector<SubtitleEmbeddingDistance>& scored,
                                                              const std::vector<std::int64_t>& candidates,
                                                              std::uint32_t limit) {
  // Each candidate's distance, found in the scored rows (by id) where the last one was found or
  // after it while the candidates rise, as they do through each file's segments, else by halving;
  // a segment listed again keeps its first place.
  std::vector<ScoredCandidate> found;
  found.reserve(std::min(candidates.size(), scored.size()));
  std::vector<bool> taken(scored.size(), false);
  const auto id_below = [](const SubtitleEmbeddingDistance& row, std::int64_t id) { return row.segment_id < id; };
  auto next = scored.begin();
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::int64_t id = candidates[i];
    if (next != scored.begin() && (next - 1)->segment_id >= id) {
      next = std::lower_bound(scored.begin(), scored.end(), id, id_below);
    } else {
      // Every row before `low` is below the id: gallop forward, then halve the last stride.
      auto low = next;
      auto high = next;
      std::size_t stride = 1;
      while (high != scored.end() && high->segment_id < id) {
        low = high + 1;
        high = low + static_cast<std::ptrdiff_t>(std::min(stride, static_cast<std::size_t>(scored.end() - low)));
        stride *= 2;
      }
      next = std::lower_bound(low, high, id, id_below);
    }
    if (next == scored.end() || next->segment_id != id) continue;
    const auto at = static_cast<std::size_t>(next - scored.begin());
    if (taken[at]) continue;
    taken[at] = true;
    found.push_back({next->distance, {id, i}});
    ++next;
  }
  const std::size_t kept = std::min<std::size_t>(limit, found.size());
  std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(kept), found.end(), nearer);
  std::vector<SubtitleEmbeddingHit> hits;
  hits.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i)
    hits.push_back({found[i].candidate.id, found[i].distance, found[i].candidate.position});
  return hits;
}

Result<std::vector<SubtitleEmbeddingHit>> search_subtitle_embeddings(const std::filesystem::path& vector_database,
                                                                     const std::vector<float>& query,
                                                                     const std::vector<std::int64_t>& candidates,
                                                                     std::uint32_t limit) {
  if (!finite_vector(query) || limit < 1) return failure("invalid subtitle embedding search request");
  if (candidates.empty()) return std::vector<SubtitleEmbeddingHit>{};
  // One pass for any number of candidates: bound in chunks of ids, each statement would read the
  // whole table again (vec0 has no plan for "rowid IN (...)").
  const auto [low, high] = std::minmax_element(candidates.begin(), candidates.end());
  auto scored = score_subtitle_embeddings(vector_database, query, *low, *high);
  if (!scored) return failure(std::move(scored.error()));
  return nearest_subtitle_embeddings(*scored, candidates, limit);
}

}  // namespace tamrix::workspace
