#include "podcasts/Source/Classes/Database/FRC/BWResultsChangeGenerator.h"

BWResultsChangeGenerator::Map BWResultsChangeGenerator::objectsToIndexPathDictionary(const std::vector<BWResultsObject>& objects,
                                                                                   uint64_t section) {
  Map map;
  map.reserve(objects.size());
  for (size_t i = 0; i < objects.size(); ++i) map[BWResultsChangeWrapper(objects[i])].push_back(BWIndexPath{section, i});
  return map;
}

size_t BWResultsChangeGenerator::closestIndexPathToRow(uint64_t row, const std::vector<BWIndexPath>& paths) {
  size_t best = 0;
  uint64_t bestDistance = UINT64_MAX;
  for (size_t i = 0; i < paths.size(); ++i) {
    uint64_t r = paths[i].row;
    uint64_t distance = r > row ? r - row : row - r;
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

std::optional<BWIndexPath> BWResultsChangeGenerator::bestIndexPathForObject(const BWResultsObject& object, uint64_t index,
                                                                            Map& map) {
  auto it = map.find(BWResultsChangeWrapper(object));
  if (it == map.end() || it->second.empty()) return std::nullopt;
  if (it->second.size() == 1) {
    BWIndexPath only = it->second.front();
    map.erase(it);
    return only;
  }
  size_t at = closestIndexPathToRow(index, it->second);
  BWIndexPath best = it->second[at];
  it->second.erase(it->second.begin() + static_cast<std::ptrdiff_t>(at));
  return best;
}

void BWResultsChangeGenerator::report(const BWResultsObject& object, std::optional<BWIndexPath> at, BWResultsChangeType type,
                                      std::optional<BWIndexPath> to) {
  if (delegate_) delegate_->generatorDidChangeObject(*this, object, at, type, to);
}

void BWResultsChangeGenerator::generateChangesForExistingObjects(const List& existing, const List& updated, uint64_t section) {
  if (!existing || !updated) return;
  const std::vector<BWResultsObject>& e = *existing;
  const std::vector<BWResultsObject>& n = *updated;
  Map existingMap = objectsToIndexPathDictionary(e, section);
  Map newMap = objectsToIndexPathDictionary(n, section);
  // Moves and updates pair the rows that neither go nor come: a deleted old
  // row, or an inserted new one, paired again with a duplicate would name
  // one row twice in the batch and leave another unnamed.
  for (size_t i = 0; i < e.size(); ++i) {
    if (bestIndexPathForObject(e[i], i, newMap)) continue;
    report(e[i], BWIndexPath{section, i}, BWResultsChangeType::kDelete, std::nullopt);
    auto it = existingMap.find(BWResultsChangeWrapper(e[i]));
    if (it == existingMap.end()) continue;
    std::erase(it->second, BWIndexPath{section, i});
    if (it->second.empty()) existingMap.erase(it);
  }
  std::vector<bool> inserted(n.size(), false);
  for (const auto& [wrapper, paths] : newMap)
    for (const auto& path : paths) {
      inserted[path.row] = true;
      report(wrapper.object(), std::nullopt, BWResultsChangeType::kInsert, path);
    }
  for (size_t i = 0; i < n.size(); ++i) {
    if (inserted[i]) continue;
    auto from = bestIndexPathForObject(n[i], i, existingMap);
    if (!from) continue;
    BWIndexPath to{section, i};
    report(n[i], *from, *from == to ? BWResultsChangeType::kUpdate : BWResultsChangeType::kMove, to);
  }
}
