/*
 * Repairs the order in one forward pass: a neighbouring pair that does not descend gets one or two
 * new keys, placed by the objects around it. Where the integers leave no room, the whole list is
 * renumbered and the pass ends. Keys are stored in the objects, so later steps compare what
 * earlier ones wrote.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWSortKeyAdjustment.h"

RWSortKeyAdjustment::RWSortKeyAdjustment(std::string sortKey, uint64_t stride)
    : sortKey_(std::move(sortKey)), stride_(stride) {}

int64_t RWSortKeyAdjustment::key(const plat::ValueRef& object) const {
  int64_t v = 0;
  if (object)
    if (auto entry = object->entry(sortKey_)) entry->numberAs(v);
  return v;
}

void RWSortKeyAdjustment::setKey(const plat::ValueRef& object, int64_t value) const {
  if (object) object->setEntry(sortKey_, plat::Value::int64(value));
}

void RWSortKeyAdjustment::resetKeyValueCodingObjects(const std::vector<plat::ValueRef>& objects) const {
  const auto s = static_cast<int64_t>(stride_);
  int64_t n = static_cast<int64_t>(objects.size());
  for (const auto& object : objects) setKey(object, n-- * s);
}

bool RWSortKeyAdjustment::resortKeyValueCodingObjects(const std::vector<plat::ValueRef>& objects) const {
  bool changed = false;
  const auto stride = static_cast<int64_t>(stride_);
  const auto reset = [&] {
    resetKeyValueCodingObjects(objects);
    return true;
  };
  // Keys near either end of the range leave no room to add or subtract in:
  // a wrapped key would break the order, so the list is reset instead.
  for (size_t i = 1; i < objects.size(); ++i) {
    const plat::ValueRef& r = objects[i - 1];
    const plat::ValueRef& s = objects[i];
    if (i == 1) {
      if (key(r) > key(s)) continue;
      int64_t above = 0;
      if (__builtin_add_overflow(key(s), stride / 2, &above)) return reset();
      setKey(r, above);
      changed = true;
      continue;
    }
    const plat::ValueRef& q = objects[i - 2];
    if (key(r) > key(s)) continue;
    int64_t e = 0;
    // The gap e between the outer two decides: 300, 200, 200 gives e = 100 and a middle key of
    // 250, while 0 or 1 has no integer strictly between.
    if (__builtin_sub_overflow(key(q), key(s), &e)) return reset();
    if (e >= 2) {
      setKey(r, key(s) + e / 2);
      changed = true;
    } else if (e >= 0) {
      return reset();
    } else if (i + 1 == objects.size()) {
      // A key below 2 would halve to zero or less.
      if (key(r) < 2) return reset();
      setKey(s, key(r) / 2);
      changed = true;
    } else {
      int64_t d = 0;
      // With d at least 2 the keys q, q - d / 2 and q - d stay distinct, and d < q keeps the
      // lowest above zero.
      if (__builtin_sub_overflow(key(s), key(q), &d) || d <= 1 || d >= key(q)) return reset();
      setKey(r, key(q) - d / 2);
      setKey(s, key(q) - d);
      changed = true;
    }
  }
  return changed;
}
