/*
 * Finds, downloads, installs, reports and removes the DaVinci Resolve plug-in. An install reads a
 * signed manifest from the configured address, picks the download address from it, fetches the
 * signed archive and hands its bytes to the installer. Every address must pass
 * check_trusted_plugin_url before it is requested, and downloaded bytes are parsed or unpacked
 * only after their signature has been verified. The installer unpacks into a staging folder and
 * swaps folders by renaming, so a failure before the swap leaves the installed plug-in untouched.
 * Installing and deleting share one mutex.
 */
#include "export/davinci_plugin.hpp"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "export/davinci_plugin_secret.hpp"
#include "files/workspace_selection.hpp"
#include "i18n/messages.hpp"
#include "records/record.hpp"
#include "settings/env.hpp"
#include "settings/logging.hpp"
#include "support/http_client.hpp"
#include "support/minisign.hpp"
#include "support/random.hpp"
#include "support/text.hpp"
#include "support/zip_extract.hpp"

// The specialisation has to stand before the first use of records::read_text for this type,
// further down. The names are the manifest's JSON keys. The url field is optional, and
// select_platform_download_url deals with its absence.
template <>
struct tamrix::records::Fields<tamrix::davinci::DavinciPluginReleaseManifest> {
  using T = tamrix::davinci::DavinciPluginReleaseManifest;
  static constexpr std::string_view name = "DavinciPluginReleaseManifest";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/export/davinci_plugin.hpp");
  static constexpr auto list = std::tuple{
      field("version", &T::version),
      field("windows_url", &T::windows_url),
      field("mac_url", &T::mac_url),
      field("url", &T::url, defaulted),
  };
};

