// Subtitle vectors in a real vector database with sqlite-vec: checks, replace, delete and the cosine
// search over the table's chunks.
#include "workspace/subtitle_embeddings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <numeric>
#include <random>
#include <span>

#include "db/database.hpp"
#include "db/database_files.hpp"
#include "testing/workspace_fixtures.hpp"

namespace tamrix::workspace {
namespace {

// A unit vector at `angle` radians in the plane of the first two axes: its cosine distance to
// the first axis is 1 - cos(angle), so the order of the distances is the order of the angles.
std::vector<float> at_angle(double angle) {
  std::vector<float> v(SUBTITLE_EMBEDDING_DIMENSION, 0.0F);
  v[0] = static_cast<float>(std::cos(angle));
  v[1] = static_cast<float>(std::sin(angle));
  return v;
}

class SubtitleEmbeddingsTest : public testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    file_ = db::vector_database_path(root());
    auto conn = db::connect_database(file_, db::DatabaseKind::Vector);
    ASSERT_TRUE(conn) << conn.error();
    conn_.emplace(std::move(*conn));
  }
  std::int64_t count() {
    auto st = conn_->prepare("SELECT COUNT(*) FROM subtitle_embeddings");
    EXPECT_TRUE(st && *st->step());
    return st->column_int64(0);
  }
  std::filesystem::path file_;
  std::optional<db::Connection> conn_;
};

TEST_F(SubtitleEmbeddingsTest, BadRowsAreRefusedBeforeAnythingIsWritten) {
  auto with_nan = at_angle(0);
  with_nan[7] = std::numeric_limits<float>::quiet_NaN();
  const std::string bad_vector = "subtitle embedding must contain 384 finite values";
  const std::vector<std::pair<SubtitleEmbeddingRow, std::string>> cases = {
      {{0, at_angle(0)}, "transcript segment id must be greater than zero"},
      {{3, std::vector<float>(383, 0.1F)}, bad_vector},
      {{3, with_nan}, bad_vector},
  };
  for (const auto& [row, text] : cases) {
    auto stored = replace_subtitle_embeddings(*conn_, {{1, at_angle(0)}, row});
    ASSERT_FALSE(stored);
    EXPECT_EQ(stored.error(), text);
  }
  EXPECT_EQ(count(), 0);
  EXPECT_TRUE(check_subtitle_embeddings({}));
}

TEST_F(SubtitleEmbeddingsTest, ReplaceKeepsOneRowPerSegmentAndDeleteRemovesThem) {
  ASSERT_EQ(*replace_subtitle_embeddings(*conn_, {{1, at_angle(1.0)}, {2, at_angle(0.5)}}), 2U);
  ASSERT_EQ(*replace_subtitle_embeddings(*conn_, {{1, at_angle(0.0)}}), 1U);
  EXPECT_EQ(count(), 2);
  auto hits = search_subtitle_embeddings(file_, at_angle(0), {1, 2}, 5);
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 2U);
  EXPECT_EQ((*hits)[0].segment_id, 1);  // the new vector, not the old one
  EXPECT_NEAR((*hits)[0].distance, 0.0F, 1e-6F);
  ASSERT_TRUE(delete_subtitle_embeddings(*conn_, {1, 99}));
  EXPECT_EQ(count(), 1);
}

TEST_F(SubtitleEmbeddingsTest, SearchMergesChunksNearestFirstAndKeepsCandidateOrderOnTies) {
  // 900 candidates over three statements; ids 1..900 at growing angles, listed in reverse.
  std::vector<SubtitleEmbeddingRow> rows;
  std::vector<std::int64_t> candidates;
  for (std::int64_t id = 900; id >= 1; --id) {
    rows.push_back({id, at_angle(static_cast<double>(id) * 0.001)});
    candidates.push_back(id);
  }
  // Two more at one distance, in the first chunk's place of the candidate list.
  rows.push_back({1001, at_angle(0.0005)});
  rows.push_back({1000, at_angle(0.0005)});
  candidates.insert(candidates.begin(), {1001, 1000, 5000});  // 5000 has no vector
  ASSERT_TRUE(replace_subtitle_embeddings(*conn_, rows));

  auto hits = search_subtitle_embeddings(file_, at_angle(0), candidates, 100);
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 100U);
  EXPECT_EQ((*hits)[0].segment_id, 1001);
  EXPECT_EQ((*hits)[1].segment_id, 1000);
  for (std::size_t i = 2; i < hits->size(); ++i) EXPECT_EQ((*hits)[i].segment_id, static_cast<std::int64_t>(i - 1));
}

