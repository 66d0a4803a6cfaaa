/*
 * Turns keyframe images into short, normalised descriptions by running them through a native
 * vision-language model once per request. The prompt and grammar travel inside the loaded model's
 * options, so the choice of request is made when the model is loaded. Both entry points then
 * decode the frames, pass pointers to their pixels to the native describer, parse the JSON reply
 * into a record and normalise it. A shot request borrows a model the caller keeps, while a file
 * request loads one for that call alone. Loading the model covers progress 0 to 50, decoding 50 to
 * 60 and inference begins at 60. The first step to fail ends the request with a translated error.
 */
#include "analysis/shot_understanding.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "i18n/messages.hpp"
#include "platform/embedkit/image_vision_language.hpp"
#include "records/record.hpp"
#include "settings/logging.hpp"
#include "settings/model_paths.hpp"
#include "support/image.hpp"
#include "support/text.hpp"

namespace tamrix::analysis {

namespace {

constexpr std::string_view SHOT_UNDERSTANDING_LOG_TARGET = "tamrix_lib::shot_comprehend";
// Counted in characters, not bytes. The shot prompt and the grammar repeat 50 and 12 as literals,
// so a change here has to be made in both of those as well.
constexpr std::size_t SHOT_SUMMARY_CHARS = 50;
constexpr std::size_t SHOT_ACTION_CHARS = 12;
constexpr std::size_t CLEAN_TEXT_CHARS = 50;
// The file request has no grammar, so its limits of 100 characters, 3 categories and 5 scenes are
// only asked for in the prompt text and then enforced by normalize_file_understanding. The prompt
// spells the same numbers out by hand.
constexpr std::size_t FILE_SUMMARY_CHARS = 100;
constexpr std::size_t FILE_CATEGORIES = 3;
constexpr std::size_t FILE_SCENES = 5;

// Spellings that slugging alone would not turn into a listed code. "Medium Shot" slugs to
// "medium_shot", which is not a size code, and so needs its entry; "close-up" slugs straight to
// "close_up" and needs none.
const std::vector<CodeAlias> SHOT_SIZE_ALIASES = {
    {"medium_shot", "medium"}, {"mediumshot", "medium"}, {"中景", "medium"}, {"closeup", "close_up"}};

// One "name: 'instruction'" entry per line. The names must match the record fields of
// VideoUnderstanding, because the reply is read with all five required. Each instruction sits in
// YAML single quotes, so an apostrophe inside one would end it early. Missing text is asked for as
// an empty string, while a doubtful scene, action or size is asked for as "unknown".
std::string shot_fields_yaml() {
  return "summary: '用一句不超过 50 个中文字概括主要主体、行为和物理场景；只描述可直接确认的视觉事实，不猜测身份、关系、原因或未显示的上下文。"
         "不要描述字幕或说话转录；与内容相关的屏幕叠加文字、角标或水印可在必要时概括。'\n"
         "scene: '主要物理场景，使用预定义英文枚举；无法可靠判断时使用 unknown。'\n"
         "primary_action: '画面主要可见动作，使用不超过 12 个中文字的短语；无法可靠判断时输出 unknown。'\n"
         "shot_size: '景别，只能选择以下英文枚举：extreme_wide（人物很小、环境占绝大多数）、wide（人物和宽广环境）、full（人物全身）、"
         "medium（人物腰部或膝部以上）、medium_close_up（人物胸部或肩部以上）、close_up（头肩或脸部占画面主要部分）、"
         "extreme_close_up（仅脸部局部、眼睛或嘴等细节）。不要默认输出 medium；画面以头肩或脸部为主时必须输出 close_up。无法判断时输出 unknown。'\n"
         "ocr_text: '画面中可直接读到的文字，最多 50 个中文字；不要把人物说话内容当作 OCR，没有可读文字时输出空字符串。'\n";
}

// Builds a grammar group of JSON string literals. Each code ends up inside two layers of quotes:
// the outer pair belongs to the grammar, the escaped inner pair is what the model must emit. The
// codes "wide" and "full" give ("\"wide\"" | "\"full\"").
std::string quoted_alternatives(const std::vector<std::string_view>& codes) {
  std::string out = "(";
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i > 0) out += " | ";
    out += "\"\\\"" + std::string(codes[i]) + "\\\"\"";
  }
  return out + ")";
}

