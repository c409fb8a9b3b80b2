// MVClassifierFlagList: the bounded list of class flags (label bit patterns)
// of the tiered motion classifier, over storage the classifier provides.
//
// Contract:
//  - Created empty over a buffer; the capacity is the buffer's length and
//    never changes. push onto a full list gives false and changes nothing.
//  - anyBitSet tests only the values pushed: an empty list shares no bit
//    with any mask.
//  - A plain value over borrowed storage; no locking.
//
//   std::array<int32_t, 9> storage;
//   MVClassifierFlagList labels(storage);
//   labels.push(0x20080);
//   if (labels.anyBitSet(0x80)) ...
#pragma once

#include <cstdint>
#include <span>

class MVClassifierFlagList {
 public:
  explicit MVClassifierFlagList(std::span<int32_t> buffer) : fBuffer(buffer) {}

  bool push(int32_t value) {
    if (static_cast<size_t>(fCount) >= fBuffer.size()) return false;
    fBuffer[static_cast<size_t>(fCount)] = value;
    ++fCount;
    return true;
  }

  // True when one of the values held has a bit in common with the mask.
  bool anyBitSet(int32_t mask) const {
    for (int32_t i = 0; i < fCount; ++i)
      if ((fBuffer[static_cast<size_t>(i)] & mask) != 0) return true;
    return false;
  }

  int32_t count() const { return fCount; }
  int32_t capacity() const { return static_cast<int32_t>(fBuffer.size()); }
  int32_t operator[](int32_t i) const { return fBuffer[static_cast<size_t>(i)]; }

 private:
  int32_t fCount = 0;
  std::span<int32_t> fBuffer;
};
