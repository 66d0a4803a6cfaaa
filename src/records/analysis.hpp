// Interface records of workspace subtitle search that its reads in src/workspace build: a hit's sound
// events and the facets. The search, its request and its result are in analysis/subtitle_search.hpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/fields.hpp"

namespace tamrix::analysis {

// One sound event attached to a search hit. Its id is text, unlike the numeric id of a speaker
// facet, so the two are not interchangeable.
struct WorkspaceSubtitleSearchAudioEvent {
  std::string id;
  std::string label;
  bool operator==(const WorkspaceSubtitleSearchAudioEvent&) const = default;
};

// Equality compares id and label together, so two speakers with the same label but ids 1 and 2
// stay distinct.
struct WorkspaceSubtitleSearchSpeakerFacet {
  std::int32_t id = 0;
  std::string label;
  bool operator==(const WorkspaceSubtitleSearchSpeakerFacet&) const = default;
};

// This type serves both emotions and audio events. Nothing in it says which, so only the list that
// holds it tells them apart.
struct WorkspaceSubtitleSearchValueFacet {
  std::string value;
  std::string label;
  bool operator==(const WorkspaceSubtitleSearchValueFacet&) const = default;
};

// A default-constructed value has three empty lists. Equality depends on order: the same speakers
// listed as A, B and as B, A compare unequal.
struct WorkspaceSubtitleSearchFacets {
  std::vector<WorkspaceSubtitleSearchSpeakerFacet> speakers;
  std::vector<WorkspaceSubtitleSearchValueFacet> emotions;
  std::vector<WorkspaceSubtitleSearchValueFacet> audio_events;
  bool operator==(const WorkspaceSubtitleSearchFacets&) const = default;
};

}  // namespace tamrix::analysis

// Field tables, in the order of each record's keys.

template <>
struct tamrix::records::Fields<tamrix::analysis::WorkspaceSubtitleSearchAudioEvent> {
  using T = tamrix::analysis::WorkspaceSubtitleSearchAudioEvent;
  static constexpr std::string_view name = "WorkspaceSubtitleSearchAudioEvent";
  // The macro joins this path with the number of the line it stands on and ":1". The path is typed
  // by hand, so it must be changed if the header moves.
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/analysis.hpp");
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("label", &T::label),
  };
};

template <>
struct tamrix::records::Fields<tamrix::analysis::WorkspaceSubtitleSearchSpeakerFacet> {
  using T = tamrix::analysis::WorkspaceSubtitleSearchSpeakerFacet;
  static constexpr std::string_view name = "WorkspaceSubtitleSearchSpeakerFacet";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/analysis.hpp");
  static constexpr auto list = std::tuple{
      field("id", &T::id),
      field("label", &T::label),
  };
};

template <>
struct tamrix::records::Fields<tamrix::analysis::WorkspaceSubtitleSearchValueFacet> {
  using T = tamrix::analysis::WorkspaceSubtitleSearchValueFacet;
  static constexpr std::string_view name = "WorkspaceSubtitleSearchValueFacet";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/analysis.hpp");
  static constexpr auto list = std::tuple{
      field("value", &T::value),
      field("label", &T::label),
  };
};

template <>
struct tamrix::records::Fields<tamrix::analysis::WorkspaceSubtitleSearchFacets> {
  using T = tamrix::analysis::WorkspaceSubtitleSearchFacets;
  static constexpr std::string_view name = "WorkspaceSubtitleSearchFacets";
  static constexpr std::string_view location = TAMRIX_DECLARED_AT("src/records/analysis.hpp");
  // The key "audioEvents" is paired by hand with audio_events. That member and emotions have the
  // same type, so swapped pointers would still compile and send each list under the other's key.
  static constexpr auto list = std::tuple{
      field("speakers", &T::speakers),
      field("emotions", &T::emotions),
      field("audioEvents", &T::audio_events),
  };
};