std::string shot_grammar() {
  return "root ::= object\n"
         "object ::= \"{\" ws \"\\\"summary\\\"\" ws \":\" ws summary-string \",\" ws \"\\\"scene\\\"\" ws \":\" ws scene-primary "
         "\",\" ws \"\\\"primary_action\\\"\" ws \":\" ws action-string \",\" ws \"\\\"shot_size\\\"\" ws \":\" ws shot-size "
         "\",\" ws \"\\\"ocr_text\\\"\" ws \":\" ws ocr-string \"}\" ws\n"
         "scene-primary ::= " +
         quoted_alternatives(shot_scene_codes()) +
         " ws\n"
         "shot-size ::= " +
         quoted_alternatives(shot_size_codes()) +
         " ws\n"
         "summary-string ::= \"\\\"\" string-char{0,50} \"\\\"\" ws\n"
         "action-string ::= \"\\\"\" string-char{0,12} \"\\\"\" ws\n"
         "ocr-string ::= \"\\\"\" string-char{0,50} \"\\\"\" ws\n"
         "string-char ::= [^\"\\\\\\x7F\\x00-\\x1F] | \"\\\\\" ([\"\\\\/bfnrt] | \"u\" hex hex hex hex)\n"
         "hex ::= [0-9a-fA-F]\n"
         "ws ::= [ \\t\\n\\r]{0,16}\n";
}

std::string join_codes(const std::vector<std::string_view>& codes) {
  std::string out;
  for (std::size_t i = 0; i < codes.size(); ++i) out += (i > 0 ? ", " : "") + std::string(codes[i]);
  return out;
}

// Content types and categories are spliced in from their lists, so a code added there reaches the
// prompt by itself. The scenes line is handwritten and gives examples only; the accepted set is
// the longer file_scene_codes().
std::string file_fields_yaml() {
  return "summary: '用一句不超过 100 个中文字概括整个视频主要可见的内容，只写可直接确认的视觉事实。'\n"
         "content_type: '内容形式，只能从以下英文枚举中选一个：" +
         join_codes(content_type_codes()) +
         "。'\n"
         "categories: '题材分类数组，最多 3 个，每个只能是以下英文枚举之一：" +
         join_codes(category_codes()) +
         "。'\n"
         "scenes: '画面中的物理场景数组，最多 5 个，每个是英文场景代码，例如 office, meeting_room, classroom, studio, home, "
         "street, city, park, restaurant, shop, sports_field, stage, vehicle_interior, airport, station, beach, forest, "
         "mountain 或 unknown。'\n";
}

// Cuts on a character boundary, so a multi-byte character is never split: 12 Chinese characters of
// three bytes each are kept as 36 bytes. When no offset comes back for n, the text is returned
// whole.
std::string first_chars(std::string_view text, std::size_t n) {
  const auto end = text::scalar_offset_to_byte(text, n);
  return std::string(end ? text.substr(0, *end) : text);
}

// The single path for progress. The message is translated once, with {current} and {total} filled
// in, and the same text goes to the log and to the receiver. The receiver runs synchronously on
// the calling thread, so a slow one delays the work; an empty function is skipped and only the log
// line remains.
void report(const UnderstandingProgress& progress, UnderstandingStage stage, std::uint8_t percent,
            std::uint64_t current, std::uint64_t total, std::string_view key) {
  UnderstandingStep step{stage, percent, current, total,
                         i18n::tr(key, {{"current", std::to_string(current)}, {"total", std::to_string(total)}})};
  log::info(SHOT_UNDERSTANDING_LOG_TARGET, step.message,
            {{"message", step.message},
             {"progress_percent", static_cast<std::int64_t>(percent)},
             {"completed", static_cast<std::int64_t>(current)},
             {"total", static_cast<std::int64_t>(total)},
             {"stage", std::string(understanding_stage_name(stage))}});
  if (progress) progress(step);
}

