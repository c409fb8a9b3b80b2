// IndexPath(BWAdditions): section shifts, the last index and ordering.
// The toolkit's paths have two levels (section, row); the last index of a
// path of any length is answered for the index lists the lists keep.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/IndexPath.h"

class IndexPathBWAdditions {
 public:
  using IndexPath = plat::ui::IndexPath;
  static constexpr int64_t kNotFound = INT64_MAX;

  static IndexPath indexPathByChangingSection(const IndexPath& path, int64_t delta) {
    return {path.section + delta, path.row};
  }
  static int64_t lastIndex(const IndexPath& path) { return path.row; }
  static int64_t lastIndex(const std::vector<int64_t>& indexes) { return indexes.empty() ? kNotFound : indexes.back(); }
  static bool isAfter(const IndexPath& path, const IndexPath& other) { return path > other; }
  static bool isBefore(const IndexPath& path, const IndexPath& other) { return path < other; }
};
