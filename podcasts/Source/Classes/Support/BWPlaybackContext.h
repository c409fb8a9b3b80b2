// BWPlaybackContext: why a play request was made (its play reason), whether
// a person asked for it (only then may alerts and prompts be shown) and when
// now playing is to be presented. A plain value: copies are independent.
#pragma once

#include <cstdint>

#include "podcasts/Source/Classes/Support/BWPlayReason.h"

class BWPlaybackContext {
 public:
  enum PresentationType : uint64_t { kPresentNever = 0, kPresentVideoOnly = 1, kPresentAlways = 2 };

  // Reason 0, interactive, now playing for video only.
  static BWPlaybackContext defaultContext() { return BWPlaybackContext(); }
  static BWPlaybackContext contextWithReason(uint64_t reason) {
    BWPlaybackContext c;
    c.setSource(reason);
    return c;
  }

  uint64_t source() const { return source_; }
  void setSource(uint64_t source) { source_ = source; }
  bool isInteractive() const { return interactive_; }
  void setInteractive(bool interactive) { interactive_ = interactive; }
  uint64_t presentationType() const { return presentationType_; }
  void setPresentationType(uint64_t type) { presentationType_ = type; }

 private:
  uint64_t source_ = kBWPlayReasonNone;
  bool interactive_ = true;
  uint64_t presentationType_ = kPresentVideoOnly;
};
