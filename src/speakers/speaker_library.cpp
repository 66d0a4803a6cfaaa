#include "speakers/speaker_library.hpp"

#include <algorithm>
#include <functional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "records/indented_text.hpp"
#include "support/fs.hpp"
#include "support/json_reader.hpp"
#include "support/text.hpp"

namespace tamrix::speakers {
namespace {

namespace stdfs = std::filesystem;

struct LibraryFolders {
  std::string key;
  stdfs::path voiceprints;
  stdfs::path samples;
};

LibraryFolders library_folders(const stdfs::path& root, std::optional<std::string_view> model) {
  std::string key = speaker_model_key(model);
  return {key, root / "speaker-voiceprints" / key, root / "speaker-samples" / key};
}

bool path_exists(const stdfs::path& path) {
  std::error_code ec;
  return stdfs::exists(path, ec);
}

// The stems of the folder's voiceprint files, in listing order; a stem that is not UTF-8 is nothing.
Result<std::vector<std::pair<stdfs::path, std::optional<std::string>>>> voiceprint_entries(const stdfs::path& folder) {
  std::error_code ec;
  stdfs::directory_iterator it(folder, ec);
  if (ec) return failure("Failed to read speaker db directory " + fs::path_text(folder) + ": " + ec.message());
  std::vector<std::pair<stdfs::path, std::optional<std::string>>> entries;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) return failure("Failed to read speaker profile: " + ec.message());
    const stdfs::path path = it->path();
    if (path.extension().string() != VOICEPRINT_EXTENSION) continue;
    std::string stem = path.stem().string();
    entries.emplace_back(path, text::is_valid_utf8(stem) ? std::optional<std::string>(std::move(stem)) : std::nullopt);
  }
  if (ec) return failure("Failed to read speaker profile: " + ec.message());
  return entries;
}

struct ProfileName {
  std::string name;  // the display name: the map's, else the stem
  std::string stem;
  auto operator<=>(const ProfileName&) const = default;
};

std::string display_name(const SpeakerNameMap& map, const std::string& stem) {
  const auto mapped = map.find(stem);
  return mapped != map.end() ? mapped->second : stem;
}

// The profiles of a voiceprint folder, by display name (duplicates stay).
Result<std::vector<ProfileName>> profile_names(const stdfs::path& folder, const SpeakerNameMap& map) {
  auto entries = voiceprint_entries(folder);
  if (!entries) return failure(entries.error());
  std::vector<ProfileName> named;
  for (const auto& [path, stem] : *entries) {
    if (stem) named.push_back({display_name(map, *stem), *stem});
  }
  std::sort(named.begin(), named.end());
  return named;
}

// Whether a profile other than `stem` could take the sample file `file` + ".wav" as its own, by its stem
// or by its sanitised display name. Sanitised names are ASCII, and Windows folders ignore their case.
bool sample_claimed_by_other(const std::vector<ProfileName>& profiles, std::string_view stem, std::string_view file) {
  const std::string wanted = text::ascii_lower(file);
  return std::any_of(profiles.begin(), profiles.end(), [&](const ProfileName& p) {
    return p.stem != stem &&
           (text::ascii_lower(p.stem) == wanted || text::ascii_lower(sanitize_speaker_file_name(p.name)) == wanted);
  });
}

// Whether `path` is there and is not the file `other` under another spelling of its name.
bool other_file_at(const stdfs::path& path, const stdfs::path& other) {
  std::error_code ec;
  return path_exists(path) && !stdfs::equivalent(path, other, ec);
}

// The sample of the profile `stem` shown as `name`: "<stem>.wav", else the file of its sanitised display
// name when no other profile of the folder could take that file too; every Chinese name sanitises to
// "speaker", and one such name must never show, move or delete another's sample.
std::optional<stdfs::path> find_profile_sample(const stdfs::path& samples, const std::vector<ProfileName>& profiles,
                                               const std::string& stem, std::string_view name) {
  if (const stdfs::path own = speaker_sample_path(samples, stem); path_exists(own)) return own;
  const std::string file = sanitize_speaker_file_name(name);
  if (sample_claimed_by_other(profiles, stem, file)) return std::nullopt;
  if (const stdfs::path named = speaker_sample_path(samples, file); path_exists(named)) return named;
  return std::nullopt;
}

