#include "geofixd/Shared/GXSqliteCachedStatement.h"

#include <new>
#include <vector>

#include "geofixd/Shared/GXSqliteResettingStatement.h"

namespace {

// Storage for wrappers, per thread: uses nest only a few deep, so a handful
// of blocks serve every use without touching the heap again.
class WrapperPool {
 public:
  static constexpr size_t kKept = 8;
  ~WrapperPool() {
    for (void* block : free_) ::operator delete(block, std::align_val_t{alignof(GXSqliteResettingStatement)});
  }
  void* take() {
    if (free_.empty())
      return ::operator new(sizeof(GXSqliteResettingStatement), std::align_val_t{alignof(GXSqliteResettingStatement)});
    void* block = free_.back();
    free_.pop_back();
    return block;
  }
  void give(void* block) {
    if (free_.size() < kKept) {
      free_.push_back(block);
      return;
    }
    ::operator delete(block, std::align_val_t{alignof(GXSqliteResettingStatement)});
  }

 private:
  std::vector<void*> free_;
};

WrapperPool& pool() {
  thread_local WrapperPool p;
  return p;
}

}  // namespace

void GXSqliteCachedStatement::Recycle::operator()(GXSqliteStatement* statement) const {
  if (statement == nullptr) return;
  // Only getScopedStatement makes these, each a resetting wrapper at the
  // start of its block.
  auto* wrapper = static_cast<GXSqliteResettingStatement*>(statement);
  wrapper->~GXSqliteResettingStatement();
  pool().give(wrapper);
}

GXSqliteCachedStatement::ScopedStatement GXSqliteCachedStatement::getScopedStatement() const {
  if (!isValid()) return nullptr;
  void* block = pool().take();
  return ScopedStatement(new (block) GXSqliteResettingStatement(fDatabase, fStatement));
}
