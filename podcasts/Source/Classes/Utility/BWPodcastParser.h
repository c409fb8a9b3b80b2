// BWPodcastParser: the application's feed parser; RSS dates go through the
// multi-pattern BWDateParser.
#pragma once

#include "podcasts/Source/Classes/Utility/BWDateParser.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWPodcastParser.h"

class BWPodcastParser : public RWPodcastParser {
 public:
  std::optional<double> dateFromRSSDateString(std::string_view text) override {
    return dateParser_.dateFromRSSDateString(text);
  }

 private:
  BWDateParser dateParser_;
};
