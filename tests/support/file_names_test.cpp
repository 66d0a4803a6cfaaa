/*
 * Checks that fitting_file_name() keeps base plus suffix when they fit the byte limit, and
 * otherwise shortens the base, adds a hash and keeps the suffix whole. The cases sit on both sides
 * of the limit, with and without reserved room, and in multi-byte text.
 */
#include "support/file_names.hpp"

#include <gtest/gtest.h>

#include "support/text.hpp"

namespace tamrix::fs {
namespace {

TEST(FileNames, NamesThatFitStayAsTheyAreAndLongOnesAreCutWithTheirHash) {
  const std::string suffix = "_waveform_0123456789abcdef.peaks.json";
  const std::size_t room = NAME_MAX_BYTES - DERIVED_NAME_RESERVE;
  struct Case {
    std::string base;
    bool unchanged;
  };
  const Case cases[] = {
      {"talk", true},
      {std::string(room - suffix.size(), 'a'), true},  // exactly fills the room
      {std::string(room - suffix.size() + 1, 'a'), false},
      {std::string(255, 'a'), false},
      {std::string(300, 'b'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base.size());
    const std::string name = fitting_file_name(c.base, suffix);
    EXPECT_LE(name.size(), room);
    EXPECT_TRUE(name.ends_with(suffix));
    if (c.unchanged) {
      EXPECT_EQ(name, c.base + suffix);
    } else {
      EXPECT_EQ(name.size(), room);
      // The 17 bytes before the suffix are a dash and 16 characters of hash; what precedes them
      // must be an untouched start of the base.
      EXPECT_TRUE(c.base.starts_with(name.substr(0, name.size() - suffix.size() - 17)));
      EXPECT_EQ(name[name.size() - suffix.size() - 17], '-');
    }
  }

  // Two long names that differ only after the cut stay two names; the same base always gives the same one.
  const std::string common(250, 'c');
  EXPECT_NE(fitting_file_name(common + "1", ".wav"), fitting_file_name(common + "2", ".wav"));
  EXPECT_EQ(fitting_file_name(common + "1", ".wav"), fitting_file_name(common + "1", ".wav"));
  // Nothing to add: all 255 bytes are the name's.
  EXPECT_EQ(fitting_file_name(std::string(251, 'd'), ".mp4", 0), std::string(251, 'd') + ".mp4");
  // 252 + 4 is one byte over, and the shortened name still uses the full length.
  EXPECT_EQ(fitting_file_name(std::string(252, 'd'), ".mp4", 0).size(), NAME_MAX_BYTES);
}

TEST(FileNames, AMultiByteNameIsCutBetweenCharacters) {
  std::string base;
  while (base.size() < 300) base += "会议";  // three bytes a character
  // Suffixes of 2, 3 and 4 bytes move the cut through all three offsets within a three-byte
  // character.
  for (std::size_t suffix_size = 1; suffix_size <= 3; ++suffix_size) {
    const std::string suffix = "." + std::string(suffix_size, 'x');
    const std::string name = fitting_file_name(base, suffix, 0);
    EXPECT_TRUE(text::is_valid_utf8(name)) << suffix_size;
    EXPECT_LE(name.size(), NAME_MAX_BYTES);
    // Dropping a split character costs at most two bytes.
    EXPECT_GE(name.size(), NAME_MAX_BYTES - 2);
  }
}

}  // namespace
}  // namespace tamrix::fs
