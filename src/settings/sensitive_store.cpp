/*
 * Runs each request on the encrypted store as one self-contained pass: check the arguments, take
 * the lock, turn password and salt into a key, open the snapshot, touch one record. The checks
 * come before the lock, so a refused key costs no key derivation. Edits change only the map in
 * memory; they reach the disk when the caller saves before the opened store goes out of scope. The
 * first request of any kind, even a read, creates the folder and the salt.
 */
#include "settings/sensitive_store.hpp"

#include <mutex>
#include <system_error>

#include <argon2.h>
#include <sodium.h>

#include "settings/encrypted_snapshot.hpp"
#include "support/fs.hpp"
#include "support/text.hpp"

namespace tamrix::settings {
namespace {

// The one word that names the encrypted snapshot store in failure texts.
constexpr std::string_view STORE_NAME = "vault";

// A function-local static is built on first use, and C++ makes that construction thread-safe. The
// mutex is not recursive: code that holds it must not call the public read, write or remove
// functions, which lock it again.
std::mutex& store_mutex() {
  static std::mutex m;
  return m;
}

// The caller supplies the spaces around the name: "Failed to read " and " salt: " give "Failed to
// read vault salt: ".
std::string store_text(std::string_view before, std::string_view after) {
  std::string out(before);
  out.append(STORE_NAME).append(after);
  return out;
}

// The salt is written once and then only read. When the snapshot exists but its salt is gone,
// a fresh salt would lock the user out of every stored value for good, so that case fails instead.
Result<std::string> load_or_create_salt(const std::filesystem::path& folder) {
  const auto salt_path = folder / SENSITIVE_SALT_FILE;
  const auto snapshot_path = folder / SENSITIVE_SNAPSHOT_FILE;
  std::error_code ec;
  // With an error code passed in, a failed lookup counts as "no such file" instead of throwing,
  // and the snapshot check below still runs before a new salt is made.
  if (std::filesystem::is_regular_file(salt_path, ec)) {
    auto salt = fs::read_file(salt_path);
    if (!salt) return failure(store_text("Failed to read ", " salt: ") + salt.error());
    // The file holds raw bytes, and the length must match exactly. An editor that appends a line
    // feed makes it 33 bytes, which is reported here rather than showing up later as a key that
    // does not fit.
    if (salt->size() != SENSITIVE_SALT_BYTES)
      return failure(store_text("Failed to read ", " salt ") + salt_path.string() + ": expected " +
                     std::to_string(SENSITIVE_SALT_BYTES) + " bytes, found " + std::to_string(salt->size()));
    return salt;
  }
  if (std::filesystem::exists(snapshot_path, ec))
    return failure(store_text("Failed to open ", " snapshot ") + snapshot_path.string() + ": the salt file " +
                   salt_path.string() + " is missing; without it the stored values cannot be decrypted");
  std::string salt(SENSITIVE_SALT_BYTES, '\0');
  randombytes_buf(salt.data(), salt.size());
  // The salt has to be on disk before any snapshot is saved with a key made from it; if writing
  // fails, the request ends here and no snapshot is encrypted under a salt nobody can read back.
  if (auto st = fs::atomic_write(salt_path, salt, 0600); !st)
    return failure(store_text("Failed to create ", " salt: ") + st.error());
  return salt;
}

// The same password, salt and cost parameters give the same key, so changing a SENSITIVE_KDF
// constant makes existing snapshots unreadable. One call fills about 19 MiB of memory (19456 KiB)
// twice. A wrong password still yields a key here.
Result<SnapshotKey> derive_key(std::string_view password, const std::string& salt) {
  SnapshotKey key{};
  const int rc = argon2id_hash_raw(SENSITIVE_KDF_PASSES, SENSITIVE_KDF_MEMORY_KIB, SENSITIVE_KDF_LANES, password.data(),
                                   password.size(), salt.data(), salt.size(), key.data(), key.size());
  if (rc != ARGON2_OK) return failure(store_text("Failed to derive ", " key: ") + argon2_error_message(rc));
  return key;
}

// `records` is a borrowed pointer to the client's map and owns nothing; use it only while the
// store is alive.
struct OpenStore {
  EncryptedSnapshot snapshot;
  EncryptedSnapshot::Records* records;
};

Result<OpenStore> open_sensitive_store(const AppPaths& app, std::string_view password) {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure. It must come before the random salt is drawn.
  if (sodium_init() < 0) return failure("Failed to initialise the cryptography library");
  auto local = app.local_data_dir();
  if (!local) return failure("Failed to resolve app local data directory: " + local.error());
  const auto folder = *local / SENSITIVE_STORE_DIR;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return failure(store_text("Failed to create ", " directory ") + folder.string() + ": " + ec.message());
  auto salt = load_or_create_salt(folder);
  if (!salt) return failure(salt.error());
  auto key = derive_key(password, *salt);
  // Wiped before the result is checked, so the failure path clears it too; the key below is
  // treated the same way.
  sodium_memzero(salt->data(), salt->size());
  if (!key) return failure(key.error());
  const auto snapshot_path = folder / SENSITIVE_SNAPSHOT_FILE;
  auto snapshot = EncryptedSnapshot::open(snapshot_path, *key);
  sodium_memzero(key->data(), key->size());
  if (!snapshot)
    return failure(store_text("Failed to open ", " snapshot ") + snapshot_path.string() + ": " + snapshot.error());
  OpenStore store{std::move(*snapshot), nullptr};
  auto client = store.snapshot.load_client(SENSITIVE_CLIENT_NAME);
  // When the client cannot be loaded, as on a fresh store, one is created in memory; a read does
  // not save it.
  store.records = client ? *client : &store.snapshot.create_client(SENSITIVE_CLIENT_NAME);
  return store;
}

// Call with the store lock held, after the record change.
Status save(const OpenStore& store) {
  if (auto st = store.snapshot.save(); !st) return failure(store_text("Failed to save ", " snapshot: ") + st.error());
  return {};
}

}  // namespace

// Trimming serves only the blank test: " a" is accepted and remains a different key from "a".
// Length counts Unicode scalars, not bytes, so 128 Chinese characters pass although they take 384
// bytes.
Status validate_sensitive_key(std::string_view key) {
  if (text::trim(key).empty()) return failure("Sensitive store key cannot be empty");
  if (text::count_scalars(key) > SENSITIVE_KEY_MAX_CHARS)
    return failure("Sensitive store key too long (max " + std::to_string(SENSITIVE_KEY_MAX_CHARS) + " characters)");
  return {};
}

// An existing record under the key is replaced. An empty value is accepted and stored, so a later
// read returns an empty text rather than nothing.
Status write_sensitive_value(const AppPaths& app, std::string_view password, std::string_view key,
                             std::string_view value) {
  if (auto st = validate_sensitive_key(key); !st) return st;
  if (text::count_scalars(value) > SENSITIVE_VALUE_MAX_CHARS)
    return failure("Sensitive store value too long (max " + std::to_string(SENSITIVE_VALUE_MAX_CHARS) + " characters)");
  std::lock_guard lock(store_mutex());
  auto store = open_sensitive_store(app, password);
  if (!store) return failure(store.error());
  store->records->insert_or_assign(std::string(key), std::string(value));
  return save(*store);
}

Result<std::optional<std::string>> read_sensitive_value(const AppPaths& app, std::string_view password,
                                                        std::string_view key) {
  if (auto st = validate_sensitive_key(key); !st) return failure(st.error());
  std::lock_guard lock(store_mutex());
  auto store = open_sensitive_store(app, password);
  if (!store) return failure(store.error());
  auto it = store->records->find(std::string(key));
  // An absent key is a success holding no value; failures are kept for a store that cannot be
  // opened or a damaged value.
  if (it == store->records->end()) return std::optional<std::string>{};
  // The message gives only the size, so the secret's bytes do not end up in an error text.
  if (!text::is_valid_utf8(it->second))
    return failure("Stored sensitive value is not valid UTF-8: invalid UTF-8 sequence in " +
                   std::to_string(it->second.size()) + " bytes");
  return std::optional<std::string>(it->second);
}

Result<bool> remove_sensitive_value(const AppPaths& app, std::string_view password, std::string_view key) {
  if (auto st = validate_sensitive_key(key); !st) return failure(st.error());
  std::lock_guard lock(store_mutex());
  auto store = open_sensitive_store(app, password);
  if (!store) return failure(store.error());
  const bool removed = store->records->erase(std::string(key)) > 0;
  // Saved even when nothing was removed, so a delete on a fresh store leaves a snapshot behind.
  if (auto st = save(*store); !st) return failure(st.error());
  return removed;
}

Status set_sensitive_value(const AppPaths& app, std::string_view vault_password, std::string_view key,
                           std::string_view value) {
  return write_sensitive_value(app, vault_password, key, value);
}

Result<std::optional<std::string>> get_sensitive_value(const AppPaths& app, std::string_view vault_password,
                                                       std::string_view key) {
  return read_sensitive_value(app, vault_password, key);
}

Result<bool> delete_sensitive_value(const AppPaths& app, std::string_view vault_password, std::string_view key) {
  return remove_sensitive_value(app, vault_password, key);
}

// "abc" gives "model_supplier.abc.api_key". The fixed parts take 23 of the 128 characters a key
// may have, leaving 105 for the id. Changing the format would leave saved keys unreachable.
std::string supplier_api_key_name(std::string_view supplier_id) {
  std::string out = "model_supplier.";
  out.append(supplier_id).append(".api_key");
  return out;
}

}  // namespace tamrix::settings
