#include "media/frame_reader.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "media/ffmpeg.hpp"
#include "media/probe.hpp"
#include "support/media_time.hpp"
#include "support/process.hpp"
#include "support/text.hpp"

namespace tamrix::media {

namespace {

using Kind = FrameReaderError::Kind;

constexpr std::string_view HANDLER_FAILED = "decoded frame callback failed: ";

std::unexpected<FrameReaderError> fail(Kind kind, std::string text) {
  return std::unexpected(FrameReaderError{kind, std::move(text)});
}

std::string path_text(const std::filesystem::path& p) { return text::to_valid_utf8(p.string()); }

// The first whitespace-separated token after the first occurrence of `key`.
std::optional<std::string_view> token_after(std::string_view line, std::string_view key) {
  const auto at = line.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + key.size());
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  const auto end = rest.find_first_of(" \t");
  return rest.substr(0, end);
}

template <class T>
std::optional<T> parse_integer(std::string_view text, bool allow_plus) {
  if (allow_plus && text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out))
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return out;
}

bool valid_size(std::uint32_t w, std::uint32_t h) {
  return (w == SCENE_FRAME_LONG_SIDE && h == SCENE_FRAME_SHORT_SIDE) ||
         (w == SCENE_FRAME_SHORT_SIDE && h == SCENE_FRAME_LONG_SIDE);
}

// The frames handed over so far: their number, and the reading's end, which is the last frame's end
// (its duration, else the step from the frame before it).
class FrameTally {
 public:
  void add(std::int64_t pts, std::optional<std::int64_t> duration, std::uint32_t width, std::uint32_t height) {
    previous_pts_ = last_pts_;
    last_pts_ = pts;
    last_duration_ = duration;
    width_ = width;
    height_ = height;
    ++count_;
  }

  std::uint64_t count() const { return count_; }
  std::int64_t last_pts() const { return last_pts_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

  FrameReadSummary summary() const {
    std::int64_t step = 1;
    if (last_duration_ && *last_duration_ > 0) step = *last_duration_;
    else if (count_ >= 2 && last_pts_ - previous_pts_ > 0) step = last_pts_ - previous_pts_;
    return {count_, saturating_add(last_pts_, step), width_, height_};
  }

 private:
  std::uint64_t count_ = 0;
  std::int64_t last_pts_ = 0;
  std::int64_t previous_pts_ = 0;
  std::optional<std::int64_t> last_duration_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

// Pairs showinfo records with the frames' bytes, in whichever order the two pipes deliver them.
class FramePairing {
 public:
  explicit FramePairing(const FrameHandler& handler) : handler_(handler) {}

  void on_stderr_line(std::string_view line) {
    if (auto record = parse_showinfo_line(line)) {
      records_.push_back(std::move(*record));
      seen_record_ = true;
      pump();
    } else {
      tail_.emplace_back(line);
      if (tail_.size() > FFMPEG_STDERR_TAIL_LINES) tail_.pop_front();
    }
  }

  void on_stdout(std::string_view bytes) {
    if (error_) return;
    bytes_.append(bytes);
    pump();
  }

  // After the run: a record whose bytes never came in full is a truncated frame.
  void finish() {
    pump();
    if (error_ || records_.empty()) return;
    const auto& record = records_.front();
    const std::size_t expected = std::size_t{record.width} * record.height * 3;
    error_ = FrameReaderError{Kind::Truncated, "FFmpeg frame " + std::to_string(tally_.count()) +
                                                   " was truncated: expected " + std::to_string(expected) +
                                                   " bytes, received " + std::to_string(bytes_.size() - offset_)};
  }

  const std::optional<FrameReaderError>& error() const { return error_; }
  bool seen_record() const { return seen_record_; }
  std::atomic<bool>& stop() { return stop_; }

  std::string tail() const {
    std::string out;
    for (const auto& l : tail_) {
      if (!out.empty()) out.push_back('\n');
      out.append(text::to_valid_utf8(l));
    }
    return out;
  }

  FrameReadSummary summary() const { return tally_.summary(); }

 private:
  void raise(Kind kind, std::string text) {
    error_ = FrameReaderError{kind, std::move(text)};
    stop_.store(true);
  }

  void pump() {
    while (!error_ && !records_.empty()) {
      const FrameMetadata& record = records_.front();
      if (record.frame_number != tally_.count())
        return raise(Kind::BadMetadata, "invalid FFmpeg frame metadata: " + record.line);
      if (tally_.count() == 0) {
        if (!valid_size(record.width, record.height))
          return raise(Kind::BadSize, "FFmpeg produced an unexpected scene-detection frame size: " +
                                          std::to_string(record.width) + "x" + std::to_string(record.height));
      } else if (record.width != tally_.width() || record.height != tally_.height()) {
        return raise(Kind::BadMetadata, "invalid FFmpeg frame metadata: " + record.line);
      }
      const std::size_t size = std::size_t{record.width} * record.height * 3;
      if (bytes_.size() - offset_ < size) return;
      const DecodedFrame frame{std::span(reinterpret_cast<const std::uint8_t*>(bytes_.data() + offset_), size),
                               tally_.count(),
                               record.pts,
                               record.duration,
                               record.width,
                               record.height,
                               std::size_t{record.width} * 3};
      if (auto handled = handler_(frame); !handled)
        return raise(Kind::HandlerFailed, std::string(HANDLER_FAILED) + handled.error());
      offset_ += size;
      tally_.add(record.pts, record.duration, record.width, record.height);
      records_.pop_front();
      // Drop consumed bytes once they are the larger part, so the buffer stays about a frame long.
      if (offset_ > bytes_.size() / 2) {
        bytes_.erase(0, offset_);
        offset_ = 0;
      }
    }
  }

  const FrameHandler& handler_;
  std::deque<FrameMetadata> records_;
  std::deque<std::string> tail_;
  std::string bytes_;
  std::size_t offset_ = 0;
  FrameTally tally_;
  bool seen_record_ = false;
  std::optional<FrameReaderError> error_;
  std::atomic<bool> stop_{false};
};

// Copies of the decoded frames on their way to the handler's thread. The reader blocks while
// `depth` frames wait; the handler's first failure is kept and refuses every later frame.
class FrameQueue {
 public:
  FrameQueue(const FrameHandler& handler, std::size_t depth)
      : handler_(handler), depth_(std::max<std::size_t>(depth, 1)) {
    worker_ = std::async(std::launch::async, [this] { drain(); });
  }
  ~FrameQueue() { close(); }
  FrameQueue(const FrameQueue&) = delete;
  FrameQueue& operator=(const FrameQueue&) = delete;

  Status push(const DecodedFrame& frame) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queued_.size() < depth_ || failure_; });
    if (failure_) return failure(*failure_);
    Queued item;
    if (!spare_.empty()) {
      item.pixels = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    item.pixels.assign(frame.pixels.begin(), frame.pixels.end());
    item.frame = frame;
    lock.lock();
    queued_.push_back(std::move(item));
    changed_.notify_all();
    return {};
  }

