// A video of two people for the face tests: the two sample photos, three seconds each, with one keyframe
// in each second (the first three show the astronaut, the last three the cameraman), made with ffmpeg.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "support/process.hpp"
#include "workspace/face_store.hpp"

namespace tamrix::face_test {

inline const std::filesystem::path PHOTOS = TAMRIX_TEST_FACE_PHOTOS;
inline const std::filesystem::path EMBED_RESOURCES = TAMRIX_TEST_EMBED_RESOURCES;

inline bool make_two_person_video(const std::filesystem::path& out) {
  const auto ran =
      process::run({"ffmpeg",
                    "-loglevel",
                    "error",
                    "-y",
                    "-loop",
                    "1",
                    "-t",
                    "3",
                    "-i",
                    (PHOTOS / "astronaut.png").string(),
                    "-loop",
                    "1",
                    "-t",
                    "3",
                    "-i",
                    (PHOTOS / "camera.png").string(),
                    "-filter_complex",
                    "[0:v]format=yuv420p,setsar=1[a];[1:v]format=yuv420p,setsar=1[b];[a][b]concat=n=2:v=1[v]",
                    "-map",
                    "[v]",
                    "-r",
                    "5",
                    "-c:v",
                    "libx264",
                    "-crf",
                    "18",
                    out.string()});
  return ran && ran->exit.success() && std::filesystem::exists(out);
}

// Shot 0 holds the astronaut's keyframes, shot 1 the cameraman's.
inline std::vector<workspace::VideoFaceKeyframe> two_person_keyframes() {
  std::vector<workspace::VideoFaceKeyframe> out;
  for (std::int64_t second = 0; second < 6; ++second)
    out.push_back({second < 3 ? 0 : 1, second * 1'000'000 + 500'000, second * 1000 + 500});
  return out;
}

// The face models from the build's resources folder, named by their variables.
inline void use_built_face_models() {
  ::setenv("TAMRIX_SCRFD_MODEL", (EMBED_RESOURCES / "scrfd-det-10g.gguf").c_str(), 1);
  ::setenv("TAMRIX_AURAFACE_MODEL", (EMBED_RESOURCES / "auraface-v1-f16.gguf").c_str(), 1);
}

}  // namespace tamrix::face_test
