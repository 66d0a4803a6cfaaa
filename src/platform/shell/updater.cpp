// The updater: version check against the manifest, and minisign verification of a download.
#include <curl/curl.h>
#include <sodium.h>

#include <charconv>
#include <optional>
#include <sstream>

#include "platform/shell/plugins.hpp"
#include "support/thread_pool.hpp"

namespace tamrix::shell {
namespace {

std::optional<std::string> base64_decode(std::string_view text) {
  std::string trimmed;
  for (char c : text)
    if (c != '\n' && c != '\r' && c != ' ') trimmed.push_back(c);
  std::string out(trimmed.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), trimmed.data(), trimmed.size(),
                        nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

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
        r.resolve({{"version", (*info)->version}, {"currentVersion", (*info)->current_version},
                   {"body", (*info)->notes}, {"date", (*info)->pub_date}, {"available", true}});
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
    if (manifest.contains("platforms") && manifest["platforms"].is_object() && manifest["platforms"].contains("linux-x86_64"))
      platform = &manifest["platforms"]["linux-x86_64"];
    else if (manifest.contains("url"))
      platform = &manifest;
    if (!platform || !(*platform)["url"].is_string() || !(*platform)["signature"].is_string())
      return failure("Failed to check for updates: the manifest has no update for linux-x86_64");
    info.url = (*platform)["url"].get<std::string>();
    if (!info.url.starts_with("https://"))
      return failure("Failed to check for updates: the update address is not an https address: " + info.url);
    info.signature = (*platform)["signature"].get<std::string>();
    // The manifest itself is unsigned: the version and the file are believed only as the signature's
    // trusted comment states them, so an older signed build cannot be offered as a newer one.
    auto comment = signed_trusted_comment(config.pubkey, info.signature);
    if (!comment) return failure("Failed to check for updates: the update's signature is not valid: " + comment.error());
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

namespace {

// A minisign signature file with the key it claims to be made with: the file signature, the global
// signature and the trusted comment it covers.
struct Signature {
  std::string key;     // "Ed", key id, public key (42 bytes)
  std::string sig;     // algorithm, key id, signature (74 bytes)
  std::string global;  // 64 bytes over sig's signature and the comment
  std::optional<std::string> comment;
};

Result<Signature> parse_signature(std::string_view pubkey, std::string_view signature) {
  if (sodium_init() < 0) return failure("the signature library cannot start");
  auto key_file = base64_decode(pubkey);
  auto sig_file = base64_decode(signature);
  if (!key_file || !sig_file) return failure("the key or the signature is not Base64");
  auto key_lines = lines_of(*key_file);
  auto sig_lines = lines_of(*sig_file);
  if (key_lines.size() < 2 || sig_lines.size() < 4) return failure("the key or the signature is incomplete");
  auto key = base64_decode(key_lines[1]);
  auto sig = base64_decode(sig_lines[1]);
  auto global = base64_decode(sig_lines[3]);
  if (!key || key->size() != 42 || key->substr(0, 2) != "Ed") return failure("the public key is not a minisign key");
  if (!sig || sig->size() != 74) return failure("the signature is not a minisign signature");
  if (!global || global->size() != 64) return failure("the global signature is missing");
  if (sig->substr(2, 8) != key->substr(2, 8)) return failure("the signature was made with another key");
  Signature out{std::move(*key), std::move(*sig), std::move(*global), std::nullopt};
  const std::string prefix = "trusted comment: ";
  if (sig_lines[2].starts_with(prefix)) out.comment = sig_lines[2].substr(prefix.size());
  return out;
}

Status check_comment(const Signature& s) {
  if (!s.comment) return failure("the trusted comment is missing");
  const auto* pk = reinterpret_cast<const unsigned char*>(s.key.data() + 10);
  std::string signed_comment = s.sig.substr(10, 64) + *s.comment;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(s.global.data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  pk) != 0)
    return failure("the trusted comment was altered");
  return {};
}

}  // namespace

Result<std::string> signed_trusted_comment(std::string_view pubkey, std::string_view signature) {
  auto s = parse_signature(pubkey, signature);
  if (!s) return failure(std::move(s.error()));
  if (auto st = check_comment(*s); !st) return failure(std::move(st.error()));
  return *s->comment;
}

Status verify_minisign(std::string_view pubkey, std::string_view data, std::string_view signature) {
  auto s = parse_signature(pubkey, signature);
  if (!s) return failure(std::move(s.error()));
  std::string algorithm = s->sig.substr(0, 2);
  const auto* pk = reinterpret_cast<const unsigned char*>(s->key.data() + 10);
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(s->sig.data() + 10);
  int rc;
  if (algorithm == "ED") {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(sig_bytes, hash, sizeof hash, pk);
  } else if (algorithm == "Ed") {
    rc = crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(data.data()), data.size(), pk);
  } else {
    return failure("unknown signature algorithm");
  }
  if (rc != 0) return failure("the signature does not match the file");
  return check_comment(*s);
}

std::unique_ptr<Plugin> make_updater_plugin(UpdaterConfig config) { return std::make_unique<UpdaterPlugin>(std::move(config)); }

}  // namespace tamrix::shell
