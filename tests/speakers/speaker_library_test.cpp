// The registered-speaker library on disk: voiceprints and their names, the per-model library's list,
// rename and delete (Chinese names included) with samples named by stem or by display name, and stems
// a hostile name map cannot abuse.
#include <gtest/gtest.h>

#include <fstream>

#include "speakers/speaker_library.hpp"
#include "support/fs.hpp"

namespace tamrix::speakers {
namespace {

namespace stdfs = std::filesystem;

// Runs the speaker library on real folders: the tests write voiceprints, samples and a name map,
// call list, rename and delete, then look at what is left on disk. The stem of a .spkr file
// identifies a profile; the map turns it into a display name, and a .wav file belongs to the
// profile by that stem or, failing that, by the display name. Steps within a test build on each
// other, since each call works on the files the previous one left.
void put(const stdfs::path& path, const std::string& text) {
  stdfs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The vector repeats one value, so its direction is the same for any positive value and only its
// length changes. Tests that care only about the files use 4 components.
std::string voiceprint(const std::string& name, std::size_t dim, float value = 1.0F) {
  return voiceprint_profile_text({name, std::vector<float>(dim, value)});
}

// Sorted so that the order in which the folder is read does not matter. Duplicates stay, which
// lets a test count the voiceprints under one name.
std::vector<std::string> names(const std::vector<RegisteredVoiceprint>& prints) {
  std::vector<std::string> out;
  for (const auto& p : prints) out.push_back(p.name);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SpeakerLibrary, KeysAndFileNames) {
  // The key comes from the model's name without folder and extension and in lower case, so
  // different spellings of one model share a library folder. No model means the default one.
  EXPECT_EQ(speaker_model_key(std::nullopt), "wespeaker-resnet34-voxceleb");
  EXPECT_EQ(speaker_model_key("wespeaker-resnet34-voxceleb.gguf"), "wespeaker-resnet34-voxceleb");
  EXPECT_EQ(speaker_model_key("D:/models/WeSpeaker-ResNet34-VoxCeleb.gguf"), "wespeaker-resnet34-voxceleb");
  EXPECT_EQ(speaker_model_key("titanet-large.gguf"), "titanet-large");
  // In "Mr. Smith (2)" each character outside the plain set becomes an underscore, giving
  // "Mr__Smith__2_", and underscores at the ends go. Nothing remains of "张三", so it becomes
  // "speaker", and different Chinese names can therefore share one file name.
  const std::vector<std::pair<std::string, std::string>> sanitised = {
      {"Mr. Smith (2)", "Mr__Smith__2"}, {"--x--", "--x--"}, {"张三", "speaker"}, {"__a__", "a"}, {"", "speaker"}};
  for (const auto& [name, file] : sanitised) EXPECT_EQ(sanitize_speaker_file_name(name), file) << name;
  for (const std::string stem : {"speaker-1a2b", "张三", "a.b"}) EXPECT_TRUE(is_plain_file_stem(stem)) << stem;
  // What is refused is anything that could change the folder or cut the name short: empty, dot
  // names, either kind of slash, a NUL, and a byte that is not valid UTF-8. Chinese names and
  // inner dots pass in the list above.
  for (const std::string& stem :
       std::vector<std::string>{"", ".", "..", "../x", "a/b", "a\\b", std::string("a\0b", 3), "\xff"}) {
    EXPECT_FALSE(is_plain_file_stem(stem)) << stem;
  }
  EXPECT_EQ(speaker_library_dir("/ws"), stdfs::path("/ws/.tamrix/speakers"));
}

TEST(SpeakerLibrary, VoiceprintsAreNamedThroughTheMap) {
  auto dir = *fs::PrivateTempDir::create("tamrix-voiceprints-");
  const auto folder = dir.path() / "speakers";
  EXPECT_TRUE(load_registered_voiceprints(folder, 256)->empty());  // no folder, no error
  EXPECT_TRUE(load_registered_voiceprints(std::nullopt, 256)->empty());

  // Stored with the value 3, a vector of length 48, so that the check for unit length below has
  // something to prove.
  put(folder / "speaker-1a2b.spkr", voiceprint("Bob", 256, 3.0F));
  // A blank name in the file falls back to the stem, hence "speaker-empty" below.
  put(folder / "speaker-empty.spkr", voiceprint("  ", 256));
  put(folder / "short.spkr", voiceprint("Short", 192));  // another length: skipped
  put(folder / "broken.spkr", "{\"name\": ");            // unreadable: skipped
  // An unknown field such as "note" must not make a voiceprint unreadable.
  put(folder / "extra.spkr", R"({"name": "Extra", "embedding": [1, 0], "note": 1})");
  // Content and length would fit, so only the extension keeps this one out.
  put(folder / "ignored.json", voiceprint("Ignored", 256));
  EXPECT_EQ(names(*load_registered_voiceprints(folder, 256)), (std::vector<std::string>{"Bob", "speaker-empty"}));
  // The same folder gives a different set when another length is asked for.
  EXPECT_EQ(names(*load_registered_voiceprints(folder, 2)), (std::vector<std::string>{"Extra"}));

  // The map overrides the name stored in the voiceprint file, so Bob is read as Alice.
  ASSERT_TRUE(write_speaker_name_map(folder, {{"speaker-1a2b", "Alice"}}).has_value());
  const auto prints = *load_registered_voiceprints(folder, 256);
  EXPECT_EQ(names(prints), (std::vector<std::string>{"Alice", "speaker-empty"}));
  // Holds for any nonzero vector, whatever its length; it is the next check that shows the
  // scaling.
  for (const auto& p : prints) EXPECT_NEAR(cosine_similarity(p.embedding, p.embedding), 1.0, 1e-6);
  // 256 equal components of a unit vector are 1/16 each, and 1/16 * 1/16 * 256 = 1. Both
  // voiceprints become the same vector, so it does not matter which comes first.
  EXPECT_NEAR(prints[0].embedding[0] * prints[0].embedding[0] * 256, 1.0, 1e-4);  // unit length

  // Valid JSON, but the name is a number. A bad voiceprint file is skipped, whereas a bad map
  // refuses the whole load, because the names could no longer be relied on.
  put(folder / SPEAKER_NAME_MAP_FILE, "{\"speaker-1a2b\": 3}");
  auto refused = load_registered_voiceprints(folder, 256);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(
      refused.error().starts_with("Failed to parse speaker name map " + fs::path_text(folder / SPEAKER_NAME_MAP_FILE)))
      << refused.error();
}

// A workspace's voiceprints follow its speaker: every enrolment recognition names after the speaker
// (the current one, earlier ones of the same name, one renamed through the map) takes the new name or
// goes, and another speaker's voiceprint stays as it was.
TEST(SpeakerLibrary, WorkspaceVoiceprintsFollowTheirSpeaker) {
  auto dir = *fs::PrivateTempDir::create("tamrix-workspace-prints-");
  const auto folder = dir.path() / "speakers";
  EXPECT_TRUE(rename_workspace_voiceprints(folder, "Ann", "Anna", "speaker-1").has_value());  // no folder
  // Renaming in a missing folder is a success that leaves nothing behind, not even the folder.
  EXPECT_FALSE(stdfs::exists(folder));
  put(folder / "speaker-1.spkr", voiceprint("Ann", 256));
  put(folder / "speaker-1.wav", "RIFF");
  // Blanks around the stored name must not hide that this is Ann.
  put(folder / "speaker-0.spkr", voiceprint(" Ann ", 256));  // an earlier enrolment of the same name
  put(folder / "speaker-2.spkr", voiceprint("Bob", 256));
  put(folder / "speaker-3.spkr", voiceprint("Bob", 256));
  // The file of speaker-3 says Bob but the map says Ann, and the map decides. speaker-2 has no
  // entry and stays Bob.
  ASSERT_TRUE(write_speaker_name_map(folder, {{"speaker-3", "Ann"}}).has_value());

  ASSERT_TRUE(rename_workspace_voiceprints(folder, "Ann", "Anna", "speaker-1").has_value());
  // The three Annas are speaker-0, speaker-1 and speaker-3, matched by the file's name, by the
  // current stem and through the map.
  EXPECT_EQ(names(*load_registered_voiceprints(folder, 256)),
            (std::vector<std::string>{"Anna", "Anna", "Anna", "Bob"}));

  ASSERT_TRUE(delete_workspace_voiceprints(folder, "Anna", "speaker-1").has_value());
  EXPECT_EQ(names(*load_registered_voiceprints(folder, 256)), (std::vector<std::string>{"Bob"}));
  // The sample beside a voiceprint goes with it.
  for (const std::string file : {"speaker-0.spkr", "speaker-1.spkr", "speaker-1.wav", "speaker-3.spkr"}) {
    EXPECT_FALSE(stdfs::exists(folder / file)) << file;
  }
  // The entries go together with the files; one left behind would give the old name to a later
  // voiceprint of the same stem.
  EXPECT_TRUE(read_speaker_name_map(folder)->empty());
}

// Paths of one library in its own temporary folder. Members are initialised in the order declared,
// so root has to come first. The folder name is the default model's key, which is why calls
// without a model end up here. The two subfolders appear only when put() writes into them.
struct Library {
  fs::PrivateTempDir root = *fs::PrivateTempDir::create("tamrix-library-");
  stdfs::path prints = root.path() / "speaker-voiceprints" / "wespeaker-resnet34-voxceleb";
  stdfs::path samples = root.path() / "speaker-samples" / "wespeaker-resnet34-voxceleb";

  // A failure is recorded and turned into an empty list, so a test expecting no profiles still
  // fails when listing goes wrong.
  std::vector<RegisteredSpeakerProfile> list() {
    auto out = list_speaker_library_profiles(root.path(), std::nullopt);
    EXPECT_TRUE(out.has_value()) << out.error();
    return out.value_or(std::vector<RegisteredSpeakerProfile>{});
  }
  // Only builds the expected path; whether the file exists is checked separately. Optional, to
  // compare directly with sample_path.
  std::optional<std::string> sample(const std::string& stem) { return fs::path_text(samples / (stem + ".wav")); }
};

TEST(SpeakerLibrary, ListRenameAndDeleteChineseNames) {
  Library lib;
  EXPECT_TRUE(lib.list().empty());  // no model folder yet
  put(lib.prints / "speaker-a.spkr", voiceprint("x", 4));
  put(lib.prints / "speaker-b.spkr", voiceprint("x", 4));
  put(lib.prints / "speaker-1a2b.spkr", voiceprint("x", 4));
  put(lib.samples / "speaker-a.wav", "A");
  put(lib.samples / "speaker-b.wav", "B");
  ASSERT_TRUE(write_speaker_name_map(lib.prints, {{"speaker-a", "张三"}, {"speaker-b", "李四"}}).has_value());
  const std::string key = "wespeaker-resnet34-voxceleb";
  // The expected order is by the bytes of the display name: ASCII first, then 张 (E5) before 李
  // (E6). A voiceprint without a map entry is listed under its stem and here has no sample.
  EXPECT_EQ(lib.list(), (std::vector<RegisteredSpeakerProfile>{{"speaker-1a2b", std::nullopt, key},
                                                               {"张三", lib.sample("speaker-a"), key},
                                                               {"李四", lib.sample("speaker-b"), key}}));

  // Renaming one Chinese name moves nothing on disk and leaves the other speaker's sample alone.
  auto renamed =
      rename_registered_speaker_profile(lib.root.path(), "张三", "  王五 ", "wespeaker-resnet34-voxceleb.gguf");
  ASSERT_TRUE(renamed.has_value()) << renamed.error();
  // The new name is trimmed. The model was given as a file name this time and leads to the same
  // key.
  EXPECT_EQ(*renamed, (RegisteredSpeakerProfile{"王五", lib.sample("speaker-a"), key}));
  // The stem stays the key and only the display name changes, which is why no file has to move.
  EXPECT_EQ(*read_speaker_name_map(lib.prints), (SpeakerNameMap{{"speaker-a", "王五"}, {"speaker-b", "李四"}}));
  EXPECT_TRUE(stdfs::exists(lib.samples / "speaker-b.wav"));

  // The last character is a full-width space, which counts as blank like the space and the tab.
  EXPECT_EQ(rename_registered_speaker_profile(lib.root.path(), "王五", " \t　", std::nullopt).error(),
            "Speaker name cannot be empty");
  EXPECT_EQ(rename_registered_speaker_profile(lib.root.path(), "赵六", "x", std::nullopt).error(),
            "Speaker profile not found: 赵六");

  // Deleting one Chinese name removes only its own voiceprint and sample.
  ASSERT_TRUE(delete_registered_speaker_profile(lib.root.path(), "李四", std::nullopt).has_value());
  EXPECT_FALSE(stdfs::exists(lib.prints / "speaker-b.spkr"));
  EXPECT_FALSE(stdfs::exists(lib.samples / "speaker-b.wav"));
  EXPECT_TRUE(stdfs::exists(lib.samples / "speaker-a.wav"));
  EXPECT_EQ(*read_speaker_name_map(lib.prints), (SpeakerNameMap{{"speaker-a", "王五"}}));
  // A name listed by its stem is found by that stem.
  ASSERT_TRUE(delete_registered_speaker_profile(lib.root.path(), "speaker-1a2b", std::nullopt).has_value());
  EXPECT_EQ(lib.list(), (std::vector<RegisteredSpeakerProfile>{{"王五", lib.sample("speaker-a"), key}}));

  // A name neither in the map nor a stem changes nothing.
  EXPECT_EQ(delete_registered_speaker_profile(lib.root.path(), "Nobody", std::nullopt).error(),
            "Speaker profile not found: Nobody");
  // The failed delete must leave the remaining profile listed.
  EXPECT_EQ(lib.list().size(), 1u);

  // With an unreadable map nobody can tell which stem a name belongs to, so all three operations
  // refuse and the voiceprint stays on disk.
  put(lib.prints / SPEAKER_NAME_MAP_FILE, "not json");
  EXPECT_FALSE(list_speaker_library_profiles(lib.root.path(), std::nullopt).has_value());
  EXPECT_FALSE(rename_registered_speaker_profile(lib.root.path(), "王五", "x", std::nullopt).has_value());
  EXPECT_FALSE(delete_registered_speaker_profile(lib.root.path(), "王五", std::nullopt).has_value());
  EXPECT_TRUE(stdfs::exists(lib.prints / "speaker-a.spkr"));
}

TEST(SpeakerLibrary, ASampleNamedByTheDisplayNameIsListedMovedAndDeleted) {
  Library lib;
  const std::string key = "wespeaker-resnet34-voxceleb";
  put(lib.prints / "speaker-1a2b.spkr", voiceprint("x", 4));
  put(lib.samples / "Alice.wav", "A");
  ASSERT_TRUE(write_speaker_name_map(lib.prints, {{"speaker-1a2b", "Alice"}}).has_value());
  // There is no speaker-1a2b.wav, so the sample is found by the display name.
  EXPECT_EQ(lib.list(), (std::vector<RegisteredSpeakerProfile>{{"Alice", lib.sample("Alice"), key}}));

  auto renamed = rename_registered_speaker_profile(lib.root.path(), "Alice", "  Carol ", std::nullopt);
  ASSERT_TRUE(renamed.has_value()) << renamed.error();
  // A sample named after the speaker has to follow the new name, unlike one named by the stem;
  // otherwise the next listing would no longer find it.
  EXPECT_EQ(*renamed, (RegisteredSpeakerProfile{"Carol", lib.sample("Carol"), key}));
  EXPECT_FALSE(stdfs::exists(lib.samples / "Alice.wav"));
  // The content shows that the old file was moved, not a new one created.
  EXPECT_EQ(fs::read_file(lib.samples / "Carol.wav").value_or(""), "A");
  EXPECT_EQ(lib.list(), (std::vector<RegisteredSpeakerProfile>{{"Carol", lib.sample("Carol"), key}}));

  ASSERT_TRUE(delete_registered_speaker_profile(lib.root.path(), "Carol", std::nullopt).has_value());
  EXPECT_FALSE(stdfs::exists(lib.prints / "speaker-1a2b.spkr"));
  EXPECT_FALSE(stdfs::exists(lib.samples / "Carol.wav"));
  EXPECT_TRUE(lib.list().empty());
}

TEST(SpeakerLibrary, AStemSampleWinsAndANameFileTwoProfilesCouldClaimIsNobodys) {
  Library lib;
  const std::string key = "wespeaker-resnet34-voxceleb";
  for (const std::string stem : {"speaker-a", "speaker-b", "Eve", "speaker-e", "speaker-d"}) {
    put(lib.prints / (stem + ".spkr"), voiceprint("x", 4));
  }
  // 张三 and 李四 both sanitise to "speaker"; "Eve.wav" is Bob's by his stem, not Eve's by her name; Dan has
  // a sample by his stem and another by his name.
  ASSERT_TRUE(
      write_speaker_name_map(
          lib.prints,
          {{"speaker-a", "张三"}, {"speaker-b", "李四"}, {"Eve", "Bob"}, {"speaker-e", "Eve"}, {"speaker-d", "Dan"}})
          .has_value());
  for (const std::string file : {"speaker", "Eve", "speaker-d", "Dan"}) put(lib.samples / (file + ".wav"), file);
  // Eve's own stem is speaker-e, for which there is no sample, and Eve.wav already belongs to the
  // profile with that stem, so she is listed without one. For Dan the stem's file is chosen and
  // Dan.wav is left out.
  EXPECT_EQ(lib.list(), (std::vector<RegisteredSpeakerProfile>{{"Bob", lib.sample("Eve"), key},
                                                               {"Dan", lib.sample("speaker-d"), key},
                                                               {"Eve", std::nullopt, key},
                                                               {"张三", std::nullopt, key},
                                                               {"李四", std::nullopt, key}}));

  // Nothing of another's moves or goes.
  auto renamed = rename_registered_speaker_profile(lib.root.path(), "张三", "王五", std::nullopt);
  ASSERT_TRUE(renamed.has_value()) << renamed.error();
  // 王五 also becomes "speaker", so the file is still claimed by two profiles and belongs to
  // neither.
  EXPECT_EQ(renamed->sample_path, std::nullopt);
  renamed = rename_registered_speaker_profile(lib.root.path(), "Dan", "Dana", std::nullopt);
  ASSERT_TRUE(renamed.has_value()) << renamed.error();
  // A sample named by the stem does not depend on the display name, so it stays where it is.
  EXPECT_EQ(renamed->sample_path, lib.sample("speaker-d"));
  // Neither 李四 nor Eve was listed with a sample, so deleting them must leave all four files in
  // place.
  ASSERT_TRUE(delete_registered_speaker_profile(lib.root.path(), "李四", std::nullopt).has_value());
  ASSERT_TRUE(delete_registered_speaker_profile(lib.root.path(), "Eve", std::nullopt).has_value());
  for (const std::string file : {"speaker", "Eve", "speaker-d", "Dan"}) {
    EXPECT_TRUE(stdfs::exists(lib.samples / (file + ".wav"))) << file;
  }
  // The stem's sample is the one deleted; once 王五 alone sanitises to "speaker", that file is his.
  ASSERT_TRUE(delete_registered_speaker_profile(lib.root.path(), "Dana", std::nullopt).has_value());
  EXPECT_FALSE(stdfs::exists(lib.samples / "speaker-d.wav"));
  EXPECT_TRUE(stdfs::exists(lib.samples / "Dan.wav"));
  // Ownership is worked out from the profiles that exist, not stored: deleting 李四 ended the tie
  // over speaker.wav without touching the file.
  EXPECT_EQ(lib.list(), (std::vector<RegisteredSpeakerProfile>{{"Bob", lib.sample("Eve"), key},
                                                               {"王五", lib.sample("speaker"), key}}));
}

TEST(SpeakerLibrary, ARenameNeverMovesASampleOntoAnotherFile) {
  Library lib;
  const std::string key = "wespeaker-resnet34-voxceleb";
  for (const std::string stem : {"speaker-1a2b", "speaker-z", "speaker-f"}) {
    put(lib.prints / (stem + ".spkr"), voiceprint("x", 4));
  }
  ASSERT_TRUE(
      write_speaker_name_map(lib.prints, {{"speaker-1a2b", "Alice"}, {"speaker-z", "张三"}, {"speaker-f", "Fay"}})
          .has_value());
  // Each file holds its own letter, so the reads at the end tell which one ended up where.
  put(lib.samples / "Alice.wav", "A");
  put(lib.samples / "Fay.wav", "F");
  put(lib.samples / "Gus.wav", "G");  // a file of no profile

  // 赵六 would share "speaker.wav" with 张三, and "Gus.wav" is there: each sample goes to its stem's file.
  auto renamed = rename_registered_speaker_profile(lib.root.path(), "Alice", "赵六", std::nullopt);
  ASSERT_TRUE(renamed.has_value()) << renamed.error();
  // The stem is the fallback because it belongs to exactly one profile, and a sample named by the
  // stem takes precedence when listing.
  EXPECT_EQ(*renamed, (RegisteredSpeakerProfile{"赵六", lib.sample("speaker-1a2b"), key}));
  renamed = rename_registered_speaker_profile(lib.root.path(), "Fay", "Gus", std::nullopt);
  ASSERT_TRUE(renamed.has_value()) << renamed.error();
  EXPECT_EQ(*renamed, (RegisteredSpeakerProfile{"Gus", lib.sample("speaker-f"), key}));
  EXPECT_EQ(fs::read_file(lib.samples / "speaker-1a2b.wav").value_or(""), "A");
  EXPECT_EQ(fs::read_file(lib.samples / "speaker-f.wav").value_or(""), "F");
  // Still "G": the rename to Gus neither overwrote this file nor took it over as Gus's sample.
  EXPECT_EQ(fs::read_file(lib.samples / "Gus.wav").value_or(""), "G");
  EXPECT_FALSE(stdfs::exists(lib.samples / "speaker.wav"));
  EXPECT_FALSE(stdfs::exists(lib.samples / "Alice.wav"));
  EXPECT_FALSE(stdfs::exists(lib.samples / "Fay.wav"));
}

TEST(SpeakerLibrary, HostileStemsReachNothingOutsideTheFolder) {
  Library lib;
  // Placed where the stem "../../victim" would lead from the voiceprint folder, which lies two
  // levels below the root.
  put(lib.root.path() / "victim.spkr", voiceprint("x", 4));
  put(lib.root.path() / "speaker-samples" / "victim.wav", "V");
  put(lib.prints / "speaker.spkr", voiceprint("x", 4));
  // An absolute path used as a stem: joining one to a folder with the / operator discards the
  // folder, so it would lead straight to the file above.
  const stdfs::path outside = lib.root.path() / "victim";
  ASSERT_TRUE(write_speaker_name_map(lib.prints, {{"../../victim", "Eve"},
                                                  {outside.string(), "Eve"},
                                                  {std::string("a\0b", 3), "Eve"},
                                                  {"..", "Eve"},
                                                  {"speaker", "李四"}})
                  .has_value());
  // Three ways to miss: a display name whose stems are all unusable, such a stem given as the name
  // itself, and a name that merely sanitises to another profile's stem. Delete and rename must
  // both refuse.
  for (const std::string name : {"Eve", "../../victim", "张三"}) {
    EXPECT_EQ(delete_registered_speaker_profile(lib.root.path(), name, std::nullopt).error(),
              "Speaker profile not found: " + name);
    EXPECT_FALSE(rename_registered_speaker_profile(lib.root.path(), name, "Mallory", std::nullopt).has_value());
  }
  EXPECT_TRUE(stdfs::exists(lib.root.path() / "victim.spkr"));
  EXPECT_TRUE(stdfs::exists(lib.root.path() / "speaker-samples" / "victim.wav"));
  // "张三" sanitises to the stem "speaker", which the map gives to 李四: that voiceprint stays.
  EXPECT_TRUE(stdfs::exists(lib.prints / "speaker.spkr"));

  // Among several stems of one display name the first in stem order is taken.
  ASSERT_TRUE(write_speaker_name_map(lib.prints, {{"s-b", "Twin"}, {"s-a", "Twin"}}).has_value());
  // s-b is written first and still loses. Neither stem has a voiceprint file here, so the answer
  // comes from the map alone.
  EXPECT_EQ(find_speaker_profile_stem(lib.prints, "Twin"), "s-a");
}

}  // namespace
}  // namespace tamrix::speakers
