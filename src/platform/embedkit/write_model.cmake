# Writes one stand-in parameter file: cmake -DOUT=<file> -DKIND=<kind> [-DDIMENSION=<n>] -P write_model.cmake
# The text prefixes are the ones the trained model was taught to expect; the lexical stand-in drops them so
# that a query and a passage are compared on their own words. Image models and projectors carry none.
get_filename_component(dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
if(NOT DEFINED DIMENSION OR DIMENSION STREQUAL "")
  set(DIMENSION 384)
endif()
if(KIND STREQUAL "text-embedding" OR KIND STREQUAL "text-reranker")
  file(WRITE "${OUT}" "tamrix-embedkit 1\nkind ${KIND}\ndimension ${DIMENSION}\nignore-prefix query: \nignore-prefix passage: \n")
elseif(KIND STREQUAL "wemm-projector")
  file(WRITE "${OUT}" "tamrix-embedkit 1\nkind ${KIND}\n")
else()
  file(WRITE "${OUT}" "tamrix-embedkit 1\nkind ${KIND}\ndimension ${DIMENSION}\n")
endif()
