// The timeline and clip commands against fake plug-ins over the real bridge.
#include "export/davinci_commands.hpp"

#include <gtest/gtest.h>

#include <future>
#include <limits>

#include "davinci_bridge_fixtures.hpp"
#include "export/davinci_subtitles.hpp"
#include "records/record.hpp"

#include <sys/stat.h>

namespace tamrix::exporting {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::BridgeTest;
using testing::FakePlugin;
using testing::ready_plugin;

// The tests compare these messages for equality, so a change of wording in the commands has to be
// made here too.
constexpr const char* NOT_CONNECTED = "The DaVinci plugin is not connected. Open the plugin and try again.";
constexpr const char* PATH_INVALID = "The source media path must be an absolute path";
constexpr const char* RANGE_INVALID = "A selected highlight has an invalid time range";
constexpr const char* CLIPS_EMPTY = "Select at least one highlight before sending to DaVinci";
constexpr const char* MAPPING_INVALID = "Cannot confirm actual subtitle timeline positions; update the DaVinci plugin";

DavinciClip clip(double start, double end, std::vector<DavinciSubtitle> subtitles = {}) {
  return {start, end, "clip text", std::move(subtitles)};
}

// Clip i runs from i to i + 0.5 seconds, so each has its own start and none overlap. A subtitle
// given to clips(12)[10] must therefore lie within 10 to 10.5.
std::vector<DavinciClip> clips(std::size_t n) {
  std::vector<DavinciClip> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(clip(static_cast<double>(i), static_cast<double>(i) + 0.5));
  return out;
}

TEST(DavinciPaths, ExtendedLengthPrefixesAreRemovedForThePlugin) {
  // The UNC form is rewritten, not just cut: dropping only the prefix would leave
  // UNC\server\share, so the two leading backslashes have to come back. Outer spaces stay, and a
  // bare prefix becomes an empty string.
  const std::pair<const char*, const char*> cases[] = {
      {R"(\\?\C:\media\a.mp4)", R"(C:\media\a.mp4)"},
      {R"(\\?\UNC\server\share\a.mp4)", R"(\\server\share\a.mp4)"},
      {R"(C:\media\a.mp4)", R"(C:\media\a.mp4)"},
      {" /media/a.mp4 ", " /media/a.mp4 "},
      {R"(\\?\)", ""},
  };
  for (const auto& [given, sent] : cases) EXPECT_EQ(plugin_path_text(given), sent) << given;
  // Windows and POSIX forms both count as absolute, whatever system the test runs on. A drive
  // needs a letter and a separator after the colon: C:a.mp4 depends on that drive's current
  // folder, and \a.mp4 on the current drive.
  const std::pair<const char*, bool> absolute[] = {
      {"/media/a.mp4", true},
      {R"(C:\a.mp4)", true},
      {"d:/a.mp4", true},
      {R"(\\server\share\a)", true},
      {R"(\\?\C:\a.mp4)", true},
      {"a.mp4", false},
      {"C:a.mp4", false},
      {R"(\a.mp4)", false},
      {"", false},
      {" /a.mp4", false},
      {R"(\\\x)", false},
      {"1:/a", false},
  };
  for (const auto& [path, expected] : absolute) EXPECT_EQ(is_absolute_media_path(path), expected) << path;
}

TEST_F(BridgeTest, TimelineRequestsAreCheckedBeforeAnythingIsSent) {
  const double inf = std::numeric_limits<double>::infinity();
  // No plug-in is connected, so the last row's NOT_CONNECTED shows that its request passed the
  // checks on name, paths and ranges. The row with "rel" and -1 breaks two rules in its second
  // clip: the path is reported before the range, and a valid first clip does not end the checking.
  const struct {
    DavinciCreateTimelineRequest request;
    const char* failure;
  } cases[] = {
      {{"  ", {{"/m/a.mp4", 0, 1}}}, "Enter a DaVinci timeline name"},
      {{"cut", {}}, CLIPS_EMPTY},
      {{"cut", {{"  ", 0, 1}}}, PATH_INVALID},
      {{"cut", {{"a.mp4", 0, 1}}}, PATH_INVALID},
      {{"cut", {{" /m/a.mp4", 0, 1}}}, PATH_INVALID},
      {{"cut", {{"/m/a.mp4", 0, inf}}}, RANGE_INVALID},
      {{"cut", {{"/m/a.mp4", 5, 5}}}, RANGE_INVALID},
      {{"cut", {{"/m/a.mp4", -1, 2}}}, RANGE_INVALID},
      {{"cut", {{"/m/a.mp4", 0, 1}, {"rel", -1, 2}}}, PATH_INVALID},
      {{"cut", {{"/m/a.mp4", 0, 1}, {R"(C:\b.mov)", 1, 2}}}, NOT_CONNECTED},
  };
  for (const auto& c : cases) {
    auto sent = create_davinci_timeline(*server, c.request);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), c.failure) << records::write_text(c.request);
  }
}

