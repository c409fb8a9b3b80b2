// BWStorePlatformUtil: the two numbering schemes of store item ids (the
// plain item id and the extended one, 10^12 above it), and the conversion of
// one store lookup result into the application's store media dictionary, the
// flat record player items for store-streamed episodes are built from.
//
// Pure and callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/value/Value.h"

class BWStorePlatformUtil {
 public:
  static constexpr int64_t kSchemeOffset = 1000000000000;
  // Query pairs in the order given.
  using QueryPairs = std::vector<std::pair<std::string, std::string>>;

  static int64_t wyrmIdToZenoId(int64_t id) { return id > kSchemeOffset ? id - kSchemeOffset : id; }
  static int64_t zenoIdToWyrmId(int64_t id) { return id < kSchemeOffset ? id + kSchemeOffset : id; }
  // Numbers through the 64-bit value; null for anything but a number.
  static plat::ValueRef wyrmIdNumberToZenoIdNumber(const plat::ValueRef& id);
  static plat::ValueRef zenoIdNumberToWyrmIdNumber(const plat::ValueRef& id);
  static plat::ValueRef wyrmIdListToZenoIdList(const plat::ValueRef& ids);
  static plat::ValueRef zenoIdListToWyrmIdList(const plat::ValueRef& ids);

  // The lookup dictionary's store media dictionary, or null (no media URL,
  // or refused for its rating; then *restricted is set when given).
  static plat::ValueRef storeMediaDictionaryFromStorePlatformDictionary(const plat::ValueRef& dictionary,
                                                                        double artworkSize, bool* restricted);
  static plat::ValueRef storeMediaDictionaryFromStorePlatformDictionary(const plat::ValueRef& dictionary,
                                                                        double artworkSize) {
    return storeMediaDictionaryFromStorePlatformDictionary(dictionary, artworkSize, nullptr);
  }

  // The dictionary whose "height" is closest to size (the first of equal
  // distances, an exact one at once); null for an empty list.
  static plat::ValueRef artworkDictionaryClosestToSize(const plat::ValueRef& list, double size);
  // Present and not the null value.
  static bool isAValue(const plat::ValueRef& value);
  // A string as it is, a number as its decimal text; nothing otherwise.
  static std::optional<std::string> stringFromDictionary(const plat::ValueRef& dictionary, const std::string& key);
  // "k=v&k=v" in the given order, values percent-encoded (plat::StoreQuery).
  static std::string encodedQueryStringFromDictionary(const QueryPairs& pairs);
  // "yyyy-MM-dd" as the current locale's medium date; nothing when it does not read.
  static std::optional<std::string> formatDate(const std::string& text);
};