// Drops the lookup's own error and returns nothing instead, since each caller builds a translated
// message that says which of the two files is absent.
std::optional<std::filesystem::path> find(std::string_view file, std::vector<std::string> env,
                                          std::vector<std::filesystem::path> extra) {
  settings::ModelLookupRequest request;
  request.file_name = std::string(file);
  request.log_tag = "[LFM2.5-VL]";
  request.not_found_message = std::string(file);
  request.env_vars = std::move(env);
  request.extra_dirs = std::move(extra);
  auto found = settings::find_model_file(request);
  if (!found) return std::nullopt;
  return *found;
}

// Guards text on its way to a C function. A zero byte inside it would make the native side see a
// shortened string without notice, so the text is refused and `field` names it in the message.
Result<std::string> c_text(std::string_view text, std::string_view field) {
  if (text.find('\0') != std::string_view::npos)
    return failure(i18n::tr("rust.shot_comprehend.error.interior_nul", {{"field", std::string(field)}}));
  return std::string(text);
}

// The frames decoded to RGB, with one descriptor each pointing into them.
struct LoadedFrames {
  std::vector<image::RgbImage> images;
  // Holds raw pointers into `images`, which must therefore outlive the native call and stay
  // unchanged. Moving the struct keeps the pointers valid because the image elements stay where
  // they are; a copy's descriptors would still point into the original.
  std::vector<crispembed_frame> descriptors;
};

// Works in two passes: all images are decoded first, and descriptors are built afterwards. Any
// unreadable or oversized frame fails the whole request, so a result never rests on a part of the
// frames.
Result<LoadedFrames> load_frames(const std::vector<std::filesystem::path>& paths,
                                 const UnderstandingProgress& progress) {
  LoadedFrames out;
  const std::uint64_t n = paths.size();
  // Counts from 1 so that i is the number of frames done. With 4 frames the integer division
  // reports 52, 55, 57 and 60 percent, ending where the inference step starts.
  for (std::uint64_t i = 1; i <= n; ++i) {
    const auto& path = paths[i - 1];
    auto picture = image::decode_image_file(path);
    if (!picture)
      return failure(i18n::tr("rust.shot_comprehend.error.load_frame",
                              {{"path", text::to_valid_utf8(path.string())}, {"error", picture.error()}}));
    out.images.push_back(std::move(*picture));
    report(progress, UnderstandingStage::LoadingFrames, static_cast<std::uint8_t>(50 + 10 * i / n), i, n,
           "rust.shot_comprehend.progress.loading_frames");
  }
  constexpr auto LARGEST = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  // Runs only once `images` has stopped growing. Taking pixel pointers inside the decoding loop
  // would risk leaving them stale when push_back moves the elements.
  for (const auto& image : out.images) {
    // The native descriptor takes 32-bit signed sizes, including the row length of width * 3
    // bytes. The product is formed in 64 bits so the check itself cannot wrap. The row length is
    // the tighter bound on width: 715827882 passes, since three times that is 2147483646, and one
    // more is refused.
    if (image.width > LARGEST || image.height > LARGEST || std::uint64_t{image.width} * 3 > LARGEST)
      return failure(i18n::tr("rust.shot_comprehend.error.invalid_dimensions",
                              {{"width", std::to_string(image.width)}, {"height", std::to_string(image.height)}}));
    out.descriptors.push_back({image.pixels.data(), static_cast<std::int32_t>(image.width),
                               static_cast<std::int32_t>(image.height), static_cast<std::int32_t>(image.width * 3), 3});
  }
  return out;
}

