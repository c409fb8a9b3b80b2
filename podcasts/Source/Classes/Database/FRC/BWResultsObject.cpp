#include "podcasts/Source/Classes/Database/FRC/BWResultsObject.h"

#include <functional>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"

BWResultsObject BWResultsObject::placeholder() {
  BWResultsObject o(plat::Value::string(StringRWAdditions::UUID()));
  o.placeholder_ = true;
  return o;
}

bool operator==(const BWResultsObject& a, const BWResultsObject& b) {
  if (a.object_ || b.object_) return a.object_ == b.object_;
  if (a.placeholder_ != b.placeholder_) return false;
  if (!a.value_ || !b.value_) return a.value_ == b.value_;
  return a.value_ == b.value_ || a.value_->equals(*b.value_);
}

size_t BWResultsObject::hash() const {
  if (object_) return std::hash<const void*>()(object_.get());
  if (!value_) return 0;
  switch (value_->kind()) {
    case plat::Kind::String:
      return std::hash<std::string>()(value_->str());
    default:
      // Equal values of other kinds share a bucket per kind.
      return static_cast<size_t>(value_->kind());
  }
}

std::string BWResultsObject::description() const {
  if (object_) return object_->objectID().uriRepresentation();
  if (!value_) return "(null)";
  if (value_->is(plat::Kind::String)) return value_->str();
  return plat::kindName(value_->kind());
}
