// Tests export/davinci_plugin.cpp (the release download).
// The DaVinci plug-in release over a real https server on loopback (certificate made at test time):
// signed manifest and archive, trusted-host checks on every address and redirect, size bounds.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "davinci_plugin_fixtures.hpp"
#include "i18n/messages.hpp"
#include "support/process.hpp"
#include "testing/minisign_signer.hpp"

using namespace tamrix;
using namespace tamrix::testing;
namespace stdfs = std::filesystem;

namespace {

// The tests fill this by position, as in {302, "", address}, so the order of the fields must not
// change.
struct Route {
  int status = 200;
  std::string body;
  std::string location;                  // set: a redirect
  std::optional<std::size_t> announced;  // set: a body of this many zero bytes, streamed
};

// An https server on 127.0.0.1 answering GET from a table of routes.
class ReleaseServer {
 public:
  explicit ReleaseServer(const stdfs::path& folder) {
    cert_ = folder / "cert.pem";
    const stdfs::path key = folder / "key.pem";
    auto made = process::run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                              "-nodes", "-keyout", key.string(), "-out", cert_.string(), "-days", "1", "-subj",
                              "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"});
    EXPECT_TRUE(made && made->exit.success()) << (made ? made->stderr_text : made.error());
    server_ = std::make_unique<httplib::SSLServer>(cert_.c_str(), key.c_str());
    // One handler takes all GET paths and looks them up per request, so tests can change routes
    // while the server runs.
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      auto it = routes_.find(req.path);
      if (it == routes_.end()) {
        res.status = 404;
        return;
      }
      // The body is copied into the response, and the provider below captures nothing. The table
      // may therefore change while an answer is still being sent.
      const Route route = it->second;
      res.status = route.status;
      if (!route.location.empty()) res.set_header("Location", route.location);
      if (route.announced) {
        // httplib calls the provider until the announced length is sent. Each call writes at most
        // 65536 bytes, so a huge body never has to exist in memory.
        res.set_content_provider(*route.announced, "application/zip",
                                 [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                   const std::string zeros(std::min<std::size_t>(length, 1 << 16), '\0');
                                   return sink.write(zeros.data(), zeros.size());
                                 });
      } else {
        res.set_content(route.body, "application/octet-stream");
      }
    });
    // The system picks a free port. Binding happens before the thread starts, so url() has the
    // right port once the constructor is done.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop() that comes before the thread has begun listening is lost, and the join below would wait forever.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // stop() makes listen_after_bind return and so lets the thread end. The join must come before
  // the members go, since the thread uses server_ and the handler uses the routes.
  ~ReleaseServer() {
    server_->stop();
    thread_.join();
  }
  // Passing "localhost" as the host reaches the same server under a name that the tests do not
  // trust.
  std::string url(std::string_view path, std::string_view host = "127.0.0.1") const {
    return "https://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
  }
  // Replaces the route if the path has one. A signature at path + ".sig" is a route of its own and
  // stays as it was.
  void set(const std::string& path, Route route) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(route);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    routes_.clear();
  }
  const stdfs::path& cert() const { return cert_; }

 private:
  stdfs::path cert_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  // The thread starts in the constructor's body, when the mutex and the routes declared below are
  // already constructed.
  std::thread thread_;
  // Guards routes_, which the test changes while the server's threads read it.
  std::mutex mutex_;
  std::map<std::string, Route> routes_;
};

class DavinciPluginRelease : public PluginRootTest {
 protected:
  Signer signer;
  // The comma expression creates the base folder before the server writes its certificate there.
  // The environment values below need the signer and the server, so they are declared after both.
  // On the way out the server stops first, and only then does the base class remove the folder.
  ReleaseServer server{(stdfs::create_directories(base), base)};
  ScopedEnv host{"TAMRIX_DAVINCI_PLUGIN_HOST", "127.0.0.1"};
  ScopedEnv key{"TAMRIX_DAVINCI_PLUGIN_SIGNING_KEY", signer.pubkey()};
  ScopedEnv ca{"TAMRIX_DAVINCI_PLUGIN_CA_FILE", server.cert().string()};
  ScopedEnv release{"DAVINCI_PLUGIN_RELEASE_URL", server.url("/latest.json")};

  // The route and its signature, as the maker publishes them.
  void publish(const std::string& path, const std::string& body, const Signer* by = nullptr) {
    server.set(path, {200, body});
    // Without "by" the trusted key signs. Another signer gives a signature that is valid in itself
    // but made with the wrong key.
    server.set(path + ".sig", {200, (by != nullptr ? *by : signer).sign(body, true)});
  }

