/*
 * Unpacks a zip archive from a file or from memory with libzip. Both entry points open the archive
 * and hand it to extract, which checks the name, link mode and size sum of an entry before
 * touching the disk for it, then streams the data through write_entry. The first failure ends the
 * run, and files written for earlier entries stay in the folder.
 */
#include "support/zip_extract.hpp"

#include <zip.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

namespace tamrix::zip {
namespace {

namespace stdfs = std::filesystem;

// The top four bits of a Unix mode hold the file type: 0xA1FF masks to 0xA000, a link, while
// 0x81ED masks to 0x8000, a regular file.
constexpr std::uint32_t UNIX_FILE_TYPE_MASK = 0xF000;
constexpr std::uint32_t UNIX_SYMBOLIC_LINK = 0xA000;

std::unexpected<ExtractError> fail(ExtractFailure kind, std::string message, stdfs::path path = {}) {
  return std::unexpected(ExtractError{kind, std::move(message), std::move(path)});
}

std::string error_text(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  // The text belongs to the error object, so it is copied before zip_error_fini releases it.
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

struct Archive {
  zip_t* handle = nullptr;
  ~Archive() {
    if (handle != nullptr) zip_discard(handle);
  }
};

// Closes the entry on every return path of write_entry, and so before the Archive that it was
// opened from is discarded.
struct Entry {
  zip_file_t* handle = nullptr;
  ~Entry() {
    if (handle != nullptr) zip_fclose(handle);
  }
};

ExtractResult write_entry(zip_t* archive, zip_uint64_t index, const stdfs::path& target) {
  Entry entry{zip_fopen_index(archive, index, 0)};
  if (entry.handle == nullptr) return fail(ExtractFailure::EntryUnreadable, zip_strerror(archive));
  // Truncation lets a later entry of the same name replace the contents of an earlier one.
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return fail(ExtractFailure::WriteFile, std::strerror(errno), target);
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const zip_int64_t n = zip_fread(entry.handle, buffer.data(), buffer.size());
    if (n < 0) return fail(ExtractFailure::EntryUnreadable, zip_file_strerror(entry.handle));
    if (n == 0) break;
    out.write(buffer.data(), n);
    if (!out) return fail(ExtractFailure::WriteFile, std::strerror(errno), target);
  }
  // Buffered bytes may reach the disk only at this point, so a full disk can first show as a
  // failed close.
  out.close();
  if (!out) return fail(ExtractFailure::WriteFile, std::strerror(errno), target);
  return {};
}

ExtractResult extract(zip_t* archive, const stdfs::path& into, const ExtractOptions& options) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  std::uint64_t declared = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, index, 0, &st) != 0)
      return fail(ExtractFailure::EntryUnreadable, zip_strerror(archive));
    const std::string_view name = st.name != nullptr ? std::string_view(st.name) : std::string_view();
    const auto relative = safe_entry_path(name);
    if (!relative) return fail(ExtractFailure::UnsafeName, "unsafe entry name " + std::string(name));
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    const bool has_attributes = zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0;
    // The Unix mode sits in the upper 16 bits of the external attributes: 0x81ED0000 gives 0x81ED,
    // a regular file with mode 0755. Another host system gives these bits no such meaning, hence
    // unix_entry.
    const std::uint32_t mode = attributes >> 16;
    const bool unix_entry = has_attributes && system == ZIP_OPSYS_UNIX && attributes != 0;
    if (unix_entry && (mode & UNIX_FILE_TYPE_MASK) == UNIX_SYMBOLIC_LINK)
      return fail(ExtractFailure::SymbolicLink, "symbolic link entry " + std::string(name));
    const std::uint64_t size = (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0;
    // The sum stops at the largest 64-bit value instead of wrapping. With 10 left below that
    // value, an entry of 20 would otherwise wrap the sum to 9 and slip under the bound.
    declared = size > std::numeric_limits<std::uint64_t>::max() - declared ? std::numeric_limits<std::uint64_t>::max()
                                                                           : declared + size;
    if (options.max_declared_bytes && declared > *options.max_declared_bytes)
      return fail(ExtractFailure::TooLarge,
                  "declared sizes exceed " + std::to_string(*options.max_declared_bytes) + " bytes");
    // Appending an empty path would add a trailing separator to the folder, so a name such as "./"
    // uses it unchanged.
    const stdfs::path target = relative->empty() ? into : into / *relative;
    std::error_code ec;
    // The raw name is tested because safe_entry_path drops the trailing separator that marks a
    // folder.
    if (name.ends_with('/') || name.ends_with('\\')) {
      stdfs::create_directories(target, ec);
      if (ec) return fail(ExtractFailure::CreateFolder, ec.message(), target);
      continue;
    }
    // An archive may list a file without listing its folders first, so the parents are made here.
    stdfs::create_directories(target.parent_path(), ec);
    if (ec) return fail(ExtractFailure::CreateFolder, ec.message(), target.parent_path());
    if (auto written = write_entry(archive, index, target); !written) return written;
    // The mask passes only the nine read, write and execute bits; a mode of 04755 is applied as
    // 0755.
    if (options.keep_unix_permissions && unix_entry && mode != 0)
      stdfs::permissions(target, static_cast<stdfs::perms>(mode & 0777), ec);
  }
  return {};
}

}  // namespace

// Walks the name part by part, with parts as a stack of the folders entered. "a/b/../c.txt" pushes
// a and b, pops b and gives a/c.txt; "a/../../x" is refused at the second "..", when the stack is
// empty.
std::optional<std::filesystem::path> safe_entry_path(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return std::nullopt;
  const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (name.size() >= 2 && is_letter(name[0]) && name[1] == ':') return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The equal case gives one last empty part after a trailing separator, or for an empty name,
  // which is skipped; start then passes the end and the loop stops.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::filesystem::path out;
  for (const auto part : parts) out /= std::filesystem::path(std::string(part));
  return out;
}

ExtractResult extract_zip_file(const std::filesystem::path& archive, const std::filesystem::path& into,
                               const ExtractOptions& options) {
  int code = 0;
  Archive opened{zip_open(archive.c_str(), ZIP_RDONLY, &code)};
  if (opened.handle == nullptr) return fail(ExtractFailure::ArchiveUnreadable, error_text(code));
  return extract(opened.handle, into, options);
}

ExtractResult extract_zip_bytes(std::string_view archive, const std::filesystem::path& into,
                                const ExtractOptions& options) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the bytes. It reads them in place, so the caller's view must
  // stay valid until extract returns.
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  if (source == nullptr) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(ExtractFailure::ArchiveUnreadable, std::move(text));
  }
  Archive opened{zip_open_from_source(source, ZIP_RDONLY, &error)};
  if (opened.handle == nullptr) {
    // Opening takes over the source only when it succeeds; after a failure it still belongs to
    // this function. On success the archive handle releases it.
    zip_source_free(source);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(ExtractFailure::ArchiveUnreadable, std::move(text));
  }
  zip_error_fini(&error);
  return extract(opened.handle, into, options);
}

}  // namespace tamrix::zip