  // Waits until the handler has seen every queued frame (or failed); rethrows what it threw.
  Status finish() {
    close();
    worker_.get();
    if (failure_) return failure(*failure_);
    return {};
  }

 private:
  struct Queued {
    std::vector<std::uint8_t> pixels;
    DecodedFrame frame;
  };

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  void drain() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !queued_.empty() || closed_; });
      if (queued_.empty()) return;
      Queued item = std::move(queued_.front());
      queued_.pop_front();
      changed_.notify_all();
      lock.unlock();
      item.frame.pixels = std::span<const std::uint8_t>(item.pixels);
      Status handled;
      try {
        handled = handler_(item.frame);
      } catch (...) {
        lock.lock();
        failure_ = "the frame handler threw";
        changed_.notify_all();
        throw;
      }
      lock.lock();
      if (!handled) {
        failure_ = std::move(handled.error());
        queued_.clear();
        changed_.notify_all();
        return;
      }
      spare_.push_back(std::move(item.pixels));
    }
  }

  const FrameHandler& handler_;
  const std::size_t depth_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Queued> queued_;
  std::vector<std::vector<std::uint8_t>> spare_;
  bool closed_ = false;
  std::optional<std::string> failure_;
  std::future<void> worker_;  // last, so it is waited for before the rest goes
};

// ---- Reading in pieces ----------------------------------------------------------------------------

constexpr std::string_view SCALE_FILTER =
    "scale=w=if(gte(iw\\,ih)\\,320\\,180):h=if(gte(iw\\,ih)\\,180\\,320):flags=area";
// Only each frame's number, time and size are read from showinfo; its checksums would cost a pass
// over every frame's pixels.
constexpr std::string_view INFO_FILTER = "showinfo=checksum=0";
// Frames the decode whose frames are handed over may run ahead of the handler whatever the others hold
// (the first decode also while the reading is being planned).
constexpr std::size_t FIRST_DECODE_FRAMES = 128;
// The most frames a decode started ahead covers.
constexpr std::size_t PIECE_FRAMES = 450;
// Decodes running ahead of the one handing its frames over.
constexpr std::size_t AHEAD_DECODES = 2;

