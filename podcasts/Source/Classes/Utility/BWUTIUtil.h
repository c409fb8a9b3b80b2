// BWUTIUtil: media type identifiers as the library keeps them: the generic
// video type becomes the movie type; audio is "public.audio", video
// "public.movie".
#pragma once

#include <string>

class BWUTIUtil {
 public:
  static constexpr const char* kAudioType = "public.audio";
  static constexpr const char* kMovieType = "public.movie";
  static constexpr const char* kVideoType = "public.video";

  static std::string convertUti(const std::string& uti) { return uti == kVideoType ? kMovieType : uti; }
  static bool isAudio(const std::string& uti) { return convertUti(uti) == kAudioType; }
  static bool isVideo(const std::string& uti) { return convertUti(uti) == kMovieType; }
};
