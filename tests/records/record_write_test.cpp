// Tests records/record.cpp (the writers and the type descriptions).
// Writers (declared order, absent and null fields), round trips, and the typed descriptions.
#include <gtest/gtest.h>

#include "records/record.hpp"
#include "samples.hpp"

namespace {

using nlohmann::json;
using namespace tamrix;

// Every field is set away from its default where it can be, with values that are easy to lose: the
// limits of the integer types, 0.1, a quote and a newline in a text, and a two-byte UTF-8
// character. The thumbnail is empty and the speaker set, as the two optionals are written
// differently. Callers change single fields, so the exact text expected below depends on these
// values.
samples::Everything full() {
  samples::Everything e;
  e.name = "clip \"one\"\n";
  e.enabled = true;
  e.count = -2147483648;
  e.size = 4294967295u;
  e.big = INT64_MIN;
  e.huge = UINT64_MAX;
  e.ratio = 0.1;
  e.level = 1.5f;
  e.note = "n\xc3\xa9";
  e.numbers = {1, -2, 3};
  e.weights = {{"a", 1.0}, {"b", -0.25}};
  e.span = {0.5, 1e300};
  e.mode = samples::Mode::Highlight;
  e.pause = {1, 2, 3};
  // One range without and one with the last member, so a list covers both the omitted and the
  // written key.
  e.ranges = {{1, 2, "t", std::nullopt}, {3, 4, "u", "filler"}};
  // "z" comes first here, but the JSON object sorts its keys, so "a" is first in the written text.
  e.extra = json::parse(R"({"z":[1,-1,2.5,"x",null,true,{}],"a":{}})");
  e.limit = 7;
  e.thumbnail = std::nullopt;
  e.speaker = 9;
  return e;
}

// Compares the exact text, because comparing parsed JSON would hide a change in the order of the
// fields.
TEST(Writer, WritesFieldsInDeclaredOrder) {
  samples::Everything e = full();
  e.speaker = std::nullopt;
  // The record keeps its declared order while the map and "extra" are written in key order. Whole
  // floats keep their point, as in "a":1.0, and the é is written as its raw bytes, not as an
  // escape.
  EXPECT_EQ(records::write_text(e),
            R"({"name":"clip \"one\"\n","enabled":true,"count":-2147483648,"size":4294967295,)"
            R"("big":-9223372036854775808,"huge":18446744073709551615,"ratio":0.1,"level":1.5,"note":"n)"
            "\xc3\xa9"
            R"(",)"
            R"("numbers":[1,-2,3],"weights":{"a":1.0,"b":-0.25},"span":[0.5,1e300],"mode":"highlight",)"
            R"("pause":{"minDurationMs":1,"prefixPaddingMs":2,"suffixPaddingMs":3},)"
            R"("ranges":[{"id":1,"segmentId":2,"text":"t"},{"id":3,"segmentId":4,"text":"u","removalType":"filler"}],)"
            R"("extra":{"a":{},"z":[1,-1,2.5,"x",null,true,{}]},"limit":7,"thumbnailPath":null})");
}

// Two kinds of empty optional: a flagged one such as speakerId drops its key, any other such as
// thumbnailPath is written as null. write and write_text must agree on this.
TEST(Writer, LeavesOutOnlyFlaggedEmptyOptionals) {
  samples::Range highlighted{1, 2, "t", std::nullopt};
  EXPECT_EQ(records::write_text(highlighted), R"({"id":1,"segmentId":2,"text":"t"})");
  EXPECT_EQ(records::write(highlighted), json::parse(R"({"id":1,"segmentId":2,"text":"t"})"));
  samples::Everything e = full();
  e.speaker = std::nullopt;
  const json written = records::write(e);
  EXPECT_FALSE(written.contains("speakerId"));
  ASSERT_TRUE(written.contains("thumbnailPath"));
  EXPECT_TRUE(written["thumbnailPath"].is_null());
  EXPECT_EQ(written["mode"], "highlight");
}

TEST(Writer, WritesUnionsWithTheirTag) {
  EXPECT_EQ(records::write_text(samples::Event{samples::Done{}}), R"({"type":"done"})");
  EXPECT_EQ(records::write_text(samples::Event{samples::Log{"info", "m"}}),
            R"({"type":"log","level":"info","message":"m"})");
  // JSON equality treats 5 and 5.0 as the same number, so this checks the value and the tag but
  // not how the number is spelled.
  EXPECT_EQ(records::write(samples::Event{samples::Progress{5}}), json::parse(R"({"type":"progress","percent":5.0})"));
  EXPECT_EQ(records::write_text(samples::Mode::Cut), R"("cut")");
}

