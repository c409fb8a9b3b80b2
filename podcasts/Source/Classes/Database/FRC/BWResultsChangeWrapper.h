// BWResultsChangeWrapper: any row object as a hash-map key, by the object's
// own equality. A copy wraps the same object.
#pragma once

#include <cstddef>
#include <functional>

#include "podcasts/Source/Classes/Database/FRC/BWResultsObject.h"

class BWResultsChangeWrapper {
 public:
  explicit BWResultsChangeWrapper(BWResultsObject object) : object_(std::move(object)) {}
  const BWResultsObject& object() const { return object_; }
  friend bool operator==(const BWResultsChangeWrapper& a, const BWResultsChangeWrapper& b) { return a.object_ == b.object_; }
  size_t hash() const { return object_.hash(); }

 private:
  BWResultsObject object_;
};

template <>
struct std::hash<BWResultsChangeWrapper> {
  size_t operator()(const BWResultsChangeWrapper& w) const { return w.hash(); }
};
