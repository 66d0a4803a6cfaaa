// Row mapping on a real SQLite file: the SELECT list and INSERT a field table gives, the values read back,
// and the failure that names the first wrong column of a row edited by hand.
#include "db/row_mapping.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "db_test_support.hpp"

namespace tamrix::db {
namespace {

// Between them the members cover the kinds of value a column can map to: wide and narrow integers,
// numbers, text, a flag and optionals. The defaulted comparison covers every member, label
// included, so a comparison after a round trip has to allow for the computed label.
struct Clip {
  std::int64_t id = 0;
  std::int32_t position = 0;
  std::optional<std::int32_t> length;
  double created_at = 0;
  std::optional<double> score;
  std::string name;
  std::optional<std::string> note;
  bool starred = false;
  std::string label;
  bool operator==(const Clip&) const = default;
};

}  // namespace
}  // namespace tamrix::db

// The order of this list is the order of the SELECT columns, of the bound parameters and of the
// checks on reading, so moving an entry changes which wrong column is reported first. Keys are
// turned into snake case for SQL: createdAt becomes created_at. The specialization has to stand
// outside the unnamed namespace that holds Clip, because a template can only be specialized in a
// namespace that encloses it.
template <>
struct tamrix::records::Fields<tamrix::db::Clip> {
  using T = tamrix::db::Clip;
  static constexpr std::string_view name = "Clip";
  static constexpr auto list = std::tuple{
      field("id", &T::id),         field("position", &T::position),
      field("length", &T::length), field("createdAt", &T::created_at),
      field("score", &T::score),   field("name", &T::name),
      field("note", &T::note),     field("starred", &T::starred),
      field("label", &T::label),
  };
};

// Rules are looked up by field key, not by column name. createdAt is a double in memory, but its
// column must hold an integer, so a stored 1.5 is refused. label has no column of its own: it is
// selected as upper(name) and left out of every INSERT and UPDATE.
template <>
struct tamrix::db::Rows<tamrix::db::Clip> {
  static constexpr std::string_view table = "clips";
  static constexpr std::array rules{
      db::stored_as_integer("createdAt"),
      db::computed("label", "upper(name)"),
  };
};

// A record whose keys are not all columns: one renamed, one filled by the store, and ids that the
// query gathers into one text.
namespace tamrix::db {
namespace {
struct Take {
  std::int64_t id = 0;
  std::string title;
  std::vector<std::int32_t> face_ids;
  std::vector<std::string> notes;
};
}  // namespace
}  // namespace tamrix::db

template <>
struct tamrix::records::Fields<tamrix::db::Take> {
  using T = tamrix::db::Take;
  static constexpr std::string_view name = "Take";
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("title", &T::title),
      field("faceIds", &T::face_ids),
      field("notes", &T::notes),
  };
};

// With qualified set, plain columns are written as takes.id AS id, which keeps them distinct from
// columns of other tables named in the query. The subquery for faceIds refers to takes.id of the
// outer row, so it works only where takes is in the FROM clause.
template <>
struct tamrix::db::Rows<tamrix::db::Take> {
  static constexpr std::string_view table = "takes";
  static constexpr bool qualified = true;
  static constexpr std::array rules{
      db::renamed("title", "take_name"),
      db::computed("faceIds", "(SELECT GROUP_CONCAT(face, ',') FROM faces WHERE faces.take_id = takes.id)"),
      db::not_stored("notes"),
  };
};

// A stored row made of a record and the store's own columns: the clip's columns follow the row's
// own, under the clip's rules, and failures name the row's label rather than its table.
namespace tamrix::db {
namespace {
struct ReelClip {
  std::int64_t row_id = 0;
  std::string reel;
  Clip clip;
};
}  // namespace
}  // namespace tamrix::db

// The clip entry gives no column called clip. Its type has a field table of its own, so the
// columns of that table are put in its place.
template <>
struct tamrix::records::Fields<tamrix::db::ReelClip> {
  using T = tamrix::db::ReelClip;
  static constexpr std::string_view name = "ReelClip";
  static constexpr auto list = std::tuple{
      field("rowId", &T::row_id),
      field("reel", &T::reel),
      field("clip", &T::clip),
  };
};