// Sends a value through both paths, JSON value and text, and back. T needs operator==. A failed
// ASSERT leaves only this helper, so the caller goes on with its next value.
template <class T>
void expect_round_trip(const T& value) {
  auto from_value = records::read<T>(records::write(value));
  ASSERT_TRUE(from_value) << from_value.error();
  EXPECT_EQ(*from_value, value);
  const std::string text = records::write_text(value);
  auto from_text = records::read_text<T>(text);
  ASSERT_TRUE(from_text) << from_text.error() << "\n" << text;
  EXPECT_EQ(*from_text, value);
  // What others parse from our text is what we wrote.
  EXPECT_EQ(json::parse(text), records::write(value));
}

TEST(RoundTrip, WriteThenReadGivesTheSameValue) {
  expect_round_trip(full());
  samples::Everything e = full();
  e.note = std::nullopt;
  e.speaker = std::nullopt;
  e.numbers.clear();
  // A null in a JSON field is a value of its own and must survive, while the two optionals above
  // it come back empty, one from a null and one from an absent key.
  e.extra = nullptr;
  expect_round_trip(e);
  // Three levels deep, root, b and c, with an empty child list at each end.
  expect_round_trip(samples::TreeNode{"root", {{"a", {}}, {"b", {{"c", {}}}}}});
  expect_round_trip(samples::Event{samples::Progress{0.25}});
  expect_round_trip(samples::Event{samples::Log{"warn", "x\ty"}});
  expect_round_trip(samples::Event{samples::Done{}});
  expect_round_trip(std::vector<samples::Mode>{samples::Mode::Cut, samples::Mode::Keep});
}

// Reading from a const value must not move texts or lists out of it, so it is compared with a
// fresh write afterwards.
TEST(RoundTrip, ReadingAConstValueLeavesItWhole) {
  const json written = records::write(full());
  auto copy = records::read<samples::Everything>(written);
  ASSERT_TRUE(copy);
  EXPECT_EQ(written, records::write(full()));
  // A copy to give away: reading from an rvalue may take its contents, so it is not looked at
  // again, and the result must equal the one read from the const value.
  json owned = written;
  auto moved = records::read<samples::Everything>(std::move(owned));
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, *copy);
}

