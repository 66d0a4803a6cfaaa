// Speaker recognition of one transcript document: cut the segments into speaker-turn pieces, take one
// voice embedding per piece, cluster the embeddings into speakers, name each cluster after the
// registered voiceprint most of its pieces match, and write the result back as segment speakers plus a
// freshly coloured speaker list.
//
// How a run goes. The audio is read as 16 kHz mono; the embedder is loaded once; every piece is
// embedded from a window of at least `min_segment_seconds` around it (pieces without audio are
// skipped) and matched against the voiceprints. Clustering gives every embedded piece a label; a label
// whose matched pieces give one name at least 60 % of their duration takes that name. The labelled
// pieces become turns, neighbouring turns of one speaker are joined, and every piece takes the speaker
// it overlaps most, unless the previous speaker still holds a fair share (55 %), which keeps a short
// interjection from flipping the speaker back and forth. Consecutive pieces of one speaker are merged
// back into segments until a sentence ends: pieces of one source segment with the spacing the cut took
// out, pieces of different segments by the joining rule of `join_speaker_texts`.
//
// A run is sequential and blocking, holds no state between calls and writes nothing: the caller stores
// the transcript it returns. Progress is reported synchronously, in order, with translated texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "records/transcript_document.hpp"
#include "speakers/speaker_embedding.hpp"
#include "support/result.hpp"

namespace tamrix::speakers {

struct SpeakerRecognitionOptions {
  std::optional<std::string> speaker_model;
  std::optional<std::filesystem::path> library_dir;
  std::optional<std::int32_t> speaker_count;
  bool auto_speaker_count = true;
  double min_segment_seconds = 2.0;
  float cluster_threshold = 0.5F;
  float match_threshold = 0.7F;
  bool enable_voiceprint = true;
};

// The options every run starts from; callers set the model, the library and the user's switches.
SpeakerRecognitionOptions default_speaker_recognition_options();

struct SpeakerRecognitionProgress {
  std::string message;
  std::uint8_t percent = 0;
};
using SpeakerProgressCallback = std::function<void(const SpeakerRecognitionProgress&)>;

// Resolves the model from the options (no model folder) and runs the recognition.
Result<transcript::Transcript> recognize_speakers(const std::filesystem::path& audio_path,
                                                  const transcript::Transcript& transcript,
                                                  SpeakerRecognitionOptions options,
                                                  const SpeakerProgressCallback& progress);

Result<transcript::Transcript> run_speaker_recognition(const std::filesystem::path& audio_path,
                                                       const transcript::Transcript& transcript,
                                                       const std::filesystem::path& model_path,
                                                       const SpeakerRecognitionOptions& options,
                                                       const SpeakerProgressCallback& progress);

// One embedded piece. `end` is never below `start`; `label` is -1 until clustering.
struct SpeakerTurn {
  std::optional<std::string> name;
  double start = 0;
  double end = 0;
  std::int32_t label = -1;
};

// The steps of a run that carry rules of their own.
void vote_cluster_names(std::vector<SpeakerTurn>& turns, const std::vector<std::optional<SpeakerMatch>>& matches);
std::vector<SpeakerTurn> merge_speaker_turns(std::vector<SpeakerTurn> turns);
void assign_segment_speakers(std::vector<transcript::Segment>& pieces, std::vector<SpeakerTurn> turns);
// Joins the texts of one speaker from two segments: no space between CJK characters, one space between
// letters or digits, and one after a Latin comma or full stop before a letter.
std::string join_speaker_texts(std::string_view before, std::string_view after);
// `joints` are those of the cut (`split_segments_for_speaker_turns`): a piece with a joint continues the
// segment of the piece before it and is joined back with the segment's own spacing; any other piece,
// and every piece past the end of `joints`, is joined by `join_speaker_texts`.
std::vector<transcript::Segment> merge_same_speaker_segments(const std::vector<transcript::Segment>& pieces,
                                                             std::span<const std::optional<std::string>> joints = {});
std::vector<transcript::Speaker> build_transcript_speakers(const std::vector<transcript::Segment>& segments);

}  // namespace tamrix::speakers