// The folder's names and profiles, and the sample of the profile `stem` as they find it.
struct ProfileInFolder {
  SpeakerNameMap map;
  std::vector<ProfileName> profiles;
  std::optional<stdfs::path> sample;
};

Result<ProfileInFolder> read_profile_in_folder(const stdfs::path& voiceprints, const stdfs::path& samples,
                                               const std::string& stem) {
  auto map = read_speaker_name_map(voiceprints);
  if (!map) return failure(map.error());
  auto profiles = profile_names(voiceprints, *map);
  if (!profiles) return failure(profiles.error());
  auto sample = find_profile_sample(samples, *profiles, stem, display_name(*map, stem));
  return ProfileInFolder{std::move(*map), std::move(*profiles), std::move(sample)};
}

std::optional<std::string> sample_text(const std::optional<stdfs::path>& sample) {
  if (!sample) return std::nullopt;
  return fs::path_text(*sample);
}

}  // namespace

stdfs::path speaker_library_dir(const stdfs::path& base) { return base / ".tamrix" / "speakers"; }

std::string speaker_model_key(std::optional<std::string_view> model_name) {
  const std::string file = canonical_speaker_model_file(model_name.value_or(DEFAULT_SPEAKER_MODEL));
  const std::string stem = stdfs::path(file).stem().string();
  return text::ascii_lower(text::is_valid_utf8(stem) && !stem.empty() ? stem : file);
}

std::string sanitize_speaker_file_name(std::string_view name) {
  std::string out;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const char32_t c = text::decode_scalar(name, pos);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    out.push_back(keep ? static_cast<char>(c) : '_');
  }
  const auto first = out.find_first_not_of('_');
  if (first == std::string::npos) return "speaker";
  return out.substr(first, out.find_last_not_of('_') - first + 1);
}