namespace tamrix::davinci {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view LOG_TARGET = "tamrix::davinci_plugin";
constexpr std::string_view SIGNATURE_SUFFIX = ".sig";
constexpr int MAX_REDIRECTS = 5;
// The shifts give 1048576 bytes for a manifest and 65536 for a signature.
constexpr std::size_t MAX_MANIFEST_BYTES = 1 << 20;
constexpr std::size_t MAX_SIGNATURE_BYTES = 64 << 10;
constexpr std::chrono::milliseconds CONNECT_TIME_LIMIT{15'000};
constexpr std::chrono::milliseconds MANIFEST_TIME_LIMIT{60'000};
// 1200000 ms, or 20 minutes, for each request of an archive download; its signature uses the
// shorter manifest limit.
constexpr std::chrono::milliseconds ARCHIVE_TIME_LIMIT{20 * 60'000};

std::string message(std::string_view key) { return i18n::lookup_message(key); }

std::string with_error(std::string_view key, std::string_view error) {
  return i18n::tr(key, {{"error", std::string(error)}});
}

std::string with_path(std::string_view key, const stdfs::path& path, std::string_view error) {
  return i18n::tr(key, {{"path", path.string()}, {"error", std::string(error)}});
}

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 may have.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// A variable set to nothing counts as unset, so the callers' defaults apply to it as well.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The detached signature's address: ".sig" appended to the path, query and fragment kept after it.
std::string signature_url(std::string_view url) {
  // The search for "?" or "#" starts behind the scheme and stops at the text's end when neither
  // occurs: plugin.zip?x=1 becomes plugin.zip.sig?x=1, and plugin.zip becomes plugin.zip.sig. The
  // host stays the same, so a checked address needs no second check for its signature.
  const std::size_t authority = url.find("://");
  const std::size_t from = authority == std::string_view::npos ? 0 : authority + 3;
  const std::size_t end = std::min(url.find_first_of("?#", from), url.size());
  std::string out(url.substr(0, end));
  out.append(SIGNATURE_SUFFIX).append(url.substr(end));
  return out;
}

// The kind decides which message fetch_signed shows, so each failure must keep its own kind
// instead of being folded into Transport.
enum class FetchFailure { Untrusted, Transport, Status, TooLarge };
struct FetchError {
  FetchFailure kind;
  std::string text;  // the translated refusal for Untrusted, else the underlying error
};

// GET on the trusted host, following redirects only to addresses that pass the same check.
std::expected<std::string, FetchError> fetch_trusted(std::string url, const PluginReleaseTrust& trust,
                                                     std::size_t max_bytes, std::chrono::milliseconds time_limit) {
  // The first address is not checked here; callers must have done that. The bound allows six
  // requests in all, the first one and five redirects, and each request gets the full time limit.
  for (int hop = 0; hop <= MAX_REDIRECTS; ++hop) {
    http::Request request;
    request.url = url;
    request.time_limit = time_limit;
    request.connect_time_limit = CONNECT_TIME_LIMIT;
    request.max_body_bytes = max_bytes;
    request.ca_file = trust.ca_file;
    auto reply = http::send(request);
    if (!reply) {
      if (reply.error().kind == http::Failure::BodyTooLarge)
        return std::unexpected(FetchError{FetchFailure::TooLarge, reply.error().message});
      return std::unexpected(FetchError{FetchFailure::Transport, reply.error().message});
    }
    if (reply->status >= 300 && reply->status < 400 && reply->location) {
      // Checked before the next request is made, so a redirect cannot lead away from the trusted
      // host even for one hop. A relative location has no scheme, does not parse as a URI and is
      // refused too.
      if (auto trusted = check_trusted_plugin_url(*reply->location, trust); !trusted)
        return std::unexpected(FetchError{FetchFailure::Untrusted, trusted.error()});
      url = *reply->location;
      continue;
    }
    if (reply->status >= 400 && reply->status <= 599)
      return std::unexpected(FetchError{FetchFailure::Status, http::status_text(reply->status)});
    return std::move(reply->body);
  }
  return std::unexpected(
      FetchError{FetchFailure::Transport, "more than " + std::to_string(MAX_REDIRECTS) + " redirects"});
}

// Lets the manifest and the archive share fetch_signed while keeping their own bounds and
// messages. The keys cover the signature request as well, but max_bytes and time_limit apply to
// the body alone.
struct SignedFetch {
  std::size_t max_bytes;
  std::chrono::milliseconds time_limit;
  std::string_view failed_key;                    // a failed request
  std::optional<std::string_view> too_large_key;  // a body over the bound, when it has a key of its own
};

// The signed bytes at `url`: the body and its detached signature, verified with the signing key.
// A refused address keeps its own text.
Result<std::string> fetch_signed(const std::string& url, const PluginReleaseTrust& trust, const SignedFetch& how) {
  const auto refused = [&](const FetchError& e) {
    // This text is already translated and names the trusted host; wrapping it in failed_key would
    // bury the reason.
    if (e.kind == FetchFailure::Untrusted) return e.text;
    if (e.kind == FetchFailure::TooLarge && how.too_large_key) return message(*how.too_large_key);
    return with_error(how.failed_key, e.text);
  };
  auto body = fetch_trusted(url, trust, how.max_bytes, how.time_limit);
  if (!body) return failure(refused(body.error()));
  auto signature = fetch_trusted(signature_url(url), trust, MAX_SIGNATURE_BYTES, MANIFEST_TIME_LIMIT);
  if (!signature) return failure(refused(signature.error()));
  // The signature covers the exact bytes received, so the body is passed on unaltered; only the
  // signature text is trimmed of surrounding white space.
  if (auto verified = verify_minisign(trust.signing_key, *body, text::trim(*signature)); !verified)
    return failure(with_error("rust.davinci_plugin.error.signature_invalid", verified.error()));
  return std::move(*body);
}

// Serialises installing and deleting within this process. It is not recursive, so code holding it
// must not call either of them again.
std::mutex& install_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Accepts the plug-in id, a dot and a valid version, such as the id followed by ".1.2.0". The bare
// id has no dot and does not match, which keeps the sweep after an install from deleting the
// folder just put in place.
bool is_version_folder_name(std::string_view name) {
  const std::string prefix = std::string(PLUGIN_ID) + ".";
  return name.starts_with(prefix) && is_valid_plugin_version(name.substr(prefix.size()));
}

// symlink_status does not follow links, so a link to a folder is not a real directory and the
// deleting loops pass it by. A path whose status cannot be read also gives false.
bool is_real_directory(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::is_directory(stdfs::symlink_status(path, ec));
}

// A link whose target is gone still counts as existing, because it occupies the name and would be
// in the way of a rename or a new file.
bool exists_no_follow(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::exists(stdfs::symlink_status(path, ec));
}

// The direct children of `folder`, or the listing's error.
std::expected<std::vector<stdfs::directory_entry>, std::error_code> children_of(const stdfs::path& folder) {
  std::error_code ec;
  std::vector<stdfs::directory_entry> out;
  stdfs::directory_iterator it(folder, ec);
  if (ec) return std::unexpected(ec);
  // When increment fails, the iterator becomes the end iterator and the loop stops, so the check
  // after the loop is the one that reports a listing broken off half-way.
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::unexpected(ec);
    out.push_back(*it);
  }
  if (ec) return std::unexpected(ec);
  return out;
}

std::string extract_failure_text(const zip::ExtractError& e) {
  switch (e.kind) {
    case zip::ExtractFailure::ArchiveUnreadable:
    case zip::ExtractFailure::EntryUnreadable:
      return with_error("rust.davinci_plugin.error.archive_invalid", e.message);
    case zip::ExtractFailure::UnsafeName:
    case zip::ExtractFailure::SymbolicLink: return message("rust.davinci_plugin.error.archive_unsafe");
    case zip::ExtractFailure::TooLarge: return message("rust.davinci_plugin.error.archive_too_large");
    // Trouble on the local disk leaves the switch and gets the message that names the path; the
    // cases above blame the archive.
    case zip::ExtractFailure::CreateFolder:
    case zip::ExtractFailure::WriteFile: break;
  }
  return with_path("rust.davinci_plugin.error.extract_failed", e.path, e.message);
}

// The unpacked folder that holds the plug-in: a child named after the plug-in, the staging folder
// itself, or its only directory.
Result<stdfs::path> locate_source(const stdfs::path& staging) {
  // The order matters: a child with the plug-in's name wins over files at the top level, and the
  // search for a single directory comes last.
  if (has_davinci_plugin_files(staging / PLUGIN_ID)) return staging / PLUGIN_ID;
  if (has_davinci_plugin_files(staging)) return staging;
  auto children = children_of(staging);
  if (!children)
    return failure(with_path("rust.davinci_plugin.error.scan_failed", staging, children.error().message()));
  std::optional<stdfs::path> only;
  for (const auto& child : *children) {
    std::error_code ec;
    const bool directory = child.is_directory(ec);
    if (ec) return failure(with_path("rust.davinci_plugin.error.scan_failed", staging, ec.message()));
    // Loose files beside the folder do no harm: one folder plus a readme is accepted, two folders
    // are refused as ambiguous even if only one holds the plug-in.
    if (!directory) continue;
    if (only) return failure(message("rust.davinci_plugin.error.archive_structure_invalid"));
    only = child.path();
  }
  if (!only || !has_davinci_plugin_files(*only))
    return failure(message("rust.davinci_plugin.error.archive_structure_invalid"));
  return *only;
}

// A fresh secret for this installation; one shipped in the archive is never the one used.
Status write_fresh_secret(const stdfs::path& source) {
  const stdfs::path shipped = source / PLUGIN_SECRET_FILE_NAME;
  std::error_code ec;
  // The test does not follow links, so a shipped link is found and removed itself, whatever it
  // points to. A failed removal ends the install, so the shipped entry cannot stay behind.
  if (exists_no_follow(shipped)) {
    stdfs::remove(shipped, ec);
    if (ec) return failure(ec.message());
  }
  auto secret = create_plugin_secret(source);
  if (!secret) return failure(secret.error());
  return {};
}

// Stops at the first folder that cannot be removed; those already removed stay removed. The
// listing is complete before deletion starts, so removing entries does not disturb the iteration.
Status remove_version_folders(const stdfs::path& root) {
  auto children = children_of(root);
  if (!children) return failure(children.error().message());
  for (const auto& child : *children) {
    if (!is_real_directory(child.path()) || !is_version_folder_name(child.path().filename().string())) continue;
    std::error_code ec;
    stdfs::remove_all(child.path(), ec);
    if (ec) return failure(ec.message());
  }
  return {};
}

}  // namespace

// Reads the environment anew on each call. install_davinci_plugin calls it once and passes the
// result on, so manifest, archive and signatures are all judged by the same host and key.
PluginReleaseTrust plugin_release_trust() {
  PluginReleaseTrust trust;
  trust.trusted_host = environment("TAMRIX_DAVINCI_PLUGIN_HOST").value_or(std::string(DEFAULT_TRUSTED_PLUGIN_HOST));
  trust.signing_key =
      environment("TAMRIX_DAVINCI_PLUGIN_SIGNING_KEY").value_or(std::string(settings::PROGRAM_SIGNING_KEY));
  trust.ca_file = environment("TAMRIX_DAVINCI_PLUGIN_CA_FILE");
  return trust;
}

std::filesystem::path davinci_plugin_root_dir() {
  return settings::program_data_dir() / "Blackmagic Design" / "DaVinci Resolve" / "Support" /
         "Workflow Integration Plugins";
}

std::filesystem::path davinci_plugin_dir() { return davinci_plugin_root_dir() / PLUGIN_ID; }

// Accepts 1 to 64 characters. Path separators and spaces are excluded, so an accepted version
// cannot add a further path component to a folder name.
bool is_valid_plugin_version(std::string_view version) {
  if (version.empty() || version.size() > 64) return false;
  return std::all_of(version.begin(), version.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

// Both files must be regular files. A missing folder or an unreadable status simply gives false,
// so callers can probe paths that may not exist.
bool has_davinci_plugin_files(const std::filesystem::path& folder) {
  std::error_code ec;
  return stdfs::is_regular_file(folder / "manifest.xml", ec) && stdfs::is_regular_file(folder / "package.json", ec);
}

Status check_trusted_plugin_url(std::string_view url, const PluginReleaseTrust& trust) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return failure(with_error("rust.davinci_plugin.error.url_invalid", parsed.error().message()));
  // Scheme and host are compared in lower case because neither is case-sensitive in a URL. The
  // host must match exactly: a subdomain of the trusted host is refused.
  const std::string host = lower_ascii(std::string_view(parsed->encoded_host_address()));
  if (lower_ascii(parsed->scheme()) != "https" || !parsed->has_authority() || host.empty() ||
      host != lower_ascii(trust.trusted_host)) {
    return failure(i18n::tr("rust.davinci_plugin.error.url_untrusted", {{"host", trust.trusted_host}}));
  }
  return {};
}

Result<std::pair<std::string, std::string>> select_platform_download_url(const DavinciPluginReleaseManifest& manifest,
                                                                         std::string_view platform) {
  if (platform == "windows") return std::pair{manifest.version, manifest.windows_url};
  if (platform == "macos") return std::pair{manifest.version, manifest.mac_url};
  // Any platform name other than the two above depends on the general address, and without one it
  // is reported as unsupported.
  if (!manifest.url) return failure(message("rust.davinci_plugin.error.platform_unsupported"));
  return std::pair{manifest.version, *manifest.url};
}

Status validate_davinci_plugin_release(std::string_view version, std::string_view url,
                                       const PluginReleaseTrust& trust) {
  if (!is_valid_plugin_version(version)) return failure(message("rust.davinci_plugin.error.version_invalid"));
  return check_trusted_plugin_url(url, trust);
}

Result<DavinciPluginRelease> fetch_davinci_plugin_release(const PluginReleaseTrust& trust) {
  auto configured = settings::env_lookup("DAVINCI_PLUGIN_RELEASE_URL");
  if (!configured) return failure(with_error("rust.davinci_plugin.error.release_config_failed", configured.error()));
  // The outer result tells a failed lookup from an unset variable, the inner optional an unset one
  // from a blank one; unset and blank get the same message.
  if (!*configured || text::trim(**configured).empty())
    return failure(message("rust.davinci_plugin.error.release_url_missing"));
  const std::string& manifest_url = **configured;
  // This check has to come first, as fetch_trusted checks only the addresses it is redirected to.
  if (auto trusted = check_trusted_plugin_url(manifest_url, trust); !trusted) return failure(trusted.error());
  auto body =
      fetch_signed(manifest_url, trust,
                   {MAX_MANIFEST_BYTES, MANIFEST_TIME_LIMIT, "rust.davinci_plugin.error.release_failed", std::nullopt});
  if (!body) return failure(body.error());
  auto manifest = records::read_text<DavinciPluginReleaseManifest>(*body);
  if (!manifest) return failure(with_error("rust.davinci_plugin.error.release_invalid", manifest.error()));
  auto chosen = select_platform_download_url(*manifest, "windows");
  if (!chosen) return failure(chosen.error());
  // The signature vouches for the manifest's bytes, yet the address inside must still lie on the
  // trusted host. install_davinci_plugin relies on this when it fetches the archive without
  // another check.
  if (auto valid = validate_davinci_plugin_release(chosen->first, chosen->second, trust); !valid)
    return failure(valid.error());
  return DavinciPluginRelease{std::move(chosen->first), std::move(chosen->second)};
}

Result<InstallOutcome> install_davinci_plugin_archive(std::string_view version, std::string_view archive,
                                                      const InstallStepHook& before_step) {
  if (!is_valid_plugin_version(version)) return failure(message("rust.davinci_plugin.error.version_invalid"));
  const std::lock_guard lock(install_mutex());
  auto root = ensure_davinci_plugin_root_dir();
  if (!root) return failure(root.error());
  // Both working folders lie beside the plug-in folder, so the swap can be done with renames
  // instead of copying. The random part keeps them apart from leftovers of an earlier, interrupted
  // install.
  const std::string hidden = "." + std::string(PLUGIN_ID);
  const stdfs::path plugin = *root / PLUGIN_ID;
  const stdfs::path staging = *root / (hidden + ".installing-" + random_uuid_v4());
  const stdfs::path backup = *root / (hidden + ".backup-" + random_uuid_v4());
  // The hook runs before its step, and a failure it returns is handled as if the step itself had
  // failed. Without a hook every step goes ahead.
  const auto step = [&](InstallStep s) -> Status { return before_step ? before_step(s) : Status{}; };

  std::error_code ec;
  if (auto st = step(InstallStep::CreateStaging); !st)
    return failure(with_path("rust.davinci_plugin.error.create_directory_failed", staging, st.error()));
  // create_directory reports an existing folder as success; it must be new.
  if (!stdfs::create_directory(staging, ec) || ec) {
    // An existing folder makes create_directory return false with no error set, so the reason is
    // supplied here.
    const std::string reason = ec ? ec.message() : std::make_error_code(std::errc::file_exists).message();
    return failure(with_path("rust.davinci_plugin.error.create_directory_failed", staging, reason));
  }

  // Wrapped in a lambda so that each early return still passes through the clean-up behind it.
  auto outcome = [&]() -> Result<InstallOutcome> {
    if (auto st = step(InstallStep::Extract); !st)
      return failure(with_path("rust.davinci_plugin.error.extract_failed", staging, st.error()));
    if (auto unpacked = zip::extract_zip_bytes(archive, staging, {.max_declared_bytes = MAX_PLUGIN_EXTRACTED_BYTES});
        !unpacked)
      return failure(extract_failure_text(unpacked.error()));

    if (auto st = step(InstallStep::LocateSource); !st)
      return failure(with_path("rust.davinci_plugin.error.scan_failed", staging, st.error()));
    auto source = locate_source(staging);
    if (!source) return failure(source.error());

    // The secret is written while the files are still in staging, so the plug-in never stands in
    // its final place without one.
    Status secret = step(InstallStep::WriteSecret);
    if (secret) secret = write_fresh_secret(*source);
    if (!secret) return failure(with_path("rust.davinci_plugin.error.install_failed", *source, secret.error()));

    if (auto st = step(InstallStep::MoveOldAside); !st)
      return failure(with_path("rust.davinci_plugin.error.install_failed", plugin, st.error()));
    // On a first install there is nothing to move aside, no backup arises, and the later steps
    // that look for one skip it.
    if (exists_no_follow(plugin)) {
      stdfs::rename(plugin, backup, ec);
      if (ec) return failure(with_path("rust.davinci_plugin.error.install_failed", plugin, ec.message()));
    }

    Status moved = step(InstallStep::MoveNewInPlace);
    // A failure from the hook and one from the rename both end up in moved, so both take the way
    // back below.
    if (moved) {
      stdfs::rename(*source, plugin, ec);
      if (ec) moved = failure(ec.message());
    }
    if (!moved) {
      std::error_code ignored;
      // Puts the old plug-in back. Its own error is ignored so that the caller sees why the
      // install failed, and the clean-up at the end tries once more if the plug-in folder is still
      // missing.
      if (exists_no_follow(backup)) stdfs::rename(backup, plugin, ignored);
      return failure(with_path("rust.davinci_plugin.error.install_failed", plugin, moved.error()));
    }

    // The new plug-in is in place from here on: what fails now is reported, not undone.
    InstallOutcome done;
    Status tidied = step(InstallStep::RemoveBackup);
    if (tidied && exists_no_follow(backup)) {
      stdfs::remove_all(backup, ec);
      if (ec) tidied = failure(ec.message());
    }
    // A backup that cannot be removed yields a successful outcome with a warning, and the sweep of
    // version folders is left out in that case.
    if (!tidied) {
      done.warning = with_path("rust.davinci_plugin.error.install_failed", backup, tidied.error());
      return done;
    }
    Status swept = step(InstallStep::RemoveVersionFolders);
    if (swept) swept = remove_version_folders(*root);
    if (!swept) done.warning = with_path("rust.davinci_plugin.error.install_failed", plugin, swept.error());
    return done;
  }();

  std::error_code ignored;
  // Staging is already gone when it was itself the plug-in folder and has been renamed into place;
  // otherwise what is left of it is removed, after success and failure alike.
  if (exists_no_follow(staging)) stdfs::remove_all(staging, ignored);
  // Runs only after a failure with the old plug-in still set aside and its place empty, so it
  // cannot overwrite an installed plug-in.
  if (!outcome && exists_no_follow(backup) && !exists_no_follow(plugin)) stdfs::rename(backup, plugin, ignored);
  return outcome;
}

DavinciPluginInstallation read_davinci_plugin_installation(const std::optional<DavinciPluginRelease>& release) {
  DavinciPluginInstallation record;
  const stdfs::path root = davinci_plugin_root_dir();
  record.plugin_directory = root.string();
  if (release) {
    record.latest_version = release->version;
    record.download_url = release->download_url;
  }
  std::error_code ec;
  // Without a plug-in folder the record keeps an empty installed_versions but still carries the
  // release found above.
  if (!stdfs::exists(root, ec) || !stdfs::is_directory(root / PLUGIN_ID, ec)) return record;
  // Stands in for the version when package.json is missing, is not valid JSON or holds no valid
  // version, so a present folder is still reported as installed.
  std::string installed = "installed";
  std::ifstream in(root / PLUGIN_ID / "package.json", std::ios::binary);
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    // With exceptions turned off, broken JSON gives a discarded value, for which is_object is
    // false.
    const auto package = nlohmann::json::parse(text.str(), nullptr, false);
    if (package.is_object() && package.contains("version") && package["version"].is_string() &&
        is_valid_plugin_version(package["version"].get_ref<const std::string&>())) {
      installed = package["version"].get<std::string>();
    }
  }
  record.installed_versions.push_back(std::move(installed));
  return record;
}

Status delete_davinci_plugin_folders() {
  const std::lock_guard lock(install_mutex());
  const stdfs::path root = davinci_plugin_root_dir();
  std::error_code ec;
  // A root that was never created means there is nothing to delete, which counts as success.
  if (!stdfs::exists(root, ec)) return {};
  auto children = children_of(root);
  if (!children) return failure(with_path("rust.davinci_plugin.error.scan_failed", root, children.error().message()));
  for (const auto& child : *children) {
    const std::string name = child.path().filename().string();
    // Other plug-ins share this root, so only real folders named after the plug-in, with or
    // without a version suffix, are removed. The first failure ends the loop and names the folder
    // concerned.
    if (!is_real_directory(child.path()) || (name != PLUGIN_ID && !is_version_folder_name(name))) continue;
    stdfs::remove_all(child.path(), ec);
    if (ec) return failure(with_path("rust.davinci_plugin.error.delete_failed", child.path(), ec.message()));
  }
  return {};
}

// Unlike read_davinci_plugin_installation, this wants the plug-in's files and not just its folder,
// and it accepts the DEV_PLUGIN_ID folder as well.
bool check_davinci_plugin_installed() {
  const stdfs::path root = davinci_plugin_root_dir();
  return has_davinci_plugin_files(root / PLUGIN_ID) || has_davinci_plugin_files(root / DEV_PLUGIN_ID);
}

Result<std::filesystem::path> ensure_davinci_plugin_root_dir() {
  const stdfs::path root = davinci_plugin_root_dir();
  std::error_code ec;
  // Creates missing parents too and reports no error when the folder already exists, so it can be
  // called before each use.
  stdfs::create_directories(root, ec);
  if (ec) return failure(with_path("rust.davinci_plugin.error.create_directory_failed", root, ec.message()));
  return root;
}

Result<DavinciPluginInstallation> get_davinci_plugin_installation() {
  // A release that cannot be fetched is not an error here: the record then describes what is
  // installed and leaves the latest version out.
  auto release = fetch_davinci_plugin_release(plugin_release_trust());
  return read_davinci_plugin_installation(release ? std::optional(std::move(*release)) : std::nullopt);
}

Result<DavinciPluginInstallation> install_davinci_plugin() {
  const PluginReleaseTrust trust = plugin_release_trust();
  auto release = fetch_davinci_plugin_release(trust);
  if (!release) return failure(release.error());
  // The whole archive is held in memory and verified before the installer touches the disk, so a
  // refused download changes nothing there.
  auto archive =
      fetch_signed(release->download_url, trust,
                   {MAX_PLUGIN_ARCHIVE_BYTES, ARCHIVE_TIME_LIMIT, "rust.davinci_plugin.error.download_failed",
                    "rust.davinci_plugin.error.archive_too_large"});
  if (!archive) return failure(archive.error());
  auto installed = install_davinci_plugin_archive(release->version, *archive);
  if (!installed) return failure(installed.error());
  if (installed->warning) log::warn(LOG_TARGET, "DaVinci plugin installed with a warning: " + *installed->warning);
  // Reads the installed version back from disk and reuses the release already fetched, so no
  // second request is made.
  return read_davinci_plugin_installation(*release);
}

Status delete_davinci_plugin() { return delete_davinci_plugin_folders(); }

Status open_davinci_plugin_directory() {
  // Creates the folder if need be, so that there is something to open even before the first
  // install.
  auto root = ensure_davinci_plugin_root_dir();
  if (!root) return failure(root.error());
  if (auto opened = files::open_folder(*root); !opened)
    return failure(with_error("rust.davinci_plugin.error.open_directory_failed", opened.error()));
  return {};
}

bool is_davinci_plugin_installed() { return check_davinci_plugin_installed(); }

}  // namespace tamrix::davinci
