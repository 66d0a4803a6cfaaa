// What the grammar builder and the engine agree on about the grammar files. Plain C++17: this
// header is included on both sides of the OpenFst boundary.
//
// Arc labels are Unicode scalar values (0 is epsilon). A character that no tagger arc reads is
// handed to the tagger as kOtherLabel, which every grammar copies through unchanged; the engine
// puts the original characters back in order afterwards.
//
// The tagger writes the numbers it reads as tokens,
//   name{"value"}   or, with named fields,   name{key:"value"key:"value"}
// and every other character as it is, with '{', '}', '"' and '\' escaped by '\' (inside values too).
// The engine reorders the fields of each token into the order the verbalizer reads (kFieldOrders)
// and hands every token, written the same way, to the verbalizer, which writes its text.
#pragma once

#include <cstdint>

namespace tamrix::itn {

inline constexpr std::int32_t OTHER_LABEL = 0x110000;

struct FieldOrder {
  const char* token;
  const char* fields[3];
};
// Tokens whose spoken order differs from their written order.
inline constexpr FieldOrder FIELD_ORDERS[] = {
    {"fraction", {"numerator", "denominator", nullptr}},
};

}  // namespace tamrix::itn
