// The updater: version check against the manifest and a signed download (support/minisign).
#include <curl/curl.h>

#include <charconv>
#include <optional>
#include <sstream>

#include "platform/shell/plugins.hpp"
#include "support/minisign.hpp"
#include "support/thread_pool.hpp"

namespace tamrix::shell {
namespace {

// [major, minor, patch]; pre-release and build parts are ignored.
std::optional<std::array<unsigned long, 3>> parse_version(std::string_view v) {
  if (v.starts_with("v")) v.remove_prefix(1);
  std::array<unsigned long, 3> out{};
  for (int i = 0; i < 3; ++i) {
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out[i]);
    if (ec != std::errc()) return std::nullopt;
    v.remove_prefix(static_cast<std::size_t>(p - v.data()));
    if (i < 2) {
      if (!v.starts_with(".")) return std::nullopt;
      v.remove_prefix(1);
    }
  }
  if (!v.empty() && v.front() != '-' && v.front() != '+') return std::nullopt;
  return out;
}

// The value of "name:value" among the comment's blank-separated entries.
std::optional<std::string> comment_value(std::string_view comment, std::string_view name) {
  std::istringstream in{std::string(comment)};
  std::string entry;
  while (in >> entry)
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == ':')
      return entry.substr(name.size() + 1);
  return std::nullopt;
}

// The last segment of an address's path.
std::string file_name_of(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const auto slash = url.rfind('/');
  return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

// Neither a manifest nor an installer is anywhere near this; a server that sends more is not ours.
constexpr std::size_t MAX_DOWNLOAD_BYTES = 1ull << 30;

std::size_t collect(char* data, std::size_t size, std::size_t n, void* user) {
  auto* body = static_cast<std::string*>(user);
  if (body->size() + size * n > MAX_DOWNLOAD_BYTES) return 0;  // ends the transfer with a write error
  body->append(data, size * n);
  return size * n;
}

class UpdaterPlugin final : public Plugin {
 public:
  explicit UpdaterPlugin(UpdaterConfig c) : config_(std::move(c)) {}
  std::vector<std::string> kinds() const override { return {"updater"}; }
  bool handle(App& app, const PluginCall& call, const Responder& r) override {
    if (call.operation == "check") {
      std::string current = app.context().version;
      ThreadPool::shared().post([this, current, r] {
        auto info = check_for_update(config_, current);
        if (!info) return r.reject(info.error());
        if (!*info) return r.resolve(nullptr);
        r.resolve({{"version", (*info)->version},
                   {"currentVersion", (*info)->current_version},
                   {"body", (*info)->notes},
                   {"date", (*info)->pub_date},
                   {"available", true}});
      });
      return true;
    }
    if (call.operation == "download" || call.operation == "download_and_install") {
      std::string current = app.context().version;
      ThreadPool::shared().post([this, current, r] {
        auto info = check_for_update(config_, current);
        if (!info) return r.reject(info.error());
        if (!*info) return r.reject("no update is available");
        auto bytes = http_get((*info)->url);
        if (!bytes) return r.reject("Failed to download the update: " + bytes.error());
        if (auto st = verify_minisign(config_.pubkey, *bytes, (*info)->signature); !st)
          return r.reject("The update's signature is not valid: " + st.error());
        r.reject("Installing updates is done by the Windows installer and is not available on Linux");
      });
      return true;
    }
    if (call.operation == "install") {
      r.reject("Installing updates is done by the Windows installer and is not available on Linux");
      return true;
    }
    return false;
  }

 private:
  UpdaterConfig config_;
};

}  // namespace

Result<std::string> http_get(const std::string& url) {
  CURL* curl = curl_easy_init();
  if (!curl) return failure("cannot start an HTTP request");
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Updates travel over https only, every redirect included, so no one on the way can swap them.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MAX_DOWNLOAD_BYTES));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) return failure(curl_easy_strerror(rc));
  if (status != 200) return failure("the server answered " + std::to_string(status));
  return body;
}

Result<std::optional<UpdateInfo>> check_for_update(const UpdaterConfig& config, const std::string& current_version,
                                                   const HttpGet& get) {
  auto current = parse_version(current_version);
  if (!current) return failure("invalid current version " + current_version);
  std::string last_error = "no update endpoint is configured";
  for (const auto& endpoint : config.endpoints) {
    auto text = get(endpoint);
    if (!text) {
      last_error = "Failed to check for updates: " + text.error();
      continue;
    }
    auto manifest = nlohmann::json::parse(*text, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object() || !manifest["version"].is_string())
      return failure("Failed to check for updates: the update manifest is not valid");
    UpdateInfo info;
    info.version = manifest["version"].get<std::string>();
    info.current_version = current_version;
    auto remote = parse_version(info.version);
    if (!remote) return failure("Failed to check for updates: invalid version " + info.version);
    if (*remote <= *current) return std::optional<UpdateInfo>();
    info.notes = manifest.value("notes", std::string());
    info.pub_date = manifest.value("pub_date", std::string());
    const nlohmann::json* platform = nullptr;
    if (manifest.contains("platforms") && manifest["platforms"].is_object() &&
        manifest["platforms"].contains("linux-x86_64"))
      platform = &manifest["platforms"]["linux-x86_64"];
    else if (manifest.contains("url")) platform = &manifest;
    if (!platform || !(*platform)["url"].is_string() || !(*platform)["signature"].is_string())
      return failure("Failed to check for updates: the manifest has no update for linux-x86_64");
    info.url = (*platform)["url"].get<std::string>();
    if (!info.url.starts_with("https://"))
      return failure("Failed to check for updates: the update address is not an https address: " + info.url);
    info.signature = (*platform)["signature"].get<std::string>();
    // The manifest itself is unsigned: the version and the file are believed only as the signature's
    // trusted comment states them, so an older signed build cannot be offered as a newer one.
    auto comment = signed_trusted_comment(config.pubkey, info.signature);
    if (!comment)
      return failure("Failed to check for updates: the update's signature is not valid: " + comment.error());
    const auto signed_version = comment_value(*comment, "version");
    const auto signed_file = comment_value(*comment, "file");
    if (!signed_version || !signed_file)
      return failure("Failed to check for updates: the update's signed comment names no version or no file");
    if (*signed_version != info.version)
      return failure("Failed to check for updates: the manifest's version " + info.version +
                     " is not the signed version " + *signed_version);
    if (file_name_of(info.url) != *signed_file)
      return failure("Failed to check for updates: the update address does not name the signed file " + *signed_file);
    return std::optional<UpdateInfo>(std::move(info));
  }
  return failure(last_error);
}

std::unique_ptr<Plugin> make_updater_plugin(UpdaterConfig config) {
  return std::make_unique<UpdaterPlugin>(std::move(config));
}

}  // namespace tamrix::shell
