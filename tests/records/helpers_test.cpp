// The small helpers: blank texts and the selections.
#include <gtest/gtest.h>

#include <fstream>

#include "records/context.hpp"
#include "records/selections.hpp"
#include "support/fs.hpp"

namespace {

using namespace tamrix::records;
namespace fs = std::filesystem;

// Exercises small selection helpers that take plain values, callbacks or caller-defined types, so
// they run without a database or real hardware. Adapter answers are parsed and then filtered,
// files are chosen for indexing through two passed-in functions, and local structs stand in for
// the rows and records the templates work on. Only the path and speaker sample tests touch the
// disk, each in its own temporary directory.
TEST(NonBlankText, KeepsTextWithContentUnchanged) {
  EXPECT_EQ(non_blank_text("  a "), "  a ");
  EXPECT_EQ(non_blank_text("\xe3\x80\x80x"), "\xe3\x80\x80x");
  // The last text mixes ASCII whitespace with U+0085, U+00A0, U+2028 and U+202F, so a check
  // limited to ASCII would fail here.
  for (const char* blank : {"", "   ", "\xe3\x80\x80", "\t\n\v\f\r \xc2\x85\xc2\xa0\xe2\x80\xa8\xe2\x80\xaf"}) {
    EXPECT_EQ(non_blank_text(blank), std::nullopt) << blank;
  }
  EXPECT_EQ(non_blank_text(std::nullopt), std::nullopt);
}

TEST(VideoAdapters, ReadsAnswerElements) {
  const auto answer = nlohmann::json::parse(R"([
    {"Name":"  NVIDIA RTX  ","AdapterRAM":4293918720,"PNPDeviceID":" PCI\\VEN_10DE "},
    {"Name":"   "},
    5,
    {"Name":"Intel","AdapterRAM":"+1024"},
    {"Name":"X","AdapterRAM":-1,"PNPDeviceID":7},
    {"Name":"Y","AdapterRAM":"12a"},
    {"Name":1}])");
  std::vector<std::optional<WindowsVideoAdapter>> got;
  // The position in the answer is passed along and becomes the adapter's index, so gaps stay
  // visible: "Intel" keeps 3 although two elements before it give nothing.
  for (std::size_t i = 0; i < answer.size(); ++i) got.push_back(video_adapter_from_json(i, answer[i]));
  // Name and device id are trimmed, and the memory size is above the signed 32-bit maximum, so it
  // needs a wider or unsigned type.
  EXPECT_EQ(got[0], (WindowsVideoAdapter{"NVIDIA RTX", "PCI\\VEN_10DE", 4293918720u, 0}));
  EXPECT_EQ(got[1], std::nullopt);
  EXPECT_EQ(got[2], std::nullopt);
  // A number in a string is read too, plus sign included. A negative or malformed size becomes 0
  // and a device id that is not a string becomes empty; only a blank, missing or non-string name
  // drops the element.
  EXPECT_EQ(got[3], (WindowsVideoAdapter{"Intel", "", 1024, 3}));
  EXPECT_EQ(got[4], (WindowsVideoAdapter{"X", "", 0, 4}));
  EXPECT_EQ(got[5], (WindowsVideoAdapter{"Y", "", 0, 5}));
  EXPECT_EQ(got[6], std::nullopt);
}

// Matching ignores case and looks inside the name, so "my microsoft basic render thing" goes. An
// id of just "ROOT" is not enough to drop a device.
TEST(VideoAdapters, DropsSoftwareDevices) {
  auto kept = keep_hardware_adapters({
      {"Microsoft Basic Render Driver", "PCI\\VEN_1414", 0, 0},
      {"Some GPU", "root\\basicrender", 0, 1},
      {"Card", "ROOT", 0, 2},
      {"my microsoft basic render thing", "", 0, 3},
      {"Real", "", 0, 4},
      {"R\xc3\xa9" "al", "PCI", 0, 5},
  });
  ASSERT_EQ(kept.size(), 3u);
  // The survivors keep the index they came with and are not renumbered.
  EXPECT_EQ(kept[0].index, 2u);
  EXPECT_EQ(kept[1].index, 4u);
  // The literal is split because a hex escape would otherwise take the following "a" as another
  // digit.
  EXPECT_EQ(kept[2].name, "R\xc3\xa9" "al");
}

TEST(Paths, FirstExistingPath) {
  auto made = tamrix::fs::PrivateTempDir::create("tamrix-records-test-");
  ASSERT_TRUE(made);
  const auto& dir = *made;
  const fs::path missing = dir.path() / "missing";
  const fs::path folder = dir.path() / "folder";
  fs::create_directory(folder);
  EXPECT_EQ(first_existing_path({}), std::nullopt);
  const std::vector<fs::path> candidates{missing, folder, dir.path()};
  // The order of the candidates decides, and a directory counts as existing just like a file.
  EXPECT_EQ(first_existing_path(candidates), folder);
  const std::vector<fs::path> none{missing};
  EXPECT_EQ(first_existing_path(none), std::nullopt);
}

