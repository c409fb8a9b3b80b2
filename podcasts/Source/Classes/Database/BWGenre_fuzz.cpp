// Feeds arbitrary bytes to the reader of archived genre trees: no input may
// crash it or recurse past its bounds, and a tree it reads archives and reads
// again equal.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "podcasts/Source/Classes/Database/BWGenre.h"

namespace {

bool same(const BWGenre& a, const BWGenre& b) {
  if (a.name != b.name || a.identifier != b.identifier || !a.children != !b.children) return false;
  if (!a.children) return true;
  if (a.children->size() != b.children->size()) return false;
  for (size_t i = 0; i < a.children->size(); ++i) {
    if (!same((*a.children)[i], (*b.children)[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto genre = BWGenre::genreWithArchivedData(std::vector<uint8_t>(data, data + size));
  if (!genre) return 0;
  const auto again = BWGenre::genreWithArchivedData(genre->archivedData());
  if (!again || !same(*genre, *again)) __builtin_trap();
  (void)genre->description();
  return 0;
}