// describe returns a short reference and puts the full definition into the collection, along with
// the named types it uses.
TEST(Describe, RegistersEachNamedTypeOnce) {
  records::TypeCollection types;
  const json first = records::describe<samples::Everything>(types);
  EXPECT_EQ(first["kind"], "reference");
  EXPECT_EQ(first["name"], "Everything");
  const std::size_t count = types.size();
  // Everything, its enum, PauseSettings, TranscriptTextRangeRecord, JsonValue.
  EXPECT_EQ(count, 5u);
  // Asking again gives the same reference and adds nothing. A list is described in place around
  // its element, so it takes no entry of its own and the count stays at 5.
  EXPECT_EQ(records::describe<samples::Everything>(types), first);
  EXPECT_EQ(records::describe<std::vector<samples::Range>>(types),
            json({{"kind", "list"}, {"of", records::describe<samples::Range>(types)}}));
  EXPECT_EQ(types.size(), count);

  const json* everything = types.find("Everything");
  ASSERT_NE(everything, nullptr);
  EXPECT_EQ((*everything)["docs"], " Every form at once.");
  // The expected location is exact, so it has to be updated if the reported position in
  // samples.hpp changes.
  EXPECT_EQ((*everything)["location"], "tests/records/samples.hpp:40:1");
  EXPECT_EQ((*everything)["identity"], records::type_identity("Everything"));
  const json& fields = (*everything)["definition"]["fields"];
  ASSERT_EQ(fields.size(), 19u);
  // The index is the place in declared order. Optional and may_be_absent are separate facts:
  // "note" is optional yet always written, as null when empty, while "speakerId" can be left out
  // of the output.
  struct Expect {
    std::size_t index;
    const char* key;
    json type;
    bool may_be_absent;
  };
  auto prim = [](const char* word) { return json{{"kind", "primitive"}, {"type", word}}; };
  for (const auto& e : {
           Expect{0, "name", prim("text"), false},
           Expect{1, "enabled", prim("boolean"), false},
           Expect{2, "count", prim("int32"), false},
           Expect{3, "size", prim("uint32"), false},
           Expect{6, "ratio", prim("float64"), false},
           Expect{7, "level", prim("float32"), false},
           Expect{8, "note", json{{"kind", "optional"}, {"of", prim("text")}}, false},
           Expect{9, "numbers", json{{"kind", "list"}, {"of", prim("int32")}}, false},
           Expect{10, "weights", json{{"kind", "map"}, {"key", prim("text")}, {"value", prim("float64")}}, false},
           Expect{11, "span", json{{"kind", "tuple"}, {"elements", {prim("float64"), prim("float64")}}}, false},
           Expect{18, "speakerId", json{{"kind", "optional"}, {"of", prim("int32")}}, true},
       }) {
    EXPECT_EQ(fields[e.index]["key"], e.key);
    EXPECT_EQ(fields[e.index]["type"], e.type) << e.key;
    EXPECT_EQ(fields[e.index]["mayBeAbsent"], e.may_be_absent) << e.key;
  }
  // Named types appear in a field only as a reference, so the name is enough here; their
  // definitions are looked up in the collection below.
  EXPECT_EQ(fields[12]["type"]["name"], "ExportMode");
  EXPECT_EQ(fields[15]["type"]["name"], "JsonValue");

  const json* mode = types.find("ExportMode");
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ((*mode)["definition"]["representation"], "external");
  EXPECT_EQ((*mode)["definition"]["variants"].size(), 3u);
  EXPECT_EQ((*mode)["definition"]["variants"][0]["name"], "highlight");
  const json* any = types.find("JsonValue");
  ASSERT_NE(any, nullptr);
  EXPECT_EQ((*any)["definition"]["representation"], "untagged");
  // The fifth variant is a container whose element type is JsonValue again, given by name so that
  // the description stays finite.
  EXPECT_EQ((*any)["definition"]["variants"][4]["fields"][0]["type"]["of"]["name"], "JsonValue");
}

// The child list refers to the node by the same reference that describe returned. Expanding the
// type in place instead would never end.
TEST(Describe, SelfReferringTypeRefersToItself) {
  records::TypeCollection types;
  const json node = records::describe<samples::TreeNode>(types);
  EXPECT_EQ(types.size(), 1u);
  const json* named = types.find("WorkspaceTreeNode");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ((*named)["definition"]["fields"][1]["type"], json({{"kind", "list"}, {"of", node}}));
  EXPECT_EQ(types.to_json().size(), 1u);
}

TEST(Describe, TaggedUnionIsInternallyTagged) {
  records::TypeCollection types;
  // The returned reference is not needed; the call is made for the entry it leaves in the
  // collection.
  records::describe<samples::Event>(types);
  const json* event = types.find("WorkerEvent");
  ASSERT_NE(event, nullptr);
  const json& def = (*event)["definition"];
  EXPECT_EQ(def["representation"], "internal");
  EXPECT_EQ(def["tag"], "type");
  ASSERT_EQ(def["variants"].size(), 3u);
  EXPECT_EQ(def["variants"][1]["name"], "log");
  // The tag is not among the fields: "message" is second after "level", and the variant without
  // members has an empty list.
  EXPECT_EQ(def["variants"][1]["fields"][1]["key"], "message");
  EXPECT_TRUE(def["variants"][2]["fields"].empty());
  // Doc comments: every line begins with the blank after the comment marker; no docs stay empty.
  EXPECT_EQ(def["variants"][0]["docs"], "");
  EXPECT_EQ(def["variants"][1]["docs"], " A line for the log");
  EXPECT_EQ(def["variants"][2]["docs"], " Finished");
  EXPECT_EQ(def["variants"][1]["fields"][0]["docs"], "");
  // The lines of a comment are joined by a newline and each keeps its leading blank, so a consumer
  // can rely on one form for all of them.
  EXPECT_EQ(def["variants"][1]["fields"][1]["docs"], " What happened.\n One line or more.");
  EXPECT_EQ((*event)["docs"], "");
  // Variants are described inline, not registered of their own.
  EXPECT_EQ(types.size(), 1u);
  // A type without content is described as a tuple with no elements.
  EXPECT_EQ(records::describe<std::monostate>(types), json({{"kind", "tuple"}, {"elements", json::array()}}));
}

}  // namespace