TEST_F(SubtitleEmbeddingsTest, LoadReadsBackTheStoredVectorsAcrossChunks) {
  std::vector<SubtitleEmbeddingRow> rows;
  std::vector<std::int64_t> wanted;
  for (std::int64_t id = 1; id <= 450; ++id) {
    rows.push_back({id, at_angle(static_cast<double>(id) / 1000.0)});
    wanted.push_back(id);
  }
  ASSERT_TRUE(replace_subtitle_embeddings(*conn_, rows));
  wanted.push_back(451);                                   // no row: left out
  auto loaded = load_subtitle_embeddings(*conn_, wanted);  // two statements of 400 and 51 ids
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->size(), 450u);
  for (const auto& row : *loaded)
    EXPECT_EQ(row.embedding, rows[static_cast<std::size_t>(row.segment_id - 1)].embedding);
  EXPECT_TRUE(load_subtitle_embeddings(*conn_, {})->empty());
}

TEST_F(SubtitleEmbeddingsTest, SearchRequestChecks) {
  EXPECT_EQ(search_subtitle_embeddings(root() / "missing.sqlite", at_angle(0), {}, 5)->size(), 0U);
  EXPECT_EQ(search_subtitle_embeddings(file_, at_angle(0), {1}, 0).error(),
            "invalid subtitle embedding search request");
  EXPECT_EQ(search_subtitle_embeddings(file_, std::vector<float>(3, 1.0F), {1}, 1).error(),
            "invalid subtitle embedding search request");
  EXPECT_FALSE(search_subtitle_embeddings(root() / "missing.sqlite", at_angle(0), {1}, 1));
}

// Random vectors of very different lengths (tiny ones make the extension's 32-bit sums underflow
// to an infinite distance), repeated vectors for exact ties and a vector of zeros (no distance at
// all): every distance equals the extension's own to the last bit, the order is nearest first with
// ties in candidate order, and the vector without a distance comes last.
TEST_F(SubtitleEmbeddingsTest, DistancesAreTheExtensionsToTheLastBit) {
  std::mt19937 rng(20261216);
  std::normal_distribution<float> normal;
  const std::vector<float> scales = {1.0F, 1e-3F, 40.0F, 1e-25F};
  std::vector<SubtitleEmbeddingRow> rows;
  for (std::int64_t id = 1; id <= 240; ++id) {
    std::vector<float> v(SUBTITLE_EMBEDDING_DIMENSION);
    for (auto& x : v) x = normal(rng) * scales[static_cast<std::size_t>(id) % scales.size()];
    rows.push_back({id, std::move(v)});
  }
  for (std::int64_t id = 241; id <= 250; ++id) rows.push_back({id, rows[static_cast<std::size_t>(id - 241)].embedding});
  rows.push_back({251, std::vector<float>(SUBTITLE_EMBEDDING_DIMENSION, 0.0F)});
  ASSERT_TRUE(replace_subtitle_embeddings(*conn_, rows));
  std::vector<std::int64_t> candidates(rows.size());
  std::iota(candidates.begin(), candidates.end(), 1);
  std::shuffle(candidates.begin(), candidates.end(), rng);
  std::vector<float> query(SUBTITLE_EMBEDDING_DIMENSION);
  for (auto& x : query) x = normal(rng);

  auto hits = search_subtitle_embeddings(file_, query, candidates, 1000);
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), rows.size());
  auto extension = conn_->prepare("SELECT vec_distance_cosine(embedding, ?) FROM subtitle_embeddings WHERE rowid = ?");
  ASSERT_TRUE(extension) << extension.error();
  const auto place = [&](std::int64_t id) {
    return std::find(candidates.begin(), candidates.end(), id) - candidates.begin();
  };
  for (std::size_t i = 0; i < hits->size(); ++i) {
    const auto& hit = (*hits)[i];
    extension->reset();
    extension->bind(1, db::Blob{std::as_bytes(std::span(query))}).bind(2, hit.segment_id);
    ASSERT_TRUE(*extension->step());
    if (extension->is_null(0)) {  // SQLite gives NULL for the extension's NaN
      EXPECT_TRUE(std::isnan(hit.distance)) << hit.segment_id;
      EXPECT_EQ(i, hits->size() - 1);
      continue;
    }
    const auto expected = static_cast<float>(extension->column_double(0));
    EXPECT_EQ(std::memcmp(&hit.distance, &expected, sizeof(float)), 0)
        << hit.segment_id << ": " << hit.distance << " vs " << expected;
    if (i > 0 && !std::isnan(hit.distance)) {
      const auto& before = (*hits)[i - 1];
      EXPECT_TRUE(before.distance < hit.distance ||
                  (before.distance == hit.distance && place(before.segment_id) < place(hit.segment_id)))
          << i;
    }
  }
  EXPECT_TRUE(std::isinf((*hits)[0].distance));  // an underflowed tiny vector, as the extension ranks it
}