std::vector<std::string> decode_args(const std::filesystem::path& video, std::vector<std::string> input_options,
                                     std::string filter) {
  std::vector<std::string> args{"-loglevel", "info"};
  args.insert(args.end(), input_options.begin(), input_options.end());
  args.insert(args.end(), {"-i", media::file_arg(video), "-map", "0:v:0", "-an", "-sn", "-dn", "-vf", std::move(filter),
                           "-fps_mode", "passthrough", "-pix_fmt", "bgr24", "-f", "rawvideo", "pipe:1"});
  return args;
}

struct Ratio {
  std::int64_t num = 0;
  std::int64_t den = 1;
};

// 128-bit products: a timestamp times a time base's terms may exceed 64 bits.
__extension__ typedef __int128 Wide;

// ffmpeg's av_rescale_q: a * from / to, rounded to the nearest, halves away from zero.
std::optional<std::int64_t> rescale(std::int64_t a, Ratio from, Ratio to) {
  const Wide b = static_cast<Wide>(from.num) * to.den;
  const Wide c = static_cast<Wide>(from.den) * to.num;
  if (b <= 0 || c <= 0) return std::nullopt;
  const bool negative = a < 0;
  const Wide n = (negative ? -static_cast<Wide>(a) : static_cast<Wide>(a)) * b;
  const Wide q = (n + c / 2) / c;
  if (q > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  return negative ? -static_cast<std::int64_t>(q) : static_cast<std::int64_t>(q);
}

std::optional<Ratio> parse_ratio(std::string_view text) {
  const auto parts = media::parse_fraction(text);
  constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!parts || parts->first > most || parts->second > most) return std::nullopt;
  return Ratio{static_cast<std::int64_t>(parts->first), static_cast<std::int64_t>(parts->second)};
}

// "12.345678" (ffprobe's six decimals) as microseconds, exactly.
std::optional<std::int64_t> parse_micros(std::string_view text) {
  bool negative = false;
  if (text.starts_with('-')) {
    negative = true;
    text.remove_prefix(1);
  }
  const auto dot = text.find('.');
  const auto whole = parse_integer<std::int64_t>(text.substr(0, dot), false);
  if (!whole || *whole > std::numeric_limits<std::int64_t>::max() / 1'000'000) return std::nullopt;
  std::int64_t micros = *whole * 1'000'000;
  if (dot != std::string_view::npos) {
    std::string_view fraction = text.substr(dot + 1);
    if (fraction.empty() || fraction.size() > 6) return std::nullopt;
    auto digits = parse_integer<std::int64_t>(fraction, false);
    if (!digits) return std::nullopt;
    for (std::size_t i = fraction.size(); i < 6; ++i) *digits *= 10;
    micros += *digits;
  }
  return negative ? -micros : micros;
}

// What a decode started ahead needs to give each frame the time and selection that the first decode
// gives it: ffmpeg shifts a file's timestamps by its start time unless asked to copy them, and the
// frame times count from the first decoded frame.
struct ReadingPlan {
  Ratio time_base;
  std::int64_t shift_ticks = 0;      // added to every timestamp, in stream ticks
  std::int64_t first_us = 0;         // the first frame's shifted time in microseconds
  double frame_interval = 0;         // seconds
  double rate = 0;                   // frames kept per second, or the stream's own rate
  std::int64_t start_us = 0;         // the file's start time
  std::int64_t piece_us = 0;         // media time a decode started ahead covers
  std::vector<std::int64_t> splits;  // keyframe times (microseconds from the first frame), ascending
};

std::vector<std::string> probe_lines(const std::vector<std::string>& argv) {
  auto ran = process::run(argv);
  if (!ran || !ran->exit.success()) return {};
  std::vector<std::string> lines;
  std::string_view rest = ran->stdout_text;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return lines;
}

std::string seconds_text(std::int64_t micros) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%s%lld.%06lld", micros < 0 ? "-" : "",
                static_cast<long long>(std::abs(micros) / 1'000'000),
                static_cast<long long>(std::abs(micros) % 1'000'000));
  return buffer;
}

