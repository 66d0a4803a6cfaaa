/*
 * Turns audio and a transcript into a copy of the transcript with speakers assigned.
 * `run_speaker_recognition` drives the steps: a piece that yields an embedding adds one entry to
 * each of three parallel lists (embedding rows, matches, turns), clustering writes labels into the
 * turns, and `vote_cluster_names` names them. From there on time is the only link:
 * `merge_speaker_turns` may join or drop turns, and `assign_segment_speakers` maps them back by
 * overlap onto the whole list of pieces, skipped ones included. The order matters: voting needs
 * labels, merging compares names, and the speaker list is built from the final segments.
 */
#include "speakers/speaker_recognition.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>

#include "asr/speech_utils.hpp"
#include "i18n/messages.hpp"
#include "normalize/chars.hpp"
#include "normalize/cjk_spacing.hpp"
#include "speakers/speaker_clustering.hpp"
#include "speakers/speaker_library.hpp"
#include "speakers/speaker_turns.hpp"
#include "support/fs.hpp"
#include "support/text.hpp"
#include "support/wav.hpp"

namespace tamrix::speakers {
namespace {

using transcript::Segment;
using transcript::Transcript;

// Floor for the weight of one vote, so that a matched piece of zero length still counts for its
// name.
constexpr double MIN_TURN_WEIGHT_S = 0.01;
constexpr double NAME_SHARE = 0.6;
constexpr double TURN_JOIN_GAP_S = 0.3;
constexpr double MIN_TURN_S = 0.2;
constexpr double KEEP_PREVIOUS_BELOW_SHARE = 0.55;
constexpr std::int32_t MIN_SPEAKER_COUNT = 2;
constexpr std::int32_t MAX_SPEAKER_COUNT = 100;
constexpr std::int32_t DEFAULT_RECOGNITION_MAX_SPEAKERS = 8;
constexpr std::int32_t DEFAULT_FIXED_SPEAKERS = 3;

struct Rgb {
  std::uint8_t r, g, b;
};
constexpr std::array<Rgb, 8> SPEAKER_PALETTE = {{
    {79, 70, 229},
    {8, 145, 178},
    {5, 150, 105},
    {202, 138, 4},
    {220, 38, 38},
    {190, 24, 93},
    {124, 58, 237},
    {2, 132, 199},
}};

// Without a callback no message is translated. With one, the callback runs inside the recognition,
// which goes on only when it returns.
void report(const SpeakerProgressCallback& progress, std::string_view key, std::uint8_t percent,
            std::initializer_list<i18n::MessageArg> args = {}) {
  if (progress) progress({i18n::tr(key, args), percent});
}

// The larger of two ends, a NaN giving way to the other.
double later_end(double a, double b) { return std::fmax(a, b); }

// Looks at the last character alone, so the caller has to trim first. Commas are left out on
// purpose: pieces are cut at them too, and a clause that ends in one can still be merged with the
// next.
bool ends_sentence(std::string_view trimmed) {
  if (trimmed.empty()) return false;
  const char32_t last = normalize::last_char(trimmed);
  return last == U'.' || last == U'!' || last == U'?' || last == U'\u3002' || last == U'\uFF01' || last == U'\uFF1F';
}

}  // namespace

SpeakerRecognitionOptions default_speaker_recognition_options() {
  SpeakerRecognitionOptions options;
  options.speaker_model = std::string(DEFAULT_SPEAKER_MODEL);
  return options;
}

Result<Transcript> recognize_speakers(const std::filesystem::path& audio_path, const Transcript& transcript,
                                      SpeakerRecognitionOptions options, const SpeakerProgressCallback& progress) {
  auto model = locate_speaker_model(options.speaker_model, std::nullopt);
  if (!model) return failure(model.error());
  return run_speaker_recognition(audio_path, transcript, *model, options, progress);
}

// `matches[i]` must belong to `turns[i]`, and labels must already be set. A label without a clear
// winner leaves its turns unnamed, and they get a numbered name in `assign_segment_speakers`.
void vote_cluster_names(std::vector<SpeakerTurn>& turns, const std::vector<std::optional<SpeakerMatch>>& matches) {
  std::map<std::int32_t, std::map<std::string, double>> weights;
  for (std::size_t i = 0; i < turns.size() && i < matches.size(); ++i) {
    if (!matches[i]) continue;
    weights[turns[i].label][matches[i]->name] += std::max(turns[i].end - turns[i].start, MIN_TURN_WEIGHT_S);
  }
  std::map<std::int32_t, std::string> names;
  for (const auto& [label, by_name] : weights) {
    double total = 0;
    const std::pair<const std::string, double>* leader = nullptr;
    for (const auto& entry : by_name) {
      total += entry.second;
      // Names come in byte order, so only a strictly larger sum displaces the leader.
      if (leader == nullptr || entry.second > leader->second) leader = &entry;
    }
    // The share is taken of the matched time alone; pieces without a match neither help nor hurt.
    // With 4 s for one name and 2 s for another the leader has 4 / 6 = 0.67 and names the label;
    // with 3 s against 2.5 s it has 0.55 and the label stays unnamed.
    if (total > 0 && leader != nullptr && leader->second / total >= NAME_SHARE) names[label] = leader->first;
  }
  for (auto& turn : turns) {
    if (auto it = names.find(turn.label); it != names.end()) turn.name = it->second;
  }
}

// Expects voted names, because turns are joined only when label and name both agree. Sorting by
// start first makes the last kept turn the sole candidate for a join.
std::vector<SpeakerTurn> merge_speaker_turns(std::vector<SpeakerTurn> turns) {
  std::stable_sort(turns.begin(), turns.end(),
                   [](const SpeakerTurn& a, const SpeakerTurn& b) { return a.start < b.start; });
  std::vector<SpeakerTurn> kept;
  for (auto& turn : turns) {
    if (!kept.empty()) {
      SpeakerTurn& last = kept.back();
      // Overlapping turns have a negative gap and join as well. A turn ending at 4.0 takes in one
      // starting at 4.25 but not one starting at 4.5. A turn of another speaker in between
      // prevents the join, even when the gap is small enough.
      if (last.label == turn.label && last.name == turn.name && turn.start - last.end <= TURN_JOIN_GAP_S) {
        last.end = later_end(last.end, turn.end);
        continue;
      }
    }
    kept.push_back(std::move(turn));
  }
  // Filtering after the join lets short neighbours survive together: 0 to 0.15 and 0.2 to 0.35
  // become one turn of 0.35 s, while either alone would be dropped. The negated test also drops a
  // turn whose length is NaN.
  std::erase_if(kept, [](const SpeakerTurn& t) { return !(t.end - t.start >= MIN_TURN_S); });
  return kept;
}

void assign_segment_speakers(std::vector<Segment>& pieces, std::vector<SpeakerTurn> turns) {
  std::stable_sort(turns.begin(), turns.end(),
                   [](const SpeakerTurn& a, const SpeakerTurn& b) { return a.start < b.start; });
  // Carried from piece to piece, so the pieces have to arrive in transcript order.
  std::optional<std::string> previous;
  for (auto& piece : pieces) {
    std::vector<std::pair<std::string, double>> sums;  // in order of first contribution
    double total = 0;
    for (const auto& turn : turns) {
      // A NaN bound counts as open: it takes the turn's own bound and so never shortens the
      // overlap.
      const double piece_start = std::isnan(piece.start) ? turn.start : piece.start;
      const double piece_end = std::isnan(piece.end) ? turn.end : piece.end;
      const double overlap = std::min(turn.end, piece_end) - std::max(turn.start, piece_start);
      if (!(overlap > 0)) continue;
      std::string name;
      if (turn.name && !turn.name->empty()) {
        name = *turn.name;
      } else if (turn.label >= 0) {
        // Labels count from 0 and names from 1, so label 0 becomes "speaker-1". Widening before
        // the addition keeps the largest 32-bit label from overflowing.
        name = "speaker-" + std::to_string(static_cast<std::int64_t>(turn.label) + 1);
      } else {
        continue;
      }
      // Overlap is summed by name, not by label, so two clusters that were voted the same name
      // count as one speaker.
      auto it = std::find_if(sums.begin(), sums.end(), [&](const auto& s) { return s.first == name; });
      if (it == sums.end()) {
        sums.emplace_back(std::move(name), overlap);
      } else {
        it->second += overlap;
      }
      total += overlap;
    }
    if (sums.empty() || !(total > 0)) {
      // A piece that meets no usable turn follows the speaker before it. Ahead of the first
      // decided piece there is none, and it keeps the `speaker_id` it came with.
      if (previous) piece.speaker_id = previous;
      continue;
    }
    const std::pair<std::string, double>* best = &sums.front();
    for (const auto& s : sums) {
      if (s.second >= best->second) best = &s;  // a later name wins an equal sum
    }
    // The leading name needs 55 % of the overlapped time to take over. With the previous speaker
    // at 0.9 s and another at 1.0 s the leader has 1.0 / 1.9 = 0.53, so the previous speaker
    // stays; at 1.5 s it has 0.63 and takes the piece.
    if (!previous || best->second / total >= KEEP_PREVIOUS_BELOW_SHARE) previous = best->first;
    piece.speaker_id = previous;
  }
}

// The blanks at the seam are dropped and the rule below decides anew, so "Hello, " and " world"
// give "Hello, world" with one space. When either side is blank the other is returned without a
// separator.
std::string join_speaker_texts(std::string_view before, std::string_view after) {
  const std::string_view left = normalize::trim_end(before);
  const std::string_view right = normalize::trim_start(after);
  std::string out(left);
  if (!left.empty() && !right.empty()) {
    const char32_t p = normalize::last_char(left);
    const char32_t q = normalize::first_char(right);
    const bool both_cjk = normalize::is_han_or_kana(p) && normalize::is_han_or_kana(q);
    const bool words_meet = asr::is_alphanumeric(p) && asr::is_alphanumeric(q);
    // The word test misses a seam that has a mark on its left, hence this extra case. Han and kana
    // are excluded on the right so that they follow a Latin comma directly.
    const bool after_latin_mark = (p == U',' || p == U'.') && asr::is_alphanumeric(q) && !normalize::is_han_or_kana(q);
    if (!both_cjk && (words_meet || after_latin_mark)) out.push_back(' ');
  }
  out.append(right);
  return out;
}

// Each piece either extends the last output segment or starts a new one. The output keeps the
// start of its first piece, and two pieces without a speaker count as the same speaker.
std::vector<Segment> merge_same_speaker_segments(const std::vector<Segment>& pieces,
                                                 std::span<const std::optional<std::string>> joints) {
  std::vector<Segment> out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Segment& piece = pieces[i];
    if (!out.empty()) {
      Segment& last = out.back();
      const std::string_view last_text = normalize::trim_end(last.text);
      // Tests the text gathered so far, so a comma lets the segment grow and a sentence mark
      // closes it even if the same speaker goes on.
      if ((last_text.empty() || !ends_sentence(last_text)) && last.speaker_id == piece.speaker_id) {
        last.end = later_end(last.end, piece.end);
        // The last output ends with the piece before this one; when both were cut from one segment the
        // cut is undone exactly, so that "3,000" or "Wait,2" never gain a space.
        const std::optional<std::string>* joint = i < joints.size() ? &joints[i] : nullptr;
        if (joint != nullptr && joint->has_value()) {
          last.text =
              std::string(normalize::trim_end(last.text)) + **joint + std::string(normalize::trim_start(piece.text));
        } else {
          last.text = join_speaker_texts(last.text, piece.text);
        }
        if (last.words && piece.words) {
          last.words->insert(last.words->end(), piece.words->begin(), piece.words->end());
        } else {
          // A word list that covers only part of the merged text would mislead, so it is dropped
          // as soon as one side has none. It stays absent for the pieces that are appended later.
          last.words.reset();
        }
        continue;
      }
    }
    out.push_back(piece);
  }
  return out;
}

