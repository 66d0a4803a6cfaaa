// Sessions over the real kit and a tiny whisper model written at test time.
#include <gtest/gtest.h>

#include <thread>

#include "asr/recognition_session.hpp"
#include "platform/speechkit/speechkit.hpp"
#include "support/fs.hpp"
#include "testing/speech/speech_fixtures.hpp"

namespace tamrix::asr {
namespace {

// The pairs fit a count of processors minus two, held between 1 and 4: 5 gives 3, while 8 would
// give 6 and stops at 4. Zero is what hardware_concurrency returns when it can't tell, so the
// unsigned subtraction must not wrap round.
TEST(RecognitionSession, ThreadCountLeavesTwoProcessorsFree) {
  for (const auto& [processors, threads] :
       std::vector<std::pair<unsigned, int>>{{0, 1}, {2, 1}, {3, 1}, {5, 3}, {8, 4}, {64, 4}}) {
    EXPECT_EQ(session_thread_count(processors), threads) << processors;
  }
}

TEST(RecognitionSession, HotWordsAreCleanedKeepingFirstSeenOrder) {
  EXPECT_TRUE(prepare_hotwords(std::nullopt).empty());
  // Trimming comes before the duplicate check, so " 剪辑 " and "剪辑" count as one word. Entries that
  // are blank or hold a comma or a NUL are dropped whole. The explicit length 3 keeps the NUL
  // inside the string.
  EXPECT_EQ(
      prepare_hotwords(std::vector<std::string>{" 剪辑 ", "", "a,b", std::string("x\0y", 3), "剪辑", "tamrix", "  "}),
      (std::vector<std::string>{"剪辑", "tamrix"}));
}

TEST(RecognitionSession, OpensOnceReportsTheKitsBackEndAndExplainsANullSession) {
  auto dir = *fs::PrivateTempDir::create("tamrix-session-test-");
  const auto model = dir.path() / "qwen3-asr-0.6b-q8_0.gguf";  // the name lies; the content decides
  speechkit_test::write_tiny_whisper_model(model);
  auto first = open_recognition_session(model.string(), "qwen3", false);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ((*first)->backend(), "whisper");
  auto second = open_recognition_session(model.string(), "qwen3", false);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(first->get(), second->get()) << "the cached session, no second open";
  EXPECT_TRUE(apply_session_hotwords(**first, {"剪辑", "tamrix"}).has_value());
  EXPECT_TRUE(apply_session_hotwords(**first, {}).has_value());
  // The cache is keyed by the same three arguments as the open. Once the entry is gone, the next
  // open has to build a new session.
  evict_recognition_session(model.string(), "qwen3", false);
  auto third = open_recognition_session(model.string(), "qwen3", false);
  EXPECT_NE(first->get(), third->get());
  evict_recognition_session(model.string(), "qwen3", false);

  const auto missing = dir.path() / "missing.gguf";
  EXPECT_EQ(
      open_recognition_session(missing.string(), "qwen3", false).error(),
      "模型执行错误: 返回空指针; model=" + missing.string() + ", backend=qwen3, use_gpu=false, n_threads=" +
          std::to_string(session_thread_count(std::thread::hardware_concurrency())) +
          ", n_gpu_layers=0, file_info=[exists=false, metadata_error=No such file or directory], dylib_backends=[whisper, parakeet, wav2vec2]");
  EXPECT_EQ(open_recognition_session("bad\xff", "qwen3", false).error(), "模型路径无法转换为 UTF-8：bad\xff");
  // The length 2 keeps the NUL in the name; a plain literal would stop at "q" and never reach the
  // illegal-character check.
  EXPECT_TRUE(open_recognition_session(model.string(), std::string("q\0", 2), false)
                  .error()
                  .starts_with("vekASR 后端名包含非法字符："));
}

}  // namespace
}  // namespace tamrix::asr