TEST(Paths, FilesToIndex) {
  const fs::path root = "/w";
  auto is_video = [](const fs::path& p) { return p.extension() == ".mp4"; };
  // Counts the calls to derive, so the test can tell which files were filtered out before that
  // step.
  int derived = 0;
  auto derive = [&](const fs::path& r, const fs::path& p) -> tamrix::Result<std::string> {
    ++derived;
    const std::string s = p.string(), prefix = r.string() + "/";
    // A file outside the root makes derive fail, and such a file is still listed, as
    // /elsewhere/c.mp4 shows.
    if (!s.starts_with(prefix)) return tamrix::failure("prefix not found");
    return s.substr(prefix.size());
  };
  const std::set<std::string, std::less<>> indexed{"a.mp4", "b.wav"};
  const std::vector<fs::path> files{"/w/a.mp4", "/w/A.mp4", "/w/b.wav", "/elsewhere/c.mp4", "/w/d.mp4"};
  EXPECT_EQ(files_to_index(files, true, root, indexed, is_video, derive),
            (std::vector<fs::path>{"/w/A.mp4", "/elsewhere/c.mp4", "/w/d.mp4"}));
  EXPECT_EQ(derived, 4);  // the audio file was dropped before its path was derived
  // Without the video filter b.wav gets as far as the lookup and is dropped there as already
  // indexed. The lookup is case-sensitive, so A.mp4 is new although a.mp4 is known.
  EXPECT_EQ(files_to_index(files, false, root, indexed, is_video, derive),
            (std::vector<fs::path>{"/w/A.mp4", "/elsewhere/c.mp4", "/w/d.mp4"}));
  const std::vector<fs::path> audio{"/w/b.wav", "/w/e.wav"};
  EXPECT_EQ(files_to_index(audio, false, root, indexed, is_video, derive), (std::vector<fs::path>{"/w/e.wav"}));
}

// A speaker without a sample file keeps an entry, only with no path, so the result has as many
// entries as names.
TEST(Speakers, SampleEntriesOnlyForReadableSamples) {
  auto made = tamrix::fs::PrivateTempDir::create("tamrix-records-test-");
  ASSERT_TRUE(made);
  const auto& dir = *made;
  std::ofstream(dir.path() / "ann.wav") << "x";
  auto sample_path = [](const fs::path& folder, const std::string& name) { return folder / (name + ".wav"); };
  auto entries = speaker_sample_entries({"ann", "bob"}, dir.path(), "m1", sample_path);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], (RegisteredSpeakerEntry{"ann", dir.path() / "ann.wav", "m1"}));
  EXPECT_EQ(entries[1], (RegisteredSpeakerEntry{"bob", std::nullopt, "m1"}));
}

// drop_relay_supplier works on this local type, and model serves to tell which entries survived.
struct Supplier {
  std::string supplier_id;
  std::string model;
};

// The id must match exactly: another case or a trailing space keeps the entry.
TEST(Suppliers, DropsOnlyTheRelay) {
  auto kept = drop_relay_supplier(std::vector<Supplier>{{"a", "1"}, {"norva", "2"}, {"NORVA", "3"}, {"norva ", "4"}});
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].model, "1");
  EXPECT_EQ(kept[1].model, "3");
  EXPECT_EQ(kept[2].model, "4");
}

// Target type for category_video_from_row, which fills it from one row.
struct Video {
  std::int32_t media_file_id = 0;
  std::string relative_path, file_name;
  std::optional<std::string> thumbnail_path;
  std::optional<double> file_size_bytes, duration_ms;
  std::optional<std::string> content_type;
  std::vector<std::string> categories, scenes;
};
struct Shot {
  std::int32_t shot_index = 0;
  std::optional<std::string> thumbnail_path;
};

TEST(Categories, RowBecomesVideoAndThumbnailComesFromShots) {
  // Empty pieces between or after commas are dropped, but spaces within a code are kept.
  EXPECT_EQ(split_code_list("interview,,vlog,"), (std::vector<std::string>{"interview", "vlog"}));
  EXPECT_EQ(split_code_list(" a"), (std::vector<std::string>{" a"}));
  EXPECT_EQ(split_code_list(""), std::vector<std::string>{});
  EXPECT_EQ(split_code_list(",,"), std::vector<std::string>{});
  auto v = category_video_from_row<Video>({3, "d/x.mp4", "x.mp4", 10.0, std::nullopt, "talk", "interview,,vlog,", ""});
  EXPECT_EQ(v.media_file_id, 3);
  EXPECT_EQ(v.relative_path, "d/x.mp4");
  EXPECT_EQ(v.file_size_bytes, 10.0);
  EXPECT_EQ(v.duration_ms, std::nullopt);
  EXPECT_EQ(v.categories, (std::vector<std::string>{"interview", "vlog"}));
  EXPECT_TRUE(v.scenes.empty());
  const std::vector<Shot> shots{{0, std::nullopt}, {1, std::nullopt}, {2, "t3.jpg"}, {3, "t4.jpg"}};
  // Shots without a thumbnail are passed over, so the third one supplies it.
  EXPECT_EQ(first_shot_thumbnail<Shot>(shots), "t3.jpg");
  EXPECT_EQ(first_shot_thumbnail<Shot>({}), std::nullopt);
}

}  // namespace
