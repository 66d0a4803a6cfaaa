/*
 * Decodes a video through ffmpeg into small BGR frames and hands them, one by one and in order, to
 * a handler. Pixels arrive on standard output and each frame's number, time and size on standard
 * error, so a pairing object holds both until a record and its bytes are complete, then calls the
 * handler. Its first error raises the run's cancel flag, and the outcome is settled after the
 * child has ended. The buffered variant puts a bounded queue between this path and the handler,
 * which then runs on its own thread.
 */
#include "media/frame_reader.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <system_error>
#include <vector>

#include "media/ffmpeg.hpp"
#include "support/text.hpp"

namespace tamrix::media {

namespace {

using Kind = FrameReaderError::Kind;

// Shared by the direct and the buffered path, so a handler failure reads the same whether it
// surfaces during decoding or after it.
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
  // When no blank follows, end is npos and the rest of the line is the token. The token can be
  // empty, which parse_integer then refuses.
  const auto end = rest.find_first_of(" \t");
  return rest.substr(0, end);
}

template <class T>
std::optional<T> parse_integer(std::string_view text, bool allow_plus) {
  // from_chars does not accept a leading plus sign, so it is removed first where the field allows
  // one.
  if (allow_plus && text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Clamps instead of overflowing, which would be undefined for signed integers. Overflow needs both
// operands of one sign, so the sign of b tells which limit applies.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out))
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return out;
}

// Accepts landscape or portrait. SCALE_FILTER writes its sizes out as literals, so they must
// change together with these constants or the first frame is refused as BadSize.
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
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

  FrameReadSummary summary() const {
    std::int64_t step = 1;
    // Times are in microseconds. A last frame at 960000 with duration 40000 ends at 1000000;
    // without a duration but with a previous frame at 920000 the step is again 40000. A single
    // frame without a duration gets a step of 1, so the end still lies after its start.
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
  // Keeps a reference, so the handler must outlive this object. There is no lock here, so both
  // pipe callbacks must run on one thread.
  explicit FramePairing(const FrameHandler& handler) : handler_(handler) {}

  void on_stderr_line(std::string_view line) {
    if (auto record = parse_showinfo_line(line)) {
      records_.push_back(std::move(*record));
      seen_record_ = true;
      pump();
    } else {
      // Lines that are not frame records are kept for the exit-status message. Only the newest
      // stay, so a long log cannot grow without bound.
      tail_.emplace_back(line);
      if (tail_.size() > FFMPEG_STDERR_TAIL_LINES) tail_.pop_front();
    }
  }

  void on_stdout(std::string_view bytes) {
    // Output can still arrive between the stop request and the child's end; it is dropped rather
    // than buffered.
    if (error_) return;
    bytes_.append(bytes);
    pump();
  }

  // After the run: a record whose bytes never came in full is a truncated frame.
  void finish() {
    pump();
    // An earlier error wins over truncation, which would often be just its consequence. Without a
    // waiting record each announced frame was delivered.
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
  // Sets the flag that the run watches as its cancel flag, so ffmpeg is killed instead of decoding
  // the rest for nothing.
  void raise(Kind kind, std::string text) {
    error_ = FrameReaderError{kind, std::move(text)};
    stop_.store(true);
  }

  void pump() {
    while (!error_ && !records_.empty()) {
      const FrameMetadata& record = records_.front();
      // Records must count 0, 1, 2 without a gap. A lost or repeated record would otherwise attach
      // the times of one frame to the pixels of another.
      if (record.frame_number != tally_.count())
        return raise(Kind::BadMetadata, "invalid FFmpeg frame metadata: " + record.line);
      // The first frame fixes the size and later frames must repeat it, because the raw stream has
      // no separators and frame boundaries follow from the size alone.
      if (tally_.count() == 0) {
        if (!valid_size(record.width, record.height))
          return raise(Kind::BadSize, "FFmpeg produced an unexpected scene-detection frame size: " +
                                          std::to_string(record.width) + "x" + std::to_string(record.height));
      } else if (record.width != tally_.width() || record.height != tally_.height()) {
        return raise(Kind::BadMetadata, "invalid FFmpeg frame metadata: " + record.line);
      }
      const std::size_t size = std::size_t{record.width} * record.height * 3;
      // The record came before all its bytes; it stays at the front and the next chunk calls pump
      // again. A 320x180 frame needs 172800 bytes.
      if (bytes_.size() - offset_ < size) return;
      // The pixels are a view into bytes_, valid only during the handler call, since later appends
      // and erases move the data.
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
      // Must come before pop_front, because record refers to the front element.
      tally_.add(record.pts, record.duration, record.width, record.height);
      records_.pop_front();
      // Drop consumed bytes once they are the larger part, so the buffer stays about a frame long.
      if (offset_ > bytes_.size() / 2) {
        // With one 172800-byte frame buffered, it is erased at once. With two, the first leaves
        // the offset at exactly half and nothing moves; the second then clears both, so the erase
        // is not paid for each frame.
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
    // Started in the constructor body, when the members that drain uses are already initialised.
    worker_ = std::async(std::launch::async, [this] { drain(); });
  }
  // Without closing, drain would wait forever and the destructor of the async future would block
  // on it. Frames still queued are handled before the thread ends, unless the handler fails.
  ~FrameQueue() { close(); }
  FrameQueue(const FrameQueue&) = delete;
  FrameQueue& operator=(const FrameQueue&) = delete;

  Status push(const DecodedFrame& frame) {
    std::unique_lock lock(mutex_);
    // Also wakes on failure, since a handler that has stopped will never make room.
    changed_.wait(lock, [&] { return queued_.size() < depth_ || failure_; });
    if (failure_) return failure(*failure_);
    Queued item;
    if (!spare_.empty()) {
      item.pixels = std::move(spare_.back());
      spare_.pop_back();
    }
    // The copy runs unlocked so that the handler's thread can go on. The room found above is not
    // checked again, which holds only with a single pushing thread: the worker can only shrink the
    // queue.
    lock.unlock();
    item.pixels.assign(frame.pixels.begin(), frame.pixels.end());
    // The copied view still points into the reader's buffer; drain redirects it to the item's own
    // pixels before the handler sees it.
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
    // Read without the mutex, because get returns only after the worker has ended.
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
      // Reached empty only when closed, so closing does not discard waiting frames.
      if (queued_.empty()) return;
      Queued item = std::move(queued_.front());
      queued_.pop_front();
      changed_.notify_all();
      // The handler runs unlocked, so the reader can queue further frames meanwhile. With depth 2,
      // two frames may wait while a third is being handled.
      lock.unlock();
      item.frame.pixels = std::span<const std::uint8_t>(item.pixels);
      Status handled;
      try {
        handled = handler_(item.frame);
      } catch (...) {
        lock.lock();
        // Recorded before rethrowing so that a blocked push wakes and refuses. The exception
        // itself travels in the future and comes out of finish.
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
      // The buffer goes back for push to refill, which saves an allocation for each frame.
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

constexpr std::string_view SCALE_FILTER =
    "scale=w=if(gte(iw\\,ih)\\,320\\,180):h=if(gte(iw\\,ih)\\,180\\,320):flags=area";
// Only each frame's number, time and size are read from showinfo; its checksums would cost a pass
// over every frame's pixels.
constexpr std::string_view INFO_FILTER = "showinfo=checksum=0";

// The info log level is needed because showinfo writes its records at that level. The passthrough
// mode neither repeats nor drops frames, which keeps one record to one raw frame, and bgr24 gives
// the three bytes per pixel that the pairing counts with.
std::vector<std::string> decode_args(const std::filesystem::path& video, std::optional<std::uint32_t> sampling_rate) {
  return {"-loglevel",
          "info",
          "-i",
          media::file_arg(video),
          "-map",
          "0:v:0",
          "-an",
          "-sn",
          "-dn",
          "-vf",
          build_frame_filter(sampling_rate),
          "-fps_mode",
          "passthrough",
          "-pix_fmt",
          "bgr24",
          "-f",
          "rawvideo",
          "pipe:1"};
}

std::expected<FrameReadSummary, FrameReaderError> reading_outcome(
    const std::expected<media::FfmpegOutput, media::FfmpegFailure>& ran, FramePairing& pairing,
    const std::filesystem::path& ffmpeg) {
  using FailureKind = media::FfmpegFailure::Kind;
  if (!ran && ran.error().kind == FailureKind::Start) {
    // Depends on the wording in run_ffmpeg, "could not be awaited": both failures have the kind
    // Start, and rewording that text would turn WaitFailed into StartFailed.
    if (ran.error().detail.find("awaited") != std::string::npos)
      return fail(Kind::WaitFailed, "failed to wait for FFmpeg: " + ran.error().detail);
    return fail(Kind::StartFailed, "failed to start FFmpeg at " + path_text(ffmpeg) + ": " + ran.error().detail);
  }
  if (!pairing.error()) pairing.finish();
  // Looked at before the run's own failure, because a pairing error stops the run and would
  // otherwise appear as a mere cancellation.
  if (pairing.error()) {
    // The first record never came: ffmpeg found nothing to decode, whatever else went wrong.
    if (!pairing.seen_record() && pairing.error()->kind == Kind::Truncated)
      return fail(Kind::NoFrames, "FFmpeg ended before producing decoded frame metadata");
    return std::unexpected(*pairing.error());
  }
  if (!pairing.seen_record()) return fail(Kind::NoFrames, "FFmpeg ended before producing decoded frame metadata");
  if (!ran && ran.error().kind == FailureKind::ExitCode) {
    const std::string code = ran.error().signal != 0 ? "unknown" : std::to_string(ran.error().exit_code);
    // The log comes from the pairing, since the run's on_stderr_line callback leaves the runner's
    // own log, and so its detail, empty.
    return fail(Kind::ExitStatus, "FFmpeg decoding failed with status " + code + ": " + pairing.tail());
  }
  if (!ran) return fail(Kind::ReadFailed, "failed to read a decoded FFmpeg frame: " + ran.error().detail);
  return pairing.summary();
}

}  // namespace

std::string build_frame_filter(std::optional<std::uint32_t> sampling_rate) {
  // Sets the time unit to microseconds and shifts the first timestamp to 0, so frame times are
  // relative to the start of the stream.
  const std::string base = "settb=expr=1/1000000,setpts=PTS-STARTPTS";
  const std::string tail = std::string(SCALE_FILTER) + "," + std::string(INFO_FILTER);
  if (!sampling_rate || *sampling_rate == 0) return base + "," + tail;
  // The first frame passes because prev_selected_t is not yet a number; later ones pass once t
  // reaches selected_n divided by the rate. At rate 2 the thresholds are 0.499999, 0.999999 and so
  // on. The small allowance covers rounding to microseconds: at rate 3 a frame at 0.333333 would
  // miss an exact third.
  return base + ",select=expr='isnan(prev_selected_t)+gte(t\\,selected_n/" + std::to_string(*sampling_rate) +
         "-0.000001)'," + tail;
}

std::optional<FrameMetadata> parse_showinfo_line(std::string_view line) {
  // The filter also logs lines that describe no frame, such as its configuration; the test for "
  // pts:" leaves those out.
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
  // The duration is optional: when it is absent or unreadable the record is still valid, and
  // FrameTally falls back to the step between frames.
  if (const auto d = token_after(line, " duration:")) out.duration = parse_integer<std::int64_t>(*d, true);
  out.width = *w;
  out.height = *h;
  out.line = std::string(line);
  return out;
}

std::optional<FrameReaderError> check_video_input(const std::filesystem::path& video) {
  std::error_code ec;
  // Follows links, so a link whose target is gone counts as missing.
  const auto status = std::filesystem::status(video, ec);
  if (ec || !std::filesystem::exists(status))
    return FrameReaderError{Kind::InputMissing, "video file not found: " + path_text(video)};
  if (std::filesystem::is_directory(status))
    return FrameReaderError{Kind::InputNotFile, "video path is not a file: " + path_text(video)};
  return std::nullopt;
}

std::expected<FrameReadSummary, FrameReaderError> read_video_frames(const std::filesystem::path& video,
                                                                    std::optional<std::uint32_t> sampling_rate,
                                                                    const FrameHandler& handler) {
  auto ffmpeg = media::resolve_ffmpeg_path();
  if (!ffmpeg) return fail(Kind::NoFfmpeg, "failed to find FFmpeg: " + ffmpeg.error());
  if (auto bad = check_video_input(video)) return std::unexpected(std::move(*bad));

  FramePairing pairing(handler);
  media::FfmpegRun run;
  run.args = decode_args(video, sampling_rate);
  run.on_stdout = [&](std::string_view bytes) { pairing.on_stdout(bytes); };
  run.on_stderr_line = [&](std::string_view line) { pairing.on_stderr_line(line); };
  // Points into pairing, which therefore has to outlive the run.
  run.cancel = &pairing.stop();
  auto ran = media::run_ffmpeg(*ffmpeg, run);
  return reading_outcome(ran, pairing, *ffmpeg);
}

std::expected<FrameReadSummary, FrameReaderError> read_video_frames_buffered(const std::filesystem::path& video,
                                                                             std::optional<std::uint32_t> sampling_rate,
                                                                             const FrameHandler& handler,
                                                                             std::size_t depth) {
  FrameQueue queue(handler, depth);
  auto read =
      read_video_frames(video, sampling_rate, [&queue](const DecodedFrame& frame) { return queue.push(frame); });
  // Called before read is examined, so the handler's thread has ended on either outcome and an
  // exception from the handler reaches the caller.
  const Status handled = queue.finish();
  // A handler failure noticed by a later push is already in read with its prefix. The next check
  // catches one in the last frames, after which no push came to report it.
  if (!read) return read;
  if (!handled) return fail(Kind::HandlerFailed, std::string(HANDLER_FAILED) + handled.error());
  return read;
}

}  // namespace tamrix::media
