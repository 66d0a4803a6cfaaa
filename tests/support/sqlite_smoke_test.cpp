// Tests the compiled-in SQLite and db/sqlite_vec.cpp's vec0.
// The compiled-in SQLite is the one the databases are specified against, and vec0 is registered on
// every connection through the automatic-extension hook.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace {

using InitFn = int (*)(sqlite3*, char**, const sqlite3_api_routines*);

TEST(SqliteSmoke, CompiledInVersionWithFts5AndVec0) {
  EXPECT_STREQ(sqlite3_libversion(), "3.46.0");
  // RTLD_NOW resolves every symbol at load, so an unresolved function fails here and not in a
  // later query.
  void* handle = ::dlopen(TAMRIX_TEST_VEC0_PATH, RTLD_NOW);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  auto init = reinterpret_cast<InitFn>(::dlsym(handle, "sqlite3_vec_init"));
  ASSERT_NE(init, nullptr);
  // Registration has to come before the open below, because SQLite runs automatic extensions while
  // it opens a connection. The cast only fits the hook's parameter type; SQLite calls the function
  // with the three arguments of InitFn.
  ASSERT_EQ(sqlite3_auto_extension(reinterpret_cast<void (*)()>(init)), SQLITE_OK);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  // The message is copied before SQLite's buffer is freed; on success err stays null, which
  // sqlite3_free accepts.
  auto exec = [&](const std::string& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    std::string msg = err ? err : "";
    sqlite3_free(err);
    return std::make_pair(rc, msg);
  };
  EXPECT_EQ(exec("CREATE VIRTUAL TABLE docs USING fts5(body)").first, SQLITE_OK);
  EXPECT_EQ(exec("CREATE VIRTUAL TABLE r USING rtree(id, x0, x1)").first, SQLITE_OK);
  auto made = exec("CREATE VIRTUAL TABLE v USING vec0(embedding float[3])");
  ASSERT_EQ(made.first, SQLITE_OK) << made.second;
  ASSERT_EQ(exec("INSERT INTO v(rowid, embedding) VALUES (1,'[1,0,0]'),(2,'[0,1,0]'),(3,'[0.9,0.1,0]')").first,
            SQLITE_OK);

  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT rowid FROM v WHERE embedding MATCH ? AND k = 2 ORDER BY distance", -1, &st,
                               nullptr),
            SQLITE_OK);
  // Distances from the query are 0 for row 1, about 0.14 for row 3 and about 1.41 for row 2, so k
  // = 2 leaves rows 1 and 3. SQLITE_STATIC is enough because the literal outlives the statement.
  sqlite3_bind_text(st, 1, "[1,0,0]", -1, SQLITE_STATIC);
  std::vector<long> ids;
  while (sqlite3_step(st) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
  EXPECT_EQ(ids, (std::vector<long>{1, 3}));
  sqlite3_close(db);
  // The hook is process-wide, so it is cleared for connections opened later.
  sqlite3_reset_auto_extension();
}

}  // namespace
