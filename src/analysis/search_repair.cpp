#include "analysis/search_repair.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "analysis/subtitle_embedding.hpp"
#include "settings/logging.hpp"
#include "support/text.hpp"
#include "transcript/transcript_search.hpp"
#include "workspace/subtitle_embeddings.hpp"
#include "workspace/transcript_search_refresh.hpp"

namespace tamrix::analysis {
namespace {

constexpr std::string_view REPAIR_LOG_TARGET = "tamrix::analysis::search_repair";
// Each piece loads the model again, so pieces are few; a piece takes a few seconds at most.
constexpr std::size_t TEXTS_PER_EMBEDDING = 256;

using Files = std::vector<std::int64_t>;

// The files marked for either part, by id, among those asked for.
Result<Files> marked_files(db::Connection& conn, std::optional<std::int64_t> media_file_id) {
  auto documents = workspace::media_files_awaiting_search_refresh(conn);
  if (!documents) return failure(std::move(documents.error()));
  auto vectors = workspace::media_files_awaiting_vector_refresh(conn);
  if (!vectors) return failure(std::move(vectors.error()));
  Files files;
  std::set_union(documents->begin(), documents->end(), vectors->begin(), vectors->end(), std::back_inserter(files));
  if (media_file_id) std::erase_if(files, [&](std::int64_t id) { return id != *media_file_id; });
  return files;
}

// The vectors of the file's marked segments, from the texts they hold. The lock is tried before the
// embedding, so that a held database costs no model work, and taken again for the write, under
// which the texts are read once more: a segment whose text changed meanwhile keeps its mark.
Status repair_subtitle_vectors(workspace::WorkspaceDatabases& databases, db::Connection& vector_conn,
                               std::int64_t media_file_id, const std::stop_token& stop) {
  db::Connection& conn = databases.main();
  auto marked = workspace::load_marked_subtitle_vectors(conn, media_file_id);
  if (!marked) return failure(std::move(marked.error()));
  if (marked->empty()) return {};
  {
    auto probe = vector_conn.transaction();
    if (!probe) return failure(std::move(probe.error()));
    if (auto st = probe->rollback(); !st) return st;
  }

  std::vector<std::string> texts;
  std::vector<std::size_t> embedded;  // places in `marked` of the texts
  for (std::size_t i = 0; i < marked->size(); ++i) {
    const std::string_view trimmed = text::trim((*marked)[i].text);
    if (trimmed.empty()) continue;
    texts.emplace_back(trimmed);
    embedded.push_back(i);
  }
  // A long transcript's texts take a while to embed: the stop is looked at between pieces of them.
  std::map<std::int64_t, std::vector<float>> vectors;
  for (std::size_t first = 0; first < texts.size(); first += TEXTS_PER_EMBEDDING) {
    if (stop.stop_requested()) return {};
    const std::size_t end = std::min(texts.size(), first + TEXTS_PER_EMBEDDING);
    auto made = embed_subtitle_passages(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(first),
                                                                 texts.begin() + static_cast<std::ptrdiff_t>(end)));
    if (!made) return failure(std::move(made.error()));
    for (std::size_t k = 0; first + k < end && k < made->embeddings.size(); ++k)
      vectors.emplace((*marked)[embedded[first + k]].segment_id, std::move(made->embeddings[k].embedding));
  }
  if (stop.stop_requested()) return {};

  auto tx = vector_conn.transaction();
  if (!tx) return failure(std::move(tx.error()));
  auto now = workspace::load_marked_subtitle_vectors(conn, media_file_id);
  if (!now) return failure(std::move(now.error()));
  std::map<std::int64_t, const workspace::MarkedSubtitleVector*> current;
  for (const auto& m : *now) current.emplace(m.segment_id, &m);
  std::vector<workspace::SubtitleEmbeddingRow> rows;
  std::vector<workspace::MarkedSubtitleVector> done;
  for (const auto& m : *marked) {
    const auto it = current.find(m.segment_id);
    if (it == current.end() || it->second->text != m.text) continue;
    done.push_back(*it->second);
    // A blank text has no vector to store.
    if (auto v = vectors.find(m.segment_id); v != vectors.end()) rows.push_back({m.segment_id, std::move(v->second)});
  }
  if (auto stored = workspace::replace_subtitle_embeddings(vector_conn, rows); !stored)
    return failure(std::move(stored.error()));
  if (auto st = tx->commit(); !st) return st;
  // The vectors are stored; a mark left here only costs one more embedding later.
  return workspace::clear_subtitle_vector_marks(conn, done);
}

}  // namespace

Result<std::vector<std::int64_t>> repair_marked_searches(workspace::WorkspaceDatabases& databases,
                                                         std::optional<std::int64_t> media_file_id,
                                                         const std::stop_token& stop) {
  auto files = marked_files(databases.main(), media_file_id);
  if (!files) return failure(std::move(files.error()));
  if (files->empty()) return files;
  auto vector_conn = transcript::open_vector_database_without_waiting(databases);
  if (!vector_conn) {
    log::warn(REPAIR_LOG_TARGET, "Marked searches of workspace " + std::to_string(databases.workspace().id) +
                                     " not repaired: " + vector_conn.error());
    return files;
  }
  auto documents = workspace::media_files_awaiting_search_refresh(databases.main());
  if (!documents) return failure(std::move(documents.error()));
  for (std::int64_t id : *files) {
    if (stop.stop_requested()) break;
    if (std::binary_search(documents->begin(), documents->end(), id))
      if (auto st = transcript::refresh_transcript_search(databases, *vector_conn, id); !st)
        log::warn(REPAIR_LOG_TARGET,
                  "Transcript search of media file " + std::to_string(id) + " not rebuilt: " + st.error());
    if (stop.stop_requested()) break;
    if (auto st = repair_subtitle_vectors(databases, *vector_conn, id, stop); !st)
      log::warn(REPAIR_LOG_TARGET,
                "Subtitle vectors of media file " + std::to_string(id) + " not stored: " + st.error());
  }
  return marked_files(databases.main(), media_file_id);
}

void repair_marked_searches(const std::vector<workspace::WorkspaceRecord>& workspaces, const std::stop_token& stop) {
  for (const auto& record : workspaces) {
    if (stop.stop_requested()) return;
    auto databases = workspace::WorkspaceDatabases::open_existing(record);
    if (!databases) {
      log::warn(REPAIR_LOG_TARGET,
                "Marked searches of workspace " + std::to_string(record.id) + " not looked at: " + databases.error());
      continue;
    }
    if (!*databases) continue;
    if (auto left = repair_marked_searches(**databases, std::nullopt, stop); !left)
      log::warn(REPAIR_LOG_TARGET,
                "Marked searches of workspace " + std::to_string(record.id) + " not repaired: " + left.error());
  }
}

}  // namespace tamrix::analysis
