// How long a big answer takes to reach the page of a real desktop window (WebKitGTK on the display the
// launcher starts), against a tiny answer's round trip and the page's own parse of the same text.
// The answer is shaped and sized like a transcript edit's at 20,000 words (2,000 segments of ten
// words, about 1.9 MB of JSON) and is serialised once, as the commands serialise theirs; what is timed
// is what the window adds: the hand-over to the page, the bridge's one parse and the promise's
// resolution. Samples of the two answers alternate; each figure is the median of its runs.
//
//   bench_ui_window   (build/<preset>/bench; needs Xvfb)
#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_config.hpp"
#include "app/startup.hpp"
#include "platform/shell/gtk/gtk_frontend.hpp"
#include "platform/shell/plugins.hpp"
#include "settings/application_windows.hpp"
#include "support/fs.hpp"
#include "testing/private_home.hpp"

using namespace tamrix;

namespace {

constexpr int RUNS = 21;

const char* PAGE = R"(<!doctype html><html><head><title>TamRix</title></head><body><script>
(async () => {
  const T = window.__TAMRIX__;
  const tiny = [], big = [], parse = [];
  let size = 0;
  for (let i = 0; i < 3; i++) { await T.invoke('tiny'); await T.invoke('big'); }
  for (let i = 0; i < RUNS; i++) {
    let t = performance.now();
    await T.invoke('tiny');
    tiny.push(performance.now() - t);
    t = performance.now();
    const v = await T.invoke('big');
    big.push(performance.now() - t);
    const text = JSON.stringify(v);
    size = text.length;
    t = performance.now();
    JSON.parse(text);
    parse.push(performance.now() - t);
  }
  await T.invoke('report', { tiny, big, parse, size });
})();
</script></body></html>)";

// A transcript's answer: segments with their words, times and marks, as the edits answer.
std::string transcript_answer() {
  nlohmann::json segments = nlohmann::json::array();
  for (int s = 0; s < 2000; ++s) {
    nlohmann::json words = nlohmann::json::array();
    std::string text;
    for (int w = 0; w < 10; ++w) {
      const int start = s * 3600 + w * 350;
      std::string word = "word" + std::to_string((s * 10 + w) % 997);
      text += (w ? " " : "") + word;
      words.push_back(
          {{"text", word}, {"start_ms", start}, {"end_ms", start + 300}, {"confidence", 0.93}, {"deleted", false}});
    }
    segments.push_back({{"id", 1000 + s},
                        {"segment_index", s},
                        {"speaker_id", nullptr},
                        {"start_ms", s * 3600},
                        {"end_ms", s * 3600 + 3500},
                        {"text", text},
                        {"words", std::move(words)},
                        {"vad_ids", nlohmann::json::array({s})}});
  }
  return nlohmann::json{{"transcript_id", 1}, {"generation", 7}, {"language", "en"}, {"segments", std::move(segments)}}
      .dump();
}

double median(std::vector<double> xs) {
  std::sort(xs.begin(), xs.end());
  return xs.empty() ? 0 : xs[xs.size() / 2];
}

}  // namespace

int main() {
  auto tmp = fs::PrivateTempDir::create("tamrix-window-bench-");
  if (!tmp) return std::fprintf(stderr, "%s\n", tmp.error().c_str()), 1;
  tamrix::testing::use_private_home(tmp->path());
  auto frontend = shell::make_gtk_frontend();
  if (!frontend) return std::fprintf(stderr, "%s\n", frontend.error().c_str()), 77;

  std::string page = PAGE;
  page.replace(page.find("RUNS"), 4, std::to_string(RUNS));
  std::vector<unsigned char> packed(BrotliEncoderMaxCompressedSize(page.size()) + 16);
  std::size_t packed_size = packed.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, page.size(),
                        reinterpret_cast<const uint8_t*>(page.data()), &packed_size, packed.data());
  const shell::EmbeddedAsset assets[] = {{"/index.html", packed.data(), packed_size, page.size()}};
  shell::AppContext context = app::build_app_context(assets);

  const std::string answer = transcript_answer();
  nlohmann::json report;
  shell::App* app_ptr = nullptr;
  auto handler = std::make_shared<shell::FunctionCommandHandler>([&](shell::CommandCall call, shell::Responder r) {
    if (call.name == "tiny") {
      r.resolve_json_text("1");
      return true;
    }
    if (call.name == "big") {
      r.resolve_json_text(answer);
      return true;
    }
    if (call.name != "report") return false;
    report = call.args;
    r.resolve(nullptr);
    app_ptr->frontend().post([&] { (void)app_ptr->get_window("main")->close(); });
    return true;
  });

  shell::AppBuilder builder;
  builder.plugin(shell::make_window_plugin());
  builder.invoke_handler(handler);
  builder.setup([](shell::App& a) -> Status { return settings::setup_main_window(a); });
  auto app = builder.build(std::move(context), std::move(*frontend));
  if (!app) return std::fprintf(stderr, "%s\n", app.error().c_str()), 1;
  app_ptr = app->get();
  std::atomic<bool> finished{false};
  std::thread watchdog([&, a = app_ptr] {
    for (int i = 0; i < 1200 && !finished.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!finished.load()) a->exit(2);
  });
  (*app)->run(app::on_run_event);
  finished.store(true);
  watchdog.join();
  if (!report.contains("big")) return std::fprintf(stderr, "the page did not report\n"), 1;

  auto med = [&](const char* key) { return median(report[key].get<std::vector<double>>()); };
  std::printf("WebKitGTK window, medians of %d (answers alternate):\n", RUNS);
  std::printf("  tiny command, round trip                 %7.2f ms\n", med("tiny"));
  std::printf("  %.2f MB answer, round trip               %7.2f ms\n", report["size"].get<double>() / 1e6, med("big"));
  std::printf("  the same text's JSON.parse in the page   %7.2f ms\n", med("parse"));
  return 0;
}
