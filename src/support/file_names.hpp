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

}  // namespace tamrix::fs