// Sends the frames with the prompt kept in the model's options and returns the raw reply as text.
// It does not parse anything; what the reply should look like depends on the options the model was
// loaded with.
Result<std::string> describe_key_frames(UnderstandingModel& model, const LoadedFrames& frames) {
  auto fields = c_text(model.options().fields_yaml, "fields_yaml");
  if (!fields) return failure(std::move(fields.error()));
  std::optional<std::string> grammar;
  // A grammar of nothing but whitespace counts as none, so the native call receives a null pointer
  // and the reply is unconstrained.
  if (model.options().json_grammar && !text::trim(*model.options().json_grammar).empty()) {
    auto g = c_text(*model.options().json_grammar, "json_grammar");
    if (!g) return failure(std::move(g.error()));
    grammar = std::move(*g);
  }
  // The frame count fits the 32-bit cast because the callers admit at most 64 or 10 frames.
  // `fields` and `grammar` own the characters passed here and must stay alive until the call
  // returns.
  const char* reply = crispembed_lfm25vl_describe_frames(
      model.handle(), frames.descriptors.data(), static_cast<std::int32_t>(frames.descriptors.size()), fields->c_str(),
      grammar ? grammar->c_str() : nullptr, model.options().max_tokens);
  // A null reply signals failure. The reason is fetched from the same handle and may be null too,
  // in which case a translated generic text takes its place.
  if (reply == nullptr) {
    const char* error = crispembed_lfm25vl_last_error(model.handle());
    const std::string text = error == nullptr ? i18n::lookup_message("rust.shot_comprehend.error.unknown_native")
                                              : text::to_valid_utf8(error);
    return failure(i18n::tr("rust.shot_comprehend.error.inference", {{"error", text}}));
  }
  const std::string_view bytes(reply);
  // The reply is refused when its bytes are malformed, whereas the error text above is merely
  // repaired: a repaired reply could carry altered content into the record. The returned string is
  // a copy and does not depend on the native buffer.
  if (!text::is_valid_utf8(bytes))
    return failure(i18n::tr("rust.shot_comprehend.error.invalid_utf8", {{"error", "the reply is not valid UTF-8"}}));
  return std::string(bytes);
}

}  // namespace

// Filled by position: prompt, grammar, threads, token limit. Reordering the members of
// UnderstandingOptions would swap the last two without a compile error, as both are 32-bit
// integers.
UnderstandingOptions shot_understanding_prompt() { return {shot_fields_yaml(), shot_grammar(), 0, 512}; }
UnderstandingOptions file_understanding_options() { return {file_fields_yaml(), std::nullopt, 0, 512}; }

// These names go into the log's "stage" field. The switch has no default, so compilers that check
// enum switches can point out a stage added without a name.
std::string_view understanding_stage_name(UnderstandingStage stage) {
  switch (stage) {
    case UnderstandingStage::ResolvingModels: return "ResolvingModels";
    case UnderstandingStage::LoadingFrames: return "LoadingFrames";
    case UnderstandingStage::LoadingModel: return "LoadingModel";
    case UnderstandingStage::UnderstandingVideo: return "UnderstandingVideo";
    case UnderstandingStage::ValidatingResult: return "ValidatingResult";
    case UnderstandingStage::NormalizingResult: return "NormalizingResult";
    case UnderstandingStage::Completed: break;
  }
  return "Completed";
}

