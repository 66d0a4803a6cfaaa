// Compiled-in environment: the production values of the few settings the back end and the web
// interface need before any user setting exists, with the process environment laid over them.
//
// The text in env/production.env is embedded at build time. Every lookup parses it afresh and
// merges the current process environment, so an exported variable overrides a built-in key (any
// key) or adds one (only keys beginning "PUBLIC_"), and a change of the environment during the run
// shows in the next lookup. Nothing is cached; every function is safe on any thread.
//
// The web interface sees only "PUBLIC_" keys, through `get_public_env` and `get_public_env_value`.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/fields.hpp"
#include "support/result.hpp"

namespace tamrix::settings {

// Ascending key order (byte order of the key texts).
using EnvMap = std::map<std::string, std::string>;

struct EnvVar {
  std::string name;
  std::string value;
};

// What `get_public_env` returns: `profile` is always "production"; `values` holds every "PUBLIC_"
// entry of the environment map in key order.
struct AppEnvSnapshot {
  std::string profile;
  std::map<std::string, std::string> values;

  friend bool operator==(const AppEnvSnapshot&, const AppEnvSnapshot&) = default;
};

inline constexpr std::string_view public_env_prefix = "PUBLIC_";

// The bytes of env/production.env, exactly as in the tree.
std::string_view embedded_env_text();

// Reader of the environment-file format: KEY=value lines in order. Comment lines ("#") and blank
// lines yield nothing; an optional "export " prefix is dropped; values may be bare (trimmed, an
// inline " #" comment cut off), 'single-quoted' (literal) or "double-quoted" (\n \r \t \" \\ \$
// escapes). Lines end in LF or CR LF. The error names the line and what is wrong with it.
Result<std::vector<std::pair<std::string, std::string>>> read_env_entries(std::string_view text);

// The process environment as (name, value) pairs; entries whose name or value is not valid UTF-8
// are left out, since every value must be able to reach the interface as JSON text.
std::vector<EnvVar> process_environment();

// The environment map of `text` with `overrides` laid over it. Fails with
// "Failed to parse env entry: {error}" when the reader rejects a line.
Result<EnvMap> merge_env(std::string_view text, std::span<const EnvVar> overrides);

// The compiled-in text merged with the current process environment.
Result<EnvMap> parse_embedded_env();

Status validate_env_key(std::string_view key);

// General back-end lookup of a built-in or overridden value.
Result<std::optional<std::string>> env_lookup(std::string_view key);

Result<AppEnvSnapshot> public_env_snapshot();

// Lookup restricted to "PUBLIC_" keys.
Result<std::optional<std::string>> frontend_env_lookup(std::string_view key);

// The machine-wide data folder the DaVinci plug-in installer writes to: the process variable
// PROGRAMDATA when set and not empty, otherwise (Linux has no such folder that a user may write)
// $XDG_DATA_HOME when absolute, else ~/.local/share. Read directly, not through the environment map.
std::filesystem::path program_data_dir();

// The key everything the maker ships must be signed with (updates, the DaVinci plug-in release):
// Base64 of a minisign public key file ("untrusted comment" line and key line).
inline constexpr std::string_view PROGRAM_SIGNING_KEY =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMUJCM0U2NzA4RkYxRjBEQQpSV1RhOFBHUGNPYXpHeUgvbTdiNTZ3WXFnWHVLYW1va0NuRElURHB4RXdPbGJWNE1Pc2NPcUZrQQo=";

// The application version, the same as the executable's.
std::string_view app_version();

// Bodies of the commands "get_public_env", "get_public_env_value" and "get_app_version".
Result<AppEnvSnapshot> get_public_env();
Result<std::optional<std::string>> get_public_env_value(std::string_view key);
std::string get_app_version();

}  // namespace tamrix::settings

template <>
struct tamrix::records::Fields<tamrix::settings::AppEnvSnapshot> {
  using T = tamrix::settings::AppEnvSnapshot;
  static constexpr std::string_view name = "AppEnvSnapshot";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/settings/env.hpp");
  static constexpr auto list = std::tuple{
      field("profile", &T::profile),
      field("values", &T::values),
  };
};
