// PLAT_TESTING_COUNT_THREAD_ALLOCATIONS(): written once in a test or
// benchmark program (outside any namespace), it replaces the program's
// operator new and delete, plain and nothrow, by malloc and free that count
// each allocation of the calling thread: plat::testing::threadAllocations()
// then shows that a path makes none.
//
//   PLAT_TESTING_COUNT_THREAD_ALLOCATIONS()
//   const long before = plat::testing::threadAllocations();
//   deliver();
//   EXPECT_EQ(plat::testing::threadAllocations(), before);
#pragma once

#include <cstdlib>
#include <new>

namespace plat::testing {
// The allocations made on this thread so far.
long threadAllocations();
}  // namespace plat::testing

// GCC pairs a replaced operator new with its own idea of an allocator and
// calls the free mismatched; both sides are malloc and free here. The nothrow
// forms are replaced too (std::stable_sort's buffer): else they would come
// from the library's allocator and be freed by ours.
#if defined(__GNUC__) && !defined(__clang__)
#define PLAT_TESTING_IGNORE_MISMATCHED_NEW_DELETE _Pragma("GCC diagnostic ignored \"-Wmismatched-new-delete\"")
#else
#define PLAT_TESTING_IGNORE_MISMATCHED_NEW_DELETE
#endif

#define PLAT_TESTING_COUNT_THREAD_ALLOCATIONS()                                           \
  namespace plat::testing {                                                               \
  namespace {                                                                             \
  thread_local long tThreadAllocations = 0;                                               \
  }                                                                                       \
  long threadAllocations() { return tThreadAllocations; }                                 \
  }                                                                                       \
  PLAT_TESTING_IGNORE_MISMATCHED_NEW_DELETE                                               \
  void* operator new(std::size_t size) {                                                  \
    ++plat::testing::tThreadAllocations;                                                  \
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;                            \
    throw std::bad_alloc();                                                               \
  }                                                                                       \
  void* operator new(std::size_t size, const std::nothrow_t&) noexcept {                  \
    ++plat::testing::tThreadAllocations;                                                  \
    return std::malloc(size == 0 ? 1 : size);                                             \
  }                                                                                       \
  void operator delete(void* p) noexcept { std::free(p); }                                \
  void operator delete(void* p, std::size_t) noexcept { std::free(p); }                   \
  void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
