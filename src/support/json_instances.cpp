/*
 * Provides the definitions that the header's extern template declarations link against.
 */
#include "support/json_instances.hpp"

template class nlohmann::basic_json<>;
template class nlohmann::detail::serializer<nlohmann::json>;
template class nlohmann::detail::json_ref<nlohmann::json>;
template class std::vector<nlohmann::json>;
