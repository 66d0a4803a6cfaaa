// The search document of an indexed media file: one document of type "media_file" in the vector
// database that lets search find the file by its name, path, media type and technical summary.
//
// The search text reads "workspace <name>; file <name>; relative path <path>; media type <type>;
// <summary>", where the summary joins what is known of "duration <ms> ms", "video codec <c>",
// "audio codec <c>" and "resolution <w>x<h>" with ", " (or says "metadata unavailable"). Videos
// weigh 1.2 in ranking, everything else 1.0. Written once per indexed file, after its metadata is
// final; indexing the file again updates the same document.
//
// Thread-safety: none of its own; the caller's connection serialises the statements.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "db/connection.hpp"
#include "media/metadata.hpp"
#include "support/result.hpp"

namespace tamrix::media {

// The search text and the technical summary (nothing when no part is known).
std::pair<std::string, std::optional<std::string>> build_media_search_text(std::string_view workspace_name,
                                                                           const MediaIndexRecord& record);

// Writes the document and its full-text row together. Failures: the translated
// rust.index.error.serialize_search_metadata_failed {error}, or the store's texts.
Status upsert_media_search_document(db::Connection& vector_db, std::int64_t workspace_id,
                                    std::string_view workspace_name, const MediaIndexRecord& record);

}  // namespace tamrix::media