// The stream's time base, rate and first frame, and the keyframes near every `ahead` seconds. Nothing
// when the file is too short to split or a value is missing: the reading then stays in one piece.
std::optional<ReadingPlan> plan_reading(const std::filesystem::path& video, std::optional<std::uint32_t> sampling_rate,
                                        const FrameReadOptions& options) {
  if (!(options.ahead_seconds > 0) || !std::isfinite(options.ahead_seconds)) return std::nullopt;
  auto ffprobe = media::resolve_ffprobe_path();
  if (!ffprobe) return std::nullopt;
  const std::string input = media::file_arg(video);
  const auto facts = probe_lines(
      {ffprobe->string(), "-v", "error", "-select_streams", "v:0", "-read_intervals", "%+#8", "-show_entries",
       "stream=time_base,r_frame_rate:format=start_time,duration:frame=best_effort_timestamp", "-of", "default=nw=1",
       input});
  std::optional<Ratio> time_base, frame_rate;
  std::optional<std::int64_t> start_us, duration_us, first_ticks;
  for (const std::string& line : facts) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string_view key = std::string_view(line).substr(0, eq);
    const std::string_view value = std::string_view(line).substr(eq + 1);
    if (key == "time_base" && !time_base) time_base = parse_ratio(value);
    else if (key == "r_frame_rate" && !frame_rate) frame_rate = parse_ratio(value);
    else if (key == "start_time" && !start_us) start_us = parse_micros(value);
    else if (key == "duration" && !duration_us) duration_us = parse_micros(value);
    else if (key == "best_effort_timestamp" && !first_ticks) first_ticks = parse_integer<std::int64_t>(value, true);
  }
  if (!time_base || !frame_rate || !start_us || !duration_us || !first_ticks) return std::nullopt;
  ReadingPlan plan;
  plan.time_base = *time_base;
  plan.start_us = *start_us;
  auto shift = rescale(-*start_us, {1, 1'000'000}, *time_base);
  if (!shift) return std::nullopt;
  plan.shift_ticks = *shift;
  auto first = rescale(*first_ticks + plan.shift_ticks, *time_base, {1, 1'000'000});
  if (!first) return std::nullopt;
  plan.first_us = *first;
  plan.frame_interval = static_cast<double>(frame_rate->den) / static_cast<double>(frame_rate->num);
  plan.rate = sampling_rate && *sampling_rate != 0 ? static_cast<double>(*sampling_rate)
                                                   : static_cast<double>(frame_rate->num) / frame_rate->den;
  // A piece held in memory is at most PIECE_FRAMES frames (about 78 MB at 320x180).
  const double piece_seconds = std::min(options.ahead_seconds, static_cast<double>(PIECE_FRAMES) / plan.rate);
  const std::int64_t ahead_us = static_cast<std::int64_t>(piece_seconds * 1e6);
  plan.piece_us = ahead_us;
  if (ahead_us <= 0 || *duration_us < 2 * ahead_us) return std::nullopt;

  // A few seconds of packets from every place a piece should start; their keyframes are the splits.
  std::string intervals;
  for (std::int64_t at = ahead_us; at + ahead_us / 2 < *duration_us; at += ahead_us) {
    if (!intervals.empty()) intervals += ',';
    intervals += seconds_text(*start_us + at) + "%+#120";
  }
  if (intervals.empty()) return std::nullopt;
  const auto packets = probe_lines({ffprobe->string(), "-v", "error", "-select_streams", "v:0", "-read_intervals",
                                    intervals, "-show_entries", "packet=pts,flags", "-of", "csv=p=0", input});
  std::vector<std::int64_t> keyframes;
  for (const std::string& line : packets) {
    const auto comma = line.find(',');
    if (comma == std::string::npos || line.find('K', comma) == std::string::npos) continue;
    auto ticks = parse_integer<std::int64_t>(std::string_view(line).substr(0, comma), true);
    if (!ticks) continue;
    auto us = rescale(*ticks + plan.shift_ticks, *time_base, {1, 1'000'000});
    if (us && *us > plan.first_us) keyframes.push_back(*us - plan.first_us);
  }
  std::sort(keyframes.begin(), keyframes.end());
  keyframes.erase(std::unique(keyframes.begin(), keyframes.end()), keyframes.end());
  std::int64_t previous = 0;
  for (std::int64_t at = ahead_us; at + ahead_us / 2 < *duration_us; at += ahead_us) {
    const auto k =
        std::lower_bound(keyframes.begin(), keyframes.end(), std::max(at - ahead_us / 2, previous + ahead_us / 2));
    if (k == keyframes.end()) break;
    plan.splits.push_back(*k);
    previous = *k;
  }
  if (plan.splits.empty()) return std::nullopt;
  return plan;
}