// Feeds both the grammar and the normaliser, so a scene added here becomes allowed in the reply
// and accepted afterwards in one edit. The list is built on first use and lives as long as the
// process, which makes the returned reference safe to keep.
const std::vector<std::string_view>& shot_scene_codes() {
  static const std::vector<std::string_view> codes = {
      "office",  "meeting_room", "living_room", "bedroom",  "kitchen",  "restaurant",   "cafe",      "street",
      "road",    "beach",        "forest",      "mountain", "studio",   "stage",        "classroom", "shop",
      "factory", "vehicle",      "airport",     "station",  "hospital", "sports_field", "unknown"};
  return codes;
}
// The grammar picks up changes to this list, but shot_fields_yaml() describes each size by hand
// and needs the same edit.
const std::vector<std::string_view>& shot_size_codes() {
  static const std::vector<std::string_view> codes = {
      "extreme_wide", "wide", "full", "medium", "medium_close_up", "close_up", "extreme_close_up", "unknown"};
  return codes;
}
// A reply that matches nothing here is normalised to "unknown", not to the closing "other", so
// readers of content_type have to expect both.
const std::vector<std::string_view>& content_type_codes() {
  static const std::vector<std::string_view> codes = {
      "talking_head", "interview",        "conversation", "podcast",     "speech",       "presentation",
      "tutorial",     "screen_recording", "vlog",         "documentary", "news",         "movie_tv",
      "animation",    "gaming",           "music",        "commercial",  "surveillance", "other"};
  return codes;
}
const std::vector<std::string_view>& category_codes() {
  static const std::vector<std::string_view> codes = {
      "business", "technology", "education",    "finance",       "sports", "travel",  "food",
      "fashion",  "beauty",     "lifestyle",    "entertainment", "music",  "gaming",  "automotive",
      "nature",   "city",       "architecture", "animal",        "health", "fitness", "culture",
      "art",      "science",    "history",      "product",       "event"};
  return codes;
}
// Has no "unknown" entry, like the categories: a file's scenes are a list, and an unrecognised one
// is left out of it.
const std::vector<std::string_view>& file_scene_codes() {
  static const std::vector<std::string_view> codes = {"office",
                                                      "meeting_room",
                                                      "classroom",
                                                      "studio",
                                                      "home",
                                                      "living_room",
                                                      "bedroom",
                                                      "kitchen",
                                                      "bathroom",
                                                      "restaurant",
                                                      "cafe",
                                                      "bar",
                                                      "shop",
                                                      "supermarket",
                                                      "mall",
                                                      "hotel",
                                                      "gym",
                                                      "hospital",
                                                      "laboratory",
                                                      "factory",
                                                      "warehouse",
                                                      "workshop",
                                                      "stage",
                                                      "auditorium",
                                                      "exhibition",
                                                      "airport",
                                                      "station",
                                                      "vehicle_interior",
                                                      "street",
                                                      "city",
                                                      "building_exterior",
                                                      "residential_area",
                                                      "parking_lot",
                                                      "park",
                                                      "plaza",
                                                      "sports_field",
                                                      "stadium",
                                                      "playground",
                                                      "road",
                                                      "bridge",
                                                      "countryside",
                                                      "farm",
                                                      "forest",
                                                      "mountain",
                                                      "grassland",
                                                      "desert",
                                                      "beach",
                                                      "ocean",
                                                      "lake",
                                                      "river"};
  return codes;
}

// Maps free text to one listed code by comparing the whole text, first as written and then as a
// slug. " Meeting-Room " becomes "meeting-room" and then "meeting_room". Extra words are not
// ignored: "office interior" becomes "office_interior" and yields "unknown", as does empty text.
std::string normalize_understanding_code(std::string_view text, const std::vector<std::string_view>& codes,
                                         const std::vector<CodeAlias>& aliases) {
  const std::string key = text::to_lower(text::trim(text));
  // This pass has to come before slugging. An alias such as "中景" holds no ASCII letters or digits,
  // so its slug would be empty and could not match.
  for (const auto& a : aliases)
    if (key == a.alias) return std::string(a.code);
  std::string slug;
  bool gap = false;
  for (unsigned char c : key) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    if (keep) {
      // A separator is written only when another kept character follows, so a run of others
      // collapses to one underscore and none appears at either end: "sports / field!" gives
      // "sports_field".
      if (gap && !slug.empty()) slug.push_back('_');
      gap = false;
      slug.push_back(static_cast<char>(c));
    } else {
      gap = true;
    }
  }
  for (const auto& a : aliases)
    if (slug == a.alias) return std::string(a.code);
  if (std::find(codes.begin(), codes.end(), slug) != codes.end()) return slug;
  return "unknown";
}

