// Names of the files the program derives from other names (derived audio, waveform peaks, scene
// frames, proxies, export outputs, temporary files): a file system takes at most 255 bytes in one
// name, while the names they come from may already use all of them.
//
// A derived name is its base (usually the source's stem, with an id or a hash where the kind has
// one) followed by a fixed suffix. When the whole fits, it is written unchanged, so every name that
// ever worked stays the name it was. When it does not, the base is cut at a character boundary and
// "-" plus the 16 hexadecimal digits of the whole base's hash takes the place of the rest; two
// bases that share a long beginning still get two names.
//
// `reserve` keeps room for what is added to the name later: a file that may get a source stamp
// beside it ("<name>.source") needs DERIVED_NAME_RESERVE; a name nothing is added to needs none.
// The temporary names of atomic writes (".<name>.tmp-XXXXXX") are made fitting by the same rule.
//
// Partial files. What the program is still writing into a user's own folder (an export beside its
// output) carries a name that says so and that no file of the user's has: PARTIAL_FILE_PREFIX, then
// a base and a suffix that keeps the output's extension (ffmpeg chooses the container from it). It
// is renamed onto its real name once whole. The workspace tree and the directory watcher know such
// a file by `is_partial_file_name` alone: it is never listed, nor indexed automatically (the
// workspace's batch index skips it with every name that begins with ".").
//
// Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamrix::fs {

inline constexpr std::size_t NAME_MAX_BYTES = 255;
// ".source".
inline constexpr std::size_t DERIVED_NAME_RESERVE = 7;

std::string fitting_file_name(std::string_view base, std::string_view suffix,
                              std::size_t reserve = DERIVED_NAME_RESERVE);

inline constexpr std::string_view PARTIAL_FILE_PREFIX = ".tamrix-partial-";
// PARTIAL_FILE_PREFIX + base + suffix, made fitting (the prefix and the suffix survive a cut).
std::string partial_file_name(std::string_view base, std::string_view suffix);
// Whether a file's own name (not a path) is one `partial_file_name` makes.
bool is_partial_file_name(std::string_view name);

}  // namespace tamrix::fs
