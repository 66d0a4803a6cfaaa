// Source stamps: how a derived file (waveform peaks, a proxy or preview video) remembers the source
// it was made from, so that it is trusted only while that source is unchanged.
//
// Modification times alone miss a source replaced by an older copy (a restore, `cp -p`, a camera
// card copied again), so the stamp records the source's size and its modification time to the
// nanosecond, and a derived file is current only while its stamp names the source as it is now.
// The stamp lives beside the derived file as "<derived name>.source" and is written atomically after
// the derived file is complete; the stamp is removed before a derived file is replaced, so a crash
// in between leaves a file that the next check does not trust.
//
// Thread-safety: no state; concurrent callers on one derived file each write whole files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tamrix::media {

// "<size> <mtime seconds> <mtime nanoseconds>\n" of `source` (links followed), or nothing when it
// cannot be inspected. `identity` is written first on a line of its own when not empty.
std::optional<std::string> source_stamp(const std::filesystem::path& source, std::string_view identity = {});

// "<derived>.source".
std::filesystem::path source_stamp_path(const std::filesystem::path& derived);

// True when the stamp beside `derived` holds exactly `stamp`.
bool source_stamp_matches(const std::filesystem::path& derived, const std::optional<std::string>& stamp);

// Removes the stamp beside `derived`; a missing stamp is fine.
void remove_source_stamp(const std::filesystem::path& derived);
// Writes the stamp beside `derived` atomically.
Status write_source_stamp(const std::filesystem::path& derived, std::string_view stamp);

}  // namespace tamrix::media
