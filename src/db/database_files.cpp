/*
 * Works out where database files live, how they are reported to callers and under which key their
 * preparation is remembered. The storage directory is the one piece of shared state:
 * configure_storage_directory publishes it through an atomic pointer, and storage_directory reads
 * it without taking the mutex. app_database_path therefore needs a successful configuration first,
 * while the workspace and vector paths depend on their argument alone.
 */
#include "db/database_files.hpp"

#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "i18n/messages.hpp"
#include "support/fatal.hpp"
#include "support/fs.hpp"
#include "support/sip_hash.hpp"

namespace tamrix::db {
namespace {

std::mutex g_storage_mutex;
// Written once under the mutex, then only read; the pointed-to path is never freed or changed.
std::atomic<const std::filesystem::path*> g_storage_directory{nullptr};

std::string create_storage_directory_failed(const std::filesystem::path& path, const std::string& error) {
  return i18n::tr("rust.database.error.create_storage_directory_failed", {{"path", path.string()}, {"error", error}});
}

std::string storage_already_configured(const std::filesystem::path& configured,
                                       const std::filesystem::path& requested) {
  return i18n::tr("rust.database.error.storage_already_configured",
                  {{"configured", configured.string()}, {"requested", requested.string()}});
}

// The parent as the database layer understands it: none for an empty path or a root, the empty
// path for a bare file name; trailing separators do not make a component of their own.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path) {
  // Without the trimming, parent_path() of "/a/b/" would be "/a/b" instead of "/a". The size check
  // keeps a lone "/" whole, so the root test below still recognises it.
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::filesystem::path trimmed(text);
  if (trimmed.empty() || (trimmed.has_root_path() && trimmed.relative_path().empty())) return std::nullopt;
  // For "db.sqlite" this is the empty path, which ensure_database_parent_dir takes as nothing to
  // create; nullopt is the case it reports as a failure.
  return trimmed.parent_path();
}

}  // namespace

Status configure_storage_directory(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Returns before anything is fixed, so a later call may still choose another folder.
  if (ec) return failure(create_storage_directory_failed(folder, ec.message()));
  // Settles which of two simultaneous first calls wins: the other finds the pointer set and has
  // its folder compared with the winner's.
  std::lock_guard lock(g_storage_mutex);
  const std::filesystem::path* fixed = g_storage_directory.load(std::memory_order_acquire);
  if (!fixed) {
    fixed = new std::filesystem::path(folder);
    // The release store pairs with the acquire load in storage_directory: a thread that sees the
    // pointer also sees the finished path behind it.
    g_storage_directory.store(fixed, std::memory_order_release);
  }
  // Paths are compared as written, without resolving them: once "/data" is fixed, "/data/" counts
  // as a different folder.
  if (*fixed != folder) return failure(storage_already_configured(*fixed, folder));
  return {};
}

std::filesystem::path storage_directory() {
  const std::filesystem::path* fixed = g_storage_directory.load(std::memory_order_acquire);
  if (!fixed) fatal("the application storage directory must be initialised during the set-up step");
  return *fixed;
}

std::filesystem::path app_database_path() { return storage_directory() / "db.sqlite"; }

std::filesystem::path workspace_database_path(const std::filesystem::path& workspace_root) {
  return workspace_root / ".tamrix" / "db.sqlite";
}

std::filesystem::path vector_database_path(const std::filesystem::path& workspace_root) {
  return workspace_root / ".tamrix" / "vec.sqlite";
}

Status ensure_database_parent_dir(const std::filesystem::path& path) {
  auto parent = parent_of(path);
  if (!parent) return failure("Failed to resolve parent directory for SQLite path " + path.string());
  if (parent->empty()) return {};
  std::error_code ec = fs::create_directories_in_workspace(*parent);
  if (ec) return failure("Failed to create SQLite directory " + parent->string() + ": " + ec.message());
  return {};
}

std::string sqlite_url(const std::filesystem::path& path) {
  const std::string text = fs::path_text(path);
  constexpr std::string_view VERBATIM_UNC = R"(\\?\UNC\)";
  constexpr std::string_view VERBATIM = R"(\\?\)";
  // The longer prefix has to be tested first because it also begins with the shorter one.
  // \\?\UNC\srv\share\db.sqlite becomes sqlite:\\srv\share\db.sqlite; the shorter test would leave
  // "UNC\srv..." behind. \\?\C:\db.sqlite becomes sqlite:C:\db.sqlite.
  if (text.starts_with(VERBATIM_UNC)) return R"(sqlite:\\)" + text.substr(VERBATIM_UNC.size());
  if (text.starts_with(VERBATIM)) return "sqlite:" + text.substr(VERBATIM.size());
  return "sqlite:" + text;
}

DatabaseInitKey database_init_key(const std::filesystem::path& path, std::string_view script) {
  DatabaseInitKey key;
  key.path = path;
  // A relative path names different files as the current folder changes, so the folder becomes
  // part of the key. Nothing is normalised: "x.sqlite" and "./x.sqlite" give two keys, which costs
  // one more preparation. If the current folder cannot be read, the path stays relative.
  if (!path.is_absolute()) {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (!ec) key.path = cwd / path;
  }
  // The script's bytes followed by 0xFF, the way string hashing terminates its input.
  std::vector<unsigned char> bytes(script.begin(), script.end());
  bytes.push_back(0xFF);
  key.script_hash = sip_hash_1_3(0, 0, bytes);
  return key;
}

}  // namespace tamrix::db
