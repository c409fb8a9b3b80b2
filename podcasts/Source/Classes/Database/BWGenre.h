// BWGenre: a node of the store's genre tree (a value: name, identifier,
// children). Archived as an object of class "BWGenre" with the keys "name",
// "identifier" and "children" (an array of genres), in a keyed object
// archive (plat::plist) that admits no other class; decoding checks every
// kind and bounds the depth and the number of nodes, so outside bytes cannot
// make it recurse without end.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/value/Value.h"

class BWGenre {
 public:
  static constexpr size_t kMaxDepth = 32;
  static constexpr size_t kMaxNodes = 10000;

  std::optional<std::string> name, identifier;
  // Absent when the archive had no "children"; shared by copies.
  std::shared_ptr<const std::vector<BWGenre>> children;

  static constexpr const char* kClassName = "BWGenre";

  plat::ValueRef encode() const;
  static std::optional<BWGenre> decode(const plat::Value& archive);
  // The genre as a binary object archive; empty when it cannot be written.
  std::vector<uint8_t> archivedData() const;
  static std::optional<BWGenre> genreWithArchivedData(const std::vector<uint8_t>& bytes);
  // "<%p> %@ %@": the address, name and identifier.
  std::string description() const;
};