// Lists each speaker once, with the times of the first segment that carries the name as its
// sample.
std::vector<transcript::Speaker> build_transcript_speakers(const std::vector<Segment>& segments) {
  std::vector<transcript::Speaker> speakers;
  std::set<std::string> seen;
  for (const auto& segment : segments) {
    if (!segment.speaker_id || !seen.insert(*segment.speaker_id).second) continue;
    // The colour follows the order of first appearance, not the sorted order below. The palette
    // wraps around: the ninth speaker has index 8 % 8 = 0 and gets the first colour again.
    const Rgb colour = SPEAKER_PALETTE[speakers.size() % SPEAKER_PALETTE.size()];
    transcript::Speaker speaker;
    speaker.name = *segment.speaker_id;
    // `fmax` also covers a NaN end, which gives a sample of zero length at the start.
    speaker.sample = {segment.start, std::fmax(segment.start, segment.end)};
    speaker.fill = {colour.r, colour.g, colour.b, 48};
    speaker.outline = {colour.r, colour.g, colour.b, 200};
    speaker.border = {colour.r, colour.g, colour.b, 255};
    speakers.push_back(std::move(speaker));
  }
  // Plain string order, so "speaker-10" comes before "speaker-2".
  std::stable_sort(speakers.begin(), speakers.end(),
                   [](const transcript::Speaker& a, const transcript::Speaker& b) { return a.name < b.name; });
  return speakers;
}