TEST_F(BridgeTest, ClipRequestsAreCheckedBeforeAnythingIsSent) {
  // Subtitle times are on the source's clock, like the clip's own, and must stay inside the clip:
  // 1 to 2.5 fails in a clip of 0 to 2, while 0 to 3 in a clip of 0 to 3 may touch both ends.
  // Unlike a timeline request, a source path with outer spaces gets through to the connection
  // check here.
  const struct {
    DavinciInsertClipsRequest request;
    const char* failure;
  } cases[] = {
      {{"media/a.mp4", {clip(0, 1)}}, PATH_INVALID},
      {{"   ", {clip(0, 1)}}, PATH_INVALID},
      {{"/m/a.mp4", {}}, CLIPS_EMPTY},
      {{"/m/a.mp4", {clip(5, 5)}}, RANGE_INVALID},
      {{"/m/a.mp4", {clip(-1, 1)}}, RANGE_INVALID},
      {{"/m/a.mp4", {clip(0, 1), clip(0, 2, {{1, 2.5, "past the end"}})}}, RANGE_INVALID},
      {{"/m/a.mp4", {clip(1, 3, {{0.5, 2, "before the start"}})}}, RANGE_INVALID},
      {{"/m/a.mp4", {clip(0, 3, {{1, 2, "   "}})}}, RANGE_INVALID},
      {{"/m/a.mp4", {clip(0, 3, {{2, 1, "backwards"}})}}, RANGE_INVALID},
      {{" /m/a.mp4 ", {clip(0, 3, {{0, 3, "whole clip"}})}}, NOT_CONNECTED},
      {{"/m/a.mp4", {clip(0, 3)}, true, true}, NOT_CONNECTED},
  };
  for (const auto& c : cases) {
    auto sent = send_clips_to_davinci(*server, c.request);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), c.failure) << records::write_text(c.request);
  }
}

TEST_F(BridgeTest, ANewTimelineGoesToEveryPluginAsGiven) {
  auto first = ready_plugin(port, secret);
  auto second = ready_plugin(port, secret);
  ASSERT_TRUE(first && second);
  const DavinciCreateTimelineRequest request{" My cut ", {{R"(\\?\C:\a.mp4)", 1, 2.5}, {"/m/b.mov", 0, 4}}};
  auto sent = create_davinci_timeline(*server, request);
  ASSERT_TRUE(sent) << sent.error();
  // The pair holds the plug-ins reached, then the clips sent. Clips are not multiplied by
  // plug-ins, as the result {2, 25} in the batch test below shows more clearly.
  EXPECT_EQ(*sent, (SocketSendResult{2, 2}));
  for (auto* plugin : {first.get(), second.get()}) {
    auto command = plugin->receive_json();
    ASSERT_TRUE(command);
    EXPECT_EQ(command->at("method"), "create_timeline");
    EXPECT_EQ(command->at("params"), records::write(request));
  }
}

TEST_F(BridgeTest, ClipsWithoutSubtitlesTravelInBatchesOfTenToEveryPlugin) {
  auto first = ready_plugin(port, secret);
  auto second = ready_plugin(port, secret);
  ASSERT_TRUE(first && second);
  // Reading the request from JSON that has only a path and clips leaves the two flags to their
  // defaults, which the frames below show as compactTimeline true and autoAddSubtitles false.
  auto request = records::read_text<DavinciInsertClipsRequest>(
      json{{"sourceFilePath", R"(\\?\C:\media\a.mp4)"}, {"clips", records::write(clips(25))}}.dump());
  ASSERT_TRUE(request) << request.error();
  auto sent = send_clips_to_davinci(*server, *request);
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(*sent, (SocketSendResult{2, 25}));
  for (auto* plugin : {first.get(), second.get()}) {
    std::size_t offset = 0;
    for (std::size_t size : {10u, 10u, 5u}) {
      auto frame = plugin->receive();
      ASSERT_TRUE(frame);
      // Searches the raw frame because parsing would lose the order of the keys. This pins method
      // before params and sourceFilePath before clips, and shows the path without its
      // extended-length prefix.
      EXPECT_NE(frame->find(R"(,"method":"append_highlights","params":{"sourceFilePath":"C:\\media\\a.mp4","clips":[)"),
                std::string::npos)
          << *frame;
      const json command = json::parse(*frame);
      const json& params = command.at("params");
      EXPECT_EQ(params.at("compactTimeline"), true);
      EXPECT_EQ(params.at("autoAddSubtitles"), false);
      EXPECT_FALSE(params.contains("timelineId"));
      // The slice this batch should carry. Offsets are 0, 10 and 20, so the last batch of 5 ends
      // exactly at clip 25 and the order of clips is kept.
      const auto expected =
          std::vector<DavinciClip>(request->clips.begin() + static_cast<std::ptrdiff_t>(offset),
                                   request->clips.begin() + static_cast<std::ptrdiff_t>(offset + size));
      EXPECT_EQ(params.at("clips"), records::write(expected));
      offset += size;
    }
  }
}

