// Feeds arbitrary bytes to the three container readers the media probe runs on files that the
// metadata parser accepted: the ASF header, the ADTS frame scanner and the ISO-BMFF box walker.
// Any crash, hang, leak or sanitizer report is a failure; refusals are expected.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "media/container_readers.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamrix::media;
  const std::span<const std::uint8_t> bytes(data, size);
  {
    MemorySource src(bytes);
    MediaProbe probe;
    auto st = read_asf_header(src, probe);
    if (st) {
      // Sizes read from the bytes never outgrow the bytes.
      check(probe.video_tracks.size() + probe.audio_tracks.size() <= size / 24);
    }
  }
  {
    MemorySource src(bytes);
    MediaProbe probe;
    check(scan_adts_frames(src, probe).has_value());
    check(probe.audio_tracks.size() == 1 && probe.video_tracks.empty());
    if (probe.duration_ms) check(*probe.duration_ms >= 1);
  }
  {
    MemorySource src(bytes);
    auto n = count_sound_tracks(src, 0, size);
    check(n.has_value());
    check(*n <= size / 8);
  }
  return 0;
}
