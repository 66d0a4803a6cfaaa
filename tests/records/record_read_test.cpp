// Tests records/record.cpp (the readers).
// Value readers: which failure comes first, its text, and (from text) its position.
#include <gtest/gtest.h>

#include <functional>

#include "records/record.hpp"
#include "samples.hpp"

namespace {

using nlohmann::json;
using tamrix::records::read;
using tamrix::records::read_text;

// A complete value that the reader accepts, so each table case can break one thing and know that
// the failure comes from its own change. It leaves out "limit", "thumbnailPath" and "speakerId",
// three of the 19 fields, which shows that these may be absent. A new required field in the sample
// type must be added here too, or nearly every case below fails with "missing field".
json base() {
  return json::parse(R"({"name":"n","enabled":true,"count":1,"size":2,"big":-3,"huge":4,"ratio":0.5,"level":1.5,
    "note":null,"numbers":[1,2],"weights":{"a":1},"span":[0,1],"mode":"cut","pause":{},"ranges":[],
    "extra":{"any":[1,"x"]}})");
}

// One edit of the base value and the outcome it must have. The name becomes the suffix of the test
// name, so it has to be unique within the table and made of letters, digits and underscores.
struct ValueCase {
  const char* name;
  std::function<void(json&)> change;
  std::string error;  // empty: accepted
};

class ValueReader : public testing::TestWithParam<ValueCase> {};

// Each case builds its own base, so edits never leak from one case into the next. The whole error
// text is compared, which pins both the wording and which of several possible failures is
// reported.
TEST_P(ValueReader, RefusesWithTheFirstFailure) {
  json v = base();
  GetParam().change(v);
  auto r = read<samples::Everything>(v);
  if (GetParam().error.empty()) {
    EXPECT_TRUE(r) << r.error();
  } else {
    // ASSERT rather than EXPECT: if the value was accepted there is no error to read, so the test
    // has to stop here.
    ASSERT_FALSE(r) << v.dump();
    EXPECT_EQ(r.error(), GetParam().error);
  }
}

// Goes through the parser so that a number gets the kind its spelling gives it: "1e2" becomes a
// floating point value of 100.0, where the C++ literal 100 would be stored as an integer.
json parsed(const char* text) { return json::parse(text); }