struct OwnedFrame {
  std::vector<std::uint8_t> pixels;
  std::int64_t pts = 0;
  std::optional<std::int64_t> duration;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

bool same_frame(const OwnedFrame& a, const OwnedFrame& b) {
  return a.pts == b.pts && a.duration == b.duration && a.width == b.width && a.height == b.height &&
         a.pixels == b.pixels;
}

std::expected<FrameReadSummary, FrameReaderError> reading_outcome(
    const std::expected<media::FfmpegOutput, media::FfmpegFailure>& ran, FramePairing& pairing,
    const std::filesystem::path& ffmpeg) {
  using FailureKind = media::FfmpegFailure::Kind;
  if (!ran && ran.error().kind == FailureKind::Start) {
    if (ran.error().detail.find("awaited") != std::string::npos)
      return fail(Kind::WaitFailed, "failed to wait for FFmpeg: " + ran.error().detail);
    return fail(Kind::StartFailed, "failed to start FFmpeg at " + path_text(ffmpeg) + ": " + ran.error().detail);
  }
  if (!pairing.error()) pairing.finish();
  if (pairing.error()) {
    // The first record never came: ffmpeg found nothing to decode, whatever else went wrong.
    if (!pairing.seen_record() && pairing.error()->kind == Kind::Truncated)
      return fail(Kind::NoFrames, "FFmpeg ended before producing decoded frame metadata");
    return std::unexpected(*pairing.error());
  }
  if (!pairing.seen_record()) return fail(Kind::NoFrames, "FFmpeg ended before producing decoded frame metadata");
  if (!ran && ran.error().kind == FailureKind::ExitCode) {
    const std::string code = ran.error().signal != 0 ? "unknown" : std::to_string(ran.error().exit_code);
    return fail(Kind::ExitStatus, "FFmpeg decoding failed with status " + code + ": " + pairing.tail());
  }
  if (!ran) return fail(Kind::ReadFailed, "failed to read a decoded FFmpeg frame: " + ran.error().detail);
  return pairing.summary();
}

// The frames a reading in pieces holds, over all its decodes together: their bytes within one budget,
// so that memory does not grow with the decodes in flight, and the buffers of frames handed over, kept
// for later frames of any decode (no decode allocates, and faults in, a buffer per frame, and no buffer
// freed by one decode's thread is left to that thread's heap).
class HeldFrames {
 public:
  explicit HeldFrames(std::size_t budget_bytes) : budget_bytes_(budget_bytes) {}

  // A handed-over frame's pixels, for a later frame; kept only while the queued frames and the spares
  // together stay within the budget.
  void give_back(std::vector<std::uint8_t> pixels) {
    std::lock_guard lock(mutex);
    if (bytes + (spare.size() + 1) * pixels.size() <= budget_bytes_) spare.push_back(std::move(pixels));
  }

  bool within_budget(std::size_t more) const { return bytes + more <= budget_bytes_; }

  std::mutex mutex;
  std::condition_variable changed;
  std::size_t bytes = 0;  // of the frames queued in all decodes
  std::vector<std::vector<std::uint8_t>> spare;

 private:
  const std::size_t budget_bytes_;
};

// One ffmpeg of a reading in pieces, on a thread of its own: its frames are copied into a queue of
// at most `capacity`, and ffmpeg waits on its pipe while the queue is full. Beyond its first `reserved`
// frames the queue also waits for room in the reading's budget; the reserve lets the decode that the
// handler waits for always go on.
class Decode {
 public:
  Decode(HeldFrames& held, std::filesystem::path ffmpeg, std::vector<std::string> args, std::size_t capacity,
         std::size_t reserved, std::int64_t start_pts, std::uint64_t first_index)
      : start_pts_(start_pts),
        first_index_(first_index),
        held_(held),
        ffmpeg_(std::move(ffmpeg)),
        capacity_(std::max<std::size_t>(capacity, 1)),
        reserved_(std::max<std::size_t>(reserved, 1)) {
    worker_ = std::async(std::launch::async, [this, args = std::move(args)]() mutable { run(std::move(args)); });
  }
  ~Decode() {
    stop();
    worker_.wait();
  }
  Decode(const Decode&) = delete;
  Decode& operator=(const Decode&) = delete;

  // The next frame, or nothing once the decode has ended and every frame was taken.
  std::optional<OwnedFrame> pop() {
    std::unique_lock lock(held_.mutex);
    held_.changed.wait(lock, [&] { return !frames_.empty() || ended_; });
    if (frames_.empty()) return std::nullopt;
    OwnedFrame frame = std::move(frames_.front());
    frames_.pop_front();
    held_.bytes -= frame.pixels.size();
    held_.changed.notify_all();
    return frame;
  }

  // Once its frames are the ones handed over, the decode may run that far ahead of the handler
  // whatever the decodes after it hold.
  void lead(std::size_t reserved) {
    std::lock_guard lock(held_.mutex);
    reserved_ = std::max(reserved_, reserved);
    held_.changed.notify_all();
  }

  // Ends the decode without waiting for it: its frames are dropped and ffmpeg is killed.
  void stop() {
    std::lock_guard lock(held_.mutex);
    stopping_ = true;
    pairing_.stop().store(true);
    for (const OwnedFrame& frame : frames_) held_.bytes -= frame.pixels.size();
    frames_.clear();
    held_.changed.notify_all();
  }

