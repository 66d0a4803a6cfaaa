/*
 * Measures UTF-8 to UTF-16 conversion and back on the same mixed text, at about 1 KiB and 1 MiB of
 * UTF-8, with the input prepared before the timed loop.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "support/text.hpp"

namespace {

std::string mixed_text(std::size_t bytes) {
  // Transcript-like: Chinese with some ASCII and an occasional emoji.
  const std::string piece = "\xE4\xBB\x8A\xE5\xA4\xA9\xE6\x88\x91\xE4\xBB\xAC\xE8\xAE\xB2 GPT4 \xF0\x9F\x98\x80 ok, ";
  // Only whole pieces are added, so no character is cut in half; 1,024 asked gives 35 pieces of 30
  // bytes, 1,050 in all.
  std::string s;
  while (s.size() < bytes) s += piece;
  return s;
}

void BM_Utf8ToUtf16(benchmark::State& state) {
  const std::string s = mixed_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tamrix::text::utf8_to_utf16(s));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_Utf8ToUtf16)->Arg(1 << 10)->Arg(1 << 20);

void BM_Utf16ToUtf8(benchmark::State& state) {
  const std::u16string s = tamrix::text::utf8_to_utf16(mixed_text(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(tamrix::text::utf16_to_utf8(s));
  // size() counts two-byte units here, hence the doubling.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size() * 2));
}
BENCHMARK(BM_Utf16ToUtf8)->Arg(1 << 10)->Arg(1 << 20);

}  // namespace
