// BWJSPlayabckRequest: a script's request to play store items, read from
// the dictionary the store script passes to vdms.playMedia:
//   "featureName"         string
//   "items"               store lookup dictionaries, made into player items
//                         (artwork of 600 points); one the store converter
//                         refuses (a rating over the restriction, no media)
//                         or with media not at an http(s) address is left
//                         out, and a first one refused for its rating marks
//                         the request restricted
//   "recommendationData"  data, or text holding base64 (empty or not base64: none)
//   "shuffle"             a boolean, number or text read as a boolean: 2 on, 1 off
//   "selectedTrackIndex"  a number or text read as an integer: the start index
//   "upNextAction"        "queueNow", "queueNext" or "queueAfter": 1, 2, 3
// A missing key, or a value of another kind, leaves its field at the
// default (0, none or empty).
//
// Making the player items reads the library in the calling thread's
// main-or-private context; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/value/Value.h"

class RWPlayerItem;

class BWJSPlayabckRequest {
 public:
  static constexpr double kArtworkSize = 600;
  enum ShuffleMode : uint64_t { kShuffleNotGiven = 0, kShuffleOff = 1, kShuffleOn = 2 };
  enum UpNextAction : uint64_t { kUpNextNone = 0, kUpNextQueueNow = 1, kUpNextQueueNext = 2, kUpNextQueueAfter = 3 };

  // None when the value is not a dictionary.
  static std::optional<BWJSPlayabckRequest> initWithJSDictionary(const plat::ValueRef& dictionary);

  bool firstItemIsRestricted() const { return firstItemIsRestricted_; }
  const std::optional<std::string>& featureName() const { return featureName_; }
  const std::vector<std::shared_ptr<RWPlayerItem>>& items() const { return items_; }
  const std::optional<std::vector<uint8_t>>& recommendationData() const { return recommendationData_; }
  uint64_t shuffleMode() const { return shuffleMode_; }
  uint64_t startIndex() const { return startIndex_; }
  uint64_t upNextAction() const { return upNextAction_; }

 private:
  BWJSPlayabckRequest() = default;

  bool firstItemIsRestricted_ = false;
  std::optional<std::string> featureName_;
  std::vector<std::shared_ptr<RWPlayerItem>> items_;
  std::optional<std::vector<uint8_t>> recommendationData_;
  uint64_t shuffleMode_ = kShuffleNotGiven;
  uint64_t startIndex_ = 0;
  uint64_t upNextAction_ = kUpNextNone;
};
