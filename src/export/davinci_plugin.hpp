// The DaVinci Resolve workflow plug-in on this machine: its release, its installation, its record,
// its removal and its folder.
//
// The release is found through a small JSON manifest at DAVINCI_PLUGIN_RELEASE_URL. Nothing from the
// download service is believed unless it is signed: the manifest and the archive each come with a
// minisign signature beside them (the same address with ".sig" appended to its path; Base64 of the
// signature file, as the updater's signatures are), verified with the program's signing key before
// the manifest is read or the archive is opened. Every address, the manifest's own, the download's
// and each redirect's, must be https on the one trusted host; redirects are followed by hand so each
// target is checked before it is requested.
//
// Installing unpacks the archive into a staging folder beside the plug-in folder, finds the folder
// that holds the two marker files, writes the per-install bridge secret into it, and swaps it in with
// two renames (the previous plug-in goes to a backup folder and comes back on any failure before the
// new one is in place). Installs and removals are serialised within the process; staging and backup
// folders carry random names, so nothing collides with a run of another process.
//
// Folders on Linux: the plug-in root is program_data_dir() followed by "Blackmagic Design/DaVinci
// Resolve/Support/Workflow Integration Plugins", the plug-in folder its child "com.norva.tamrix".
//
// Trust settings come from the process environment, with the program's values as defaults:
// TAMRIX_DAVINCI_PLUGIN_HOST (the trusted host), TAMRIX_DAVINCI_PLUGIN_SIGNING_KEY (Base64 of a
// minisign public key file) and TAMRIX_DAVINCI_PLUGIN_CA_FILE (a PEM file of certificate
// authorities to trust instead of the system's).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/fields.hpp"
#include "support/result.hpp"

namespace tamrix::davinci {

inline constexpr std::string_view PLUGIN_ID = "com.norva.tamrix";
// Counts only for the installed check and the process filter; never installed or removed.
inline constexpr std::string_view DEV_PLUGIN_ID = "com.norva.tamrix_dev";
inline constexpr std::uint64_t MAX_PLUGIN_ARCHIVE_BYTES = 104'857'600;
inline constexpr std::uint64_t MAX_PLUGIN_EXTRACTED_BYTES = 209'715'200;
inline constexpr std::string_view DEFAULT_TRUSTED_PLUGIN_HOST = "cdn.tamrix.app";

struct DavinciPluginReleaseManifest {
  std::string version;
  std::string windows_url;
  std::string mac_url;
  std::optional<std::string> url;
};

struct DavinciPluginRelease {
  std::string version;
  std::string download_url;
};

struct DavinciPluginInstallation {
  std::optional<std::string> latest_version;
  std::optional<std::string> download_url;
  std::vector<std::string> installed_versions;
  std::string plugin_directory;
  bool operator==(const DavinciPluginInstallation&) const = default;
};

// Where releases may come from and who must have signed them.
struct PluginReleaseTrust {
  std::string trusted_host;
  std::string signing_key;
  std::optional<std::string> ca_file;
};

// The trust settings of this run (environment over the program's defaults).
PluginReleaseTrust plugin_release_trust();

std::filesystem::path davinci_plugin_root_dir();
// The installed plug-in's folder (root / PLUGIN_ID), where the bridge secret lives.
std::filesystem::path davinci_plugin_dir();

// 1 to 64 bytes of ASCII letters, digits, ".", "_" and "-".
bool is_valid_plugin_version(std::string_view version);
// Both "manifest.xml" and "package.json" are regular files in `folder`.
bool has_davinci_plugin_files(const std::filesystem::path& folder);

Status check_trusted_plugin_url(std::string_view url, const PluginReleaseTrust& trust);
// "windows" takes windows_url, "macos" mac_url, anything else url.
Result<std::pair<std::string, std::string>> select_platform_download_url(const DavinciPluginReleaseManifest& manifest,
                                                                         std::string_view platform);
Status validate_davinci_plugin_release(std::string_view version, std::string_view url, const PluginReleaseTrust& trust);
Result<DavinciPluginRelease> fetch_davinci_plugin_release(const PluginReleaseTrust& trust);

// The steps of an archive installation, in order; a hook sees each one before it runs.
enum class InstallStep {
  CreateStaging,
  Extract,
  LocateSource,
  WriteSecret,
  MoveOldAside,
  MoveNewInPlace,
  RemoveBackup,
  RemoveVersionFolders,
};
// A failure returned by the hook stands for the step's own failure (with the hook's text as the
// underlying error); tests use it to break each step.
using InstallStepHook = std::function<Status(InstallStep)>;

// What an installation did: the warning is set when the new plug-in is in place but tidying up after
// the swap failed (the old backup or an old version folder is left behind).
struct InstallOutcome {
  std::optional<std::string> warning;
};

Result<InstallOutcome> install_davinci_plugin_archive(std::string_view version, std::string_view archive,
                                                      const InstallStepHook& before_step = {});
// Never fails and never creates folders.
DavinciPluginInstallation read_davinci_plugin_installation(const std::optional<DavinciPluginRelease>& release);
Status delete_davinci_plugin_folders();
bool check_davinci_plugin_installed();
Result<std::filesystem::path> ensure_davinci_plugin_root_dir();

// Bodies of the interface commands.
Result<DavinciPluginInstallation> get_davinci_plugin_installation();
Result<DavinciPluginInstallation> install_davinci_plugin();
Status delete_davinci_plugin();
Status open_davinci_plugin_directory();
bool is_davinci_plugin_installed();

}  // namespace tamrix::davinci

template <>
struct tamrix::records::Fields<tamrix::davinci::DavinciPluginInstallation> {
  using T = tamrix::davinci::DavinciPluginInstallation;
  static constexpr std::string_view name = "DavinciPluginInstallation";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/export/davinci_plugin.hpp");
  static constexpr auto list = std::tuple{
      field("latestVersion", &T::latest_version),
      field("downloadUrl", &T::download_url),
      field("installedVersions", &T::installed_versions),
      field("pluginDirectory", &T::plugin_directory),
  };
};