bool is_plain_file_stem(std::string_view stem) {
  if (stem.empty() || stem == "." || stem == ".." || !text::is_valid_utf8(stem)) return false;
  return stem.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

stdfs::path speaker_sample_path(const stdfs::path& folder, std::string_view stem) {
  return folder / (std::string(stem) + ".wav");
}

Result<SpeakerNameMap> read_speaker_name_map(const stdfs::path& folder) {
  const stdfs::path path = folder / SPEAKER_NAME_MAP_FILE;
  std::error_code ec;
  (void)stdfs::status(path, ec);
  if (ec || !stdfs::exists(path, ec)) return SpeakerNameMap{};
  auto content = fs::read_file(path);
  if (!content) return failure("Failed to read speaker name map " + fs::path_text(path) + ": " + content.error());
  auto map = records::read_text<SpeakerNameMap>(*content);
  if (!map) return failure("Failed to parse speaker name map " + fs::path_text(path) + ": " + map.error());
  return map;
}

Status write_speaker_name_map(const stdfs::path& folder, const SpeakerNameMap& map) {
  std::error_code ec = fs::create_directories_in_workspace(folder);
  if (ec) return failure("Failed to create speaker db dir " + fs::path_text(folder) + ": " + ec.message());
  const stdfs::path path = folder / SPEAKER_NAME_MAP_FILE;
  auto text = json::dump_strict(nlohmann::json(map), 2);
  if (!text) return failure("Failed to serialize speaker name map: " + text.error());
  if (auto written = fs::atomic_write(path, *text); !written) {
    return failure("Failed to write speaker name map " + fs::path_text(path) + ": " + written.error());
  }
  return {};
}

Result<std::vector<RegisteredVoiceprint>> load_registered_voiceprints(const std::optional<stdfs::path>& folder,
                                                                      std::size_t dim) {
  std::vector<RegisteredVoiceprint> out;
  if (!folder) return out;
  std::error_code ec;
  (void)stdfs::status(*folder, ec);
  if (ec || !stdfs::exists(*folder, ec)) return out;
  auto map = read_speaker_name_map(*folder);
  if (!map) return failure(map.error());
  auto entries = voiceprint_entries(*folder);
  if (!entries) return failure(entries.error());
  for (auto& [path, stem] : *entries) {
    auto content = fs::read_file(path);
    if (!content) continue;
    auto profile = records::read_text<GenericSpeakerVoiceprintProfile>(*content);
    if (!profile || profile->embedding.size() != dim) continue;
    const std::string key = stem ? *stem : profile->name;
    std::string name;
    if (auto mapped = map->find(key); mapped != map->end()) {
      name = mapped->second;
    } else if (auto own = text::trim(profile->name); !own.empty()) {
      name = std::string(own);
    } else {
      name = key;
    }
    l2_normalize(profile->embedding);
    out.push_back({std::move(name), std::move(profile->embedding)});
  }
  return out;
}

Result<std::string> find_speaker_profile_stem(const stdfs::path& folder, std::string_view name) {
  auto map = read_speaker_name_map(folder);
  if (!map) return failure(map.error());
  for (const auto& [stem, display] : *map) {
    if (display == name && is_plain_file_stem(stem)) return stem;
  }
  for (const std::string& stem : {std::string(name), sanitize_speaker_file_name(name)}) {
    if (!is_plain_file_stem(stem) || !path_exists(folder / (stem + std::string(VOICEPRINT_EXTENSION)))) continue;
    if (auto mapped = map->find(stem); mapped != map->end() && mapped->second != name) continue;
    return stem;
  }
  return failure("Speaker profile not found: " + std::string(name));
}

Result<std::vector<RegisteredSpeakerProfile>> list_speaker_library_profiles(const stdfs::path& root,
                                                                            std::optional<std::string_view> model) {
  const LibraryFolders folders = library_folders(root, model);
  std::vector<RegisteredSpeakerProfile> out;
  std::error_code ec;
  if (!stdfs::exists(folders.voiceprints, ec)) return out;
  auto map = read_speaker_name_map(folders.voiceprints);
  if (!map) return failure(map.error());
  auto profiles = profile_names(folders.voiceprints, *map);
  if (!profiles) return failure(profiles.error());
  for (const auto& [name, stem] : *profiles) {
    out.push_back({name, sample_text(find_profile_sample(folders.samples, *profiles, stem, name)), folders.key});
  }
  return out;
}

Result<RegisteredSpeakerProfile> rename_registered_speaker_profile(const stdfs::path& root, std::string_view old_name,
                                                                   std::string_view new_name,
                                                                   std::optional<std::string_view> model) {
  const std::string trimmed(text::trim(new_name));
  if (trimmed.empty()) return failure("Speaker name cannot be empty");
  const LibraryFolders folders = library_folders(root, model);
  auto stem = find_speaker_profile_stem(folders.voiceprints, old_name);
  if (!stem) return failure(stem.error());
  auto found = read_profile_in_folder(folders.voiceprints, folders.samples, *stem);
  if (!found) return failure(found.error());
  auto& [map, profiles, old_sample] = *found;
  map[*stem] = trimmed;
  if (auto written = write_speaker_name_map(folders.voiceprints, map); !written) return failure(written.error());
  for (auto& profile : profiles) {
    if (profile.stem == *stem) profile.name = trimmed;
  }

  // A sample named by the stem stays; one named by the old display name follows the name, unless another
  // profile could take the new name's file or a file of that name is already there: then it goes to
  // "<stem>.wav", where it stays with its voiceprint whatever the names become.
  if (old_sample && *old_sample != speaker_sample_path(folders.samples, *stem)) {
    const std::string file = sanitize_speaker_file_name(trimmed);
    stdfs::path new_sample = speaker_sample_path(folders.samples, file);
    if (new_sample != *old_sample &&
        (sample_claimed_by_other(profiles, *stem, file) || other_file_at(new_sample, *old_sample))) {
      new_sample = speaker_sample_path(folders.samples, *stem);
    }
    if (new_sample != *old_sample) {
      std::error_code ec = fs::create_directories_in_workspace(new_sample.parent_path());
      if (ec) return failure("Failed to create speaker sample directory: " + ec.message());
      stdfs::rename(*old_sample, new_sample, ec);
      if (ec) {
        return failure("Failed to rename speaker sample " + fs::path_text(*old_sample) + " to " +
                       fs::path_text(new_sample) + ": " + ec.message());
      }
    }
  }
  return RegisteredSpeakerProfile{trimmed, sample_text(find_profile_sample(folders.samples, profiles, *stem, trimmed)),
                                  folders.key};
}

Status delete_registered_speaker_profile(const stdfs::path& root, std::string_view name,
                                         std::optional<std::string_view> model) {
  const LibraryFolders folders = library_folders(root, model);
  auto stem = find_speaker_profile_stem(folders.voiceprints, name);
  if (!stem) return failure(stem.error());
  // Found before the voiceprint goes, while the folder still tells whose file is whose.
  auto found = read_profile_in_folder(folders.voiceprints, folders.samples, *stem);
  if (!found) return failure(found.error());
  const std::optional<stdfs::path>& sample = found->sample;
  std::error_code ec;
  const stdfs::path voiceprint = folders.voiceprints / (*stem + std::string(VOICEPRINT_EXTENSION));
  if (path_exists(voiceprint) && !stdfs::remove(voiceprint, ec)) {
    return failure("Failed to delete speaker profile " + fs::path_text(voiceprint) + ": " + ec.message());
  }
  if (sample && !stdfs::remove(*sample, ec) && ec) {
    return failure("Failed to delete speaker sample " + fs::path_text(*sample) + ": " + ec.message());
  }
  found->map.erase(*stem);
  return write_speaker_name_map(folders.voiceprints, found->map);
}

namespace {

// The stems of a workspace folder's voiceprints that recognition names `name` (by the rule of
// load_registered_voiceprints: the map's name, else the file's own name trimmed, else the stem), and
// `code`, the speaker's current enrolment, which the speech kit's database may hold without a file.
Result<std::vector<std::string>> workspace_voiceprint_stems(const stdfs::path& folder, const SpeakerNameMap& map,
                                                            std::string_view name,
                                                            const std::optional<std::string>& code) {
  auto entries = voiceprint_entries(folder);
  if (!entries) return failure(entries.error());
  std::vector<std::string> stems;
  if (code && is_plain_file_stem(*code)) stems.push_back(*code);
  for (const auto& [path, stem] : *entries) {
    if (!stem || std::find(stems.begin(), stems.end(), *stem) != stems.end()) continue;
    std::string shown;
    if (auto mapped = map.find(*stem); mapped != map.end()) {
      shown = mapped->second;
    } else if (auto content = fs::read_file(path); content) {
      if (auto profile = records::read_text<GenericSpeakerVoiceprintProfile>(*content); profile) {
        shown = std::string(text::trim(profile->name));
      }
    }
    if (shown.empty()) shown = *stem;
    if (shown == name) stems.push_back(*stem);
  }
  return stems;
}

// The voiceprints of the workspace folder that recognition names `name`, changed by `change` in the
// name map it is given, which is stored again afterwards; a folder that is not there holds none.
Status change_named_workspace_voiceprints(
    const stdfs::path& folder, std::string_view name, const std::optional<std::string>& code,
    const std::function<Status(SpeakerNameMap&, const std::vector<std::string>&)>& change) {
  std::error_code ec;
  if (!stdfs::is_directory(folder, ec)) return {};
  auto map = read_speaker_name_map(folder);
  if (!map) return failure(map.error());
  auto stems = workspace_voiceprint_stems(folder, *map, name, code);
  if (!stems) return failure(stems.error());
  if (stems->empty()) return {};
  if (auto st = change(*map, *stems); !st) return st;
  return write_speaker_name_map(folder, *map);
}

}  // namespace

Status rename_workspace_voiceprints(const stdfs::path& folder, std::string_view old_name, std::string_view new_name,
                                    const std::optional<std::string>& code) {
  return change_named_workspace_voiceprints(folder, old_name, code, [&](SpeakerNameMap& map, const auto& stems) {
    for (const auto& stem : stems) map[stem] = std::string(new_name);
    return Status{};
  });
}

Status delete_workspace_voiceprints(const stdfs::path& folder, std::string_view name,
                                    const std::optional<std::string>& code) {
  return change_named_workspace_voiceprints(folder, name, code, [&](SpeakerNameMap& map, const auto& stems) -> Status {
    for (const auto& stem : stems) {
      for (const stdfs::path& file :
           {folder / (stem + std::string(VOICEPRINT_EXTENSION)), speaker_sample_path(folder, stem)}) {
        std::error_code ec;
        if (!stdfs::remove(file, ec) && ec) {
          return failure("Failed to delete speaker profile " + fs::path_text(file) + ": " + ec.message());
        }
      }
      map.erase(stem);
    }
    return {};
  });
}

std::string voiceprint_profile_text(const GenericSpeakerVoiceprintProfile& profile) {
  return records::write_indented_text(profile);
}

}  // namespace tamrix::speakers
