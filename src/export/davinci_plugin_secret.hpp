// The per-install secret the workflow plug-in proves to the bridge before it may receive commands.
// The installer writes a fresh one into the plug-in folder; the socket server reads it back from the
// installed folder and compares what a client offers against it in constant time.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tamrix::davinci {

// The secret's file inside the plug-in folder. The plug-in reads it and sends its text in the
// "secret" member of its {"event":"hello"} greeting.
inline constexpr std::string_view PLUGIN_SECRET_FILE_NAME = "bridge-secret";

// Random bytes behind a secret; the file holds them as lower-case hexadecimal (64 characters).
inline constexpr std::size_t PLUGIN_SECRET_BYTES = 32;

// Creates `plugin_dir`/bridge-secret exclusively (an existing file or link there is an error, never
// overwritten or followed), mode 0600, holding a new random secret, flushed to disk. Returns the secret.
// Failure text: "Failed to write <path>: <reason>"; a half-written file is removed.
Result<std::string> create_plugin_secret(const std::filesystem::path& plugin_dir);

// Reads the secret back from `plugin_dir`. A missing file, a link, a file that is not a regular file
// or text that is not a well-formed secret fails with "Failed to read <path>: <reason>".
Result<std::string> read_plugin_secret(const std::filesystem::path& plugin_dir);

// Equality whose running time depends only on the lengths, never on where the texts first differ.
bool secrets_equal(std::string_view offered, std::string_view expected);

}  // namespace tamrix::davinci