std::vector<std::string> normalize_understanding_codes(const std::vector<std::string>& texts,
                                                       const std::vector<std::string_view>& codes, std::size_t limit) {
  std::vector<std::string> out;
  for (const auto& t : texts) {
    if (out.size() >= limit) break;
    std::string code = normalize_understanding_code(t, codes);
    if (code == "unknown" || std::find(out.begin(), out.end(), code) != out.end()) continue;
    out.push_back(std::move(code));
  }
  return out;
}

// Returns the trimmed text cut to 50 characters, or an empty string when it looks like part of the
// prompt or of a JSON reply. The checks look at the cut text only.
std::string clean_understanding_text(std::string_view text) {
  std::string candidate = first_chars(text::trim(text), CLEAN_TEXT_CHARS);
  const std::string lower = text::ascii_lower(candidate);
  int named = 0;
  for (std::string_view name : {"summary", "scene", "primary_action", "shot_size", "ocr_text"})
    if (lower.find(name) != std::string::npos) ++named;
  const bool braces = candidate.find_first_of("{}") != std::string::npos;
  // A code fence or the quoted phrase is enough alone. Field names count only when at least two
  // different ones appear along with a brace, since words like "scene" also occur in real
  // on-screen text: "Scene summary" is kept, while {"summary": "", "scene": is emptied.
  if (candidate.find("```") != std::string::npos || lower.find("this json object") != std::string::npos ||
      (named > 1 && braces))
    return {};
  return candidate;
}

// Absent text and text emptied by the cleaning both come back as no value, so a caller never
// receives an empty string.
std::optional<std::string> clean_optional_understanding_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string cleaned = clean_understanding_text(*text);
  if (cleaned.empty()) return std::nullopt;
  return cleaned;
}

// Applies the limits again whatever the grammar allowed, as the input may come from a reply made
// without one. An empty action turns into "unknown"; an empty summary or OCR text stays empty.
VideoUnderstanding normalize_video_understanding(const VideoUnderstanding& reply) {
  VideoUnderstanding out;
  out.summary = first_chars(text::trim(reply.summary), SHOT_SUMMARY_CHARS);
  out.scene = normalize_understanding_code(reply.scene, shot_scene_codes());
  out.primary_action = first_chars(text::trim(reply.primary_action), SHOT_ACTION_CHARS);
  if (out.primary_action.empty()) out.primary_action = "unknown";
  out.shot_size = normalize_understanding_code(reply.shot_size, shot_size_codes(), SHOT_SIZE_ALIASES);
  out.ocr_text = clean_understanding_text(reply.ocr_text);
  return out;
}

FileVideoUnderstanding normalize_file_understanding(const FileVideoUnderstanding& reply) {
  FileVideoUnderstanding out;
  out.summary = first_chars(text::trim(reply.summary), FILE_SUMMARY_CHARS);
  out.content_type = normalize_understanding_code(reply.content_type, content_type_codes());
  out.categories = normalize_understanding_codes(reply.categories, category_codes(), FILE_CATEGORIES);
  out.scenes = normalize_understanding_codes(reply.scenes, file_scene_codes(), FILE_SCENES);
  return out;
}