Result<Transcript> run_speaker_recognition(const std::filesystem::path& audio_path, const Transcript& transcript,
                                           const std::filesystem::path& model_path,
                                           const SpeakerRecognitionOptions& options,
                                           const SpeakerProgressCallback& progress) {
  // Returned unchanged before the audio or the model is touched, so an empty transcript succeeds
  // even when those are unusable.
  if (transcript.segments.empty()) {
    report(progress, "rust.speaker.progress.empty_transcript", 100);
    return transcript;
  }
  report(progress, "rust.speaker.progress.loading_audio", 8);
  auto samples = wav::load_wav_mono_16k(audio_path);
  if (!samples) return failure(samples.error());
  if (samples->empty())
    return failure(i18n::tr("rust.speaker.error.empty_audio", {{"audio_path", fs::path_text(audio_path)}}));

  std::error_code ec;
  // The overload with an error code does not throw; a path that cannot be examined counts as a
  // missing model.
  if (!std::filesystem::is_regular_file(model_path, ec)) {
    std::string file = model_path.filename().string();
    // The name goes into a translated message, so one that is empty or not valid UTF-8 is replaced
    // by the default model's name.
    if (file.empty() || !text::is_valid_utf8(file)) file = std::string(TITANET_SPEAKER_MODEL);
    return failure(i18n::tr("rust.speaker.error.model_not_found", {{"model_filename", file}}));
  }

  report(progress, "rust.speaker.progress.loading_model", 16);
  auto embedder = load_speaker_embedder(model_path, speaker_embedder_threads());
  if (!embedder) return failure(embedder.error());
  const std::size_t dim = embedder->dim();

  std::vector<RegisteredVoiceprint> voiceprints;
  std::optional<SpeakerDatabase> database;
  if (options.enable_voiceprint) {
    // The two embedder kinds use separate stores: voiceprints checked against `dim` for WeSpeaker,
    // a speaker database otherwise. Only the second is skipped when its folder does not exist.
    if (embedder->kind() == SpeakerEmbedderKind::WeSpeaker) {
      auto loaded = load_registered_voiceprints(options.library_dir, dim);
      if (!loaded) return failure(loaded.error());
      voiceprints = std::move(*loaded);
    } else if (options.library_dir && std::filesystem::exists(*options.library_dir, ec)) {
      auto loaded = load_speaker_database(*options.library_dir);
      if (!loaded) {
        return failure("failed to load speaker db " + fs::path_text(*options.library_dir) + ": " + loaded.error());
      }
      // An empty database is left unset, so the loop below skips the lookup for its pieces.
      if (loaded->size() >= 1) database.emplace(std::move(*loaded));
    }
  }
  SpeakerNameMap name_map;
  if (options.library_dir) {
    auto map = read_speaker_name_map(*options.library_dir);
    if (!map) return failure(map.error());
    name_map = std::move(*map);
  }

  // `cut.joints` runs parallel to `cut.pieces` and is used after labelling, so pieces must not be
  // removed or reordered until the merge.
  SpeakerTurnPieces cut = split_segments_for_speaker_turns(transcript.segments);
  std::vector<Segment>& pieces = cut.pieces;
  if (pieces.empty()) return failure(i18n::lookup_message("rust.speaker.error.no_valid_segments"));

  std::vector<float> matrix;
  std::vector<std::optional<SpeakerMatch>> matches;
  std::vector<SpeakerTurn> turns;
  const std::size_t n = pieces.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Maps the loop onto 20 to 80 percent: with three pieces the reports are 40, 60 and 80.
    // Reporting comes before the skips below, so pieces without an embedding count as progress
    // too.
    const float share = std::round(60.0F * static_cast<float>(i + 1) / static_cast<float>(n));
    report(progress, "rust.speaker.progress.extracting_segment",
           static_cast<std::uint8_t>(20 + std::clamp(share, 0.0F, 255.0F)),
           {{"current", std::to_string(i + 1)}, {"total", std::to_string(n)}});
    const Segment& piece = pieces[i];
    const auto window = select_embedding_window(piece.start, piece.end, samples->size(), options.min_segment_seconds);
    if (!window) continue;
    auto embedding = embed_speaker_audio(
        *embedder, std::span<const float>(samples->data() + window->first, window->last - window->first));
    // One failed embedding costs only its own piece; the run fails later if no piece is left.
    if (!embedding) continue;
    l2_normalize(*embedding);
    std::optional<SpeakerMatch> match;
    if (embedder->kind() == SpeakerEmbedderKind::WeSpeaker) {
      match = match_registered_voiceprint(voiceprints, *embedding, options.match_threshold);
    } else if (database) {
      match = identify_with_speaker_database(*database, *embedding, options.match_threshold, name_map);
    }
    // Reached only after the skips, so row k of the matrix, `matches[k]` and `turns[k]` belong to
    // one piece. k is not the index of that piece in `pieces`.
    matrix.insert(matrix.end(), embedding->begin(), embedding->end());
    matches.push_back(std::move(match));
    // The match is not written into the turn here; the name comes only from the vote over the
    // whole cluster.
    turns.push_back(
        {std::nullopt, piece.start, std::isnan(piece.end) ? piece.start : std::max(piece.start, piece.end), -1});
  }
  if (turns.empty()) return failure(i18n::lookup_message("rust.speaker.error.no_valid_segments"));

  report(progress, "rust.speaker.progress.clustering", 84);
  const std::optional<std::int32_t> clamped =
      options.speaker_count
          ? std::optional<std::int32_t>(std::clamp(*options.speaker_count, MIN_SPEAKER_COUNT, MAX_SPEAKER_COUNT))
          : std::nullopt;
  // The requested count is an upper limit in automatic mode and the exact count otherwise. A
  // request for 1 is raised to 2; without a request the limit is 8 and the fixed count 3.
  const std::optional<std::int32_t> fixed_count =
      options.auto_speaker_count ? std::nullopt : std::optional<std::int32_t>(clamped.value_or(DEFAULT_FIXED_SPEAKERS));
  auto labels = cluster_speaker_embeddings(matrix, turns.size(), dim, options.cluster_threshold,
                                           clamped.value_or(DEFAULT_RECOGNITION_MAX_SPEAKERS), fixed_count);
  if (!labels) return failure(labels.error());
  for (std::size_t i = 0; i < turns.size(); ++i) turns[i].label = static_cast<std::int32_t>((*labels)[i]);

  vote_cluster_names(turns, matches);
  std::vector<SpeakerTurn> merged_turns = merge_speaker_turns(std::move(turns));
  report(progress, "rust.speaker.progress.writing_labels", 94);
  assign_segment_speakers(pieces, std::move(merged_turns));
  // Starting from a copy carries over the rest of the document; only segments and speakers are
  // replaced.
  Transcript out = transcript;
  out.segments = merge_same_speaker_segments(pieces, cut.joints);
  out.speakers = build_transcript_speakers(out.segments);
  report(progress, "rust.speaker.progress.completed", 100);
  return out;
}

}  // namespace tamrix::speakers
