/*
 * Applies the header's sort-and-merge filter to platform value arrays and to plain strings, and
 * adds a caseless search, reversal and deep copy. Both key filters go through one helper and
 * differ in its `keep` flag, which also decides what comes back when there is nothing to filter
 * by.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ArrayRWAdditions.h"

#include <algorithm>

#include "platform/locale/TextFolding.h"

namespace {

// A non-dictionary, a missing entry and a non-string value all give nullopt, which matches no
// string: such elements drop out when matches are kept and stay, sorted first, when matches are
// removed.
std::optional<std::string> stringFor(const plat::ValueRef& element, const std::string& key) {
  if (!element || !element->is(plat::Kind::Dictionary)) return std::nullopt;
  plat::ValueRef v = element->entry(key);
  if (!v || !v->is(plat::Kind::String)) return std::nullopt;
  return v->str();
}

plat::ValueRef filter(const plat::ValueRef& array, const std::string& key, const std::vector<std::string>& strings,
                      bool keep) {
  if (!array) return nullptr;
  auto kept = filterByMatchingStrings(array->elements(), key.empty(), strings,
                                      [&](const plat::ValueRef& e) { return stringFor(e, key); }, keep);
  // No result means that the array, the key or the strings were empty. A filter that ran and kept
  // nothing is different: it gives a new empty array, not nullptr.
  if (!kept) return keep ? nullptr : array;
  plat::ValueRef out = plat::Value::array();
  for (const plat::ValueRef& e : *kept) out->append(e);
  return out;
}

}  // namespace

plat::ValueRef ArrayRWAdditions::arrayOfObjectsContainingMatchingKey(const plat::ValueRef& array, const std::string& key,
                                                                     const std::vector<std::string>& strings) {
  return filter(array, key, strings, true);
}

plat::ValueRef ArrayRWAdditions::arrayRemovingObjectsByKey(const plat::ValueRef& array, const std::string& key,
                                                           const std::vector<std::string>& strings) {
  return filter(array, key, strings, false);
}

std::vector<std::string> ArrayRWAdditions::arrayRemovingMatchingStrings(const std::vector<std::string>& array,
                                                                        const std::vector<std::string>& strings) {
  auto kept = filterByMatchingStrings(array, false, strings,
                                      [](const std::string& s) { return std::optional<std::string>(s); }, false);
  // With nothing to remove the input keeps its own order, whereas a filtered result is sorted: x,
  // b, a without b gives a, x.
  return kept ? *kept : array;
}

bool ArrayRWAdditions::containsStringCaseInsensitive(const std::vector<std::string>& array, std::string_view text) {
  // Unicode case folding, not ASCII's: an accented or Greek capital matches its small letter.
  using plat::locale::TextFolding;
  // Folded once here, so the loop folds just the elements.
  const std::string wanted = TextFolding::fold(text, TextFolding::kCase);
  return std::any_of(array.begin(), array.end(),
                     [&](const std::string& s) { return TextFolding::fold(s, TextFolding::kCase) == wanted; });
}

plat::ValueRef ArrayRWAdditions::rwReversedArray(const plat::ValueRef& array) {
  plat::ValueRef out = plat::Value::array();
  // A null array reverses to an empty one, while deepCopy() hands null back as null.
  if (!array) return out;
  const auto& elements = array->elements();
  for (auto it = elements.rbegin(); it != elements.rend(); ++it) out->append(*it);
  return out;
}

plat::ValueRef ArrayRWAdditions::deepCopy(const plat::ValueRef& array) { return array ? array->deepCopy() : nullptr; }
