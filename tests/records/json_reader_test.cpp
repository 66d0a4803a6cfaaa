// The text reader's failure table: every syntax failure with the position callers show to the user.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "support/json_reader.hpp"

namespace {

using tamrix::json::parse;
using json = nlohmann::json;

// Appends rather than concatenating: GCC 12 at -O3 reports a false -Wrestrict on chained operator+.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const auto part : parts) out.append(part);
  return out;
}

// One refused text with the complete expected message, position included.
struct Failing {
  std::string text;
  std::string error;
};

// Carries no state of its own; it only gives the table's entries to the test below.
class ReaderFailure : public testing::TestWithParam<Failing> {};

TEST_P(ReaderFailure, GivesTextAndPosition) {
  const auto& c = GetParam();
  auto r = parse(c.text);
  ASSERT_FALSE(r) << "accepted: " << c.text;
  EXPECT_EQ(r.error(), c.error) << "input: " << c.text;
  // The tree reader used for records refuses the same texts with the same message and offset.
  auto tree = tamrix::json::parse_tree(c.text);
  ASSERT_FALSE(tree);
  // The tree reader reports a byte offset instead of a finished message, and position_suffix turns
  // it into the same line and column text.
  EXPECT_EQ(tree.error().message + tamrix::json::position_suffix(c.text, tree.error().index), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReaderFailure,
    testing::Values(
        Failing{"", "EOF while parsing a value at line 1 column 0"},
        Failing{"   ", "EOF while parsing a value at line 1 column 3"},
        Failing{"[", "EOF while parsing a list at line 1 column 1"},
        Failing{"[1", "EOF while parsing a list at line 1 column 2"},
        Failing{"[1,", "EOF while parsing a value at line 1 column 3"},
        Failing{"[1,]", "trailing comma at line 1 column 4"},
        Failing{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        Failing{"[,1]", "expected value at line 1 column 2"},
        Failing{"{", "EOF while parsing an object at line 1 column 1"},
        Failing{R"({"a")", "EOF while parsing an object at line 1 column 4"},
        Failing{R"({"a" 1})", "expected `:` at line 1 column 6"},
        Failing{R"({"a":})", "expected value at line 1 column 6"},
        Failing{R"({"a":1,})", "trailing comma at line 1 column 8"},
        Failing{R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        Failing{R"({1:2})", "key must be a string at line 1 column 2"},
        Failing{R"({,})", "key must be a string at line 1 column 2"},
        Failing{"tru", "EOF while parsing a value at line 1 column 3"},
        Failing{"trux", "expected ident at line 1 column 4"}, Failing{"nulL", "expected ident at line 1 column 4"},
        Failing{"x", "expected value at line 1 column 1"}, Failing{"\xff", "expected value at line 1 column 1"},
        Failing{"-", "EOF while parsing a value at line 1 column 1"},
        Failing{"-a", "invalid number at line 1 column 2"}, Failing{"01", "invalid number at line 1 column 2"},
        Failing{"1.", "EOF while parsing a value at line 1 column 2"},
        Failing{"1.a", "invalid number at line 1 column 3"},
        Failing{"1e", "EOF while parsing a value at line 1 column 2"},
        Failing{"1e+", "EOF while parsing a value at line 1 column 3"},
        Failing{"1ex", "invalid number at line 1 column 3"}, Failing{"1e400", "number out of range at line 1 column 5"},
        Failing{"[-1e400]", "number out of range at line 1 column 7"},
        Failing{joined({"1", std::string(400, '0')}), "number out of range at line 1 column 401"},
        Failing{R"("abc)", "EOF while parsing a string at line 1 column 4"},
        Failing{R"("\)", "EOF while parsing a string at line 1 column 2"},
        Failing{R"("\x")", "invalid escape at line 1 column 3"},
        Failing{R"("\u12")", "EOF while parsing a string at line 1 column 6"},
        Failing{R"("\u12G4")", "invalid escape at line 1 column 7"},
        Failing{R"("\uDC00")", "lone leading surrogate in hex escape at line 1 column 7"},
        Failing{R"("\uD800")", "unexpected end of hex escape at line 1 column 8"},
        Failing{R"("\uD800\n")", "unexpected end of hex escape at line 1 column 9"},
        Failing{R"("\uD800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        Failing{"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        Failing{"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        Failing{"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        Failing{"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},  // encoded surrogate
        Failing{"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 4"},      // overlong
        Failing{"{\"\xe9\":1}", "invalid unicode code point at line 1 column 4"},
        Failing{"1 2", "trailing characters at line 1 column 3"},
        Failing{"[1]\n\n  x", "trailing characters at line 3 column 3"},
        Failing{"{} {}", "trailing characters at line 1 column 4"},
        Failing{std::string(128, '['), "recursion limit exceeded at line 1 column 128"},
        Failing{joined({std::string(127, '['), "{", std::string(127, ']')}),
                "recursion limit exceeded at line 1 column 128"},
        Failing{std::string(100000, '['), "recursion limit exceeded at line 1 column 128"}));

// 127 levels pass here and 128 fail in the table above, which together fix the limit exactly.
TEST(Reader, AcceptsNestingUpToTheLimit) {
  const std::string deep = joined({std::string(127, '['), std::string(127, ']')});
  auto r = parse(deep);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_array());
}

// Whole numbers stay exact as long as 64 bits hold them: unsigned without a minus sign, signed
// with one. One step beyond either limit the value becomes a double. A point or an exponent gives
// a double even for whole values such as 12.0 and 1e2.
TEST(Reader, KeepsIntegerSignAndFloatApart) {
  struct Case {
    const char* text;
    nlohmann::json::value_t type;
  };
  for (const auto& c :
       {Case{"0", nlohmann::json::value_t::number_unsigned},
        Case{"18446744073709551615", nlohmann::json::value_t::number_unsigned},
        Case{"-1", nlohmann::json::value_t::number_integer},
        Case{"-9223372036854775808", nlohmann::json::value_t::number_integer},
        Case{"-9223372036854775809", nlohmann::json::value_t::number_float},
        Case{"18446744073709551616", nlohmann::json::value_t::number_float},
        Case{"12.0", nlohmann::json::value_t::number_float}, Case{"1e2", nlohmann::json::value_t::number_float},
        Case{"1e-400", nlohmann::json::value_t::number_float}}) {
    auto r = parse(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error();
    EXPECT_EQ(r->type(), c.type) << c.text;
  }
  EXPECT_EQ(parse("-9223372036854775808")->get<std::int64_t>(), INT64_MIN);
  // 2 to the power of 64 is exactly representable as a double, so the equality holds without
  // rounding.
  EXPECT_EQ(parse("18446744073709551616")->get<double>(), 18446744073709551616.0);
  EXPECT_EQ(parse("0.1")->get<double>(), 0.1);
  // A number too small for a double becomes zero, while one too large, such as 1e400, is refused.
  EXPECT_EQ(parse("1e-400")->get<double>(), 0.0);
  // The smallest normal double and, on the next line, the largest finite one must be read without
  // losing a bit.
  EXPECT_EQ(parse("2.2250738585072014e-308")->get<double>(), 2.2250738585072014e-308);
  EXPECT_EQ(parse("1.7976931348623157e308")->get<double>(), 1.7976931348623157e308);
}

TEST(Reader, DecodesStringsAndEscapes) {
  auto r = parse(R"(["a\"\\\/\b\f\n\r\t", "\u00e9\u4e2d\ud83d\ude00", "h\u00e9llo wörld", ""])");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)[0], "a\"\\/\b\f\n\r\t");
  EXPECT_EQ((*r)[1], "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80");
  EXPECT_EQ((*r)[2], "h\xc3\xa9llo w\xc3\xb6rld");
  EXPECT_EQ((*r)[3], "");
  // A long ASCII run crosses the eight-byte fast path with the special byte at every offset.
  for (std::size_t k = 0; k < 17; ++k) {
    // Offsets 0 to 16 cover two full blocks of eight and the first byte after them. The 20 letters
    // behind the escape check that copying resumes at the right byte.
    auto s = parse(joined({"\"", std::string(k, 'x'), "\\n", std::string(20, 'y'), "\""}));
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(*s, joined({std::string(k, 'x'), "\n", std::string(20, 'y')}));
  }
}

TEST(Reader, LastOfRepeatedKeysWinsInTheValueButTheTreeKeepsBoth) {
  auto r = parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(r);
  // Members come out sorted by key, not in the order they were read.
  EXPECT_EQ(r->dump(), R"({"a":2,"b":3})");
  auto tree = tamrix::json::parse_tree(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->members.size(), 3u);
  EXPECT_EQ(tree->members[2].key, "b");
  // The end of the key is the offset just past its closing quote: the third key occupies bytes 13
  // to 15, so it is 16, where the colon stands.
  EXPECT_EQ(tree->members[2].key_end, 16u);
  // Repeated keys are resolved only when the tree is converted, again with the last one winning.
  EXPECT_EQ(tamrix::json::to_json(*tree).dump(), R"({"a":2,"b":3})");
}

TEST(Reader, AllowsSurroundingWhitespaceOnly) {
  EXPECT_TRUE(parse(" \t\r\n{\"a\" : [ 1 , 2 ] }\n\n "));
  // JSON allows only space, tab, line feed and carriage return around values. Vertical tab and
  // form feed are refused, though C's isspace accepts them.
  EXPECT_FALSE(parse("\v1"));
  EXPECT_FALSE(parse("1\f"));
}

TEST(Writer, EscapesStringsAndKeepsNumbersReadable) {
  std::string out;
  tamrix::json::append_string_literal(out, "a\"b\\c\n\x01\xc3\xa9\xff");
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\u0001\xc3\xa9\xef\xbf\xbd\"");
  // Shortest digits; plain decimal for 1e-5 <= |x| < 1e16 with ".0" on whole numbers, exponent form
  // without "+" or leading zeros beyond that.
  for (const auto& [value, text] : {
           // 9007199254740993 is 2 to the power of 53 plus 1, which no double can hold; the
           // literal itself is already the even neighbour that the text shows.
           std::pair{5.0, "5.0"},
           std::pair{0.1, "0.1"},
           std::pair{-2.5, "-2.5"},
           std::pair{0.0, "0.0"},
           std::pair{-0.0, "-0.0"},
           std::pair{-3.0, "-3.0"},
           std::pair{1700000000000.0, "1700000000000.0"},
           std::pair{1234.5678, "1234.5678"},
           std::pair{9007199254740993.0, "9007199254740992.0"},
           std::pair{9999999999999998.0, "9999999999999998.0"},
           std::pair{1e16, "1e16"},
           std::pair{1.5e17, "1.5e17"},
           std::pair{1e300, "1e300"},
           std::pair{1.7976931348623157e308, "1.7976931348623157e308"},
           std::pair{0.00001, "0.00001"},
           std::pair{0.000012345, "0.000012345"},
           std::pair{0.000001, "1e-6"},
           std::pair{1.5e-7, "1.5e-7"},
           std::pair{-2.5e-10, "-2.5e-10"},
           std::pair{5e-324, "5e-324"},
       }) {
    std::string d;
    tamrix::json::append_double(d, value);
    EXPECT_EQ(d, text);
    // The shortest digits must still read back as the same double. Zero and minus zero compare
    // equal, so the sign of -0.0 is checked only by the text above.
    EXPECT_EQ(parse(d)->get<double>(), value) << text;
  }
  // JSON has no form for NaN or the infinities, so they become null and do not read back as
  // numbers.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    std::string d;
    tamrix::json::append_double(d, bad);
    EXPECT_EQ(d, "null");
  }
  // A float keeps its own shortest digits, and its plain range ends earlier.
  for (const auto& [value, text] :
       {std::pair{0.1f, "0.1"}, std::pair{1.5f, "1.5"}, std::pair{-0.0f, "-0.0"}, std::pair{1e12f, "1000000000000.0"},
        std::pair{1e13f, "1e13"}, std::pair{0.000001f, "0.000001"}, std::pair{1e-7f, "1e-7"}}) {
    // Widening 0.1f to a double first would print 0.10000000149011612. The limits differ as well:
    // 1e13f already takes the exponent form, which doubles use from 1e16, and 0.000001f is still
    // plain where the double gives 1e-6.
    std::string d;
    tamrix::json::append_float(d, value);
    EXPECT_EQ(d, text);
  }
}

TEST(Writer, DumpsValuesWithTheSameNumberForm) {
  // The value is built with the library's own parser, so a fault in the project's reader cannot
  // hide one in the writer.
  const json value =
      json::parse(R"({"b":[1700000000000.0,-1,18446744073709551615,1e16,0.5],"a":{},"c":[],"d":"\u0001"})");
  EXPECT_EQ(tamrix::json::dump(value),
            R"({"a":{},"b":[1700000000000.0,-1,18446744073709551615,1e16,0.5],"c":[],"d":"\u0001"})");
  // With an indent each member and element gets its own line, but empty objects and arrays stay
  // closed up as {} and [].
  EXPECT_EQ(tamrix::json::dump(value, 2),
            "{\n  \"a\": {},\n  \"b\": [\n    1700000000000.0,\n    -1,\n    18446744073709551615,\n    1e16,\n"
            "    0.5\n  ],\n  \"c\": [],\n  \"d\": \"\\u0001\"\n}");
  EXPECT_EQ(tamrix::json::dump(json(nullptr)), "null");
  // The strict form fails on broken UTF-8, where dump would put in a replacement character.
  EXPECT_FALSE(tamrix::json::dump_strict(json("\xff")));
  EXPECT_EQ(*tamrix::json::dump_strict(json::array({1.0, true}), 2), "[\n  1.0,\n  true\n]");
}

TEST(Writer, DumpReplacesBrokenUtf8InKeysAndValuesAndKeepsOrderedMembersInOrder) {
  const std::string replacement = "\xef\xbf\xbd";
  // The inner pair of a string and a value makes this an object with one member, so the broken
  // byte sits in a key. The two array values hold a cut sequence and a lone continuation byte.
  const json broken = {{"k\xff", json::array({"a\xc3", "\x80z"})}};
  EXPECT_EQ(tamrix::json::dump(broken),
            "{\"k" + replacement + "\":[\"a" + replacement + "\",\"" + replacement + "z\"]}");
  // A sequence cut after two of its three bytes yields one replacement character, not one for each
  // byte.
  EXPECT_EQ(tamrix::json::dump(json("\xc3\xa9 \xe2\x82")), "\"\xc3\xa9 " + replacement + "\"");

  // Inserted in reverse alphabetical order, so sorting the keys would show up in both forms of
  // output.
  nlohmann::ordered_json ordered;
  ordered["z"] = 1;
  ordered["a"] = nlohmann::ordered_json::array({"\xff"});
  EXPECT_EQ(tamrix::json::dump(ordered), "{\"z\":1,\"a\":[\"" + replacement + "\"]}");
  EXPECT_EQ(tamrix::json::dump(ordered, 2), "{\n  \"z\": 1,\n  \"a\": [\n    \"" + replacement + "\"\n  ]\n}");
}

}  // namespace