// Small chunks (8 vectors each), so 30 chunks are scanned by several threads; rows deleted,
// replaced and added straight through vec0 are what the search sees; and a table that sqlite-vec
// 0.1 did not make is read through vec0 itself, with the same answer.
TEST_F(SubtitleEmbeddingsTest, EveryChunkAndEveryChangeThroughVec0IsSeen) {
  ASSERT_TRUE(
      conn_->exec("DROP TABLE subtitle_embeddings;"
                  "CREATE VIRTUAL TABLE subtitle_embeddings USING vec0(embedding float[384], chunk_size=8)"));
  std::vector<SubtitleEmbeddingRow> rows;
  std::vector<std::int64_t> candidates;
  for (std::int64_t id = 1; id <= 240; ++id) {
    rows.push_back({id, at_angle(static_cast<double>(id) * 0.01)});
    candidates.push_back(id);
  }
  ASSERT_TRUE(replace_subtitle_embeddings(*conn_, rows));
  ASSERT_TRUE(conn_->exec("DELETE FROM subtitle_embeddings WHERE rowid % 3 = 0"));
  ASSERT_TRUE(conn_->execute("UPDATE subtitle_embeddings SET embedding = ? WHERE rowid = 200",
                             vector_json_text(at_angle(0.0))));
  ASSERT_TRUE(conn_->execute("INSERT INTO subtitle_embeddings(rowid, embedding) VALUES (500, ?)",
                             vector_json_text(at_angle(0.001))));
  candidates.push_back(500);

  // Nearest: 200 (moved to the axis), 500, then the remaining ids in order of angle.
  std::vector<std::int64_t> expected = {200, 500};
  for (std::int64_t id = 1; id <= 240; ++id)
    if (id % 3 != 0 && id != 200) expected.push_back(id);
  const auto ids_of = [](const std::vector<SubtitleEmbeddingHit>& hits) {
    std::vector<std::int64_t> ids;
    for (const auto& hit : hits) ids.push_back(hit.segment_id);
    return ids;
  };
  auto hits = search_subtitle_embeddings(file_, at_angle(0), candidates, 1000);
  ASSERT_TRUE(hits) << hits.error();
  EXPECT_EQ(ids_of(*hits), expected);
  auto whole = score_subtitle_embeddings(file_, at_angle(0), 1, std::numeric_limits<std::int64_t>::max());
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(ids_of(nearest_subtitle_embeddings(*whole, candidates, 1000)), expected);
  auto some = search_subtitle_embeddings(file_, at_angle(0), {7, 8, 9, 10, 240}, 3);
  ASSERT_TRUE(some) << some.error();
  EXPECT_EQ(ids_of(*some), (std::vector<std::int64_t>{7, 8, 10}));

  // Shared between connections reading side by side, the chunks give the same answer.
  for (std::size_t connections : {2U, 3U, 4U}) {
    auto scan = SubtitleEmbeddingScan::open(file_, connections);
    ASSERT_TRUE(scan) << scan.error();
    auto shared = scan->score(at_angle(0), 1, std::numeric_limits<std::int64_t>::max());
    ASSERT_TRUE(shared) << shared.error();
    ASSERT_EQ(shared->size(), whole->size()) << connections;
    for (std::size_t i = 0; i < shared->size(); ++i) {
      EXPECT_EQ((*shared)[i].segment_id, (*whole)[i].segment_id);
      EXPECT_EQ((*shared)[i].distance, (*whole)[i].distance);
    }
  }

  ASSERT_TRUE(conn_->exec("UPDATE subtitle_embeddings_info SET value = 2 WHERE key = 'CREATE_VERSION_MINOR'"));
  auto through_vec0 = search_subtitle_embeddings(file_, at_angle(0), candidates, 1000);
  ASSERT_TRUE(through_vec0) << through_vec0.error();
  ASSERT_EQ(through_vec0->size(), hits->size());
  for (std::size_t i = 0; i < hits->size(); ++i) {
    EXPECT_EQ((*through_vec0)[i].segment_id, (*hits)[i].segment_id);
    EXPECT_EQ((*through_vec0)[i].distance, (*hits)[i].distance);
  }
}

