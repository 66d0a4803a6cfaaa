// Lightweight indexing: the cheap part of an index for chosen files, so that they can be played and
// shown with their waveform at once. Per file: the path checks and the probe, a 16 kHz mono WAV for
// a video (an audio file is its own sound), the waveform peaks, the media_files row and its metadata
// with "index_status" "lightweight_completed" and "index_mode" "lightweight". No voice activity, no
// analysis, no search document.
//
// Candidates are the workspace's stored folder joined with each path given (an absolute path
// replaces the folder, as joining does); every candidate is made canonical and must then lie inside
// the canonical root, so ".." or a link cannot lead a candidate out of the workspace. A candidate
// that fails is recorded with its text and the run goes on; only the set-up (workspace folder,
// database, workspace row, ffmpeg) fails the whole run. Each file reports four steps,
// "probe_media", "prepare_audio", "generate_waveform" and "persist_media_index", as phase
// "lightweight_indexing"; a failed report fails that file.
//
// A repeated run updates the same rows (the canonical path is the row's key), extracts the WAV
// again and keeps a peaks file that is still current.
//
// Thread-safety: one run per call, files one after the other; concurrent runs on the same file are
// serialised by the database and the later metadata wins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "media/index_progress.hpp"
#include "media/index_records.hpp"
#include "records/event_sink.hpp"
#include "support/result.hpp"
#include "workspace/workspace_store.hpp"

namespace tamrix::indexing {

inline constexpr std::string_view LIGHTWEIGHT_IMPORT_SOURCE = "workspace_lightweight_index";

// The candidates of `relative_paths`: the stored folder joined with each.
std::vector<std::filesystem::path> lightweight_candidates(const workspace::WorkspaceRecord& workspace,
                                                          const std::vector<std::string>& relative_paths);

// The run over `candidates` of a loaded workspace; every payload goes through `send`.
Result<media::BatchIndexResult> build_workspace_index(const workspace::WorkspaceRecord& workspace,
                                                      const std::vector<std::filesystem::path>& candidates,
                                                      const media::IndexProgressSend& send);

// The command: the workspace by id, then the run with its payloads emitted to the interface.
Result<media::BatchIndexResult> create_workspace_lightweight_indexes(records::EventSink& sink,
                                                                     std::int32_t workspace_id,
                                                                     const std::vector<std::string>& relative_paths);

}  // namespace tamrix::indexing
