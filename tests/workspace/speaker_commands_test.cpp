// The workspace speaker commands on a registered workspace: the store's answers as the interface
// gets them, in both message languages, and a workspace that was never indexed.
#include "workspace/speaker_commands.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "i18n/messages.hpp"
#include "testing/workspace_fixtures.hpp"

namespace tamrix::workspace {
namespace {

class SpeakerCommands : public testing::TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    // register_workspace alone leaves the workspace database without the workspace's own row, as a
    // workspace that was never indexed or transcribed is.
    auto record = register_workspace(db::app_database_path(), make_folder("ws").string());
    ASSERT_TRUE(record) << record.error();
    id_ = record->id;
  }
  void TearDown() override {
    const nlohmann::json english = "en";
    i18n::sync_locale(&english);
  }
  std::int32_t id_ = 0;
};

TEST_F(SpeakerCommands, AnswersAsTheInterfaceGetsThem) {
  auto ann = create_workspace_speaker(id_, " Ann ");
  ASSERT_TRUE(ann) << ann.error();
  EXPECT_EQ((std::tuple{ann->display_name, ann->segment_count}), (std::tuple{std::string("Ann"), 0}));
  auto bea = create_workspace_speaker(id_, "Bea");
  ASSERT_TRUE(bea) << bea.error();

  struct Case {
    const char* locale;
    std::string duplicate;
  };
  for (const auto& c : std::vector<Case>{{"en", "Speaker name already exists"}, {"zh", "说话人名称已存在"}}) {
    const nlohmann::json locale = c.locale;
    i18n::sync_locale(&locale);
    EXPECT_EQ(create_workspace_speaker(id_, "Ann").error(), c.duplicate) << c.locale;
    EXPECT_EQ(rename_workspace_speaker(id_, bea->id, "Ann ").error(), c.duplicate) << c.locale;
    // Other texts of the store pass unchanged, whatever the language.
    EXPECT_EQ(create_workspace_speaker(id_, " \t").error(), "Speaker name cannot be empty") << c.locale;
  }
  auto same = rename_workspace_speaker(id_, ann->id, "Ann");
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(same->id, ann->id);

  auto listed = list_workspace_speakers(id_);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].display_name, "Ann");
  ASSERT_TRUE(delete_workspace_speaker(id_, ann->id).has_value());
  EXPECT_EQ(delete_workspace_speaker(id_, ann->id).error(), "Speaker " + std::to_string(ann->id) + " was not found");
  EXPECT_EQ(list_workspace_speakers(id_)->size(), 1u);
  EXPECT_FALSE(list_workspace_speakers(id_ + 1000).has_value());  // an unknown workspace
}

}  // namespace
}  // namespace tamrix::workspace
