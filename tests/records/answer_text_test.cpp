// Tests records/record.cpp (the writer's text).
// The text the writer gives for a large, varied transcript answer and for every kind of number is
// pinned: the interface, stored documents and peers compare these bytes, so a faster writer has to
// give exactly the text the first one gave. Each case is generated deterministically and its text
// checked by length and a 64-bit FNV-1a hash recorded from that first writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.hpp"
#include "records/transcript.hpp"
#include "support/json_reader.hpp"

namespace {

using namespace tamrix;

struct Fingerprint {
  std::size_t length = 0;
  std::uint64_t hash = 0;
  bool operator==(const Fingerprint&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Fingerprint& f) {
  return os << "{" << f.length << ", 0x" << std::hex << f.hash << std::dec << "}";
}

Fingerprint fingerprint(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return {text.size(), h};
}

// splitmix64: the same sequence on every machine.
struct Numbers {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

// Pieces of text the escaper treats differently: plain runs, quotes and backslashes, every control
// character, DEL, two- to four-byte UTF-8, U+FFFD written out, and broken UTF-8 of each kind (lone
// continuation, cut sequences, overlong forms, surrogates, beyond U+10FFFF, bytes never valid).
const std::vector<std::string>& pieces() {
  static const std::vector<std::string> made = [] {
    std::vector<std::string> out = {"word",
                                    "so",
                                    " ",
                                    "Hello, world.",
                                    "\"",
                                    "\\",
                                    "\x7f",
                                    "/",
                                    "\xc3\xa9",
                                    "\xe4\xbd\xa0\xe5\xa5\xbd",
                                    "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe5\xb9\x95",
                                    "\xf0\x9f\x98\x80",
                                    "\xef\xbf\xbd",
                                    "\xef\xbb\xbf",
                                    "\xe2\x80\xa8",
                                    "\x80",
                                    "\xbf",
                                    "\xc3",
                                    "\xe4\xbd",
                                    "\xf0\x9f\x98",
                                    "\xc0\xaf",
                                    "\xe0\x80\xaf",
                                    "\xed\xa0\x80",
                                    "\xed\xbf\xbf",
                                    "\xf4\x90\x80\x80",
                                    "\xf5\x80\x80\x80",
                                    "\xfe",
                                    "\xff",
                                    std::string(40, 'a')};
    for (int c = 0; c < 0x20; ++c) out.emplace_back(1, static_cast<char>(c));
    return out;
  }();
  return made;
}

std::string varied_text(Numbers& n, std::size_t max_pieces) {
  std::string out;
  const std::size_t count = n.below(max_pieces + 1);
  for (std::size_t i = 0; i < count; ++i) {
    // Mostly plain words, as real speech is, with the rare pieces mixed in.
    const std::size_t pick = n.below(8) < 5 ? n.below(4) : n.below(pieces().size());
    out += pieces()[pick];
  }
  return out;
}

// Doubles of every form: confidences as recognisers give them, arbitrary bit patterns (subnormals,
// NaNs, infinities, both zeros), values around the limits of the plain form and halves that a
// rounding writer would get wrong.
double varied_double(Numbers& n) {
  static constexpr double edges[] = {0.0,      -0.0,
                                     1e-5,     9.999999999999999e-6,
                                     1e16,     9999999999999998.0,
                                     1e15,     5e-324,
                                     2.5e-308, 1.7976931348623157e308,
                                     0.5,      0.125,
                                     0.0005,   1.0005,
                                     2.675,    0.30000000000000004,
                                     1e-7,     123456789012345680.0,
                                     1.0,      -1.0,
                                     100.0,    1e21,
                                     1e22,     1e23};
  switch (n.below(5)) {
    case 0: return std::bit_cast<double>(n.next());
    case 1: return edges[n.below(std::size(edges))];
    case 2: return static_cast<double>(n.below(1000001)) / 1e6;
    case 3: return static_cast<double>(static_cast<float>(n.below(1001)) / 1000.0f);
    default: return (static_cast<double>(n.next() >> 11) * 0x1p-53 - 0.5) * std::pow(10.0, n.below(45) - 22.0);
  }
}

float varied_float(Numbers& n) {
  static constexpr float edges[] = {0.0f, -0.0f, 1e-6f, 9.9999994e-7f, 1e13f, 9.999999e12f, 1.4e-45f, 3.4028235e38f};
  switch (n.below(3)) {
    case 0: return std::bit_cast<float>(static_cast<std::uint32_t>(n.next()));
    case 1: return edges[n.below(std::size(edges))];
    default: return static_cast<float>(n.below(1001)) / 1000.0f;
  }
}

std::int32_t varied_int(Numbers& n) {
  switch (n.below(4)) {
    case 0: return static_cast<std::int32_t>(static_cast<std::uint32_t>(n.next()));
    case 1: return n.below(2) ? INT32_MIN : INT32_MAX;
    default: return static_cast<std::int32_t>(n.below(7'200'000));
  }
}

// A two-hour-like answer: 1,500 segments, 20,000 words, speakers and marked ranges.
struct Answer {
  std::vector<transcript::StoredSpeakerRecord> speakers;
  std::vector<transcript::StoredTranscriptSegment> segments;
};

Answer varied_answer() {
  Numbers n{20261217};
  Answer out;
  for (std::int32_t s = 0; s < 4; ++s) out.speakers.push_back({s + 1, varied_text(n, 3)});
  std::size_t words_left = 20'000;
  for (std::int32_t i = 0; i < 1500; ++i) {
    transcript::StoredTranscriptSegment seg;
    seg.id = varied_int(n);
    seg.segment_index = i;
    if (n.below(4) != 0) seg.speaker_id = static_cast<std::int32_t>(n.below(4) + 1);
    if (n.below(3) != 0) seg.speaker_name = varied_text(n, 2);
    seg.start_ms = varied_int(n);
    seg.end_ms = varied_int(n);
    seg.text = varied_text(n, 30);
    if (n.below(10) != 0) {
      seg.words.emplace();
      const std::size_t count = i == 1499 ? words_left : std::min<std::size_t>(words_left, n.below(27));
      words_left -= count;
      for (std::size_t w = 0; w < count; ++w) {
        transcript::StoredTranscriptWord word{varied_int(n), varied_text(n, 3), varied_int(n), varied_int(n), {}};
        if (n.below(6) != 0) word.confidence = varied_double(n);
        seg.words->push_back(std::move(word));
      }
    }
    for (auto* ranges : {&seg.deleted_ranges, &seg.highlighted_ranges}) {
      const std::size_t count = n.below(6) == 0 ? n.below(4) : 0;
      for (std::size_t r = 0; r < count; ++r) {
        std::optional<std::string> removal;
        if (n.below(2)) removal = varied_text(n, 1);
        ranges->push_back({varied_int(n), seg.id, varied_int(n), varied_int(n), varied_text(n, 4), removal});
      }
    }
    out.segments.push_back(std::move(seg));
  }
  return out;
}

TEST(AnswerText, AVariedTwoHourTranscriptIsWrittenAsBefore) {
  const Answer answer = varied_answer();
  EXPECT_EQ(fingerprint(records::write_text(answer.speakers)), (Fingerprint{108, 0xf353118ab038ae56ULL}));
  EXPECT_EQ(fingerprint(records::write_text(answer.segments)), (Fingerprint{2427605, 0xee789d8da8d22cULL}));
}

TEST(AnswerText, EveryKindOfNumberIsWrittenAsBefore) {
  Numbers n{7};
  std::string doubles;
  std::string floats;
  for (int i = 0; i < 200'000; ++i) {
    json::append_double(doubles, varied_double(n));
    doubles.push_back(' ');
    json::append_float(floats, varied_float(n));
    floats.push_back(' ');
  }
  EXPECT_EQ(fingerprint(doubles), (Fingerprint{3262054, 0xdd5cf987c18c36b9ULL}));
  EXPECT_EQ(fingerprint(floats), (Fingerprint{1866113, 0x155ec42907f568c7ULL}));
}

}  // namespace
