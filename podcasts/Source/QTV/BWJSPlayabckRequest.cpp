/*
 * Turns a loosely typed script dictionary into a request with typed fields. Two helpers coerce
 * booleans and indexes, returning no value for kinds they do not accept, so the caller can leave
 * the default alone. Items pass through the store converter and then an address check, and only
 * the survivors are made into player items, together and in their order. A bad value never fails
 * the whole request; only an argument that is not a dictionary does.
 */
#include "podcasts/Source/QTV/BWJSPlayabckRequest.h"

#include <cctype>
#include <cstdlib>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DataBase64.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/URLRWAdditions.h"
#include "podcasts/Source/Classes/Store/BWStorePlatformUtil.h"
#include "podcasts/Source/Classes/Support/BWStoreManifest.h"

namespace {

using plat::Kind;
using plat::ValueRef;

// Text read as a boolean: after white space, a sign and leading zeros, a
// first "Y", "y", "T", "t" or digit 1 to 9 is true.
bool textAsBoolean(const std::string& s) {
  // For example, " 007" skips the space and two zeros and stops at 7, which is true; "no" stops at
  // n, which is false.
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  // One sign at most is skipped, so "+-1" stops at the minus and reads as false.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (i < s.size() && s[i] == '0') ++i;
  // Reached by empty text, and by text such as "000" that is used up by the skipping.
  if (i == s.size()) return false;
  const char c = s[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// No value means "not given", which the caller keeps apart from false.
std::optional<bool> asBoolean(const ValueRef& v) {
  if (!v) return std::nullopt;
  if (v->is(Kind::Boolean)) return v->boolValue();
  if (v->is(Kind::Number)) {
    // Read as a double so that a fraction such as 0.5 still counts as true; an integer would cut
    // it to 0.
    double d = 0;
    v->numberAs(d);
    return d != 0;
  }
  if (v->is(Kind::String)) return textAsBoolean(v->str());
  return std::nullopt;
}

// A number truncated toward zero, or text read as its leading integer; a
// negative index counts as 0.
std::optional<uint64_t> asIndex(const ValueRef& v) {
  if (!v) return std::nullopt;
  int64_t n = 0;
  if (v->is(Kind::Number)) {
    v->numberAs(n);
  } else if (v->is(Kind::String)) {
    // Leading space and trailing text are tolerated: " 4th" gives 4, and "x" gives 0. Numbers
    // beyond the range are clamped to its ends by strtoll.
    n = std::strtoll(v->str().c_str(), nullptr, 10);
  } else {
    return std::nullopt;
  }
  return n < 0 ? 0 : static_cast<uint64_t>(n);
}

}  // namespace

std::optional<BWJSPlayabckRequest> BWJSPlayabckRequest::initWithJSDictionary(const ValueRef& dictionary) {
  if (!dictionary || !dictionary->is(Kind::Dictionary)) return std::nullopt;
  BWJSPlayabckRequest r;

  if (ValueRef name = dictionary->entry("featureName"); name && name->is(Kind::String)) r.featureName_ = name->str();

  if (ValueRef items = dictionary->entry("items"); items && items->is(Kind::Array)) {
    std::vector<ValueRef> media;
    const auto& elements = items->elements();
    for (size_t i = 0; i < elements.size(); ++i) {
      if (!elements[i] || !elements[i]->is(Kind::Dictionary)) continue;
      bool restricted = false;
      ValueRef converted =
          BWStorePlatformUtil::storeMediaDictionaryFromStorePlatformDictionary(elements[i], kArtworkSize, &restricted);
      // Tested before the null check below, because a refused item may come back null and must
      // still mark the request. The index is the position in the script's list, not among the
      // items kept.
      if (i == 0 && restricted) r.firstItemIsRestricted_ = true;
      if (!converted) continue;
      // Media a script names is streamed from the web only.
      ValueRef url = converted->entry("assetURL");
      if (!url || !url->is(Kind::String) || !URLRWAdditions::isHttpURL(url->str())) {
        RW_LOG("A script's store item %lu is left out: its media is not at an http(s) address", static_cast<unsigned long>(i));
        continue;
      }
      media.push_back(std::move(converted));
    }
    r.items_ = BWStoreManifest::storeMediaDictionariesToPlayerItems(media);
  }

  if (ValueRef data = dictionary->entry("recommendationData")) {
    if (data->is(Kind::Data)) {
      // Empty data is kept as a present but empty value, unlike empty text, which leaves the field
      // unset.
      r.recommendationData_ = data->bytes();
    } else if (data->is(Kind::String)) {
      auto decoded = DataBase64::dataWithBase64EncodedString(data->str());
      if (decoded && !decoded->empty()) r.recommendationData_ = std::move(*decoded);
    }
  }

  // Both true and false store a mode, so kShuffleNotGiven remains only when the key is missing or
  // of an unusable kind.
  if (auto shuffle = asBoolean(dictionary->entry("shuffle"))) r.shuffleMode_ = *shuffle ? kShuffleOn : kShuffleOff;
  if (auto index = asIndex(dictionary->entry("selectedTrackIndex"))) r.startIndex_ = *index;

  if (ValueRef action = dictionary->entry("upNextAction"); action && action->is(Kind::String)) {
    // The match is exact and case-sensitive; "QueueNow" leaves kUpNextNone.
    const std::string& a = action->str();
    if (a == "queueNow") r.upNextAction_ = kUpNextQueueNow;
    else if (a == "queueNext") r.upNextAction_ = kUpNextQueueNext;
    else if (a == "queueAfter") r.upNextAction_ = kUpNextQueueAfter;
  }
  return r;
}
