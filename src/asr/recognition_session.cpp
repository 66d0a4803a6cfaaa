/*
 * Opening a session runs in a fixed order: cache lookup, argument checks, the kit's own open,
 * tokenizer registration for a MiMo back-end, and only then wrapping and caching. A failure at any
 * step leaves no entry behind, so a later call with the same arguments tries again. Hotwords take
 * a separate path: prepare_hotwords cleans a list and apply_session_hotwords sends it through the
 * session's own lock, not the cache's.
 */
#include "asr/recognition_session.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <thread>
#include <tuple>

#include "asr/speech_utils.hpp"
#include "platform/speechkit/speechkit.hpp"
#include "settings/model_paths.hpp"
#include "support/text.hpp"

namespace tamrix::asr {
namespace {

namespace stdfs = std::filesystem;

using Key = std::tuple<std::string, std::string, bool>;

struct Cache {
  std::mutex lock;
  std::map<Key, std::shared_ptr<RecognitionSession>> sessions;
};

// The static is built on the first call, and the language makes that construction thread-safe.
Cache& cache() {
  static Cache c;
  return c;
}

// Listed in order of preference; the first entry is also the name the error message asks the user
// to supply.
constexpr std::array<std::string_view, 3> MIMO_TOKENIZERS = {"mimo-tokenizer-q4_k.gguf", "mimo-tokenizer.gguf",
                                                             "mimo-audio-tokenizer.gguf"};

// The kit takes C strings, which end at the first NUL, so text holding one would reach it cut
// short. Callers reject such text instead.
bool holds_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Describes the model file for the open-failure message. File errors become part of the text
// instead of being thrown, so they cannot hide the failure being reported.
std::string file_info(const stdfs::path& path) {
  std::error_code ec;
  const auto status = stdfs::status(path, ec);
  if (ec || !stdfs::exists(status)) {
    // A missing file can show in the status alone with ec still clear; the message needs an error
    // text in both cases.
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return "exists=false, metadata_error=" + ec.message();
  }
  const auto write_bits = stdfs::perms::owner_write | stdfs::perms::group_write | stdfs::perms::others_write;
  // Judged by the permission bits alone: mode 0444 is read-only, while 0644 is not, even if this
  // process may not write the file.
  const bool readonly = (status.permissions() & write_bits) == stdfs::perms::none;
  const auto size = stdfs::file_size(path, ec);
  return std::string("exists=true, readonly=") + (readonly ? "true" : "false") +
         ", size=" + std::to_string(ec ? 0 : size) + " bytes";
}

// Turns the kit's "a,b" into "a, b" for the failure message. A result below 1 or an empty list
// gives the word for "unknown".
std::string kit_backends() {
  char buffer[256] = {};
  if (crispasr_list_backends(buffer, sizeof buffer) < 1) return "未知";
  std::string out;
  std::string_view rest = buffer;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    if (!out.empty()) out += ", ";
    out += rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  return out.empty() ? "未知" : out;
}

// Folders for the MiMo tokenizer: the model's own (or the model folder itself), then the model folders.
std::optional<stdfs::path> find_mimo_tokenizer(const stdfs::path& model) {
  std::vector<stdfs::path> folders;
  std::error_code ec;
  if (stdfs::is_directory(model, ec)) {
    folders.push_back(model);
  } else if (model.has_parent_path()) {
    folders.push_back(model.parent_path());
  }
  // Model folders may include the model's own, so a folder already listed is skipped and is not
  // searched twice.
  for (auto& dir : settings::model_dir_candidates()) {
    if (std::find(folders.begin(), folders.end(), dir) == folders.end()) folders.push_back(std::move(dir));
  }
  // Folder order outranks name order: the third name beside the model wins over the first name in
  // a later folder.
  for (const auto& folder : folders) {
    for (const std::string_view name : MIMO_TOKENIZERS) {
      if (stdfs::is_regular_file(folder / name, ec)) return folder / name;
    }
  }
  return std::nullopt;
}

}  // namespace

RecognitionSession::~RecognitionSession() { crispasr_session_close(kit_); }

int session_thread_count(unsigned processors) {
  // Must come before the subtraction, which is unsigned: 0 or 1 minus 2 would wrap to a huge
  // number and yield 4 threads, and 2 would yield none. So 3 processors give 1 thread, 4 give 2,
  // and 6 or more give 4.
  if (processors < 3) return 1;
  return static_cast<int>(std::min(processors - 2, 4U));
}

Result<std::shared_ptr<RecognitionSession>> open_recognition_session(std::string_view model_path,
                                                                     std::string_view backend, bool use_gpu) {
  Cache& c = cache();
  // Held for the whole open, so two opens never load a model at once.
  const std::lock_guard guard(c.lock);
  // The key holds the back-end as requested, while the session stores the name the kit reports.
  // Eviction must therefore be given the requested name, not session.backend().
  const Key key{std::string(model_path), std::string(backend), use_gpu};
  if (auto it = c.sessions.find(key); it != c.sessions.end()) return it->second;

  if (!text::is_valid_utf8(model_path)) return failure("模型路径无法转换为 UTF-8：" + std::string(model_path));
  if (holds_nul(model_path)) return failure("模型路径包含非法字符：nul byte found in provided data");
  if (holds_nul(backend)) return failure("vekASR 后端名包含非法字符：nul byte found in provided data");

  const int threads = session_thread_count(std::thread::hardware_concurrency());
  const int gpu_layers = use_gpu ? -1 : 0;
  // Filled by position, so the order must match the kit's struct: the thread count is second, the
  // GPU flag third and the layer count sixth.
  const crispasr_session_params params{2, threads, use_gpu ? 1 : 0, 0, 1, gpu_layers, {0, 0, 0, 0, 0, 0}};
  const std::string path(model_path);
  const std::string backend_name(backend);
  crispasr_session* kit = crispasr_session_open(path.c_str(), backend_name.c_str(), params);
  if (kit == nullptr) {
    return failure("模型执行错误: 返回空指针; model=" + path + ", backend=" + backend_name +
                   ", use_gpu=" + (use_gpu ? "true" : "false") + ", n_threads=" + std::to_string(threads) +
                   ", n_gpu_layers=" + std::to_string(gpu_layers) + ", file_info=[" + file_info(path) +
                   "], dylib_backends=[" + kit_backends() + "]");
  }
  // The reported name decides on the tokenizer step, so a MiMo model is caught even when the
  // caller's back-end name does not say so.
  std::string actual = kit_text_to_string(crispasr_session_backend_name(kit));
  if (actual.empty()) actual = backend_name;

  if (is_mimo_asr_backend(actual)) {
    const auto tokenizer = find_mimo_tokenizer(path);
    // Until the shared session is made, kit is a bare pointer that nobody owns, so each failing
    // return from here on has to close it.
    const auto fail = [&](std::string text) {
      crispasr_session_close(kit);
      return failure(std::move(text));
    };
    if (!tokenizer) {
      return fail("mimo-asr 缺少 tokenizer 模型，请将 " + std::string(MIMO_TOKENIZERS[0]) +
                  " 放到模型目录或模型搜索目录下");
    }
    const std::string t = tokenizer->string();
    if (!text::is_valid_utf8(t)) return fail("tokenizer 路径无法转换为 UTF-8：" + t);
    if (holds_nul(t)) return fail("tokenizer 路径包含非法字符：nul byte found in provided data");
    if (crispasr_session_load_companion(kit, t.c_str()) != 0) return fail("mimo-asr tokenizer 注册失败：" + t);
  }

  // From here the session's destructor closes the kit. The tokenizer is already registered, so a
  // later cache hit needs no further setup.
  auto session = std::make_shared<RecognitionSession>(kit, std::move(actual));
  c.sessions[key] = session;
  return session;
}

void evict_recognition_session(std::string_view model_path, std::string_view backend, bool use_gpu) {
  Cache& c = cache();
  const std::lock_guard guard(c.lock);
  // Drops only the cache's reference: current holders keep a working session, and the next open
  // with this key loads a new one. An absent key is ignored.
  c.sessions.erase(Key{std::string(model_path), std::string(backend), use_gpu});
}

std::vector<std::string> prepare_hotwords(const std::optional<std::vector<std::string>>& words) {
  std::vector<std::string> out;
  if (!words) return out;
  for (const std::string& word : *words) {
    std::string w(text::trim(word));
    // A comma separates words in the string sent to the kit, so an entry holding one would turn
    // into two words. Given " a ", "a" and "b,c", the result is just "a".
    if (w.empty() || w.find(',') != std::string::npos || holds_nul(w)) continue;
    if (std::find(out.begin(), out.end(), w) == out.end()) out.push_back(std::move(w));
  }
  return out;
}

Status apply_session_hotwords(RecognitionSession& session, const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& w : words) {
    if (!joined.empty()) joined.push_back(',');
    joined += w;
  }
  // Checked again because a caller may pass a list that did not come from prepare_hotwords.
  if (holds_nul(joined)) return failure("热词参数包含非法字符：nul byte found in provided data");
  const int rc = session.with_kit(
      [&](crispasr_session* kit) { return crispasr_session_set_hotwords(kit, joined.c_str(), HOTWORD_BOOST); });
  if (rc != 0) {
    return failure("vekASR 热词配置失败，后端：" + session.backend() + "，错误码：" + std::to_string(rc));
  }
  return {};
}

}  // namespace tamrix::asr
