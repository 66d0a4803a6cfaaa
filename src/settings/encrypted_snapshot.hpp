// EncryptedSnapshot: a file of named clients, each holding key-value records, readable only with
// the 32-byte key it was saved with. It stands in for the platform's encrypted snapshot store.
//
// File layout (all integers little-endian):
//   "TMXSNAP1"                      8 bytes, format magic and version
//   nonce                           24 bytes, fresh for every save
//   XChaCha20-Poly1305 ciphertext   of the plaintext below, the 8 header bytes as associated data
// Plaintext: u32 client count, then per client: u32 name length, name, u32 record count, then per
// record: u32 key length, key, u32 value length, value.
// A wrong key and a damaged file are indistinguishable by design: both fail authentication.
//
// Not thread-safe: one object per operation; callers serialise access to the file.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tamrix::settings {

inline constexpr std::size_t SNAPSHOT_KEY_BYTES = 32;
using SnapshotKey = std::array<unsigned char, SNAPSHOT_KEY_BYTES>;

class EncryptedSnapshot {
 public:
  using Records = std::map<std::string, std::string>;

  // Reads and decrypts `path`; a missing file gives an empty snapshot and writes nothing.
  static Result<EncryptedSnapshot> open(const std::filesystem::path& path, const SnapshotKey& key);

  // The client's records, or a failure when the snapshot holds no such client.
  Result<Records*> load_client(std::string_view name);
  Records& create_client(std::string_view name);

  // Encrypts every client with the key the snapshot was opened with and replaces the file
  // atomically, readable by the owner only.
  Status save() const;

 private:
  EncryptedSnapshot(std::filesystem::path path, const SnapshotKey& key) : path_(std::move(path)), key_(key) {}
  std::filesystem::path path_;
  SnapshotKey key_;
  std::map<std::string, Records, std::less<>> clients_;
};

}  // namespace tamrix::settings
