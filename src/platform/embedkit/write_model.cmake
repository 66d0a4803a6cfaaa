# Writes one stand-in parameter file: cmake -DOUT=<file> -DKIND=<text-embedding|text-reranker> -P write_model.cmake
# The prefixes are the ones the trained model was taught to expect; the lexical stand-in drops them so
# that a query and a passage are compared on their own words.
get_filename_component(dir "${OUT}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
file(WRITE "${OUT}" "tamrix-embedkit 1\nkind ${KIND}\ndimension 384\nignore-prefix query: \nignore-prefix passage: \n")
