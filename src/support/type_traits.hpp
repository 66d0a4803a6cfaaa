// Type traits the layers share, so each question about a type has one answer.
#pragma once

#include <optional>
#include <type_traits>

namespace tamrix {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
inline constexpr bool is_optional_v = is_optional<T>::value;

}  // namespace tamrix
