# Writes a C++ source that holds the bytes of INPUT as the body of the function NAME (returning
# std::string_view) in namespace NAMESPACE; HEADER declares it. Run at build time, so an edited input
# rebuilds the library without a new configure.
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
# Sixteen bytes to a line of the array.
string(REPEAT "[0-9a-f]" 32 sixteen_bytes)
string(REGEX REPLACE "(${sixteen_bytes})" "\\1\n    " array "${bytes}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," array "${array}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.
#include \"${HEADER}\"

#include <cstddef>
#include <string_view>

namespace ${NAMESPACE} {
namespace {
constexpr char bytes[${byte_count} + 1] = {
    ${array}'\\0'};
}  // namespace

std::string_view ${NAME}() { return {bytes, ${byte_count}}; }
}  // namespace ${NAMESPACE}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