// Two names are in play: SQL statements use the table, reel_clips, while failures use the label,
// as in "reel_clip.position is not an integer".
template <>
struct tamrix::db::Rows<tamrix::db::ReelClip> {
  static constexpr std::string_view table = "reel_clips";
  static constexpr std::string_view label = "reel_clip";
  static constexpr std::array rules{db::renamed("reel", "reel_name")};
};

namespace tamrix::db {
namespace {

class RowMapping : public testing::TempFolder {
 protected:
  // Apart from id, the columns are declared without a type or NOT NULL, so SQLite keeps each value
  // just as it was inserted. With a TEXT type on name, the 5 of a later case would be converted to
  // '5' and the wrong type could not be tested. The base SetUp runs first, before root() is used.
  void SetUp() override {
    TempFolder::SetUp();
    conn_.emplace(testing::open_or_die(root() / "rows.sqlite"));
    testing::exec_or_fail(*conn_,
                          "CREATE TABLE clips (id INTEGER PRIMARY KEY, position, length, created_at, score, name, "
                          "note, starred)");
  }
  // The one row of the table, after `values` were inserted as SQL literals.
  Result<Clip> read_one(const std::string& values) {
    // Clearing the table first lets one test call this many times and still have a single row to
    // read. Only id is constrained by the table, so a wrong value gets through the INSERT and is
    // caught by read_row.
    testing::exec_or_fail(*conn_, "DELETE FROM clips; INSERT INTO clips VALUES (" + values + ")");
    auto st = conn_->prepare("SELECT " + select_list<Clip>() + " FROM clips");
    if (!st) return failure(st.error());
    auto row = st->step();
    if (!row || !*row) return failure("no row");
    // read_row reads the row the statement stands on, so the step above must have succeeded first.
    // The Clip it returns owns its values and outlives the local statement.
    return read_row<Clip>(*st);
  }
  std::optional<Connection> conn_;
};

TEST_F(RowMapping, SelectListNamesEveryColumnInTableOrder) {
  EXPECT_EQ(select_list<Clip>(), "id, position, length, created_at, score, name, note, starred, upper(name) AS label");
  // Overrides are keyed by field and replace the selected expression, while the alias and the
  // position stay the same. An override also takes precedence over a computed rule, as label shows
  // with 'x' in place of upper(name).
  EXPECT_EQ(select_list<Clip>({{"note", "NULL"}, {"label", "'x'"}}),
            "id, position, length, created_at, score, name, NULL AS note, starred, 'x' AS label");
}

TEST_F(RowMapping, ValuesComeBackInTheirMembers) {
  // The position and the length sit on the two ends of the 32-bit range, so an off-by-one in the
  // range check would refuse them. 1700000000123 is far beyond 32 bits but below 2^53, so the
  // double holds it exactly.
  auto full = read_one("7, -2147483648, 2147483647, 1700000000123, 2, 'cut', 'n', 1");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->id, 7);
  EXPECT_EQ(full->position, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(full->length, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(full->created_at, 1700000000123.0);
  EXPECT_EQ(full->score, 2.0);  // an INTEGER value in a number column
  EXPECT_EQ(full->name, "cut");
  EXPECT_EQ(full->note, "n");
  EXPECT_TRUE(full->starred);
  EXPECT_EQ(full->label, "CUT");

  // Zero and the empty text stand beside the NULLs here: they are ordinary values for the required
  // members, and only NULL turns an optional into nullopt.
  auto nulls = read_one("1, 0, NULL, 0, NULL, '', NULL, 0");
  ASSERT_TRUE(nulls) << nulls.error();
  EXPECT_EQ(nulls->length, std::nullopt);
  EXPECT_EQ(nulls->score, std::nullopt);
  EXPECT_EQ(nulls->note, std::nullopt);
  EXPECT_FALSE(nulls->starred);
}

TEST_F(RowMapping, WrongValuesAreRefusedNamingTheFirstWrongColumn) {
  struct Case {
    std::string values;
    std::string error;
  };
  // Each row spoils one column and leaves the others valid, except the last, where position, score
  // and name are all wrong and position is reported because it comes first in the field list.
  // 2147483648 and -2147483649 are one step outside the 32-bit range. The x'00' case shows that an
  // optional member accepts NULL in addition to its own type, not a value of another type.
  const std::vector<Case> cases{
      {"1, 2147483648, 0, 0, 0, 'a', NULL, 0", "clips.position is out of i32 range: 2147483648"},
      {"1, 0, -2147483649, 0, 0, 'a', NULL, 0", "clips.length is out of i32 range: -2147483649"},
      {"1, 0.5, 0, 0, 0, 'a', NULL, 0", "clips.position is not an integer"},
      {"1, 0, 0, 1.5, 0, 'a', NULL, 0", "clips.created_at is not an integer"},
      {"1, 0, 0, 0, 'high', 'a', NULL, 0", "clips.score is not a number"},
      {"1, 0, 0, 0, 0, 5, NULL, 0", "clips.name is not a text"},
      {"1, 0, 0, 0, 0, 'a', x'00', 0", "clips.note is not a text"},
      {"1, 0, 0, 0, 0, 'a', NULL, 'yes'", "clips.starred is not an integer"},
      {"1, 0, 0, 0, 0, NULL, NULL, 0", "clips.name is not a text"},           // NULL in a required column
      {"1, 'x', 0, 0, 'y', 5, NULL, 0", "clips.position is not an integer"},  // the first one wins
  };
  for (const auto& c : cases) {
    auto r = read_one(c.values);
    ASSERT_FALSE(r) << c.values;
    EXPECT_EQ(r.error(), c.error) << c.values;
  }
}

TEST_F(RowMapping, ComputedColumnsAreNamedByTheirAlias) {
  testing::exec_or_fail(*conn_, "DELETE FROM clips; INSERT INTO clips VALUES (1, 0, 0, 0, 0, 'a', NULL, 0)");
  // label is a plain string, so selecting NULL for it forces a failure on a computed column. Such
  // a column belongs to no table, which is why the message says label and not clips.label.
  auto st = conn_->prepare("SELECT " + select_list<Clip>({{"label", "NULL"}}) + " FROM clips");
  ASSERT_TRUE(st) << st.error();
  ASSERT_TRUE(*st->step());
  auto row = read_row<Clip>(*st);
  ASSERT_FALSE(row);
  EXPECT_EQ(row.error(), "label is not a text");
}

TEST_F(RowMapping, ReadRowsWalksEveryRowAndStopsAtAFailure) {
  testing::exec_or_fail(*conn_,
                        "INSERT INTO clips VALUES (1, 0, NULL, 0, NULL, 'a', NULL, 0), "
                        "(2, 1, NULL, 0, NULL, 'b', NULL, 0)");
  // The order matters for the second half: the row that is spoiled later is the second one, so the
  // walk has already read a good row when it fails.
  auto st = conn_->prepare("SELECT " + select_list<Clip>() + " FROM clips ORDER BY id");
  ASSERT_TRUE(st);
  auto rows = read_rows<Clip>(*st);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[1].label, "B");
  // The spoiled row makes the whole call fail; the good row before it is not handed back as a
  // partial result.
  testing::exec_or_fail(*conn_, "UPDATE clips SET position = 'bad' WHERE id = 2");
  // The first walk ran the statement to its end. Resetting it starts the query over, so the second
  // walk sees the changed row.
  st->reset();
  auto broken = read_rows<Clip>(*st);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "clips.position is not an integer");
}

TEST_F(RowMapping, ColumnsFollowTheFieldKeysWithTheirRules) {
  EXPECT_EQ(snake_case("createdAt"), "created_at");
  // A key that is already in snake case passes through unchanged.
  EXPECT_EQ(snake_case("start_segment_id"), "start_segment_id");
  EXPECT_EQ(select_list<Take>(),
            "takes.id AS id, takes.take_name AS take_name, (SELECT GROUP_CONCAT(face, ',') FROM faces WHERE "
            "faces.take_id = takes.id) AS face_ids");
  // The count covers the selected columns: id, take_name and face_ids. notes is marked as not
  // stored and adds nothing, although it is in the field list.
  EXPECT_EQ(column_count<Take>(), 3);
  // Computed columns and members that are no column are not written.
  EXPECT_EQ(column_list<Take>(), "id, take_name");
  // The extra columns are placed before the record's own, so project_id is parameter 1 and the
  // record starts at parameter 2.
  EXPECT_EQ(insert_sql<Take>({"project_id"}), "INSERT INTO takes (project_id, id, take_name) VALUES (?, ?, ?)");

  testing::exec_or_fail(*conn_, "CREATE TABLE takes (project_id, id, take_name); CREATE TABLE faces (take_id, face)");
  auto insert = conn_->prepare(insert_sql<Take>({"project_id"}));
  ASSERT_TRUE(insert) << insert.error();
  insert->bind(1, 3);
  // The last argument is the first parameter to bind, and the result is the next free one: id goes
  // to 2, title to 3, and 4 comes back. The face ids and notes set here are not bound, which is
  // why the table needs no columns for them.
  EXPECT_EQ(bind_row(*insert, Take{.id = 8, .title = "wide", .face_ids = {1}, .notes = {"n"}}, 2), 4);
  ASSERT_TRUE(insert->run());
  struct Case {
    std::string faces;
    std::vector<std::int32_t> ids;
  };
  // In the last case take 8 has the faces 5 and 'x', which are gathered into one text and split
  // again on reading; x is dropped without failing the row. Face 6 belongs to take 9 and is kept
  // out by the subquery.
  const Case cases[] = {
      {"", {}},  // no face: GROUP_CONCAT gives NULL
      {"(8, 4), (8, 12)", {4, 12}},
      {"(8, 5), (8, 'x'), (9, 6)", {5}},  // a piece that is no integer is left out
  };
  for (const auto& c : cases) {
    // The INSERT is left out for the empty case, since VALUES with nothing after it is not valid
    // SQL.
    testing::exec_or_fail(*conn_,
                          "DELETE FROM faces" + (c.faces.empty() ? "" : "; INSERT INTO faces VALUES " + c.faces));
    auto st = conn_->prepare("SELECT " + select_list<Take>() + " FROM takes");
    ASSERT_TRUE(st) << st.error();
    ASSERT_TRUE(*st->step());
    auto take = read_row<Take>(*st);
    ASSERT_TRUE(take) << take.error();
    EXPECT_EQ(take->id, 8);
    EXPECT_EQ(take->title, "wide");
    EXPECT_EQ(take->face_ids, c.ids) << c.faces;
    EXPECT_TRUE(take->notes.empty());
  }
}

TEST_F(RowMapping, ANestedRecordSpreadsItsColumnsAfterTheRowsOwn) {
  // Nested columns get no prefix, so the outer record must not use a name the nested one has. Here
  // row_id and id stay apart.
  EXPECT_EQ(select_list<ReelClip>(),
            "row_id, reel_name, id, position, length, created_at, score, name, note, starred, upper(name) AS label");
  EXPECT_EQ(insert_sql<ReelClip>({"project_id"}),
            "INSERT INTO reel_clips (project_id, row_id, reel_name, id, position, length, created_at, score, name, "
            "note, starred) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // Every stored column is set, row_id included, and the caller's condition is appended as it
  // stands. The ten columns take parameters 1 to 10, which leaves 11 for the condition.
  EXPECT_EQ(update_sql<ReelClip>("row_id = ?"),
            "UPDATE reel_clips SET row_id = ?, reel_name = ?, id = ?, position = ?, length = ?, created_at = ?, "
            "score = ?, name = ?, note = ?, starred = ? WHERE row_id = ?");

  testing::exec_or_fail(*conn_,
                        "CREATE TABLE reel_clips (project_id, row_id, reel_name, id, position, length, created_at, "
                        "score, name, note, starred)");
  ReelClip written{.row_id = 3, .reel = "A001", .clip = {}};
  written.clip = Clip{.id = 9,
                      .position = 2,
                      .length = 40,
                      .created_at = 1700000000.0,
                      .score = std::nullopt,
                      .name = "wide",
                      .note = "n",
                      .starred = true,
                      .label = ""};
  auto insert = conn_->prepare(insert_sql<ReelClip>({"project_id"}));
  ASSERT_TRUE(insert) << insert.error();
  insert->bind(1, 5);
  // project_id is parameter 1, row_id and reel_name take 2 and 3, and the clip's eight stored
  // columns take 4 to 11, so the next free parameter is 12. The label is computed and takes none.
  EXPECT_EQ(bind_row(*insert, written, 2), 12);
  ASSERT_TRUE(insert->run());
  // Each call prepares its own statement, so it reads what the table holds at that moment, and no
  // statement stays open on the table between the writes.
  const auto read_back = [&]() -> Result<ReelClip> {
    auto st = conn_->prepare("SELECT " + select_list<ReelClip>() + " FROM reel_clips");
    if (!st) return failure(st.error());
    auto row = st->step();
    if (!row || !*row) return failure("no row");
    return read_row<ReelClip>(*st);
  };
  auto back = read_back();
  ASSERT_TRUE(back) << back.error();
  written.clip.label = "WIDE";  // computed by the clip's own rule
  EXPECT_EQ(back->row_id, written.row_id);
  EXPECT_EQ(back->reel, written.reel);
  EXPECT_EQ(back->clip, written.clip);

  // An UPDATE through the same mapping, then a value edited by hand named by the row's label.
  written.reel = "B002";
  // Clearing the length checks that an empty optional is written as NULL over the 40 stored
  // before, rather than being skipped.
  written.clip.length = std::nullopt;
  auto update = conn_->prepare(update_sql<ReelClip>("row_id = ?"));
  ASSERT_TRUE(update) << update.error();
  // Without a start index the row is bound from parameter 1. The returned index, 11, is then
  // exactly the placeholder of the WHERE clause, so the two stay in step if a column is added.
  update->bind(bind_row(*update, written), 3);
  ASSERT_TRUE(update->run());
  back = read_back();
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->reel, "B002");
  EXPECT_EQ(back->clip, written.clip);
  testing::exec_or_fail(*conn_, "UPDATE reel_clips SET position = 'x'");
  back = read_back();
  ASSERT_FALSE(back);
  EXPECT_EQ(back.error(), "reel_clip.position is not an integer");
}

TEST_F(RowMapping, ValueReadsNameTheColumnOfAWrongValue) {
  testing::exec_or_fail(*conn_, "INSERT INTO clips (id, position, name) VALUES (1, 4, 'a'), (2, NULL, 'b')");
  auto st = conn_->prepare("SELECT id, position, name FROM clips ORDER BY id");
  ASSERT_TRUE(st) << st.error();
  // No field table is involved here: types, labels and selected columns are matched by position
  // only, so the three lists must keep the same order. The labels serve only to word the failures.
  auto rows = read_value_rows<std::int64_t, std::optional<std::int64_t>, std::string>(
      *st, {"clips.id", "clips.position", "clips.name"});
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0], std::make_tuple(std::int64_t{1}, std::optional<std::int64_t>{4}, std::string("a")));
  EXPECT_EQ(std::get<1>((*rows)[1]), std::nullopt);

  // A NULL where a value is required is a failure, not a silent zero.
  auto positions = conn_->prepare("SELECT position FROM clips ORDER BY id");
  ASSERT_TRUE(positions) << positions.error();
  auto list = read_value_list<std::int64_t>(*positions, "clips.position");
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), "clips.position is not an integer");
}

