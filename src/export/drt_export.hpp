// DRT export: DaVinci Resolve's own timeline file, written by Resolve itself.
//
// The program cannot write DRT. It writes the timeline as xmeml and a short Lua script into the
// temporary folder (tamrix-<uuid>.xml and tamrix-<uuid>.lua, created exclusively, so concurrent
// exports never share them) and runs Resolve's script host on the script. The script imports the
// xmeml into the open project, exports the new timeline as DRT, makes the previously current
// timeline current again and deletes the imported one, raising one of four fixed codes
// (TAMRIX_RESOLVE_UNAVAILABLE, TAMRIX_RESOLVE_PROJECT_UNAVAILABLE, TAMRIX_RESOLVE_XML_IMPORT_FAILED,
// TAMRIX_RESOLVE_DRT_EXPORT_FAILED) when a step fails.
//
// Resolve writes to a fresh hidden name beside the output made for this run, and the export counts
// as done only when the host exits with 0 and that file exists; it is then renamed onto the output.
// An older file at the output path therefore never passes for a new export, and on every failure
// the exchange files and the fresh file are removed and the output path is untouched.
//
// Blocking: waits for the script host (bounded by the host's time limit). No state.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "export/timeline_model.hpp"
#include "platform/resolve/script_host.hpp"
#include "support/result.hpp"

namespace tamrix::exporting {

// A path as a Lua string literal: quoted, with backslash, quotation mark and the control characters
// escaped (\b \t \n \f \r, others as decimal \ddd); everything else, UTF-8 included, as it is.
std::string lua_string_literal(std::string_view text);

// The script that has Resolve turn `xmeml` into a DRT file at `drt`.
std::string drt_export_script(const std::filesystem::path& xmeml, const std::filesystem::path& drt);

// Failures: rust.export_timeline.error.resolve_not_installed (nothing written),
// rust.export_timeline.error.write_failed {path, error}, rust.export_timeline.error.resolve_export_failed
// {error: the host's trimmed standard error, else its standard output, or why it could not run},
// rust.export_timeline.error.finalize_failed {path, error}.
Status export_drt_with_resolve(const std::filesystem::path& output, std::string_view timeline_name,
                               std::string_view media_name, std::string_view media_url, const TimelineMediaInfo& info,
                               std::span<const KeptRange> kept, const resolve::ScriptHost& host = {});

}  // namespace tamrix::exporting
