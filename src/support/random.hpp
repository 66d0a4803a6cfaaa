// Random identifiers and tokens from the kernel's generator. Thread-safe.
#pragma once

#include <cstddef>
#include <string>

namespace tamrix {

// `bytes` random bytes written as lower-case hexadecimal (twice as many characters). A kernel that
// cannot supply random bytes is a broken invariant: the process ends.
std::string random_hex(std::size_t bytes);

// A version-4 UUID: 36 characters, lower-case hexadecimal with hyphens (8-4-4-4-12).
std::string random_uuid_v4();

}  // namespace tamrix
