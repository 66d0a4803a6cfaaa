// SensitiveStore: small secrets of the user (text values under text keys) in an encrypted
// snapshot in the local data folder.
//
// The caller supplies the password with every request; nothing (password, key, open snapshot)
// is kept between requests. Each operation derives the key with Argon2id from the password and
// the 32-byte salt in salt.txt, opens vault.hold, performs one record operation and, for set and
// delete, saves the whole snapshot again.
//
// Thread-safety: every operation runs under one process-wide lock, so overlapping set and delete
// requests cannot undo each other's changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "settings/app_paths.hpp"
#include "support/result.hpp"

namespace tamrix::settings {

inline constexpr std::size_t SENSITIVE_KEY_MAX_CHARS = 128;
inline constexpr std::size_t SENSITIVE_VALUE_MAX_CHARS = 16384;
inline constexpr std::string_view SENSITIVE_STORE_DIR = "vault";
inline constexpr std::string_view SENSITIVE_SNAPSHOT_FILE = "vault.hold";
inline constexpr std::string_view SENSITIVE_SALT_FILE = "salt.txt";
inline constexpr std::string_view SENSITIVE_CLIENT_NAME = "tamrix-sensitive-store";

// Argon2id parameters of the key derivation (RFC 9106, version 0x13).
inline constexpr std::uint32_t SENSITIVE_KDF_PASSES = 2;
inline constexpr std::uint32_t SENSITIVE_KDF_MEMORY_KIB = 19456;
inline constexpr std::uint32_t SENSITIVE_KDF_LANES = 1;
inline constexpr std::size_t SENSITIVE_SALT_BYTES = 32;

Status validate_sensitive_key(std::string_view key);

Status write_sensitive_value(const AppPaths& app, std::string_view password, std::string_view key,
                             std::string_view value);
Result<std::optional<std::string>> read_sensitive_value(const AppPaths& app, std::string_view password,
                                                        std::string_view key);
// True when a record was removed.
Result<bool> remove_sensitive_value(const AppPaths& app, std::string_view password, std::string_view key);

// The commands, returning the operations' results unchanged.
Status set_sensitive_value(const AppPaths& app, std::string_view vault_password, std::string_view key,
                           std::string_view value);
Result<std::optional<std::string>> get_sensitive_value(const AppPaths& app, std::string_view vault_password,
                                                       std::string_view key);
Result<bool> delete_sensitive_value(const AppPaths& app, std::string_view vault_password, std::string_view key);

// The sensitive-store key under which an LLM supplier's API key is kept.
std::string supplier_api_key_name(std::string_view supplier_id);

}  // namespace tamrix::settings
