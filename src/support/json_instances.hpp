// The JSON library's value type, its writer and the value list are compiled once, in
// json_instances.cpp, instead of in every file that touches a JSON value. The precompiled headers
// carry these declarations into every file of the project; a file built without them compiles its
// own copies, which is correct, only slower.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

extern template class nlohmann::basic_json<>;
extern template class nlohmann::detail::serializer<nlohmann::json>;
extern template class nlohmann::detail::json_ref<nlohmann::json>;
extern template class std::vector<nlohmann::json>;
