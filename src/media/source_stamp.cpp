/*
 * Fingerprints a source file as text and keeps that text in a small file next to whatever was
 * derived from it. A caller takes the stamp, compares it with the stored one, and on a mismatch
 * removes the old stamp, rebuilds, then writes the new one.
 */
#include "media/source_stamp.hpp"

#include <unistd.h>

#include <sys/stat.h>

#include "support/fs.hpp"

namespace tamrix::media {

std::optional<std::string> source_stamp(const std::filesystem::path& source, std::string_view identity) {
  struct stat st {};
  if (::stat(source.c_str(), &st) != 0) return std::nullopt;
  std::string stamp;
  if (!identity.empty()) {
    stamp.append(identity);
    stamp.push_back('\n');
  }
  // 1000 bytes modified at 5.25 s gives "1000 5 250000000".
  stamp += std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + " " +
           std::to_string(st.st_mtim.tv_nsec) + "\n";
  return stamp;
}

std::filesystem::path source_stamp_path(const std::filesystem::path& derived) {
  // Appending keeps the extension, so a.mp4 and a.json get separate stamps.
  return std::filesystem::path(derived.native() + ".source");
}

bool source_stamp_matches(const std::filesystem::path& derived, const std::optional<std::string>& stamp) {
  if (!stamp) return false;
  auto recorded = fs::read_file(source_stamp_path(derived));
  return recorded && *recorded == *stamp;
}

void remove_source_stamp(const std::filesystem::path& derived) { (void)::unlink(source_stamp_path(derived).c_str()); }

Status write_source_stamp(const std::filesystem::path& derived, std::string_view stamp) {
  return fs::atomic_write(source_stamp_path(derived), stamp);
}

}  // namespace tamrix::media