// A kept scan sees what was written since it was kept, and a file replaced at its path is scanned
// anew, not through the connections on the file it replaced.
TEST_F(SubtitleEmbeddingsTest, AKeptScanSeesChangesAndNeverAReplacedFile) {
  ASSERT_TRUE(replace_subtitle_embeddings(*conn_, {{1, at_angle(0.5)}, {2, at_angle(1.0)}}));
  const auto scored_ids = [&](const std::vector<float>& query) {
    auto scan = take_subtitle_embedding_scan(file_, 2);
    EXPECT_TRUE(scan) << scan.error();
    auto scored = scan->score(query, 1, std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(scored) << scored.error();
    keep_subtitle_embedding_scan(std::move(*scan));
    std::vector<std::int64_t> ids;
    for (const auto& row : *scored) ids.push_back(row.segment_id);
    return ids;
  };
  EXPECT_EQ(scored_ids(at_angle(0)), (std::vector<std::int64_t>{1, 2}));
  ASSERT_TRUE(replace_subtitle_embeddings(*conn_, {{3, at_angle(0.1)}}));
  ASSERT_TRUE(delete_subtitle_embeddings(*conn_, {1}));
  EXPECT_EQ(scored_ids(at_angle(0)), (std::vector<std::int64_t>{2, 3}));

  conn_.reset();
  std::filesystem::remove(file_);
  auto fresh = db::connect_database(file_, db::DatabaseKind::Vector);
  ASSERT_TRUE(fresh) << fresh.error();
  ASSERT_TRUE(replace_subtitle_embeddings(*fresh, {{7, at_angle(0.2)}}));
  EXPECT_EQ(scored_ids(at_angle(0)), (std::vector<std::int64_t>{7}));
}

// Candidates as a search lists them (rising runs, one per file, in any order of files), with
// repeats, ids without a vector and distances that tie or are not numbers: the nearest are those
// of a plain sort by distance (not-a-number last), then by first place in the list.
TEST(NearestSubtitleEmbeddings, AreThoseOfAPlainSortWhateverTheCandidateOrder) {
  std::mt19937 rng(7);
  std::vector<SubtitleEmbeddingDistance> scored;
  for (std::int64_t id = 1; id <= 3000; ++id) {
    if (id % 7 == 0) continue;  // no vector
    float distance = static_cast<float>(rng() % 50) / 10.0F;
    if (id % 97 == 0) distance = std::numeric_limits<float>::quiet_NaN();
    scored.push_back({id, distance});
  }
  const auto runs = [&](std::vector<std::pair<std::int64_t, std::int64_t>> spans, bool repeat) {
    std::vector<std::int64_t> ids;
    for (auto [low, high] : spans)
      for (std::int64_t id = low; id <= high; ++id) ids.push_back(id);
    if (repeat) {
      const std::vector<std::int64_t> again(ids.begin(), ids.begin() + 30);
      ids.insert(ids.begin() + 40, again.begin(), again.end());
    }
    return ids;
  };
  const std::vector<std::vector<std::int64_t>> lists = {
      runs({{2001, 3000}, {1, 1000}, {1001, 2000}}, false),
      runs({{1500, 1700}, {2, 60}, {2990, 3100}, {400, 420}}, true),
      [] {
        std::vector<std::int64_t> down;
        for (std::int64_t id = 3005; id >= 1; id -= 3) down.push_back(id);
        return down;
      }(),
  };
  for (const auto& candidates : lists) {
    std::vector<SubtitleEmbeddingHit> expected;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      if (std::find(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(i), candidates[i]) !=
          candidates.begin() + static_cast<std::ptrdiff_t>(i))
        continue;
      auto row =
          std::find_if(scored.begin(), scored.end(), [&](const auto& r) { return r.segment_id == candidates[i]; });
      if (row != scored.end()) expected.push_back({row->segment_id, row->distance, i});
    }
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
      if (std::isnan(a.distance) || std::isnan(b.distance)) return !std::isnan(a.distance) && std::isnan(b.distance);
      return a.distance < b.distance;
    });
    for (std::uint32_t limit : {1U, 100U, 100000U}) {
      const auto hits = nearest_subtitle_embeddings(scored, candidates, limit);
      ASSERT_EQ(hits.size(), std::min<std::size_t>(limit, expected.size()));
      for (std::size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].segment_id, expected[i].segment_id) << i;
        EXPECT_EQ(hits[i].candidate, expected[i].candidate) << i;
      }
    }
  }
}

}  // namespace
}  // namespace tamrix::workspace
