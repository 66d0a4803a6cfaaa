/*
 * Finds faces in image files and writes one thumbnail for each face cluster. load_face_models
 * checks the options and loads both models, and detect_faces_in_image runs them on one image and
 * returns its faces without cluster ids. Those ids have to be set, as cluster_faces does, before
 * plan_face_cluster_thumbnails can pick the best face of each cluster and crop it from its image.
 * Failures travel as a kind and its arguments and become translated text only in
 * face_vec_error_to_app_error.
 */
#include "speakers/face_vec.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/embedkit/face_kit.hpp"
#include "settings/model_paths.hpp"
#include "support/fs.hpp"
#include "support/image.hpp"
#include "support/text.hpp"

namespace tamrix::speakers {

namespace {

FaceVecError error(std::string kind, std::vector<i18n::MessageArg> args = {}) {
  return {std::move(kind), std::move(args)};
}

// The unexpected value converts to a FaceResult of whatever type the calling function returns, so
// one helper serves them all.
std::unexpected<FaceVecError> face_vec_failure(std::string kind, std::vector<i18n::MessageArg> args = {}) {
  return std::unexpected(error(std::move(kind), std::move(args)));
}

Result<std::filesystem::path> find_face_model(std::string_view file, std::string_view env, std::string_view tag) {
  settings::ModelLookupRequest request;
  request.file_name = std::string(file);
  request.log_tag = std::string(tag);
  request.not_found_message = "model not found: " + std::string(file);
  request.env_vars = {std::string(env)};
  return settings::find_model_file(request);
}

// Converting a float outside the target's range is undefined, so both ends are caught first. The
// negated test also sends NaN to 0. The maximum rounds up to 4294967296 as a float, so >= is
// needed to stop that value. Fractions are cut off: 12.9 gives 12.
std::uint32_t saturate(float v) {
  if (!(v > 0.0F)) return 0;
  if (v >= static_cast<float>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

struct Crop {
  std::uint32_t x, y, width, height;
};

// A square 1.2 times the box's longer side around its centre, clipped to the image.
std::optional<Crop> thumbnail_crop(const std::array<float, 4>& box, std::uint32_t w, std::uint32_t h) {
  if (w == 0 || h == 0) return std::nullopt;
  const float cx = box[0] + box[2] * 0.5F;
  const float cy = box[1] + box[3] * 0.5F;
  if (!std::isfinite(cx) || !std::isfinite(cy)) return std::nullopt;
  // For a box at (100, 50) of 40 by 60 in a 640 by 480 image, the centre is (120, 80) and the side
  // 60 * 1.2 = 72, which gives the crop (84, 44) of 72 by 72.
  const float side = std::fmax(box[2], box[3]) * 1.2F;
  if (!std::isfinite(side) || !(side > 0.0F)) return std::nullopt;
  const float half = side * 0.5F;
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  // Rounding outwards to whole pixels keeps the square from losing its edges. Clamping can make
  // the crop narrower than it is high: with a centre at x = 10 and a half side of 36, it runs from
  // 0 to 46.
  const float x0 = std::clamp(std::floor(cx - half), 0.0F, fw), y0 = std::clamp(std::floor(cy - half), 0.0F, fh);
  const float x1 = std::clamp(std::ceil(cx + half), 0.0F, fw), y1 = std::clamp(std::ceil(cy + half), 0.0F, fh);
  const Crop crop{saturate(x0), saturate(y0), saturate(x1 - x0), saturate(y1 - y0)};
  // A box that lies wholly outside the image is clamped to nothing and ends here.
  if (crop.width == 0 || crop.height == 0) return std::nullopt;
  return crop;
}

}  // namespace

std::string float_text(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[32];
  // Without a format or precision, to_chars writes the shortest text that reads back as the same
  // float, so 0.3F gives "0.3"; 32 characters are enough for that.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

std::string face_vec_error_to_app_error(const FaceVecError& e) {
  return i18n::translate_message("rust.face_vec.error." + e.kind, std::nullopt, e.args);
}

FaceResult<FaceModels> load_face_models(const FaceOptions& options) {
  // NaN would pass both range comparisons, so isfinite is tested as well. The options are checked
  // before any file is searched for or loaded.
  if (!std::isfinite(options.confidence_threshold) || options.confidence_threshold < 0.0F ||
      options.confidence_threshold > 1.0F)
    return face_vec_failure("invalid_confidence_threshold", {{"value", float_text(options.confidence_threshold)}});
  // Zero is accepted here and for the threads, and is handed on unchanged.
  if (options.detector_size < 0)
    return face_vec_failure("invalid_detector_size", {{"value", std::to_string(options.detector_size)}});
  if (options.threads < 0) return face_vec_failure("invalid_threads", {{"value", std::to_string(options.threads)}});
  auto detector_file = find_face_model(FACE_DETECTOR_MODEL_FILE, "TAMRIX_SCRFD_MODEL", "[SCRFD]");
  if (!detector_file) return face_vec_failure("load_detector_failed", {{"error", detector_file.error()}});
  // Both files are located before either model is loaded, so a missing recogniser is reported
  // without first loading the detector.
  auto recognizer_file = find_face_model(FACE_RECOGNIZER_MODEL_FILE, "TAMRIX_AURAFACE_MODEL", "[AuraFace]");
  if (!recognizer_file) return face_vec_failure("load_recognizer_failed", {{"error", recognizer_file.error()}});
  auto detector = load_face_detector(*detector_file, options.threads);
  if (!detector)
    return face_vec_failure("load_detector_failed", {{"error", native_embedding_error_text(detector.error())}});
  crispembed_accept_biometric_use();
  auto recognizer = load_face_recognizer(*recognizer_file, options.threads);
  if (!recognizer)
    return face_vec_failure("load_recognizer_failed", {{"error", native_embedding_error_text(recognizer.error())}});
  return FaceModels{std::move(*recognizer), std::move(*detector), options};
}

FaceResult<FrameFaces> detect_faces_in_image(FaceModels& models, const std::filesystem::path& image) {
  const std::string shown = fs::path_text(image);
  if (!is_native_input_file(image)) return face_vec_failure("image_not_found", {{"path", shown}});
  // The pipeline below takes the path, not these pixels; decoding here supplies the width and
  // height from which cluster_faces works out a face's share of the frame.
  auto decoded = image::decode_image_file(image);
  if (!decoded) return face_vec_failure("decode_image_failed", {{"path", shown}, {"error", decoded.error()}});
  FrameFaces frame;
  frame.image_width = decoded->width;
  frame.image_height = decoded->height;
  frame.embedding_dimension = models.recognizer.dimension;
  auto faces = run_face_pipeline(models.detector, models.recognizer, image, models.options.confidence_threshold,
                                 models.options.detector_size);
  if (!faces) return face_vec_failure("pipeline_failed", {{"error", native_embedding_error_text(faces.error())}});
  // The empty second value is the cluster id, which stays unset until faces of several frames are
  // compared.
  for (auto& f : *faces) frame.faces.push_back({std::move(f.embedding), std::nullopt, f.box, f.landmarks, f.score});
  return frame;
}

std::string face_cluster_thumbnail_name(std::string_view prefix, std::uint32_t cluster_id) {
  std::string digits = std::to_string(cluster_id);
  // Padding to four digits keeps names in numeric order up to 9999: 12 gives "0012", while 12345
  // stays as it is.
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return std::string(prefix) + "-cluster-" + digits + ".png";
}

FaceResult<std::map<std::uint32_t, std::filesystem::path>> plan_face_cluster_thumbnails(
    const std::vector<FrameFaces>& frames, const std::vector<std::filesystem::path>& images,
    const std::filesystem::path& folder, std::string_view prefix) {
  // The two lists are matched by position: images[f] must be the picture that frames[f] was
  // detected in, and only the lengths can be checked.
  if (frames.size() != images.size())
    return face_vec_failure("invalid_cluster_thumbnail_inputs",
                            {{"results", std::to_string(frames.size())}, {"images", std::to_string(images.size())}});
  const std::string folder_text = fs::path_text(folder);
  std::error_code ec = fs::create_directories_in_workspace(folder);
  if (ec)
    return face_vec_failure("create_thumbnail_directory_failed", {{"path", folder_text}, {"error", ec.message()}});

  // An earlier run may have had more clusters, and its surplus files would otherwise remain beside
  // the new ones. This start must stay in step with face_cluster_thumbnail_name. With the prefix
  // "a", "a-cluster-0007.png" is removed and "ab-cluster-0001.png" is kept.
  const std::string stale_start = std::string(prefix) + "-cluster-";
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return face_vec_failure("read_thumbnail_directory_failed", {{"path", folder_text}, {"error", ec.message()}});
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec)
      return face_vec_failure("read_thumbnail_directory_failed", {{"path", folder_text}, {"error", ec.message()}});
    const std::string name = it->path().filename().string();
    if (!text::is_valid_utf8(name) || !name.starts_with(stale_start) || !name.ends_with(".png")) continue;
    std::error_code rm;
    std::filesystem::remove(it->path(), rm);
    // A file that is already gone is not an error to std::filesystem::remove, so only a real
    // failure to delete ends the run.
    if (rm)
      return face_vec_failure("remove_stale_thumbnail_failed",
                              {{"path", fs::path_text(it->path())}, {"error", rm.message()}});
  }
  // A failed increment turns the iterator into the end iterator, which leaves the loop, so the
  // error has to be looked at once more here.
  if (ec) return face_vec_failure("read_thumbnail_directory_failed", {{"path", folder_text}, {"error", ec.message()}});

  struct Choice {
    std::size_t frame, face;
    float score;
  };
  std::map<std::uint32_t, Choice> chosen;
  for (std::size_t f = 0; f < frames.size(); ++f)
    for (std::size_t i = 0; i < frames[f].faces.size(); ++i) {
      const auto& face = frames[f].faces[i];
      if (!face.cluster_id) continue;
      auto [at, fresh] = chosen.try_emplace(*face.cluster_id, Choice{f, i, face.score});
      // Only a strictly higher score replaces the choice, so the earliest face wins a tie: of
      // 0.80, 0.92 and 0.92 the second is kept.
      if (!fresh && face.score > at->second.score) at->second = {f, i, face.score};
    }

  std::map<std::uint32_t, std::filesystem::path> written;
  // Clusters are written in ascending order of id. A failure returns at once, and the thumbnails
  // saved before it stay in the folder.
  for (const auto& [cluster, choice] : chosen) {
    const auto& image_path = images[choice.frame];
    auto decoded = image::decode_image_file(image_path);
    if (!decoded)
      return face_vec_failure("decode_image_failed", {{"path", fs::path_text(image_path)}, {"error", decoded.error()}});
    const auto crop = thumbnail_crop(frames[choice.frame].faces[choice.face].box, decoded->width, decoded->height);
    if (!crop) return face_vec_failure("invalid_face_crop", {{"path", fs::path_text(image_path)}});
    const auto thumbnail = image::resize_lanczos3(image::crop(*decoded, crop->x, crop->y, crop->width, crop->height),
                                                  FACE_THUMBNAIL_SIZE, FACE_THUMBNAIL_SIZE);
    const auto file = folder / face_cluster_thumbnail_name(prefix, cluster);
    if (auto saved = image::write_png_file(file, thumbnail); !saved)
      return face_vec_failure("save_thumbnail_failed", {{"path", fs::path_text(file)}, {"error", saved.error()}});
    written.emplace(cluster, file);
  }
  return written;
}

}  // namespace tamrix::speakers
