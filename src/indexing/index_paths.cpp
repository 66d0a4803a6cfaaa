/*
 * Turns stored or sent paths into canonical ones and refuses those that do not lead to a usable
 * media file. The root has to go through canonical_workspace_root first, because
 * resolve_indexed_file compares the canonical candidate against it. The facts gathered there are a
 * snapshot, so begin_writing_while_present looks at the file again just before rows are written.
 */
#include "indexing/index_paths.hpp"

#include <algorithm>
#include <system_error>

#include "i18n/messages.hpp"
#include "media/classification.hpp"
#include "support/text.hpp"
#include "workspace/workspace_paths.hpp"

namespace tamrix::indexing {

std::string display_path(const std::filesystem::path& path) { return text::to_valid_utf8(path.native()); }

Result<std::filesystem::path> canonical_workspace_root(const std::filesystem::path& stored_folder) {
  std::error_code ec;
  auto root = std::filesystem::canonical(stored_folder, ec);
  if (ec) {
    return failure(i18n::tr("rust.index.error.resolve_workspace_directory_failed",
                            {{"path", display_path(stored_folder)}, {"error", ec.message()}}));
  }
  // With the error code overload a failed query returns false instead of throwing, so it ends in
  // the same refusal as a path that is no directory.
  if (!std::filesystem::is_directory(root, ec))
    return failure(i18n::tr("rust.index.error.workspace_path_not_directory", {{"path", display_path(root)}}));
  return root;
}

std::filesystem::path join_interface_path(const std::filesystem::path& root, std::string_view sent) {
  std::string slashed(sent);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  // Joining drops the root when the sent path is absolute: "/a" and "/b/c.mp4" give "/b/c.mp4",
  // while "x\c.mp4" gives "/a/x/c.mp4".
  return root / slashed;
}

Result<IndexedFileFacts> resolve_indexed_file(const std::filesystem::path& root,
                                              const std::filesystem::path& candidate) {
  std::error_code ec;
  IndexedFileFacts f;
  // Resolves links and ".." and fails when the path does not exist; the inside-root test below has
  // to see the real location, not the spelling that was sent.
  f.canonical = std::filesystem::canonical(candidate, ec);
  if (ec) {
    return failure(i18n::tr("rust.index.error.resolve_media_file_failed",
                            {{"path", display_path(candidate)}, {"error", ec.message()}}));
  }
  f.path_text = display_path(f.canonical);
  if (!workspace::is_inside_root(root, f.canonical))
    return failure(i18n::tr("rust.index.error.media_file_outside_workspace", {{"path", f.path_text}}));
  auto status = media::read_media_file_status(f.canonical);
  if (!status) return failure(std::move(status.error()));
  if (!status->regular_file) return failure(i18n::tr("rust.index.error.media_file_missing", {{"path", f.path_text}}));
  f.status = *status;
  auto relative = media::derive_relative_path(root, f.canonical);
  if (!relative) return failure(std::move(relative.error()));
  f.relative_path = std::move(*relative);
  auto extension = media::lowercase_extension(f.canonical);
  auto media_type = media::media_type_from_extension(extension);
  if (!media_type) return failure(i18n::tr("rust.index.error.unsupported_media_file", {{"path", f.path_text}}));
  // The dereference relies on a media type being found only when there is an extension, so it must
  // stay after the check above.
  f.extension = *extension;
  f.media_type = std::string(*media_type);
  if (!f.canonical.has_filename())
    return failure(i18n::tr("rust.index.error.media_file_name_missing", {{"path", f.path_text}}));
  f.file_name = display_path(f.canonical.filename());
  // An unknown MIME type is no failure; the field just stays empty.
  if (auto mime = media::mime_type_for(f.media_type, f.extension)) f.mime_type = std::string(*mime);
  return f;
}

Result<db::Transaction> begin_writing_while_present(db::Connection& conn, const std::filesystem::path& canonical,
                                                    const std::string& path_text) {
  auto tx = conn.transaction();
  if (!tx) return failure(std::move(tx.error()));
  // Read after the transaction has begun, since a check made earlier could be outdated by a move
  // before the lock is held. A status that cannot be read is reported as a missing file too.
  auto still = media::read_media_file_status(canonical);
  if (!still || !still->regular_file)
    return failure(i18n::tr("rust.index.error.media_file_missing", {{"path", path_text}}));
  return tx;
}

}  // namespace tamrix::indexing
