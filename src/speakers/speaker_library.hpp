// Registered speakers on disk: voiceprint files ("<stem>.spkr", JSON {name, embedding}), the name map
// "speaker-names.json" (stem -> display name) and sample recordings.
//
// Two layouts hold them. A workspace keeps its enrolled voiceprints and samples directly in
// <workspace>/.tamrix/speakers, named by speaker code. The per-model library under a root folder keeps
// the voiceprints and the map of one speaker model in <root>/speaker-voiceprints/<model key> and the
// samples in <root>/speaker-samples/<model key>.
//
// A voiceprint's stem is its identity for good: renaming changes only the map and a sample named by the
// display name. A profile's sample is "<stem>.wav" when there is one, else the file of its sanitised
// display name, which counts only while no other profile of the folder sanitises to the same name or
// has it as its stem: two names that read alike on disk (every Chinese name sanitises to "speaker")
// never share, move or delete each other's sample. A rename moves a display-name sample to the new
// name's file, or to "<stem>.wav" when that file would be shared or is taken. A stem read from the map
// is used only when it is one plain file-name component (no separator, no "." or "..", no NUL); any
// other entry is ignored, so a hostile map cannot reach outside the folder.
//
// Every operation reads what it needs afresh; nothing is locked (the last writer of a map wins). The
// map is written atomically, so a failed write leaves the previous map whole.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/fields.hpp"
#include "speakers/speaker_embedding.hpp"
#include "support/result.hpp"

namespace tamrix::speakers {

struct RegisteredSpeakerProfile {
  std::string name;
  std::optional<std::string> sample_path;
  std::string speaker_model;
  bool operator==(const RegisteredSpeakerProfile&) const = default;
};

// The part of a registered speaker's voice-print profile file that recognition needs; the file's
// other keys are skipped.
struct GenericSpeakerVoiceprintProfile {
  std::string name;
  std::vector<float> embedding;
  bool operator==(const GenericSpeakerVoiceprintProfile&) const = default;
};

using SpeakerNameMap = std::map<std::string, std::string>;

inline constexpr std::string_view SPEAKER_NAME_MAP_FILE = "speaker-names.json";
inline constexpr std::string_view VOICEPRINT_EXTENSION = ".spkr";

std::filesystem::path speaker_library_dir(const std::filesystem::path& base);
std::string speaker_model_key(std::optional<std::string_view> model_name);
// Every character but ASCII letters, digits and "-" becomes "_", "_" is trimmed from both ends, and an
// empty result is "speaker".
std::string sanitize_speaker_file_name(std::string_view name);
// True for one plain file-name component: not empty, not "." or "..", no "/", "\" or NUL, valid UTF-8.
bool is_plain_file_stem(std::string_view stem);

// The sample file `stem` + ".wav" (a voiceprint stem or a sanitised display name) in a sample folder.
std::filesystem::path speaker_sample_path(const std::filesystem::path& folder, std::string_view stem);

// An absent file is an empty map.
Result<SpeakerNameMap> read_speaker_name_map(const std::filesystem::path& folder);
Status write_speaker_name_map(const std::filesystem::path& folder, const SpeakerNameMap& map);

// The voiceprints of `dim` values in the folder, unit length, named through the map; unreadable files
// and other lengths are skipped. No folder (or an absent one) gives none.
Result<std::vector<RegisteredVoiceprint>> load_registered_voiceprints(
    const std::optional<std::filesystem::path>& folder, std::size_t dim);

// The stem that carries `name`: the first map entry in stem order with that display name, else a
// voiceprint file named by the name itself or by its sanitised form that no map entry gives another
// name. Failure: "Speaker profile not found: <name>".
Result<std::string> find_speaker_profile_stem(const std::filesystem::path& folder, std::string_view name);

Result<std::vector<RegisteredSpeakerProfile>> list_speaker_library_profiles(const std::filesystem::path& root,
                                                                            std::optional<std::string_view> model);
Result<RegisteredSpeakerProfile> rename_registered_speaker_profile(const std::filesystem::path& root,
                                                                   std::string_view old_name, std::string_view new_name,
                                                                   std::optional<std::string_view> model);
Status delete_registered_speaker_profile(const std::filesystem::path& root, std::string_view name,
                                         std::optional<std::string_view> model);

// A workspace's voiceprints follow its speakers: the voiceprints of the workspace folder that
// recognition names `old_name`, and the enrolment `code` of the speaker when it has one, are named
// `new_name` in the folder's map from now on (the files stay as they are).
Status rename_workspace_voiceprints(const std::filesystem::path& folder, std::string_view old_name,
                                    std::string_view new_name, const std::optional<std::string>& code);
// The same voiceprints leave the workspace folder: their files, their "<stem>.wav" samples and their
// map entries. A folder that does not exist holds none.
Status delete_workspace_voiceprints(const std::filesystem::path& folder, std::string_view name,
                                    const std::optional<std::string>& code);

// The voiceprint file as enrolment writes it: pretty-printed, two-space indent, name then embedding.
std::string voiceprint_profile_text(const GenericSpeakerVoiceprintProfile& profile);

}  // namespace tamrix::speakers

template <>
struct tamrix::records::Fields<tamrix::speakers::RegisteredSpeakerProfile> {
  using T = tamrix::speakers::RegisteredSpeakerProfile;
  static constexpr std::string_view name = "RegisteredSpeakerProfile";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/speakers/speaker_library.hpp");
  static constexpr auto list = std::tuple{
      field("name", &T::name),
      field("samplePath", &T::sample_path),
      field("speakerModel", &T::speaker_model),
  };
};

template <>
struct tamrix::records::Fields<tamrix::speakers::GenericSpeakerVoiceprintProfile> {
  using T = tamrix::speakers::GenericSpeakerVoiceprintProfile;
  static constexpr std::string_view name = "GenericSpeakerVoiceprintProfile";
  static constexpr auto list = std::tuple{
      field("name", &T::name),
      field("embedding", &T::embedding),
  };
};
