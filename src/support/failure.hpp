// Failure: a failure whose caller takes another road depending on which one it was, as a code to
// branch on beside the text the user or the log reads.
//
// Most failures are only passed on and shown, and stay the plain texts of support/result.hpp. The
// few a caller must tell apart carry a code of their own domain's enum, so the caller reads
// `code` and never compares the words: a text can be reworded, or a translation added, without
// changing what the program does. A producer names the code at the place it decides; there is no
// conversion from a plain text, so a failure never gets a code by accident.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace tamrix {

template <class Code>
struct Failure {
  Code code;
  std::string text;
  bool operator==(const Failure&) const = default;
};

template <class T, class Code>
using Outcome = std::expected<T, Failure<Code>>;

template <class Code>
std::unexpected<Failure<Code>> failure(Code code, std::string text) {
  return std::unexpected<Failure<Code>>(Failure<Code>{code, std::move(text)});
}

}  // namespace tamrix