  // Once pop() has returned nothing: the reading's end as the decode left it.
  std::expected<FrameReadSummary, FrameReaderError> outcome() {
    worker_.wait();
    return reading_outcome(ran_, pairing_, ffmpeg_);
  }

  const std::int64_t start_pts_;     // no frame before this time (microseconds from the first frame)
  const std::uint64_t first_index_;  // the reading's number of the first frame it selects

 private:
  void run(std::vector<std::string> args) {
    media::FfmpegRun run;
    run.args = std::move(args);
    run.on_stdout = [&](std::string_view bytes) { pairing_.on_stdout(bytes); };
    run.on_stderr_line = [&](std::string_view line) { pairing_.on_stderr_line(line); };
    run.cancel = &pairing_.stop();
    auto ran = media::run_ffmpeg(ffmpeg_, run);
    std::lock_guard lock(held_.mutex);
    ran_ = std::move(ran);
    ended_ = true;
    held_.changed.notify_all();
  }

  bool may_hold(std::size_t size) const {
    return frames_.size() < capacity_ && (frames_.size() < reserved_ || held_.within_budget(size));
  }

  Status push(const DecodedFrame& frame) {
    const std::size_t size = frame.pixels.size();
    std::unique_lock lock(held_.mutex);
    held_.changed.wait(lock, [&] { return stopping_ || may_hold(size); });
    if (stopping_) return failure(std::string("the decode was stopped"));
    std::vector<std::uint8_t> pixels;
    if (!held_.spare.empty()) {
      pixels = std::move(held_.spare.back());
      held_.spare.pop_back();
    }
    // Counted before the copy, so that no other decode takes the same room meanwhile.
    held_.bytes += size;
    lock.unlock();
    pixels.assign(frame.pixels.begin(), frame.pixels.end());
    OwnedFrame owned{std::move(pixels), frame.pts, frame.duration, frame.width, frame.height};
    lock.lock();
    if (stopping_) {
      held_.bytes -= size;
      return failure(std::string("the decode was stopped"));
    }
    frames_.push_back(std::move(owned));
    held_.changed.notify_all();
    return {};
  }

  HeldFrames& held_;
  const std::filesystem::path ffmpeg_;
  const std::size_t capacity_;
  std::size_t reserved_;
  const FrameHandler push_ = [this](const DecodedFrame& frame) { return push(frame); };
  FramePairing pairing_{push_};
  std::deque<OwnedFrame> frames_;
  bool stopping_ = false;
  bool ended_ = false;
  std::expected<media::FfmpegOutput, media::FfmpegFailure> ran_ =
      std::unexpected(media::FfmpegFailure{media::FfmpegFailure::Kind::Start, "not run"});
  std::future<void> worker_;  // last, so it is waited for before the rest goes
};

// The filter of a decode that starts at the keyframe `split`: the first decode's timestamps, frames
// from `split` on, and the selection carried on from `selected_before` frames.
std::string ahead_filter(const ReadingPlan& plan, std::int64_t split, std::uint64_t selected_before,
                         std::optional<std::uint32_t> sampling_rate) {
  std::string f;
  if (plan.shift_ticks != 0)
    f += "setpts=PTS" + std::string(plan.shift_ticks > 0 ? "+" : "") + std::to_string(plan.shift_ticks) + ",";
  f += "settb=expr=1/1000000,setpts=PTS" + std::string(plan.first_us >= 0 ? "-" : "+") +
       std::to_string(plan.first_us >= 0 ? plan.first_us : -plan.first_us) + ",trim=start_pts=" + std::to_string(split);
  if (sampling_rate && *sampling_rate != 0) {
    f += ",select=expr='gte(t\\,(selected_n+" + std::to_string(selected_before) + ")/" +
         std::to_string(*sampling_rate) + "-0.000001)'";
  }
  return f + "," + std::string(SCALE_FILTER) + "," + std::string(INFO_FILTER);
}

// How many frames come before `split` when frames come at the stream's own rate: all of them, or with
// a sampling rate one for every multiple of 1/rate up to the last frame before it. A stream that keeps
// other times shows it when the frames are compared.
std::uint64_t predicted_selected_before(const ReadingPlan& plan, std::int64_t split,
                                        std::optional<std::uint32_t> sampling_rate) {
  const double at = media_time::us_to_seconds(split);
  if (!sampling_rate || *sampling_rate == 0) return static_cast<std::uint64_t>(std::llround(at / plan.frame_interval));
  const double last = at - plan.frame_interval;
  if (last < 0) return 1;
  return static_cast<std::uint64_t>(std::floor((last + 0.000001) * plan.rate)) + 1;
}

// The frames as handed over: numbered across pieces, with the summary of the whole reading.
class HandOver {
 public:
  explicit HandOver(const FrameHandler& handler) : handler_(handler) {}