// Blobs as the vector tables hold them: a view while the statement stays on its row, owned bytes
// or 32-bit floats otherwise; a NULL or a text where a blob belongs is refused by its column's name.
TEST_F(RowMapping, BlobReadsGiveViewsBytesAndFloatsOrNameTheColumn) {
  testing::exec_or_fail(*conn_,
                        "CREATE TABLE frames (id INTEGER PRIMARY KEY, vector);"
                        "INSERT INTO frames VALUES (1, X'0000803F00000040'), (2, X''), (3, NULL), (4, 'text'),"
                        " (5, X'010203')");
  auto st = conn_->prepare("SELECT vector FROM frames WHERE id = ?");
  ASSERT_TRUE(st) << st.error();
  // The statement is reset before binding because SQLite refuses to bind to one that is still on a
  // row. An ASSERT inside the lambda leaves only the lambda, not the test.
  const auto on_row = [&](std::int64_t id) {
    st->reset();
    auto row = st->bind(1, id).step();
    ASSERT_TRUE(row && *row);
  };
  const std::array<std::string_view, 1> label{"frames.vector"};

  on_row(1);
  auto view = read_values<std::span<const std::byte>>(*st, label);
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(std::get<0>(*view).size(), 8u);
  // The eight bytes are two floats of four bytes each with the lowest byte first: 00 00 80 3F is
  // 1.0 and 00 00 00 40 is 2.0.
  auto floats = read_values<std::vector<float>>(*st, label);
  ASSERT_TRUE(floats) << floats.error();
  EXPECT_EQ(std::get<0>(*floats), (std::vector<float>{1.0F, 2.0F}));

  // An empty blob is a value, not a NULL. SQLite gives a null pointer for both, so the two can be
  // told apart only by the column's type.
  on_row(2);
  view = read_values<std::span<const std::byte>>(*st, label);
  ASSERT_TRUE(view) << view.error();
  EXPECT_TRUE(std::get<0>(*view).empty());
  auto bytes = read_values<Bytes>(*st, label);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_TRUE(std::get<0>(*bytes).empty());
  floats = read_values<std::vector<float>>(*st, label);
  ASSERT_TRUE(floats) << floats.error();
  EXPECT_TRUE(std::get<0>(*floats).empty());

  on_row(3);
  EXPECT_EQ(read_values<std::span<const std::byte>>(*st, label).error(), "frames.vector is not a blob");
  EXPECT_EQ(read_values<std::vector<float>>(*st, label).error(), "frames.vector is not a blob");
  // Wrapping the type in optional is what makes NULL acceptable. The same wrapping does not help
  // the text in row 4, which is still refused below.
  auto nothing = read_values<std::optional<Bytes>>(*st, label);
  ASSERT_TRUE(nothing) << nothing.error();
  EXPECT_EQ(std::get<0>(*nothing), std::nullopt);

  on_row(4);
  EXPECT_EQ(read_values<Bytes>(*st, label).error(), "frames.vector is not a blob");
  EXPECT_EQ(read_values<std::optional<std::vector<float>>>(*st, label).error(), "frames.vector is not a blob");

  on_row(5);
  // Three bytes are a valid blob, so the read as bytes succeeds; only the read as floats fails,
  // because 3 is not a multiple of 4.
  bytes = read_values<Bytes>(*st, label);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(std::get<0>(*bytes), (Bytes{std::byte{1}, std::byte{2}, std::byte{3}}));
  EXPECT_EQ(read_values<std::vector<float>>(*st, label).error(), "frames.vector is not a list of 32-bit floats");

  // Owned values outlive their rows; the walk stops at the first row that is not a blob.
  auto all = conn_->prepare("SELECT id, vector FROM frames ORDER BY id");
  ASSERT_TRUE(all) << all.error();
  // Rows 1 and 2 convert, with two floats and none, and row 3 holds NULL, so the walk ends there
  // and never reaches the text in row 4.
  auto rows = read_value_rows<std::int64_t, std::vector<float>>(*all, {"frames.id", "frames.vector"});
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error(), "frames.vector is not a blob");
  auto first = conn_->prepare("SELECT vector FROM frames WHERE id <= 2 ORDER BY id");
  ASSERT_TRUE(first) << first.error();
  auto list = read_value_list<Bytes>(*first, "frames.vector");
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].size(), 8u);
  EXPECT_TRUE((*list)[1].empty());
}

}  // namespace
}  // namespace tamrix::db