// Plays the plug-in's side of a transfer with subtitles: answers each command the transfer sends with
// the reply `answer` gives for it (nothing ends the script), and keeps what it received.
struct SubtitleTransfer {
  BridgeTest& bridge;
  std::filesystem::path temp_root;
  std::vector<json> received;

  // The transfer waits for replies, so it runs on its own thread while this one plays the plug-in.
  // The lambda borrows request and temp_root, which is sound because get() returns only after the
  // transfer has ended.
  Result<SocketSendResult> run(
      const DavinciInsertClipsRequest& request, FakePlugin& plugin,
      const std::function<std::optional<json>(const json& command, std::size_t index)>& answer) {
    auto transfer =
        std::async(std::launch::async, [&] { return send_insert_clips(*bridge.server, request, temp_root); });
    std::size_t index = 0;
    while (transfer.wait_for(0s) != std::future_status::ready) {
      auto command = plugin.receive_json(200ms);
      // A timeout is not a failure: the loop goes round to see whether the transfer has finished,
      // which is how a run ends after its last reply.
      if (!command) continue;
      received.push_back(*command);
      auto reply = answer(*command, index++);
      // The command is already in received at this point, so one that the script does not expect
      // still shows up in the count the tests check.
      if (!reply) break;
      (*reply)["id"] = command->at("id");
      plugin.send(reply->dump());
    }
    return transfer.get();
  }
};

// The outer ok answers the command and the inner one belongs to its result. The inserted count is
// whatever the caller claims, which lets a test report 9 for a batch of 10. run() adds the id.
json appended(std::size_t inserted, std::string timeline, json subtitles) {
  return {
      {"ok", true},
      {"result", {{"ok", true}, {"inserted", inserted}, {"timelineId", timeline}, {"timelineSubtitles", subtitles}}}};
}

TEST_F(BridgeTest, ClipsWithSubtitlesGoToOnePluginAndTheirSubtitlesAreImported) {
  auto plugin = ready_plugin(port, secret);
  auto bystander = ready_plugin(port, secret);
  ASSERT_TRUE(plugin && bystander);
  auto temp = fs::PrivateTempDir::create("tamrix-davinci-srt-");
  ASSERT_TRUE(temp);
  // Twelve clips make batches of 10 and 2. Clips 0 and 11 carry the subtitles, so each batch has
  // one line whose timeline position the plug-in must report.
  DavinciInsertClipsRequest request{"/media/a.mp4", clips(12), false, true};
  request.clips[0].subtitles = {{0, 0.5, "Hello, world."}};
  request.clips[11].subtitles = {{11, 11.5, "Last one"}};
  SubtitleTransfer transfer{*this, temp->path(), {}};
  std::string imported;
  auto sent = transfer.run(request, *plugin, [&](const json& command, std::size_t index) -> std::optional<json> {
    if (index == 0)
      return appended(10, "T1", json::array({{{"startSeconds", 10}, {"endSeconds", 11}, {"text", "Hello, world."}}}));
    if (index == 1)
      return appended(2, "T1", json::array({{{"startSeconds", 3}, {"endSeconds", 3.5}, {"text", "Last one"}}}));
    // Reads the file while the import command is still waiting for its answer, so the text is what
    // a plug-in would find on receiving the path.
    imported = *fs::read_file(command.at("params").at("filePath").get<std::string>());
    return json{{"ok", true}, {"result", {{"ok", true}}}};
  });
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(*sent, (SocketSendResult{1, 12}));
  ASSERT_EQ(transfer.received.size(), 3u);
  const json& first = transfer.received[0].at("params");
  EXPECT_EQ(first.at("clips").size(), 10u);
  EXPECT_EQ(first.at("autoAddSubtitles"), true);
  EXPECT_EQ(first.at("compactTimeline"), false);
  // The first batch names no timeline. The T1 in its reply is then sent with the second batch and
  // with the import, which keeps all the clips and subtitles together.
  EXPECT_FALSE(first.contains("timelineId"));
  EXPECT_EQ(transfer.received[1].at("params").at("timelineId"), "T1");
  EXPECT_EQ(transfer.received[1].at("params").at("clips").size(), 2u);
  const json& import = transfer.received[2];
  EXPECT_EQ(import.at("method"), "import_subtitles");
  EXPECT_EQ(import.at("params").at("timelineId"), "T1");
  // Lines follow timeline order, not reply order: the second batch's line at 3 s comes first.
  // "Hello, world." at 10 to 11 s is split at the comma into two halves of 0.5 s, and its
  // punctuation is dropped.
  EXPECT_EQ(imported,
            "1\n00:00:03,000 --> 00:00:03,500\nLast one\n\n"
            "2\n00:00:10,000 --> 00:00:10,500\nHello\n\n"
            "3\n00:00:10,500 --> 00:00:11,000\nworld\n\n");
  const std::filesystem::path file = import.at("params").at("filePath").get<std::string>();
  EXPECT_EQ(file.parent_path(), davinci_subtitle_dir(temp->path()));
  struct stat st {};
  // The file is still there after the transfer has returned, and only its owner may read or write
  // it.
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only the chosen plug-in took part.
  EXPECT_EQ(bystander->receive(0ms), std::nullopt);
}

