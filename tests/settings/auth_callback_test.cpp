/*
 * Checks how a sign-in link is handed from one thread to another and how an executable path
 * becomes the updater's /D= argument. Storing replaces a link that is still waiting and taking
 * empties the state, so a reader may miss older links but sees none twice. The path tests are
 * string tables mixing Windows and Unix forms.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "settings/auth_callback.hpp"

using namespace tamrix::settings;

TEST(AuthCallback, NewestLinkIsTakenOnce) {
  PendingAuthCallbackState state;
  EXPECT_EQ(take_pending_auth_callback_url(state).value(), std::nullopt);
  ASSERT_TRUE(state.store("tamrix://auth/callback?code=first"));
  ASSERT_TRUE(state.store("tamrix://auth/callback?code=second"));
  EXPECT_EQ(take_pending_auth_callback_url(state).value(), "tamrix://auth/callback?code=second");
  EXPECT_EQ(take_pending_auth_callback_url(state).value(), std::nullopt);
}

TEST(AuthCallback, EachLinkIsDeliveredAtMostOnceAcrossThreads) {
  PendingAuthCallbackState state;
  constexpr int links = 2000;
  std::vector<std::string> taken;
  std::thread writer([&] {
    for (int i = 0; i < links; ++i) ASSERT_TRUE(state.store("tamrix://auth/callback?n=" + std::to_string(i)));
  });
  std::thread reader([&] {
    for (int i = 0; i < links; ++i) {
      if (auto url = take_pending_auth_callback_url(state).value()) taken.push_back(*url);
    }
  });
  writer.join();
  reader.join();
  // The reader can use up its 2000 polls before the writer finishes, leaving the newest link
  // waiting. This take, made after both joins, collects it; if the reader already had it, nothing
  // is added and taken.back() is still link 1999.
  if (auto last = state.take().value()) taken.push_back(*last);
  ASSERT_FALSE(taken.empty());
  // Links come out in the order they went in, none twice, and the newest is never lost.
  for (std::size_t i = 1; i < taken.size(); ++i) {
    // Strictly less proves both order and uniqueness: a link delivered twice would compare equal
    // and fail.
    EXPECT_LT(std::stoi(taken[i - 1].substr(taken[i - 1].find('=') + 1)),
              std::stoi(taken[i].substr(taken[i].find('=') + 1)));
  }
  EXPECT_EQ(taken.back(), "tamrix://auth/callback?n=" + std::to_string(links - 1));
}

TEST(UpdaterInstallDir, FromExecutablePath) {
  struct Case {
    std::string executable, want;
  } cases[] = {
      {"C:\\Program Files\\App\\app.exe", "/D=C:\\Program Files\\App"},
      {"\\\\?\\C:\\Program Files\\App\\app.exe", "/D=C:\\Program Files\\App"},
      {"\\\\?\\UNC\\server\\share\\App\\app.exe", "/D=\\\\server\\share\\App"},
      {"C:\\app.exe", "/D=C:\\"},
      {"\\\\?\\C:\\app.exe", "/D=C:\\"},
      {"\\\\server\\share\\App\\app.exe", "/D=\\\\server\\share\\App"},
      {"C:\\App\\sub\\\\app.exe", "/D=C:\\App\\sub"},
      {"/opt/tamrix/tamrix", "/D=/opt/tamrix"},
      {"/usr/lib/tamrix//tamrix", "/D=/usr/lib/tamrix"},
      {"/tamrix", "/D=/"},
      {"/opt/tamrix/bin/", "/D=/opt/tamrix"},
      {"/opt/t\xC3\xA4mrix/tamrix", "/D=/opt/t\xC3\xA4mrix"},
  };
  for (const auto& c : cases) {
    auto got = updater_install_dir(c.executable);
    ASSERT_TRUE(got) << c.executable << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.executable;
  }
}

TEST(UpdaterInstallDir, Failures) {
  // Bare roots have no parent, and a lone file name has no folder part to return.
  for (std::string path : {"", "/", "C:\\", "\\\\?\\C:\\", "\\\\server\\share\\", "app.exe"}) {
    auto got = updater_install_dir(path);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error(), "running executable must have a parent directory") << path;
  }
  auto invalid = updater_install_dir("/opt/\xFF/tamrix");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error(), "Windows installation directory must be valid Unicode");
  // Only the parent folder has to be valid: the file name is dropped first.
  EXPECT_EQ(updater_install_dir("/opt/tamrix/\xFF").value(), "/D=/opt/tamrix");
}