  // The values go into the JSON without escaping, so they must not contain quotes or backslashes.
  // Only windows_url varies, as the download address these tests use, while mac_url just has to be
  // present.
  std::string manifest(const std::string& windows_url, const std::string& version = "2.1.0") const {
    return "{\"version\":\"" + version + "\",\"windows_url\":\"" + windows_url + "\",\"mac_url\":\"" +
           server.url("/mac.zip") + "\",\"notes\":\"ignored\"}";
  }

  // Sets four routes: the manifest, the archive and a signature for each.
  void publish_good_release() {
    publish("/latest.json", manifest(server.url("/plugin.zip")));
    publish("/plugin.zip", make_zip(plugin_files("com.norva.tamrix/", "2.1.0")));
  }
};

TEST_F(DavinciPluginRelease, InstallsASignedReleaseAndFollowsRedirectsOnTheTrustedHost) {
  // The manifest names /moved.zip, which redirects to the archive; the signature sits beside the
  // address the manifest names.
  const std::string archive = make_zip(plugin_files("com.norva.tamrix/", "2.1.0"));
  // /plugin.zip.sig gets no route here and would answer 404. The install can succeed only if the
  // signature address is built from the address in the manifest and not from the redirect's
  // target.
  publish("/latest.json", manifest(server.url("/moved.zip")));
  server.set("/moved.zip", {302, "", server.url("/plugin.zip")});
  server.set("/plugin.zip", {200, archive});
  server.set("/moved.zip.sig", {200, signer.sign(archive, true)});

  // Asking for the record reads the release but installs nothing, so the list of versions is still
  // empty.
  auto before = davinci::get_davinci_plugin_installation();
  ASSERT_TRUE(before) << before.error();
  EXPECT_EQ(before->latest_version, "2.1.0");
  EXPECT_EQ(before->download_url, server.url("/moved.zip"));
  EXPECT_TRUE(before->installed_versions.empty());

  auto installed = davinci::install_davinci_plugin();
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->installed_versions, std::vector<std::string>{"2.1.0"});
  EXPECT_EQ(installed->latest_version, "2.1.0");
  EXPECT_EQ(installed->plugin_directory, root.string());
  EXPECT_TRUE(davinci::is_davinci_plugin_installed());
}