  Status give(const OwnedFrame& f) {
    const DecodedFrame frame{std::span<const std::uint8_t>(f.pixels),
                             tally_.count(),
                             f.pts,
                             f.duration,
                             f.width,
                             f.height,
                             std::size_t{f.width} * 3};
    if (auto handled = handler_(frame); !handled) return handled;
    tally_.add(f.pts, f.duration, f.width, f.height);
    return {};
  }

  std::uint64_t count() const { return tally_.count(); }
  std::int64_t last_pts() const { return tally_.last_pts(); }

  FrameReadSummary summary(std::uint32_t joined) const {
    FrameReadSummary out = tally_.summary();
    out.decodes_joined = joined;
    return out;
  }

 private:
  const FrameHandler& handler_;
  FrameTally tally_;
};

std::expected<FrameReadSummary, FrameReaderError> read_in_pieces(const std::filesystem::path& ffmpeg,
                                                                 const std::filesystem::path& video,
                                                                 std::optional<std::uint32_t> sampling_rate,
                                                                 const FrameHandler& handler,
                                                                 const FrameReadOptions& options) {
  // The plan is made while the first decode runs; the frames are handed over meanwhile.
  auto planning = std::async(std::launch::async, [&] { return plan_reading(video, sampling_rate, options); });
  std::optional<ReadingPlan> plan;
  bool planned = false;
  HeldFrames held(options.frame_bytes_held);
  auto current = std::make_unique<Decode>(held, ffmpeg, decode_args(video, {}, build_frame_filter(sampling_rate)),
                                          FIRST_DECODE_FRAMES, FIRST_DECODE_FRAMES, 0, 0);
  // Stopped decodes end on their own threads; they are waited for when the reading returns.
  std::vector<std::unique_ptr<Decode>> stopped;
  std::deque<std::unique_ptr<Decode>> ahead;  // in the order of their pieces
  std::size_t next_split = 0;
  bool speculate = false;
  std::uint32_t compared = 0;
  std::uint32_t joined = 0;
  HandOver out(handler);

  const auto start_ahead = [&] {
    while (speculate && ahead.size() < AHEAD_DECODES) {
      // A piece must start far enough ahead of the frames handed over to be ready when they reach it.
      const std::int64_t after = ahead.empty() ? out.last_pts() + plan->piece_us / 4 : ahead.back()->start_pts_;
      while (next_split < plan->splits.size() && plan->splits[next_split] <= after) ++next_split;
      if (next_split >= plan->splits.size()) return;
      const std::int64_t split = plan->splits[next_split++];
      const std::uint64_t before = predicted_selected_before(*plan, split, sampling_rate);
      // Seek a little past the keyframe's own time so that rounding cannot land on the one before
      // (-ss counts from the file's start time).
      const std::int64_t seek = split + plan->first_us + 100;
      const std::size_t capacity =
          static_cast<std::size_t>(std::ceil(media_time::us_to_seconds(plan->piece_us) * plan->rate)) +
          options.frames_compared + 16;
      ahead.push_back(
          std::make_unique<Decode>(held, ffmpeg,
                                   decode_args(video, {"-noaccurate_seek", "-copyts", "-ss", seconds_text(seek)},
                                               ahead_filter(*plan, split, before, sampling_rate)),
                                   capacity, options.frames_compared, split, before));
    }
  };
  const auto give_up_ahead = [&] {
    for (auto& decode : ahead) {
      decode->stop();
      stopped.push_back(std::move(decode));
    }
    ahead.clear();
    speculate = false;
  };
  const auto stop_all = [&] {
    current->stop();
    for (auto& decode : ahead) decode->stop();
  };

  for (;;) {
    if (!planned && (options.plan_first || planning.wait_for(std::chrono::seconds(0)) == std::future_status::ready)) {
      plan = planning.get();
      planned = true;
      speculate = plan.has_value();
      start_ahead();
    }
    std::optional<OwnedFrame> frame = current->pop();
    if (!frame) {
      give_up_ahead();
      auto ended = current->outcome();
      if (!ended) return std::unexpected(ended.error());
      return out.summary(joined);
    }
    if (!ahead.empty() && frame->pts >= ahead.front()->start_pts_) {
      // The next piece's decode must give this very frame, under the same number.
      Decode& next = *ahead.front();
      std::optional<OwnedFrame> theirs = next.pop();
      if (!theirs || !same_frame(*frame, *theirs) || out.count() != next.first_index_ + compared) {
        give_up_ahead();
      } else {
        ++compared;
        held.give_back(std::move(theirs->pixels));
      }
    }
    if (auto handled = out.give(*frame); !handled) {
      stop_all();
      return fail(Kind::HandlerFailed, std::string(HANDLER_FAILED) + handled.error());
    }
    held.give_back(std::move(frame->pixels));
    if (!ahead.empty() && compared >= std::max<std::uint32_t>(options.frames_compared, 1)) {
      current->stop();
      stopped.push_back(std::move(current));
      current = std::move(ahead.front());
      ahead.pop_front();
      current->lead(FIRST_DECODE_FRAMES);
      compared = 0;
      ++joined;
      start_ahead();
    }
  }
}

}  // namespace

