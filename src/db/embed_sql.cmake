# Writes a C++ source holding each schema script byte for byte, so the program runs exactly the
# text kept in the tree. Run by the build:
#   cmake -DOUT=<cpp> -DWORKSPACE_SCHEMA_SQL=<file> -DSEARCH_SCHEMA_SQL=<file> -P embed_sql.cmake
set(body "// Generated from the .sql files in src/db/sql by embed_sql.cmake; do not edit.\n#include \"db/schema.hpp\"\n\nnamespace tamrix::db {\nnamespace {\n")
set(defs "")
foreach(name IN ITEMS WORKSPACE_SCHEMA_SQL SEARCH_SCHEMA_SQL)
  set(file "${${name}}")
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX REPLACE "(('[^']+',){16})" "\\1\n" bytes "${bytes}")
  string(APPEND body "constexpr char k${name}[] = {\n${bytes}'\\0'};\n")
  string(APPEND defs "extern const std::string_view ${name} = std::string_view(k${name}, ${size});\n")
endforeach()
string(APPEND body "}  // namespace\n\n${defs}\n}  // namespace tamrix::db\n")
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
