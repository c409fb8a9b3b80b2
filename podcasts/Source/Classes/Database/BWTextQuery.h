// BWTextQuery: a typed search text as the library's two fetches. The text,
// trimmed of whitespace and line breaks at both ends, is split at every
// single space or tab (a line break inside does not split; two adjacent
// blanks give an empty word; a blank text one empty word). A podcast (not
// hidden) is found when its title holds every word, or its description
// does; an episode the same way (of any podcast). Words are compared
// case-insensitively as bound values of "contains[cl]": a "%", "_" or "*"
// in them is that character, never a wildcard. Episodes come newest first
// (then by episode level and title), podcasts by title.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "podcasts/Source/Classes/Database/BWLibraryQuery.h"

class BWTextQuery : public BWLibraryQuery {
 public:
  void runQueryWithText(const std::string& text);
  // The podcast's title on the calling thread's context; nullopt for no
  // identifier or no such podcast.
  static std::optional<std::string> titleForPodcastUuid(const std::optional<std::string>& uuid);

  static std::vector<std::string> wordsForText(const std::string& text);
  static PredicateRef podcastPredicateForWords(const std::vector<std::string>& words);
  static PredicateRef episodePredicateForWords(const std::vector<std::string>& words);
};