std::string build_frame_filter(std::optional<std::uint32_t> sampling_rate) {
  const std::string base = "settb=expr=1/1000000,setpts=PTS-STARTPTS";
  const std::string tail = std::string(SCALE_FILTER) + "," + std::string(INFO_FILTER);
  if (!sampling_rate || *sampling_rate == 0) return base + "," + tail;
  return base + ",select=expr='isnan(prev_selected_t)+gte(t\\,selected_n/" + std::to_string(*sampling_rate) +
         "-0.000001)'," + tail;
}

std::optional<FrameMetadata> parse_showinfo_line(std::string_view line) {
  if (line.find("Parsed_showinfo") == std::string_view::npos || line.find(" pts:") == std::string_view::npos)
    return std::nullopt;
  FrameMetadata out;
  const auto n = token_after(line, " n:");
  const auto pts = token_after(line, " pts:");
  const auto size = token_after(line, " s:");
  if (!n || !pts || !size) return std::nullopt;
  const auto number = parse_integer<std::uint64_t>(*n, true);
  const auto stamp = parse_integer<std::int64_t>(*pts, true);
  if (!number || !stamp) return std::nullopt;
  const auto x = size->find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto w = parse_integer<std::uint32_t>(size->substr(0, x), false);
  const auto h = parse_integer<std::uint32_t>(size->substr(x + 1), false);
  if (!w || !h) return std::nullopt;
  out.frame_number = *number;
  out.pts = *stamp;
  if (const auto d = token_after(line, " duration:")) out.duration = parse_integer<std::int64_t>(*d, true);
  out.width = *w;
  out.height = *h;
  out.line = std::string(line);
  return out;
}

std::optional<FrameReaderError> check_video_input(const std::filesystem::path& video) {
  std::error_code ec;
  const auto status = std::filesystem::status(video, ec);
  if (ec || !std::filesystem::exists(status))
    return FrameReaderError{Kind::InputMissing, "video file not found: " + path_text(video)};
  if (std::filesystem::is_directory(status))
    return FrameReaderError{Kind::InputNotFile, "video path is not a file: " + path_text(video)};
  return std::nullopt;
}

std::expected<FrameReadSummary, FrameReaderError> read_video_frames(const std::filesystem::path& video,
                                                                    std::optional<std::uint32_t> sampling_rate,
                                                                    const FrameHandler& handler,
                                                                    const FrameReadOptions& options) {
  auto ffmpeg = media::resolve_ffmpeg_path();
  if (!ffmpeg) return fail(Kind::NoFfmpeg, "failed to find FFmpeg: " + ffmpeg.error());
  if (auto bad = check_video_input(video)) return std::unexpected(std::move(*bad));
  if (options.ahead_seconds > 0) return read_in_pieces(*ffmpeg, video, sampling_rate, handler, options);

  FramePairing pairing(handler);
  media::FfmpegRun run;
  run.args = decode_args(video, {}, build_frame_filter(sampling_rate));
  run.on_stdout = [&](std::string_view bytes) { pairing.on_stdout(bytes); };
  run.on_stderr_line = [&](std::string_view line) { pairing.on_stderr_line(line); };
  run.cancel = &pairing.stop();
  auto ran = media::run_ffmpeg(*ffmpeg, run);
  return reading_outcome(ran, pairing, *ffmpeg);
}

std::expected<FrameReadSummary, FrameReaderError> read_video_frames_buffered(const std::filesystem::path& video,
                                                                             std::optional<std::uint32_t> sampling_rate,
                                                                             const FrameHandler& handler,
                                                                             std::size_t depth,
                                                                             const FrameReadOptions& options) {
  FrameQueue queue(handler, depth);
  auto read = read_video_frames(
      video, sampling_rate, [&queue](const DecodedFrame& frame) { return queue.push(frame); }, options);
  const Status handled = queue.finish();
  if (!read) return read;
  if (!handled) return fail(Kind::HandlerFailed, std::string(HANDLER_FAILED) + handled.error());
  return read;
}

}  // namespace tamrix::media
