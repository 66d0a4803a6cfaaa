/*
 * Exercises minisign verification and the update check that relies on it. Signer objects create
 * keys and signatures in memory, and canned manifests reach the update check through a fetch
 * function passed in as an argument, so no server is needed. The first test verifies signatures
 * directly, and the second shows how the signed trusted comment limits what a manifest may claim.
 * An update check ends in one of three ways: an error, success without an update, or success with
 * one.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>

#include "platform/shell/plugins.hpp"
#include "support/minisign.hpp"
#include "testing/minisign_signer.hpp"

using namespace tamrix;

using tamrix::testing::b64;
using tamrix::testing::Signer;

TEST(ShellUpdater, AcceptsOnlyUpdatesSignedByTheConfiguredKey) {
  Signer signer, other;
  const std::string data = "installer bytes";
  // Signatures made with either value of the flag must verify.
  EXPECT_TRUE(verify_minisign(signer.pubkey(), data, signer.sign(data, true)));
  EXPECT_TRUE(verify_minisign(signer.pubkey(), data, signer.sign(data, false)));
  EXPECT_FALSE(verify_minisign(signer.pubkey(), "installer bytez", signer.sign(data, true)));
  EXPECT_FALSE(verify_minisign(other.pubkey(), data, signer.sign(data, true)));
  // The trusted comment is covered by the global signature: swap in another comment.
  std::string sig = signer.sign(data, true);
  // Base64 text decodes to fewer bytes than it has characters, so a buffer of the encoded size is
  // large enough; len then trims it.
  std::string bytes(sig.size(), '\0');
  std::size_t len = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), sig.data(), sig.size(), nullptr, &len,
                    nullptr, sodium_base64_VARIANT_ORIGINAL);
  bytes.resize(len);
  auto at = bytes.find("file:update");
  ASSERT_NE(at, std::string::npos);
  // Both strings are 11 characters long, so only the comment's content changes and the bytes
  // around it keep their positions.
  bytes.replace(at, 11, "file:other!");
  EXPECT_FALSE(verify_minisign(signer.pubkey(), data, b64(bytes)));
  EXPECT_FALSE(verify_minisign(signer.pubkey(), data, "bm90IGEgc2lnbmF0dXJl"));
  EXPECT_FALSE(verify_minisign("", data, sig));
}

TEST(ShellUpdater, ChecksTheSignedVersionAgainstTheRunningOne) {
  Signer signer, other;
  shell::UpdaterConfig config;
  config.endpoints = {"https://example.invalid/update/tamrix/latest.json"};
  config.pubkey = signer.pubkey();
  // The body is captured by value, so the returned fetch function stays valid after serve returns.
  // It ignores the address it is asked for.
  auto serve = [](std::string body) { return [body](const std::string&) -> Result<std::string> { return body; }; };
  // The text is joined without JSON escaping, so the arguments must contain no quotes or
  // backslashes.
  auto manifest = [](std::string version, std::string url, std::string signature) {
    return std::string(R"({"version":")") + version + R"(","notes":"n","platforms":{"linux-x86_64":{"url":")" + url +
           R"(","signature":")" + signature + R"("}}})";
  };
  const std::string good = signer.sign("installer", true, "timestamp:1 version:2.8.0 file:u.bin");
  auto newer = shell::check_for_update(config, "2.7.2", serve(manifest("2.8.0", "https://x/u.bin", good)));
  ASSERT_TRUE(newer) << newer.error();
  ASSERT_TRUE(*newer);
  EXPECT_EQ((*newer)->version, "2.8.0");
  EXPECT_EQ((*newer)->url, "https://x/u.bin");
  // None of these is newer than 2.7.2: a leading v does not count, and 1.99.99 loses on its major
  // number. The result is success without an update, even though the signature names 2.8.0 and not
  // the manifest's version.
  for (const char* same : {"2.7.2", "v2.7.2", "2.7.1", "1.99.99"}) {
    auto r = shell::check_for_update(config, "2.7.2", serve(manifest(same, "https://x/u.bin", good)));
    ASSERT_TRUE(r) << same;
    EXPECT_FALSE(*r) << same;
  }
  // What the manifest says beyond the signature is not believed.
  struct Refused {
    const char* what;
    std::string body;
  };
  // Where a body names a version it is above 2.7.2, so a refusal cannot be mistaken for the
  // "nothing newer" case.
  const std::vector<Refused> refused = {
      {"an older signed build offered as newer",
       manifest("2.9.0", "https://x/u.bin", signer.sign("old", true, "timestamp:1 version:2.7.0 file:u.bin"))},
      {"another file than the signed one", manifest("2.8.0", "https://x/other.bin", good)},
      {"a comment naming no version",
       manifest("2.8.0", "https://x/u.bin", signer.sign("x", true, "timestamp:1 file:u.bin"))},
      {"a signature by another key",
       manifest("2.8.0", "https://x/u.bin", other.sign("x", true, "version:2.8.0 file:u.bin"))},
      {"no signature at all", manifest("2.8.0", "https://x/u.bin", "c2ln")},
      {"plain http", manifest("2.8.0", "http://x/u.bin", good)},
      {"a file address", manifest("2.8.0", "file:///tmp/u.bin", good)},
      {"an ftp address", manifest("2.8.0", "ftp://x/u.bin", good)},
      {"an upper-case scheme", manifest("2.8.0", "HTTPS://x/u.bin", good)},
      {"no platforms", R"({"version":"3.0.0"})"},
      {"not JSON", "not json"},
  };
  for (const auto& c : refused) EXPECT_FALSE(shell::check_for_update(config, "2.7.2", serve(c.body))) << c.what;
  EXPECT_FALSE(shell::http_get("http://127.0.0.1:9/latest.json")) << "plain http is refused before any connection";
  // A failed fetch must come back as an error, not as "no update".
  EXPECT_FALSE(shell::check_for_update(config, "2.7.2",
                                       [](const std::string&) -> Result<std::string> { return failure("offline"); }));
  auto comment = signed_trusted_comment(signer.pubkey(), good);
  ASSERT_TRUE(comment) << comment.error();
  EXPECT_EQ(*comment, "timestamp:1 version:2.8.0 file:u.bin");
}
