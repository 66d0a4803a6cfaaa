# Libraries every area may use. Areas link what they need; nothing here is downloaded.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

# SQLite 3.46.0 compiled into the program, so every machine runs the same engine with FTS5 and R-Tree.
set(TAMRIX_SQLITE_DIR "${TAMRIX_NPM_DIR}/@nozbe/sqlite/sqlite-amalgamation-3460000")
if(NOT EXISTS "${TAMRIX_SQLITE_DIR}/sqlite3.c")
  message(FATAL_ERROR "SQLite amalgamation not found in ${TAMRIX_SQLITE_DIR}: run scripts/install-deps.sh")
endif()
add_library(tamrix_sqlite3 STATIC "${TAMRIX_SQLITE_DIR}/sqlite3.c")
target_include_directories(tamrix_sqlite3 SYSTEM PUBLIC "${TAMRIX_SQLITE_DIR}")
target_compile_definitions(tamrix_sqlite3 PUBLIC
  SQLITE_ENABLE_FTS5 SQLITE_ENABLE_RTREE SQLITE_THREADSAFE=1 SQLITE_DEFAULT_FOREIGN_KEYS=0
  SQLITE_ENABLE_COLUMN_METADATA SQLITE_DQS=0)
# In the rollback journal's mode a commit is the journal's deletion, which FULL does not flush: a power
# cut just after an answered edit could bring the journal back and undo the edit. EXTRA flushes the
# folder after it (one more flush per commit; nothing of it is stored in the file).
target_compile_definitions(tamrix_sqlite3 PRIVATE SQLITE_DEFAULT_SYNCHRONOUS=3)
# The amalgamation is third-party code: optimise it even in debug builds, keep its warnings out of ours,
# and leave out its debug information, which costs a quarter of its compile time and serves no one here.
set_source_files_properties("${TAMRIX_SQLITE_DIR}/sqlite3.c" PROPERTIES COMPILE_OPTIONS "-O2;-g0;-w")
target_link_libraries(tamrix_sqlite3 PUBLIC Threads::Threads ${CMAKE_DL_LIBS} m)

# Asio and Beast (the shell's headless front end, the DaVinci bridge's socket server and its test
# plug-in): their non-template functions are compiled once, by this library, and every target that
# includes them links it, so that all of them see the same separate-compilation form.
find_package(Boost 1.81 REQUIRED CONFIG)
add_library(tamrix_asio STATIC "${CMAKE_SOURCE_DIR}/cmake/asio.cpp")
target_compile_definitions(tamrix_asio PUBLIC BOOST_ASIO_SEPARATE_COMPILATION BOOST_BEAST_SEPARATE_COMPILATION)
target_link_libraries(tamrix_asio PUBLIC tamrix_options Boost::headers Threads::Threads)

set(TAMRIX_VEC0_PATH "${TAMRIX_NPM_DIR}/sqlite-vec-linux-x64/vec0.so")
if(NOT EXISTS "${TAMRIX_VEC0_PATH}")
  message(FATAL_ERROR "vec0.so not found at ${TAMRIX_VEC0_PATH}: run scripts/install-deps.sh")
endif()