TEST_F(DavinciPluginRelease, RefusesWhatIsNotSignedOrNotFromTheTrustedHost) {
  const std::string signature_invalid = i18n::tr("rust.davinci_plugin.error.signature_invalid", {{"error", ""}});
  const std::string untrusted = i18n::tr("rust.davinci_plugin.error.url_untrusted", {{"host", "127.0.0.1"}});
  Signer stranger;
  struct Case {
    const char* what;
    // Runs after a complete good release has been published, so each case spoils just one thing.
    std::function<void()> arrange;
    std::string expected;  // the failure text, or its beginning when it ends with the underlying error
  };
  const std::vector<Case> cases = {
      {"manifest changed after signing",
       [&] {
         // Only the body is replaced. The signature route still belongs to the manifest published
         // before, so the two no longer match.
         server.set("/latest.json", {200, manifest(server.url("/plugin.zip"), "9.9.9")});
       },
       signature_invalid},
      {"archive changed after signing",
       [&] {
         server.set("/plugin.zip", {200, make_zip(plugin_files("", "6.6.6"))});
       },
       signature_invalid},
      {"manifest signed by another key",
       [&] { publish("/latest.json", manifest(server.url("/plugin.zip")), &stranger); }, signature_invalid},
      {"archive signed by another key", [&] { publish("/plugin.zip", make_zip(plugin_files("", "6.6.6")), &stranger); },
       signature_invalid},
      {"manifest signature missing",
       [&] {
         // A signature that cannot be fetched stops the install with the HTTP status as the
         // reason. It is not taken as a release without a signature.
         server.set("/latest.json.sig", {404, ""});
       },
       i18n::tr("rust.davinci_plugin.error.release_failed", {{"error", "404 Not Found"}})},
      {"archive signature missing",
       [&] {
         server.set("/plugin.zip.sig", {404, ""});
       },
       i18n::tr("rust.davinci_plugin.error.download_failed", {{"error", "404 Not Found"}})},
      {"download redirected to another host",
       [&] {
         // The server and the archive are the same and the certificate is valid for localhost, so
         // the changed host name is the only ground for refusal.
         server.set("/plugin.zip", {302, "", server.url("/plugin.zip", "localhost")});
       },
       untrusted},
      {"manifest redirected to plain http",
       [&] {
         // The expected text is the one for untrusted addresses, so the redirect must be refused
         // by its address and not by a failed connection to port 1.
         server.set("/latest.json", {301, "", "http://127.0.0.1:1/latest.json"});
       },
       untrusted},
      {"download over http", [&] { publish("/latest.json", manifest("http://127.0.0.1/plugin.zip")); }, untrusted},
      {"download on another host", [&] { publish("/latest.json", manifest(server.url("/plugin.zip", "localhost"))); },
       untrusted},
      {"empty download address", [&] { publish("/latest.json", manifest("")); },
       i18n::tr("rust.davinci_plugin.error.url_invalid", {{"error", ""}})},
      {"manifest without mac_url",
       [&] { publish("/latest.json", "{\"version\":\"1\",\"windows_url\":\"" + server.url("/plugin.zip") + "\"}"); },
       i18n::tr("rust.davinci_plugin.error.release_invalid", {{"error", ""}})},
      {"invalid version", [&] { publish("/latest.json", manifest(server.url("/plugin.zip"), "1+2")); },
       i18n::lookup_message("rust.davinci_plugin.error.version_invalid")},
      {"manifest answers 500",
       [&] {
         server.set("/latest.json", {500, "down"});
       },
       i18n::tr("rust.davinci_plugin.error.release_failed", {{"error", "500 Internal Server Error"}})},
      {"archive announced over the bound",
       [&] {
         // The announced size is one byte over the bound, and the answer must be the message for
         // size and not the one for the signature.
         server.set("/plugin.zip", {200, "", "", davinci::MAX_PLUGIN_ARCHIVE_BYTES + 1});
       },
       i18n::lookup_message("rust.davinci_plugin.error.archive_too_large")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The order counts: the routes of the last case go first, then the good release is published,
    // and only then is it spoiled.
    server.clear();
    publish_good_release();
    c.arrange();
    stdfs::remove_all(root);
    install_previous();
    auto installed = davinci::install_davinci_plugin();
    ASSERT_FALSE(installed);
    // Comparing the beginning serves both kinds of expected text, the complete messages and those
    // that go on with an underlying error.
    EXPECT_TRUE(installed.error().starts_with(c.expected)) << installed.error();
    EXPECT_EQ(installed_version(), "0.9.0");
    EXPECT_EQ(root_names(), std::vector<std::string>{"com.norva.tamrix"});
  }
}

TEST_F(DavinciPluginRelease, WithoutAReleaseAddressTheRecordStillAnswers) {
  // Blank counts as missing (the built-in address is overridden by the blank value).
  for (const auto& value : {std::string(), std::string(" \t")}) {
    // This hides the address the fixture has set, for one pass of the loop. The record can do
    // without a release and just leaves its two release fields empty, but an install has nothing
    // to fetch and must fail.
    ScopedEnv missing("DAVINCI_PLUGIN_RELEASE_URL", value);
    auto record = davinci::get_davinci_plugin_installation();
    ASSERT_TRUE(record) << record.error();
    EXPECT_FALSE(record->latest_version);
    EXPECT_FALSE(record->download_url);
    auto installed = davinci::install_davinci_plugin();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), i18n::lookup_message("rust.davinci_plugin.error.release_url_missing"));
  }
}

TEST_F(DavinciPluginRelease, TrustedAddressRule) {
  const davinci::PluginReleaseTrust trust{"cdn.example.org", "", std::nullopt};
  // All refused addresses below give this same text with the trusted host in it, whether the
  // scheme or the host is wrong.
  const std::string untrusted = i18n::tr("rust.davinci_plugin.error.url_untrusted", {{"host", "cdn.example.org"}});
  // Upper and lower case do not matter in the scheme and the host, and the port, path, query and
  // fragment are free.
  for (const char* ok : {"https://cdn.example.org/a.zip", "HTTPS://CDN.Example.ORG:8443/a.zip?x#y"})
    EXPECT_TRUE(davinci::check_trusted_plugin_url(ok, trust)) << ok;
  // Comparing only the beginning of the host would let "cdn.example.org.evil.net" through. In the
  // address with "@" the trusted name is only the user part, and the real host is evil.net.
  for (const char* bad : {"http://cdn.example.org/a.zip", "https://cdn.example.org.evil.net/a.zip",
                          "https://cdn.example.org@evil.net/a.zip", "ftp://cdn.example.org/a.zip", "https:/a.zip"}) {
    auto checked = davinci::check_trusted_plugin_url(bad, trust);
    ASSERT_FALSE(checked) << bad;
    EXPECT_EQ(checked.error(), untrusted) << bad;
  }
  // Text that cannot be parsed as an address gets the message for invalid ones, which keeps it
  // apart from a well-formed but untrusted address.
  auto invalid = davinci::check_trusted_plugin_url("not a url", trust);
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(invalid.error().starts_with(i18n::tr("rust.davinci_plugin.error.url_invalid", {{"error", ""}})));
}

}  // namespace
