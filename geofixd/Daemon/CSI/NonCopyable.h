// NonCopyable: an empty base that forbids copying and assignment.
//
// Derive privately or publicly; the derived class can still be constructed,
// destroyed and (if it declares them) moved.
//
//   class Registry : NonCopyable { ... };
#pragma once

class NonCopyable {
 public:
  NonCopyable(const NonCopyable&) = delete;
  NonCopyable& operator=(const NonCopyable&) = delete;

 protected:
  NonCopyable() = default;
  ~NonCopyable() = default;
};
