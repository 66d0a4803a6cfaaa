// The worker messages as their peers write them, read line by line.
#include <gtest/gtest.h>

#include "asr/worker_messages.hpp"

namespace tamrix::asr {
namespace {

// Each line is either accepted and compared as a whole event, or refused with an error that must
// contain the given part. An empty part matches any error, so such a case checks the refusal
// alone.
TEST(WorkerMessages, SpeechWorkerEvents) {
  struct Case {
    const char* line;
    std::optional<CrispAsrWorkerEvent> event;  // nothing: refused
    const char* error_part = "";
  };
  // Keys may come in any order and unknown ones are ignored, but a repeated "type" is refused. An
  // event may also be an array with its tag first, which must then hold every field: ["result",
  // true] is too short. Numbers are strict: 40.0 is no integer, and 2147483648 is one more than a
  // signed 32-bit value can hold. Optional fields may be missing or null with the same outcome.
  const std::vector<Case> cases = {
      {R"({"value": 40, "type": "progress"})", WorkerProgress{40}},
      {R"({"type": "progress", "value": -3})", WorkerProgress{-3}},
      {R"(["progress", 7])", WorkerProgress{7}},
      {R"({"type": "Progress", "value": 1})", std::nullopt, "unknown variant"},
      {R"({"type": "progress", "value": 40.0})", std::nullopt, "invalid type"},
      {R"({"type": "progress", "value": 2147483648})", std::nullopt, "invalid value"},
      {R"({"value": 40})", std::nullopt, "missing field `type`"},
      {R"({"type": 2, "value": 40})", std::nullopt, "invalid type"},
      {R"({"type": "progress", "type": "log", "level": "info", "message": "x"})", std::nullopt,
       "duplicate field `type`"},
      {R"({"type": "result", "ok": true})", WorkerResult{true, std::nullopt, std::nullopt}},
      {R"({"type": "result", "ok": true, "transcript": null, "error": null})",
       WorkerResult{true, std::nullopt, std::nullopt}},
      {R"({"type": "result", "transcript": null})", std::nullopt, "missing field `ok`"},
      {R"(["result", true])", std::nullopt, "invalid length"},
      {R"({"type": "log", "level": "warn", "message": "m", "extra": [1, 2]})", WorkerLog{"warn", "m"}},
      {R"({"type": "finish"} {"type": "finish"})", std::nullopt, ""},
      {R"(42)", std::nullopt, "internally tagged enum CrispAsrWorkerEvent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto got = read_worker_event_line(c.line);
    if (c.event) {
      // Must be an assertion, since reading the value of a failed result on the next line would be
      // invalid.
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, *c.event);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_NE(got.error().find(c.error_part), std::string::npos) << got.error();
    }
  }
}

TEST(WorkerMessages, ResultCarriesTheStoredDocumentForm) {
  transcript::Transcript t;
  // The start has more than three decimals on purpose: 1.0004 must be written as 1.0, and the
  // rounded value is what comes back.
  t.segments.push_back({std::nullopt, 1.0004, 2.0, "hi", std::nullopt});
  const std::string line = write_worker_event(WorkerResult{true, t, std::nullopt});
  // Comparing the raw start of the line pins the key order and the camel-case names inside the
  // transcript, which a round trip alone would not show.
  EXPECT_TRUE(line.starts_with(
      R"({"type":"result","ok":true,"transcript":{"processingTimeSec":0,"segments":[{"speakerId":null,"start":1.0,)"))
      << line;
  // A missing error is written as null rather than left out.
  EXPECT_TRUE(line.ends_with(R"("error":null})")) << line;
  const auto back = read_worker_event_line(line);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_DOUBLE_EQ(std::get<WorkerResult>(*back).transcript->segments[0].start, 1.0);
  EXPECT_EQ(write_worker_event(WorkerLog{"info", "x"}), R"({"type":"log","level":"info","message":"x"})");
}

TEST(WorkerMessages, AlignmentCommandsAndEvents) {
  // The whole numbers 12, 0 and 3 stand where the command holds doubles, and they must be accepted
  // as such.
  const auto align = read_alignment_command_line(
      R"({"type":"align","text":"t","segment_path":"s.wav","time_offset":12,"model_path":"m.gguf","segment_index":3,"use_gpu":false,"block_vad_segments":[[0,1.5],[2.25,3]]})");
  ASSERT_TRUE(align.has_value()) << align.error();
  const auto& a = std::get<AlignCommand>(*align);
  EXPECT_DOUBLE_EQ(a.time_offset, 12.0);
  EXPECT_EQ(a.block_vad_segments, (std::vector<std::pair<double, double>>{{0.0, 1.5}, {2.25, 3.0}}));
  // Writing the command and reading it back must give an equal one, which ties the writer to the
  // strict reader.
  EXPECT_EQ(read_alignment_command_line(write_alignment_command(a)).value(), *align);
  // The index must be a non-negative integer, so -1 and 3.0 fail. Each span is an array of exactly
  // two numbers; one number or an object with start and end fails. The array form of finish takes
  // nothing after its tag.
  for (
      const char* refused :
      {R"({"type":"align","text":"t","segment_path":"s","time_offset":0,"model_path":"m","segment_index":-1,"use_gpu":false,"block_vad_segments":[]})",
       R"({"type":"align","text":"t","segment_path":"s","time_offset":0,"model_path":"m","segment_index":3.0,"use_gpu":false,"block_vad_segments":[]})",
       R"({"type":"align","text":"t","segment_path":"s","time_offset":0,"model_path":"m","segment_index":3,"use_gpu":false,"block_vad_segments":[[0.5]]})",
       R"({"type":"align","text":"t","segment_path":"s","time_offset":0,"model_path":"m","segment_index":3,"use_gpu":false,"block_vad_segments":[{"start":0,"end":1}]})",
       R"(["finish", 1])"}) {
    EXPECT_FALSE(read_alignment_command_line(refused).has_value()) << refused;
  }
  // In the object form, unlike the array form, finish may carry extra keys.
  EXPECT_TRUE(
      std::holds_alternative<FinishCommand>(*read_alignment_command_line(R"({"type": "finish", "reason": "done"})")));
  EXPECT_TRUE(std::holds_alternative<FinishCommand>(*read_alignment_command_line(R"(["finish"])")));

  EXPECT_NE(read_alignment_event_line(R"({"type": "aligned", "elapsed_micros": 1500})")
                .error()
                .find("missing field `segment`"),
            std::string::npos);
  EXPECT_NE(read_alignment_event_line(R"({"type": "error"})").error().find("missing field `message`"),
            std::string::npos);
  // An empty message is still a message; only a missing one is refused.
  EXPECT_EQ(std::get<AlignmentError>(*read_alignment_event_line(R"({"type": "error", "message": ""})")).message, "");
}

TEST(WorkerMessages, RequestAndServerReply) {
  const auto plain = read_worker_request(
      R"({"audio_path": "a.wav", "model_path": "m.gguf", "backend": "b", "language": "auto", "use_gpu": false, "hotwords": []})");
  ASSERT_TRUE(plain.has_value()) << plain.error();
  // Left-out optional keys read as no value. For the spans this differs from an empty list, so the
  // reader must keep the two apart.
  EXPECT_FALSE(plain->alignment_model_path.has_value());
  EXPECT_FALSE(plain->vad_segments.has_value());
  // White space after the document is allowed, though a second document is not. Spans here are
  // objects with start and end, whereas the align command uses pairs.
  const auto spans = read_worker_request(
      R"({"audio_path": "a.wav", "model_path": "m.gguf", "backend": "b", "language": "auto", "use_gpu": false, "hotwords": [], "vad_segments": [{"start": 0.5, "end": 2}]})"
      "\n  ");
  ASSERT_TRUE(spans.has_value()) << spans.error();
  EXPECT_EQ(*spans->vad_segments, (std::vector<transcript::VadSegment>{{0.5, 2.0}}));
  EXPECT_EQ(read_worker_request(write_worker_request(*spans)).value(), *spans);
  // In turn: the hot words are required even when there are none, 1 is no boolean, camel-case keys
  // don't count as the snake-case ones, and nothing may follow the document.
  for (
      const char* refused :
      {R"({"audio_path": "a", "model_path": "m", "backend": "b", "language": "x", "use_gpu": false})",
       R"({"audio_path": "a", "model_path": "m", "backend": "b", "language": "x", "use_gpu": 1, "hotwords": []})",
       R"({"audioPath": "a", "modelPath": "m", "backend": "b", "language": "x", "use_gpu": false, "hotwords": []})",
       R"({"audio_path": "a", "model_path": "m", "backend": "b", "language": "x", "use_gpu": false, "hotwords": []} {})"}) {
    EXPECT_FALSE(read_worker_request(refused).has_value()) << refused;
  }
  const auto reply = read_server_response(R"({"text": "hi"})");
  ASSERT_TRUE(reply.has_value());
  // A reply without segments reads as an empty list, but an explicit null is refused: the default
  // covers only a missing key.
  EXPECT_TRUE(reply->segments.empty());
  EXPECT_FALSE(read_server_response(R"({"text": "hi", "segments": null})").has_value());
  EXPECT_NE(read_server_response(R"({"segments": [], "language": "zh"})").error().find("missing field `text`"),
            std::string::npos);
  // Unknown keys are skipped whatever they hold, so "words" with bare numbers does no harm and
  // only times and text are kept.
  EXPECT_EQ(read_server_response(R"({"text":"x","segments":[{"start": 0, "end": 1.5, "text": "hi", "words": [1, 2]}]})")
                ->segments,
            (std::vector<VekAsrSegment>{{0.0, 1.5, "hi"}}));
  // A number in quotes is not converted, and one bad segment fails the whole reply.
  EXPECT_FALSE(read_server_response(R"({"text":"x","segments":[{"start": "0", "end": 1, "text": "x"}]})").has_value());
}

}  // namespace
}  // namespace tamrix::asr