TEST_F(BridgeTest, UntrustworthyRepliesOrAFailedImportEndTheTransfer) {
  auto plugin = ready_plugin(port, secret);
  ASSERT_TRUE(plugin);
  auto temp = fs::PrivateTempDir::create("tamrix-davinci-srt-");
  ASSERT_TRUE(temp);
  const json one_line = json::array({{{"startSeconds", 1}, {"endSeconds", 2}, {"text", "Line"}}});
  // Each case lists the replies up to and including the one that ends the transfer. An import
  // refused after both batches gets its own message, since the clips are already on the timeline
  // by then.
  const struct {
    const char* name;
    std::vector<json> replies;
    const char* failure;
  } cases[] = {
      {"another timeline", {appended(10, "T1", one_line), appended(2, "T2", one_line)}, MAPPING_INVALID},
      {"fewer inserted", {appended(9, "T1", one_line)}, MAPPING_INVALID},
      {"no timeline", {appended(10, "", one_line)}, MAPPING_INVALID},
      {"positions missing",
       {json{{"ok", true}, {"result", {{"ok", true}, {"inserted", 10}, {"timelineId", "T1"}}}}},
       MAPPING_INVALID},
      {"positions dropped", {appended(10, "T1", json::array())}, MAPPING_INVALID},
      {"positions unusable",
       {appended(10, "T1", one_line),
        appended(2, "T1", json::array({{{"startSeconds", 2}, {"endSeconds", 1}, {"text", "x"}}}))},
       MAPPING_INVALID},
      {"plug-in failure",
       {json{{"ok", false}, {"error", "no timeline open"}}},
       "DaVinci plugin command failed: no timeline open"},
      {"import refused",
       {appended(10, "T1", one_line), appended(2, "T1", one_line), json{{"ok", false}, {"error", "nope"}}},
       "Clips were inserted, but automatic subtitle import failed: DaVinci plugin command failed: nope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clips 0 and 10 open the two batches, so both have a subtitle line. That is why an empty list
    // of positions is refused here, though a transfer without lines accepts it.
    DavinciInsertClipsRequest request{"/media/a.mp4", clips(12), true, true};
    request.clips[0].subtitles = {{0, 0.5, "Line"}};
    request.clips[10].subtitles = {{10, 10.5, "Line"}};
    SubtitleTransfer transfer{*this, temp->path(), {}};
    auto sent = transfer.run(request, *plugin, [&](const json&, std::size_t index) -> std::optional<json> {
      if (index < c.replies.size()) return c.replies[index];
      return std::nullopt;
    });
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), c.failure);
    // Equal counts show that nothing was sent after the failing reply: a bad first reply stops the
    // second batch, and a bad second one stops the import.
    EXPECT_EQ(transfer.received.size(), c.replies.size());
  }
}

TEST_F(BridgeTest, ATransferWithoutSubtitleLinesWritesAndImportsNothing) {
  auto plugin = ready_plugin(port, secret);
  ASSERT_TRUE(plugin);
  auto temp = fs::PrivateTempDir::create("tamrix-davinci-srt-");
  ASSERT_TRUE(temp);
  SubtitleTransfer transfer{*this, temp->path(), {}};
  // autoAddSubtitles is on but no clip has a subtitle, so the empty position list in the reply is
  // valid and the transfer succeeds after one command.
  auto sent = transfer.run({"/media/a.mp4", clips(3), true, true}, *plugin,
                           [](const json&, std::size_t index) -> std::optional<json> {
                             if (index == 0) return appended(3, "T1", json::array());
                             return std::nullopt;
                           });
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(*sent, (SocketSendResult{1, 3}));
  EXPECT_EQ(transfer.received.size(), 1u);
  // Even the subtitle folder must not appear, so it may be created only when there are lines to
  // write.
  EXPECT_FALSE(std::filesystem::exists(davinci_subtitle_dir(temp->path())));
}

}  // namespace
}  // namespace tamrix::exporting