INSTANTIATE_TEST_SUITE_P(
    Table, ValueReader,
    testing::Values(
        ValueCase{"base", [](json&) {}, ""},
        ValueCase{"int_fraction", [](json& v) { v["count"] = 5.0; },
                  "invalid type: floating point `5.0`, expected i32"},
        ValueCase{"int_exponent", [](json& v) { v["count"] = parsed("1e2"); },
                  "invalid type: floating point `100.0`, expected i32"},
        ValueCase{"int_above", [](json& v) { v["count"] = 2147483648u; },
                  "invalid value: integer `2147483648`, expected i32"},
        ValueCase{"int_below", [](json& v) { v["count"] = -2147483649LL; },
                  "invalid value: integer `-2147483649`, expected i32"},
        ValueCase{"int_edges",
                  [](json& v) {
                    // Both ends of the ranges are allowed: -2^31 for the signed field and 2^32-1
                    // for the unsigned one. The int_above, int_below and uint_above cases step one
                    // past such an end.
                    v["count"] = -2147483648LL;
                    v["size"] = 4294967295u;
                  },
                  ""},
        ValueCase{"int_quoted", [](json& v) { v["count"] = "5"; }, "invalid type: string \"5\", expected i32"},
        ValueCase{"uint_negative", [](json& v) { v["size"] = -1; }, "invalid value: integer `-1`, expected u32"},
        ValueCase{"uint_above", [](json& v) { v["size"] = 4294967296u; },
                  "invalid value: integer `4294967296`, expected u32"},
        ValueCase{"i64_above", [](json& v) { v["big"] = 9223372036854775808u; },
                  "invalid value: integer `9223372036854775808`, expected i64"},
        ValueCase{"u64_negative", [](json& v) { v["huge"] = -1; }, "invalid value: integer `-1`, expected u64"},
        ValueCase{"u64_max", [](json& v) { v["huge"] = 18446744073709551615u; }, ""},
        ValueCase{"float_quoted", [](json& v) { v["ratio"] = "1"; }, "invalid type: string \"1\", expected f64"},
        ValueCase{"float_from_int", [](json& v) { v["ratio"] = 5; }, ""},
        ValueCase{"f32_saturates", [](json& v) { v["level"] = -1e300; }, ""},
        ValueCase{"required_null", [](json& v) { v["name"] = nullptr; }, "invalid type: null, expected a string"},
        ValueCase{"required_missing", [](json& v) { v.erase("name"); }, "missing field `name`"},
        ValueCase{"key_case_differs",
                  [](json& v) {
                    // "Name" is treated as an unknown key and ignored, so the failure is the
                    // missing "name" and not a complaint about the spelling.
                    v.erase("name");
                    v["Name"] = "n";
                  },
                  "missing field `name`"},
        ValueCase{"key_with_space",
                  [](json& v) {
                    // Keys are not trimmed either: "name " does not fill "name".
                    v.erase("name");
                    v["name "] = "n";
                  },
                  "missing field `name`"},
        ValueCase{"bool_from_int", [](json& v) { v["enabled"] = 1; }, "invalid type: integer `1`, expected a boolean"},
        ValueCase{"optional_missing", [](json& v) { v.erase("note"); }, ""},
        ValueCase{"optional_wrong", [](json& v) { v["note"] = false; },
                  "invalid type: boolean `false`, expected a string"},
        ValueCase{"list_not_array", [](json& v) { v["numbers"] = json::object(); },
                  "invalid type: map, expected a sequence"},
        ValueCase{"list_null", [](json& v) { v["numbers"] = nullptr; }, "invalid type: null, expected a sequence"},
        ValueCase{"list_element", [](json& v) { v["numbers"] = parsed(R"([1,"x",true])"); },
                  "invalid type: string \"x\", expected i32"},
        ValueCase{"map_not_object", [](json& v) { v["weights"] = json::array(); },
                  "invalid type: sequence, expected a map"},
        ValueCase{"pair_short", [](json& v) { v["span"] = parsed("[1]"); },
                  "invalid length 1, expected a tuple of size 2"},
        ValueCase{"pair_long", [](json& v) { v["span"] = parsed("[1,2,3]"); },
                  "invalid length 3, expected fewer elements in array"},
        ValueCase{"enum_unknown", [](json& v) { v["mode"] = "Cut"; },
                  "unknown variant `Cut`, expected one of `highlight`, `cut`, `keep`"},
        ValueCase{"enum_as_map", [](json& v) { v["mode"] = parsed(R"({"cut":null})"); }, ""},
        ValueCase{"enum_map_value", [](json& v) { v["mode"] = parsed(R"({"cut":1})"); },
                  "invalid type: integer `1`, expected unit"},
        ValueCase{"enum_map_unknown", [](json& v) { v["mode"] = parsed(R"({"x":1})"); },
                  "unknown variant `x`, expected one of `highlight`, `cut`, `keep`"},
        ValueCase{"enum_empty_map", [](json& v) { v["mode"] = json::object(); },
                  "invalid value: map, expected map with a single key"},
        ValueCase{"enum_two_keys", [](json& v) { v["mode"] = parsed(R"({"cut":null,"keep":null})"); },
                  "invalid value: map, expected map with a single key"},
        ValueCase{"enum_number", [](json& v) { v["mode"] = 1; }, "invalid type: integer `1`, expected string or map"},
        ValueCase{"record_string", [](json& v) { v["pause"] = "x"; },
                  "invalid type: string \"x\", expected struct PauseSettings"},
        ValueCase{"record_null", [](json& v) { v["pause"] = nullptr; },
                  "invalid type: null, expected struct PauseSettings"},
        ValueCase{"positional_long", [](json& v) { v["pause"] = parsed("[1,2,3,4]"); },
                  "invalid length 4, expected fewer elements in array"},
        ValueCase{"positional_defaults", [](json& v) { v["pause"] = json::array(); }, ""},
        ValueCase{"defaulted_null", [](json& v) { v["pause"] = parsed(R"({"minDurationMs":null})"); },
                  "invalid type: null, expected i32"},
        ValueCase{"positional_optional_needed", [](json& v) { v["ranges"] = parsed(R"([[1,2,"t"]])"); },
                  "invalid length 3, expected struct TranscriptTextRangeRecord with 4 elements"},
        ValueCase{"positional_exact", [](json& v) { v["ranges"] = parsed(R"([[1,2,"t",null]])"); }, ""},
        ValueCase{"nested_missing", [](json& v) { v["ranges"] = parsed(R"([{"id":1,"segmentId":2}])"); },
                  "missing field `text`"},
        // Keys are visited in ascending byte order: "big" before "count".
        ValueCase{"first_wrong_in_key_order",
                  [](json& v) {
                    // "count" is set first and is just as wrong, yet "big" is reported: the order
                    // of insertion plays no part, since the JSON object keeps its keys sorted.
                    v["count"] = "x";
                    v["big"] = "y";
                  },
                  "invalid type: string \"y\", expected i64"},
        ValueCase{"wrong_type_before_missing",
                  [](json& v) {
                    // Absent fields are looked for only after the keys that are present have been
                    // read, so the bad "count" wins over the missing "name".
                    v.erase("name");
                    v["count"] = true;
                  },
                  "invalid type: boolean `true`, expected i32"},
        ValueCase{"unknown_keys_any_type",
                  [](json& v) {
                    // Unknown keys are skipped whatever they hold, before, between or after the
                    // known ones. "Count" differs from "count" in case, so its text value is not
                    // checked as an i32.
                    v["zzz"] = parsed(R"({"deep":[1,{}]})");
                    v["aaa"] = nullptr;
                    v["Count"] = "x";
                  },
                  ""},
        ValueCase{"defaulted_null_top", [](json& v) { v["limit"] = nullptr; }, "invalid type: null, expected i32"},
        ValueCase{"second_spelling", [](json& v) { v["thumbnail"] = "t"; }, ""},
        ValueCase{"both_spellings",
                  [](json& v) {
                    // Both keys fill the same field. The error names "thumbnailPath", the spelling
                    // the writer uses, even though "thumbnail" is a valid key on its own.
                    v["thumbnail"] = "t";
                    v["thumbnailPath"] = "u";
                  },
                  "duplicate field `thumbnailPath`"},
        ValueCase{"json_value_missing", [](json& v) { v.erase("extra"); }, "missing field `extra`"},
        ValueCase{"json_value_null", [](json& v) { v["extra"] = nullptr; }, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks what ends up in the fields once a value is accepted, which the table above does not look
// at.
TEST(ValueReader, FillsAbsentAndDefaultedFields) {
  json v = base();
  // Uses the second spelling; the text must still arrive in the thumbnail field.
  v["thumbnail"] = "t.jpg";
  auto r = read<samples::Everything>(v);
  ASSERT_TRUE(r) << r.error();
  // "limit" is not in the base value, so 20 is its default. A null there would be refused, not
  // replaced by the default.
  EXPECT_EQ(r->limit, 20);
  EXPECT_EQ(r->note, std::nullopt);
  EXPECT_EQ(r->speaker, std::nullopt);
  EXPECT_EQ(r->thumbnail, "t.jpg");
  // The base holds "pause":{}, so the object is present and each of its three members takes its
  // own default.
  EXPECT_EQ(r->pause.min_duration_ms, 500);
  EXPECT_EQ(r->pause.prefix_padding_ms, 100);
  EXPECT_EQ(r->pause.suffix_padding_ms, 200);
  EXPECT_EQ(r->mode, samples::Mode::Cut);
  EXPECT_EQ(r->big, -3);
  EXPECT_EQ(r->extra, json::parse(R"({"any":[1,"x"]})"));

  // In positional form the elements fill the members in declared order and the rest keep their
  // defaults: [7] sets the first and leaves 100 and 200.
  auto p = read<samples::Pause>(json::parse("[7]"));
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (samples::Pause{7, 100, 200}));
  auto ratio = read<samples::Everything>([] {
    json b = base();
    // An integer in a floating point field is converted, so 12 must come out as 12.0.
    b["ratio"] = 12;
    return b;
  }());
  ASSERT_TRUE(ratio);
  EXPECT_EQ(ratio->ratio, 12.0);
}

// A record can be read from an object or an array. The other kinds are refused by kind, while the
// empty array gets past that check and fails on its length, 0 of 19, because the first field has
// no default.
TEST(ValueReader, RefusesAWholeValueOfAnotherKind) {
  struct Case {
    json value;
    std::string error;
  };
  for (const auto& c : {Case{"x", "invalid type: string \"x\", expected struct Everything"},
                        Case{nullptr, "invalid type: null, expected struct Everything"},
                        Case{5, "invalid type: integer `5`, expected struct Everything"},
                        Case{-2.5, "invalid type: floating point `-2.5`, expected struct Everything"},
                        Case{json::array(), "invalid length 0, expected struct Everything with 19 elements"}}) {
    auto r = read<samples::Everything>(c.value);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(ValueReader, QuotesFoundTextsWithEscapes) {
  auto r = read<std::int32_t>(json("a\"b\\c\n\x01"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), R"(invalid type: string "a\"b\\c\n\u{1}", expected i32)");
}

// A document as raw text and the failure it must give, used by both the range and the event
// tables.
struct TextCase {
  std::string text;
  std::string error;  // empty: accepted
};

class RangeFromText : public testing::TestWithParam<TextCase> {};

// Reads directly from text, where the reader can see what a parsed value has lost: repeated keys,
// the order of the keys and the position of a failure.
TEST_P(RangeFromText, RefusesWithPosition) {
  auto r = read_text<samples::Range>(GetParam().text);
  if (GetParam().error.empty()) {
    EXPECT_TRUE(r) << r.error();
  } else {
    ASSERT_FALSE(r) << GetParam().text;
    EXPECT_EQ(r.error(), GetParam().error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RangeFromText,
    testing::Values(
        TextCase{R"({"id":1,"segmentId":2,"text":"a"})", ""},
        TextCase{R"({"id":1,"segmentId":2,"text":"a","id":3})", "duplicate field `id` at line 1 column 37"},
        TextCase{R"({"id":1,"segmentId":2,"text":"a","id":1})", "duplicate field `id` at line 1 column 37"},
        TextCase{R"({"id":1,"x":1,"segmentId":2,"x":2,"text":"a"})", ""},
        TextCase{R"({"id":1,"segmentId":2})", "missing field `text` at line 1 column 22"},
        TextCase{"{\"id\":1,\n\"segmentId\":2,\n\"text\":5}",
                 "invalid type: integer `5`, expected a string at line 3 column 8"},
        // Document order, not key order: "segmentId" is met first.
        TextCase{R"({"segmentId":"x","id":"y"})", "invalid type: string \"x\", expected i32 at line 1 column 16"},
        TextCase{R"({"id":[1],"segmentId":2,"text":"a"})", "invalid type: sequence, expected i32 at line 1 column 6"},
        TextCase{R"({"id":2147483648,"segmentId":2,"text":"a"})",
                 "invalid value: integer `2147483648`, expected i32 at line 1 column 16"},
        TextCase{R"({"ID":1,"segmentId":2,"text":"a"})", "missing field `id` at line 1 column 33"},
        TextCase{R"({"i\u0064":1,"segmentId":2,"text":"a"})", ""},
        TextCase{R"({"x":[1,],"id":1,"segmentId":2,"text":"a"})", "trailing comma at line 1 column 9"},
        TextCase{R"([1,2,"t",null])", ""}, TextCase{R"([1,2,"t",null,5])", "trailing characters at line 1 column 15"},
        TextCase{R"([1,2])",
                 "invalid length 2, expected struct TranscriptTextRangeRecord with 4 elements at line 1 column 5"},
        TextCase{R"([])",
                 "invalid length 0, expected struct TranscriptTextRangeRecord with 4 elements at line 1 column 2"},
        TextCase{R"("x")", "invalid type: string \"x\", expected struct TranscriptTextRangeRecord at line 1 column 3"},
        TextCase{R"({"id":1,"segmentId":2,"text":"a"} {})", "trailing characters at line 1 column 35"},
        TextCase{"{\"id\":1,\"segmentId\":2,\"text\":\"a\"}\n \t", ""},
        // Read in document order: a failure met before the text breaks off comes first.
        TextCase{R"({"id":"x","segmentId":)", "invalid type: string \"x\", expected i32 at line 1 column 9"},
        TextCase{R"({"text":"a","id":1,"segmentId":2,)", "EOF while parsing a value at line 1 column 33"},
        TextCase{R"({"x":1,"id":1,"segmentId":2,"text":"a")", "EOF while parsing an object at line 1 column 38"},
        TextCase{R"({"id":1,"i)", "EOF while parsing a string at line 1 column 10"},
        TextCase{R"([1,"x",)", "invalid type: string \"x\", expected i32 at line 1 column 6"},
        TextCase{R"([1,2,"t",null 5])", "trailing characters at line 1 column 15"},
        TextCase{R"([1,2,"t",null,])", "trailing comma at line 1 column 15"},
        TextCase{R"([1,2)", "EOF while parsing a list at line 1 column 4"}));

// Compares the two readers on the same inputs: most messages differ only by the added position,
// but some have wording of their own.
TEST(TextReader, ReadsDefaultsAndEnumsLikeTheValueReader) {
  // A default covers an absent key, not a null one. The blank counts as a column, so the null ends
  // at column 22.
  auto p = read_text<samples::Pause>(R"({"minDurationMs": null})");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), "invalid type: null, expected i32 at line 1 column 22");
  EXPECT_EQ(read_text<samples::Pause>("{}").value(), (samples::Pause{500, 100, 200}));
  // The text reader stops at the fourth element, byte 8, without counting how many follow; the
  // value reader knows the length and says "invalid length 4" for the same input.
  EXPECT_EQ(read_text<samples::Pause>("[1,2,3,4]").error(), "trailing characters at line 1 column 8");

  struct Case {
    const char* text;
    std::string error;
  };
  // An empty map, a second key and a bare number all end in "expected value" here, where the value
  // reader has a separate message for the maps and for the number. With two keys the position is
  // 11, the end of the first null, because the comma after it has not been consumed.
  for (const auto& c :
       {Case{R"("cut")", ""}, Case{R"({"cut":null})", ""},
        Case{R"("x")", "unknown variant `x`, expected one of `highlight`, `cut`, `keep` at line 1 column 3"},
        Case{R"({"cut":1})", "invalid type: integer `1`, expected unit at line 1 column 8"},
        Case{R"({})", "expected value at line 1 column 2"},
        Case{R"({"cut":null,"keep":null})", "expected value at line 1 column 11"},
        Case{R"(5)", "expected value at line 1 column 1"}}) {
    auto r = read_text<samples::Mode>(c.text);
    // Both accepted spellings, "cut" and {"cut":null}, must give the same enumerator.
    if (c.error.empty()) {
      EXPECT_EQ(r.value(), samples::Mode::Cut);
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(TextReader, AcceptsJsonValueFieldsNestedToTheLimit) {
  // 126 nested arrays, to be wrapped in one more below, which makes 127, the deepest nesting that
  // is accepted.
  const std::string deep = std::string(126, '[') + std::string(126, ']');
  auto r = read_text<nlohmann::json>("[" + deep + "]");
  ASSERT_TRUE(r) << r.error();
  // Two wrappers make 128 levels, and the failure is at column 128, the opening bracket that goes
  // one too deep. The limit guards the call stack, since each level costs a nested read.
  auto over = read_text<nlohmann::json>("[[" + deep + "]]");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "recursion limit exceeded at line 1 column 128");
}

class EventReader : public testing::TestWithParam<TextCase> {};

// Runs each text through the text reader and, where it can, the parsed value through the value
// reader, so that one table checks both and they cannot drift apart in wording.
TEST_P(EventReader, ReadsTaggedUnions) {
  auto r = read_text<samples::Event>(GetParam().text);
  if (GetParam().error.empty()) {
    EXPECT_TRUE(r) << r.error();
  } else {
    ASSERT_FALSE(r) << GetParam().text;
    EXPECT_EQ(r.error(), GetParam().error);
  }
  // From a parsed value the same failure has no position; a parsed value holds each key once, so
  // duplicates cannot be refused there.
  const auto& error = GetParam().error;
  // Texts that break off do not parse and are skipped here, since without a value there is nothing
  // to compare. Accepted texts are skipped as well.
  if (auto v = tamrix::json::parse(GetParam().text);
      v && !error.empty() && error.find("duplicate") == std::string::npos) {
    auto from_value = read<samples::Event>(*v);
    ASSERT_FALSE(from_value);
    // Cuts the position off the expected text. Where the message has none, find gives npos and the
    // whole text is kept.
    EXPECT_EQ(from_value.error(), error.substr(0, error.find(" at line ")));
  }
}

// The tag is checked as soon as it is met, the variant's fields only once the whole text has been
// read. So the cut-off {"type":"x", fails on the unknown variant at column 11, while
// {"type":"log","level":5, fails on the end of the text and the bad level is never mentioned. In
// array form the first element is the tag and is left out of the count: ["log","i","m","x"] has
// length 3 where 2 are expected. An array with no element has no tag, so it is reported like an
// object without "type".
INSTANTIATE_TEST_SUITE_P(
    Table, EventReader,
    testing::Values(
        TextCase{R"({"type":"progress","percent":5})", ""}, TextCase{R"({"percent":5,"type":"progress"})", ""},
        TextCase{R"({"type":"done","extra":1})", ""}, TextCase{R"(["log","info","m"])", ""},
        TextCase{R"(["done"])", ""}, TextCase{R"({"percent":5})", "missing field `type` at line 1 column 13"},
        TextCase{R"({"type":"x"})",
                 "unknown variant `x`, expected one of `progress`, `log`, `done` at line 1 column 11"},
        TextCase{R"({"type":1})", "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
        TextCase{R"({"type":"log","level":"i","type":"log","message":"m"})",
                 "duplicate field `type` at line 1 column 32"},
        // The variant's own fields are read after the text: no position.
        TextCase{R"({"type":"log","level":1,"message":"m"})", "invalid type: integer `1`, expected a string"},
        TextCase{R"({"type":"log","level":"a"})", "missing field `message`"},
        TextCase{R"({"type":"log","level":"a","level":"b","message":"m"})", "duplicate field `level`"},
        TextCase{R"(["log","i","m","x"])", "invalid length 3, expected 2 elements in sequence"},
        TextCase{R"(["progress",1,2])", "invalid length 2, expected 1 element in sequence"},
        TextCase{R"(["log","i"])", "invalid length 1, expected struct Log with 2 elements"},
        TextCase{R"([])", "missing field `type` at line 1 column 2"},
        TextCase{R"("x")",
                 "invalid type: string \"x\", expected internally tagged enum WorkerEvent at line 1 column 3"},
        TextCase{R"({"type":"log",)", "EOF while parsing a value at line 1 column 14"},
        TextCase{R"({"type":"x",)",
                 "unknown variant `x`, expected one of `progress`, `log`, `done` at line 1 column 11"},
        TextCase{R"({"type":"log","level":5,)", "EOF while parsing a value at line 1 column 24"},
        TextCase{R"(["log","i","m")", "EOF while parsing a list at line 1 column 14"}));

// The tag stands between the two fields, so "message" is met before the variant is known and must
// be kept until then.
TEST(EventReader, GivesTheVariantWithItsFields) {
  auto r = read_text<samples::Event>(R"({"message":"m","type":"log","level":"warn"})");
  ASSERT_TRUE(r);
  // ASSERT is needed, since std::get throws when another alternative is held.
  ASSERT_TRUE(std::holds_alternative<samples::Log>(*r));
  EXPECT_EQ(std::get<samples::Log>(*r).level, "warn");
  EXPECT_EQ(std::get<samples::Log>(*r).message, "m");
}

// The reader adds the argument and the command in front of the failure. A missing key has a
// sentence of its own, while a bad value keeps the usual message after the prefix.
TEST(ArgumentReader, WordsFailuresForTheInterface) {
  const json args = json::parse(R"({"workspaceId":5,"name":"x","limit":null,"mode":"bad"})");
  EXPECT_EQ(tamrix::records::read_argument<std::int32_t>(args, "get_workspace", "workspaceId").value(), 5);
  // Argument names are case-sensitive, so "workspaceid" counts as missing although "workspaceId"
  // is there.
  EXPECT_EQ(
      tamrix::records::read_argument<std::int32_t>(args, "get_workspace", "workspaceid").error(),
      "invalid args `workspaceid` for command `get_workspace`: command get_workspace missing required key workspaceid");
  EXPECT_EQ(tamrix::records::read_argument<std::int32_t>(args, "get_workspace", "name").error(),
            "invalid args `name` for command `get_workspace`: invalid type: string \"x\", expected i32");
  // For an optional argument a null and an absent key mean the same: no value, and no failure.
  EXPECT_EQ(tamrix::records::read_argument<std::optional<std::int32_t>>(args, "c", "limit").value(), std::nullopt);
  EXPECT_EQ(tamrix::records::read_argument<std::optional<std::int32_t>>(args, "c", "absent").value(), std::nullopt);
  EXPECT_EQ(tamrix::records::read_argument<samples::Mode>(args, "c", "mode").error(),
            "invalid args `mode` for command `c`: unknown variant `bad`, expected one of `highlight`, `cut`, `keep`");
  // Arguments that are not an object at all are treated as having no keys, so a required one is
  // reported as missing rather than as a wrong type.
  EXPECT_EQ(tamrix::records::read_argument<std::int32_t>(json(nullptr), "c", "workspaceId").error(),
            "invalid args `workspaceId` for command `c`: command c missing required key workspaceId");
}

}  // namespace