// Needed because the file request runs without a grammar, so the object may arrive inside a code
// fence or between sentences. The result is only a candidate: whether it is valid JSON is decided
// by the parser.
std::string file_reply_json(std::string_view reply) {
  const std::string_view trimmed = text::trim(reply);
  if (trimmed.starts_with("```")) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= trimmed.size()) {
      const auto nl = trimmed.find('\n', start);
      lines.push_back(trimmed.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
      if (nl == std::string_view::npos) break;
      start = nl + 1;
    }
    std::string out;
    // Starts at 1 to drop the opening fence line along with a language tag such as "json". Lines
    // are copied until a closing fence, which may be indented, or to the end if the reply was cut
    // off before one.
    for (std::size_t i = 1; i < lines.size(); ++i) {
      std::string_view l = lines[i];
      while (!l.empty() && text::is_white_space(static_cast<unsigned char>(l.front()))) l.remove_prefix(1);
      if (l.starts_with("```")) break;
      if (i > 1) out.push_back('\n');
      out.append(lines[i]);
    }
    return out;
  }
  // Taking the last closing brace keeps nested objects whole: from 'Result: {"a":{"b":1}} done' it
  // cuts {"a":{"b":1}}.
  const auto open = trimmed.find('{');
  const auto close = trimmed.rfind('}');
  // A last "}" before the first "{" leaves no object to cut out: the text is handed on whole, and
  // fails to read as one.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::string(trimmed);
  return std::string(trimmed.substr(open, close - open + 1));
}

// Checks the options and finds both files before any native loading starts, so a missing projector
// costs no model load. Zero threads is accepted, a negative count is not. The options are copied
// into the returned model and apply to every later request made with it.
Result<UnderstandingModel> load_understanding_model(const UnderstandingOptions& options,
                                                    const UnderstandingProgress& progress) {
  if (text::trim(options.fields_yaml).empty() || options.threads < 0 || options.max_tokens <= 0)
    return failure(i18n::lookup_message("rust.shot_comprehend.error.invalid_options"));
  report(progress, UnderstandingStage::ResolvingModels, 0, 0, 2, "rust.shot_comprehend.progress.resolving_models");
  auto model = find(UNDERSTANDING_MODEL_FILE, {"TAMRIX_LFM25VL_MODEL", "LFM25VL_MODEL"}, {});
  if (!model)
    return failure(
        i18n::tr("rust.shot_comprehend.error.model_not_found", {{"path", std::string(UNDERSTANDING_MODEL_FILE)}}));
  // The model's own folder is added to the search, so a projector stored beside the model is found
  // without a setting of its own. This is why the model has to be looked up first.
  auto projector =
      find(UNDERSTANDING_PROJECTOR_FILE, {"TAMRIX_LFM25VL_MMPROJ", "LFM25VL_MMPROJ"}, {model->parent_path()});
  if (!projector)
    return failure(
        i18n::tr("rust.shot_comprehend.error.mmproj_not_found", {{"path", std::string(UNDERSTANDING_PROJECTOR_FILE)}}));
  report(progress, UnderstandingStage::ResolvingModels, 10, 2, 2, "rust.shot_comprehend.progress.resolved_models");
  report(progress, UnderstandingStage::LoadingModel, 35, 0, 1, "rust.shot_comprehend.progress.loading_model");
  auto model_text = c_text(text::to_valid_utf8(model->string()), "path");
  if (!model_text) return failure(std::move(model_text.error()));
  auto projector_text = c_text(text::to_valid_utf8(projector->string()), "path");
  if (!projector_text) return failure(std::move(projector_text.error()));
  crispembed_lfm25vl_ctx* handle =
      crispembed_lfm25vl_init(model_text->c_str(), projector_text->c_str(), options.threads);
  if (handle == nullptr) return failure(i18n::tr("rust.shot_comprehend.error.load_model", {{"path", *model_text}}));
  report(progress, UnderstandingStage::LoadingModel, 50, 1, 1, "rust.shot_comprehend.progress.model_loaded");
  // The returned object takes over the native handle, so from here on its lifetime decides how
  // long the handle can be used.
  return UnderstandingModel(handle, std::move(*model), std::move(*projector), options);
}

