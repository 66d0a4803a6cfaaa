// Fixtures of the DaVinci plug-in tests: a private plug-in root (PROGRAMDATA pointed at a temporary
// folder) and zip archives built with libzip, with any entry name, symbolic-link entries and patched
// declared sizes.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "export/davinci_plugin.hpp"
#include "support/random.hpp"
#include "testing/scoped_env.hpp"

namespace tamrix::testing {

struct ZipEntry {
  std::string name;
  std::string data;  // ignored for directories (names ending in "/")
  // When set, make_zip marks the entry as a Unix symbolic link, and data then holds the link's
  // target path.
  bool symlink = false;
};

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// libzip builds the archive in a file here, so the bytes take a detour through the temporary
// folder. The random name keeps test processes that run side by side from overwriting each other's
// file.
inline std::string make_zip(const std::vector<ZipEntry>& entries) {
  const auto path = std::filesystem::temp_directory_path() / ("tamrix-test-" + random_uuid_v4() + ".zip");
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  EXPECT_NE(archive, nullptr);
  for (const auto& e : entries) {
    if (e.name.ends_with('/')) {
      EXPECT_GE(zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8), 0) << e.name;
      continue;
    }
    // The source takes its own copy (freep), as libzip reads it only at zip_close.
    void* copy = std::malloc(std::max<std::size_t>(e.data.size(), 1));
    // An empty entry still gets a one-byte block, because malloc(0) may return null. The source
    // below is given the real length 0, so the entry stays empty.
    std::memcpy(copy, e.data.data(), e.data.size());
    zip_source_t* source = zip_source_buffer(archive, copy, e.data.size(), 1);
    const zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    EXPECT_GE(index, 0) << e.name;
    if (e.symlink)
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, (0120777u) << 16);
  }
  // Nothing is complete on disk until the close succeeds, so the file is read only after it.
  EXPECT_EQ(zip_close(archive), 0);
  std::string bytes = read_bytes(path);
  std::filesystem::remove(path);
  return bytes;
}

// Rewrites the uncompressed size that the central directory declares for `name`.
inline void patch_declared_size(std::string& archive, std::string_view name, std::uint32_t size) {
  const std::string_view signature("PK\x01\x02", 4);
  for (std::size_t at = archive.find(signature); at != std::string::npos; at = archive.find(signature, at + 4)) {
    // The cast through unsigned char keeps bytes from 0x80 up from turning negative where char is
    // signed.
    const auto byte = [&](std::size_t o) {
      return static_cast<std::size_t>(static_cast<unsigned char>(archive[at + o]));
    };
    // The length is little-endian: bytes 08 00 give 8, the length of "huge.bin".
    const std::size_t name_length = byte(28) | (byte(29) << 8);
    // The name follows the 46-byte fixed part of the central header.
    if (std::string_view(archive).substr(at + 46, name_length) != name) continue;
    // The size is written low byte first, so 0x01020304 becomes 04 03 02 01. The local header and
    // the data keep their true size.
    for (int i = 0; i < 4; ++i) archive[at + 24 + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    return;
  }
  ADD_FAILURE() << "no central entry " << name;
}

// The prefix is pasted on as it is, so it must be empty or end in "/".
inline std::vector<ZipEntry> plugin_files(const std::string& prefix, const std::string& version) {
  return {{prefix + "manifest.xml", "<manifest/>"},
          {prefix + "package.json", "{\"version\":\"" + version + "\"}"},
          {prefix + "main.js", "console.log('plug-in')"}};
}

// A private plug-in root for one test.
class PluginRootTest : public ::testing::Test {
 protected:
  // The order of these members matters: base names the folder, program_data publishes it, and only
  // then may root be computed from the environment.
  std::filesystem::path base = std::filesystem::temp_directory_path() / ("tamrix-davinci-" + random_uuid_v4());
  ScopedEnv program_data{"PROGRAMDATA", base.string()};
  std::filesystem::path root = davinci::davinci_plugin_root_dir();
  std::filesystem::path plugin = root / davinci::PLUGIN_ID;

  ~PluginRootTest() override {
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
  }

  // The names in the root, sorted.
  std::vector<std::string> root_names() const {
    std::vector<std::string> out;
    std::error_code ec;
    // If the root does not exist, the error code makes the iterator an end iterator and the list
    // stays empty.
    for (const auto& e : std::filesystem::directory_iterator(root, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Writes the files directly instead of calling the installer. Version 0.9.0 then tells a test
  // whether the old plug-in survived.
  void install_previous() {
    for (const auto& e : plugin_files("", "0.9.0")) write_bytes(plugin / e.name, e.data);
  }

  std::string installed_version() const {
    auto record = davinci::read_davinci_plugin_installation(std::nullopt);
    return record.installed_versions.empty() ? "" : record.installed_versions.front();
  }
};

}  // namespace tamrix::testing
