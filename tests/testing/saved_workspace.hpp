// A registered workspace with one media file, whose transcripts the tests save through the real
// save path and read back through the real loader.
#pragma once

#include <gtest/gtest.h>

#include <fstream>

#include "db/database.hpp"
#include "records/transcript_document.hpp"
#include "testing/segments.hpp"
#include "testing/workspace_fixtures.hpp"
#include "transcript/transcript_save.hpp"
#include "workspace/workspace_databases.hpp"

namespace tamrix::transcript::testing {

using workspace::testing::count;
using workspace::testing::exec_or_fail;
using workspace::testing::text_of;

class SavedWorkspace : public workspace::testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    folder_ = make_folder("ws");
    media_ = (folder_ / "clip.mp4").string();
    std::ofstream(media_) << "media bytes";
    workspace_ = workspace::testing::registered_workspace(folder_);
    conn_.emplace(workspace::testing::open_or_die(db::workspace_database_path(folder_)));
  }
  Result<SaveOutcome> save(const Transcript& t, std::optional<std::string> language = "en") {
    auto databases = workspace::WorkspaceDatabases::open(workspace_.id);
    if (!databases) return failure(databases.error());
    return save_transcription_result(*databases, media_, t, language);
  }
  void save_or_fail(const Transcript& t, std::optional<std::string> language = "en") {
    auto saved = save(t, std::move(language));
    ASSERT_TRUE(saved) << saved.error();
  }
  db::Connection& conn() { return *conn_; }
  // The vector database as the save left it (opened after the first save created it).
  db::Connection& vector() {
    if (!vector_) vector_.emplace(workspace::testing::open_or_die(db::vector_database_path(folder_)));
    return *vector_;
  }
  std::int32_t workspace_id() const { return workspace_.id; }
  const std::string& media() const { return media_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  std::string media_;
  workspace::WorkspaceRecord workspace_;
  std::optional<db::Connection> conn_;
  std::optional<db::Connection> vector_;
};

}  // namespace tamrix::transcript::testing
