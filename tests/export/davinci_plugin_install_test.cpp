// Tests export/davinci_plugin.cpp (installing) and export/davinci_plugin_secret.cpp.
// Installing the DaVinci plug-in from an archive: layouts, unsafe entries, size bounds, the swap with
// a failure at each step, the installation record, removal and the installed check.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "davinci_plugin_fixtures.hpp"
#include "export/davinci_plugin_secret.hpp"
#include "i18n/messages.hpp"

using namespace tamrix;
using namespace tamrix::testing;
namespace stdfs = std::filesystem;

namespace {

using Steps = davinci::InstallStep;

class DavinciPluginInstall : public PluginRootTest {};

// Each layout is installed over version 0.9.0, so the version read back shows whether the new
// plug-in took its place or the old one stayed.
TEST_F(DavinciPluginInstall, FindsThePluginFolderInEachLayout) {
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    bool installs;
  };
  // The first list is taken by value, so the entries are appended to a copy.
  auto with = [](std::vector<ZipEntry> a, const std::vector<ZipEntry>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // A folder with the plug-in's own name is found even among others, while a folder of another
  // name counts only when it is the sole folder. Loose files beside it do not matter. A
  // package.json alone does not make a folder the plug-in.
  const std::vector<Case> cases = {
      {"files at the top", plugin_files("", "1.0.0"), true},
      {"folder named after the plug-in", plugin_files("com.norva.tamrix/", "1.0.0"), true},
      {"one folder of another name", plugin_files("release-1/", "1.0.0"), true},
      {"that folder beside loose files", with(plugin_files("release-1/", "1.0.0"), {{"README.txt", "x"}}), true},
      {"two folders, the plug-in's among them",
       with(plugin_files("com.norva.tamrix/", "1.0.0"), {{"docs/readme.txt", "x"}}), true},
      {"two folders of other names", with(plugin_files("release-1/", "1.0.0"), {{"docs/readme.txt", "x"}}), false},
      {"no marker files", {{"main.js", "x"}}, false},
      {"one marker file", {{"a/package.json", "{}"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the same root. Without this, a plug-in installed by an earlier case
    // would hide a failure of the next one.
    stdfs::remove_all(root);
    install_previous();
    auto installed = davinci::install_davinci_plugin_archive("1.0.0", make_zip(c.entries));
    if (c.installs) {
      ASSERT_TRUE(installed) << installed.error();
      EXPECT_FALSE(installed->warning);
      EXPECT_EQ(installed_version(), "1.0.0");
      EXPECT_TRUE(stdfs::is_regular_file(plugin / "main.js"));
    } else {
      ASSERT_FALSE(installed);
      EXPECT_EQ(installed.error(), i18n::lookup_message("rust.davinci_plugin.error.archive_structure_invalid"));
      EXPECT_EQ(installed_version(), "0.9.0");
    }
    // This holds for both outcomes: no staging or backup folder may remain beside the plug-in.
    EXPECT_EQ(root_names(), std::vector<std::string>{"com.norva.tamrix"});
  }
}

TEST_F(DavinciPluginInstall, RefusesEntriesThatLeaveTheFolderOrLink) {
  const std::string unsafe = i18n::lookup_message("rust.davinci_plugin.error.archive_unsafe");
  struct Case {
    ZipEntry entry;
    bool safe;
  };
  // Backslashes and drive prefixes are refused as well as POSIX paths. What counts for ".." is
  // where the path ends: "extra/../../evil" goes down one level and up two, so it leaves the
  // folder, while "extra/../notes.txt" comes back to the top and stays inside. A link is refused
  // by its type, although its own name is harmless.
  const std::vector<Case> cases = {
      {{"/etc/evil", "x"}, false},
      {{"\\evil", "x"}, false},
      {{"C:/evil", "x"}, false},
      {{"c:evil", "x"}, false},
      {{"\\\\server\\share\\evil", "x"}, false},
      {{"extra/../../evil", "x"}, false},
      {{"..\\evil", "x"}, false},
      {{"extra/link", "/etc/passwd", true}, false},
      {{"extra/../notes.txt", "x"}, true},
      {{"./extra/./notes.txt", "x"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry.name);
    stdfs::remove_all(root);
    install_previous();
    auto entries = plugin_files("", "1.0.0");
    // The odd entry comes on top of a complete plug-in, so a refusal is due to that entry and not
    // to missing files.
    entries.push_back(c.entry);
    auto installed = davinci::install_davinci_plugin_archive("1.0.0", make_zip(entries));
    EXPECT_EQ(installed.has_value(), c.safe);
    if (!c.safe) {
      // The assertion ends the test before error() is called on a result that holds a value.
      ASSERT_FALSE(installed);
      EXPECT_EQ(installed.error(), unsafe);
      EXPECT_EQ(installed_version(), "0.9.0");
    }
    // A file that escaped into the root would show up in root_names. These two checks look higher,
    // in the root's parent and in the temporary base.
    EXPECT_FALSE(stdfs::exists(base / "evil"));
    EXPECT_FALSE(stdfs::exists(root.parent_path() / "evil"));
    EXPECT_EQ(root_names(), std::vector<std::string>{"com.norva.tamrix"});
  }
}

TEST_F(DavinciPluginInstall, BoundsTheDeclaredSizeAndRefusesBrokenArchivesAndVersions) {
  auto entries = plugin_files("", "1.0.0");
  // The three files hold 11, 19 and 22 bytes, 52 together. huge.bin then claims the bound minus
  // 51, which brings the total to the bound plus one. Its real data is a single byte, so only the
  // declared size can exceed the bound.
  std::uint32_t others = 0;
  for (const auto& e : entries) others += static_cast<std::uint32_t>(e.data.size());
  entries.push_back({"huge.bin", "x"});
  std::string archive = make_zip(entries);
  // The sum of all declared sizes is one byte over the bound once huge.bin claims the rest.
  patch_declared_size(archive, "huge.bin",
                      static_cast<std::uint32_t>(davinci::MAX_PLUGIN_EXTRACTED_BYTES) - others + 1);
  install_previous();
  auto installed = davinci::install_davinci_plugin_archive("1.0.0", archive);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), i18n::lookup_message("rust.davinci_plugin.error.archive_too_large"));
  EXPECT_EQ(root_names(), std::vector<std::string>{"com.norva.tamrix"});

  // The text starts with the signature of a local zip header, so looking at the first four bytes
  // would not be enough to refuse it.
  auto broken = davinci::install_davinci_plugin_archive("1.0.0", "PK\x03\x04 not really a zip");
  ASSERT_FALSE(broken);
  // With an empty error the translated message is just the fixed beginning, and the cause reported
  // for the archive may follow it.
  EXPECT_TRUE(broken.error().starts_with(i18n::tr("rust.davinci_plugin.error.archive_invalid", {{"error", ""}})))
      << broken.error();
  EXPECT_EQ(root_names(), std::vector<std::string>{"com.norva.tamrix"});

  // The versions are empty, one character too long, or contain a space or a plus sign. The archive
  // itself is well formed, so the refusal comes from the version.
  for (const auto& version : {std::string(), std::string(65, '1'), std::string("1 2"), std::string("1+2")}) {
    auto refused = davinci::install_davinci_plugin_archive(version, make_zip(plugin_files("", "1")));
    ASSERT_FALSE(refused) << version;
    EXPECT_EQ(refused.error(), i18n::lookup_message("rust.davinci_plugin.error.version_invalid"));
  }
  // 64 characters is the longest accepted version, next to the 65 refused above. Dots, hyphens and
  // underscores are allowed.
  for (const auto& version : {std::string("1.2.3-beta_4"), std::string(64, 'v')})
    EXPECT_TRUE(davinci::is_valid_plugin_version(version)) << version;
  EXPECT_EQ(installed_version(), "0.9.0");
}

// The installer calls the given function at its steps, and an error from it counts as a failure of
// that step. Up to MoveNewInPlace such a failure must end with the old plug-in in place. In the
// two cleanup steps after it the new plug-in is already installed, so the failure becomes a
// warning.
TEST_F(DavinciPluginInstall, FailureAtEachStepKeepsThePreviousPluginAndLateOnesWarn) {
  struct Case {
    Steps step;
    const char* key;  // the failure's message key; empty: installed with a warning
  };
  const std::vector<Case> cases = {
      {Steps::CreateStaging, "rust.davinci_plugin.error.create_directory_failed"},
      {Steps::Extract, "rust.davinci_plugin.error.extract_failed"},
      {Steps::LocateSource, "rust.davinci_plugin.error.scan_failed"},
      {Steps::WriteSecret, "rust.davinci_plugin.error.install_failed"},
      {Steps::MoveOldAside, "rust.davinci_plugin.error.install_failed"},
      {Steps::MoveNewInPlace, "rust.davinci_plugin.error.install_failed"},
      {Steps::RemoveBackup, ""},
      {Steps::RemoveVersionFolders, ""},
  };
  const std::string archive = make_zip(plugin_files("com.norva.tamrix/", "2.0.0"));
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    stdfs::remove_all(root);
    install_previous();
    // An older version folder gives RemoveVersionFolders something to remove. It also shows that a
    // failed install removes nothing.
    stdfs::create_directories(root / "com.norva.tamrix.0.8.0");
    auto installed = davinci::install_davinci_plugin_archive("2.0.0", archive, [&](Steps s) -> Status {
      if (s == c.step) return failure("injected");
      // An empty status lets all steps other than the chosen one go ahead.
      return {};
    });
    if (*c.key != '\0') {
      ASSERT_FALSE(installed);
      EXPECT_TRUE(installed.error().ends_with(": injected")) << installed.error();
      // Only the first 20 bytes of the message are compared, so the rest may vary with the error.
      EXPECT_TRUE(installed.error().starts_with(i18n::translate_message(c.key).substr(0, 20))) << installed.error();
      EXPECT_EQ(installed_version(), "0.9.0");
      // install_previous writes no secret, so a secret here would mean that the new folder, or a
      // part of it, had reached the plug-in's place.
      EXPECT_FALSE(stdfs::exists(plugin / davinci::PLUGIN_SECRET_FILE_NAME));
      EXPECT_EQ(root_names(), (std::vector<std::string>{"com.norva.tamrix", "com.norva.tamrix.0.8.0"}));
    } else {
      ASSERT_TRUE(installed) << installed.error();
      // The names in the root are not compared in this branch, since a cleanup step that was made
      // to fail can leave its folder behind.
      ASSERT_TRUE(installed->warning);
      EXPECT_TRUE(installed->warning->ends_with(": injected"));
      EXPECT_EQ(installed_version(), "2.0.0");
      EXPECT_TRUE(stdfs::exists(plugin / davinci::PLUGIN_SECRET_FILE_NAME));
    }
  }
}

TEST_F(DavinciPluginInstall, SwapLeavesOnlyTheNewPluginWithAFreshSecret) {
  install_previous();
  // The name plus a dot and a version marks an old version folder, which the install removes with
  // its contents. The "_dev" folder shares the beginning of the name but not the dot, so it must
  // survive, as must the unrelated plug-in.
  stdfs::create_directories(root / "com.norva.tamrix.1.0.0" / "old");
  stdfs::create_directories(root / "com.norva.tamrix_dev");
  write_bytes(root / "com.norva.tamrix_dev" / "keep.txt", "dev");
  write_bytes(root / "other-plugin" / "keep.txt", "other");
  auto entries = plugin_files("", "2.0.0");
  // The archive brings a bridge-secret of its own, with 64 lowercase hex digits and thus of valid
  // form. The check further down demands that the installed secret is a different one, so a value
  // known to whoever packed the archive is not used.
  entries.push_back({"bridge-secret", std::string(64, 'a')});
  auto installed = davinci::install_davinci_plugin_archive("2.0.0", make_zip(entries));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_FALSE(installed->warning);
  EXPECT_EQ(root_names(), (std::vector<std::string>{"com.norva.tamrix", "com.norva.tamrix_dev", "other-plugin"}));
  EXPECT_EQ(read_bytes(root / "com.norva.tamrix_dev" / "keep.txt"), "dev");

  const std::string secret = read_bytes(plugin / davinci::PLUGIN_SECRET_FILE_NAME);
  EXPECT_EQ(secret.size(), 64u);
  EXPECT_NE(secret, std::string(64, 'a'));
  struct stat st {};
  ASSERT_EQ(::stat((plugin / davinci::PLUGIN_SECRET_FILE_NAME).c_str(), &st), 0);
  // The mask drops the file type bits. What is left must be read and write for the owner and
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second install replaces the secret as well.
  ASSERT_TRUE(davinci::install_davinci_plugin_archive("2.0.1", make_zip(plugin_files("", "2.0.1"))));
  EXPECT_NE(read_bytes(plugin / davinci::PLUGIN_SECRET_FILE_NAME), secret);
  EXPECT_EQ(installed_version(), "2.0.1");
}

TEST_F(DavinciPluginInstall, RecordRemovalAndInstalledCheck) {
  // Nothing on disk: an empty record, removal succeeds and creates nothing.
  auto empty = davinci::read_davinci_plugin_installation(davinci::DavinciPluginRelease{"3.0.0", "https://h/p.zip"});
  // The caller passes the release in, and its version and address appear unchanged in the record.
  EXPECT_EQ(empty.plugin_directory, root.string());
  EXPECT_TRUE(empty.installed_versions.empty());
  EXPECT_EQ(empty.latest_version, "3.0.0");
  EXPECT_EQ(empty.download_url, "https://h/p.zip");
  EXPECT_TRUE(davinci::delete_davinci_plugin_folders());
  EXPECT_FALSE(davinci::check_davinci_plugin_installed());
  EXPECT_FALSE(stdfs::exists(root));

  struct Case {
    const char* package;  // nullptr: no package.json
    const char* reported;
  };
  // A plug-in folder is reported even when its version cannot be read, with the word "installed"
  // in place of the version. That covers a missing file, broken JSON, a missing version, a number
  // such as 7, and "1 2", which breaks the version rule because of its space.
  for (const Case& c : std::vector<Case>{{"{\"version\":\"1.2.3\"}", "1.2.3"},
                                         {"{\"name\":\"p\"}", "installed"},
                                         {"{\"version\":7}", "installed"},
                                         {"{\"version\":\"1 2\"}", "installed"},
                                         {"not json", "installed"},
                                         {nullptr, "installed"}}) {
    stdfs::remove_all(plugin);
    // The folder is made again without files, so the nullptr case tests an empty plug-in folder.
    stdfs::create_directories(plugin);
    if (c.package != nullptr) write_bytes(plugin / "package.json", c.package);
    const auto record = davinci::read_davinci_plugin_installation(std::nullopt);
    EXPECT_EQ(record.installed_versions, std::vector<std::string>{c.reported}) << (c.package ? c.package : "none");
    EXPECT_FALSE(record.latest_version);
  }

  // Only the development folder holds the markers: installed, and removal leaves it alone.
  stdfs::remove_all(plugin);
  for (const auto& e : plugin_files("", "dev")) write_bytes(root / "com.norva.tamrix_dev" / e.name, e.data);
  EXPECT_TRUE(davinci::check_davinci_plugin_installed());
  install_previous();
  // The folder with a version suffix goes although it is empty, while the text file stays because
  // removal takes only folders.
  stdfs::create_directories(root / "com.norva.tamrix.0.1");
  write_bytes(root / "com.norva.tamrix.txt", "a file, not a folder");
  EXPECT_TRUE(davinci::delete_davinci_plugin_folders());
  // In the sorted list "." comes before "_", so the text file is first.
  EXPECT_EQ(root_names(), (std::vector<std::string>{"com.norva.tamrix.txt", "com.norva.tamrix_dev"}));
  // The check stays true after removal because the development folder still holds the markers.
  EXPECT_TRUE(davinci::check_davinci_plugin_installed());
}

}  // namespace