// Expects a model loaded with shot_understanding_prompt(), since the prompt comes from the model
// and not from this call. Because the caller keeps the model, many shots can share one load.
// Progress for each shot therefore starts above 50.
Result<ShotUnderstandingResult> understand_shot(UnderstandingModel& model,
                                                const std::vector<std::filesystem::path>& frames,
                                                const UnderstandingProgress& progress) {
  if (frames.empty()) return failure(i18n::lookup_message("rust.shot_comprehend.error.frames_empty"));
  if (frames.size() > MAX_SHOT_FRAMES)
    return failure(i18n::lookup_message("rust.shot_comprehend.error.too_many_frames"));
  auto loaded = load_frames(frames, progress);
  if (!loaded) return failure(std::move(loaded.error()));
  const std::uint64_t n = frames.size();
  report(progress, UnderstandingStage::UnderstandingVideo, 60, 0, n,
         "rust.shot_comprehend.progress.understanding_video");
  auto reply = describe_key_frames(model, *loaded);
  if (!reply) return failure(std::move(reply.error()));
  report(progress, UnderstandingStage::UnderstandingVideo, 90, n, n, "rust.shot_comprehend.progress.video_understood");
  report(progress, UnderstandingStage::ValidatingResult, 94, 0, 1, "rust.shot_comprehend.progress.validating_result");
  // Parses the reply directly, without file_reply_json, because the shot grammar admits nothing
  // around the object. A missing field is an error here.
  auto parsed = records::read_text<VideoUnderstanding>(*reply);
  if (!parsed) return failure(i18n::tr("rust.shot_comprehend.error.invalid_json", {{"error", parsed.error()}}));
  report(progress, UnderstandingStage::NormalizingResult, 97, 0, 1, "rust.shot_comprehend.progress.normalizing_result");
  ShotUnderstandingResult out;
  out.understanding = normalize_video_understanding(*parsed);
  out.normalized_json = records::write_text(out.understanding);
  // The raw reply is moved out only after parsing, and is kept beside the normalised JSON so that
  // what the model actually said can still be compared with what was stored.
  out.raw_reply = std::move(*reply);
  out.model_path = model.model_path();
  out.projector_path = model.projector_path();
  out.frame_count = frames.size();
  report(progress, UnderstandingStage::Completed, 100, 1, 1, "rust.shot_comprehend.progress.completed");
  return out;
}

Result<FileVideoUnderstanding> understand_video_file(const std::vector<std::filesystem::path>& frames,
                                                     const UnderstandingProgress& progress) {
  // The frame count is checked before the model is loaded, so an unusable request fails at once
  // instead of after the slowest step.
  if (frames.empty() || frames.size() > MAX_FILE_FRAMES)
    return failure(
        i18n::tr("rust.shot_comprehend.error.invalid_frame_count", {{"count", std::to_string(frames.size())}}));
  auto model = load_understanding_model(file_understanding_options(), progress);
  if (!model) return failure(std::move(model.error()));
  auto loaded = load_frames(frames, progress);
  if (!loaded) return failure(std::move(loaded.error()));
  const std::uint64_t n = frames.size();
  report(progress, UnderstandingStage::UnderstandingVideo, 60, 0, n,
         "rust.shot_comprehend.progress.understanding_video");
  auto reply = describe_key_frames(*model, *loaded);
  if (!reply) return failure(std::move(reply.error()));
  report(progress, UnderstandingStage::UnderstandingVideo, 95, n, n, "rust.shot_comprehend.progress.video_understood");
  // Marks the end of the model's work. Parsing follows, so a caller learns of success from the
  // returned Result and not from this step.
  report(progress, UnderstandingStage::Completed, 100, 1, 1, "rust.shot_comprehend.progress.completed");
  auto parsed = records::read_text<FileVideoUnderstanding>(file_reply_json(*reply));
  if (!parsed) {
    // Logs the length of the reply and the parser's error, not the reply's text.
    log::warn(SHOT_UNDERSTANDING_LOG_TARGET, "File video understanding returned an invalid structured result",
              {{"raw_length", static_cast<std::int64_t>(reply->size())}, {"error", parsed.error()}});
    return failure(i18n::tr("rust.shot_comprehend.error.invalid_result", {{"error", parsed.error()}}));
  }
  return normalize_file_understanding(*parsed);
}

}  // namespace tamrix::analysis
