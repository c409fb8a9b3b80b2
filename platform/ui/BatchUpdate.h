// plat::ui::BatchUpdate: the rules of a batch of item and section changes,
// one set for tables and collections.
//
//   - deletes and reloads name old paths, inserts new paths, moves go from
//     an old path to a new one; the changes come in any order;
//   - every new section's count is checked against the old counts:
//     old − deleted − moved out + inserted + moved in (sections:
//     old − deleted + inserted);
//   - a section reloaded, deleted or inserted takes no item changes of its
//     own (an item moved out of it or into it counts as deleted or new);
//   - a path out of range, an item named by two changes or a new path given
//     twice makes the batch invalid, as does a count that does not add up.
// An invalid batch aborts where abortsOnInvalidBatch() holds (the test
// build's default); otherwise it is logged and the view reloads.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"

namespace plat::ui {

class BatchUpdate {
 public:
  struct Change {
    enum Kind {
      kInsertRow,
      kDeleteRow,
      kReloadRow,
      kMoveRow,
      kInsertSection,
      kDeleteSection,
      kReloadSection,
      kMoveSection
    };
    Kind kind;
    IndexPath a, b;
    bool isItemChange() const { return kind <= kMoveRow; }
  };
  // Where each new item comes from: its old path, or none (new or reloaded).
  struct Plan {
    std::vector<std::vector<std::optional<IndexPath>>> origins;
    std::set<IndexPath> reloaded;  // old paths whose items are made again
  };

  // The plan of the changes between the old and new item counts per
  // section, or the reason the batch is invalid.
  static std::optional<std::string> plan(const std::vector<Change>& changes, const std::vector<int64_t>& oldCounts,
                                         const std::vector<int64_t>& newCounts, Plan& out);
  static const char* changeName(Change::Kind kind);

  static bool abortsOnInvalidBatch();
  static void setAbortsOnInvalidBatch(bool aborts);
  // Logs an invalid batch of a view of this kind ("table", "collection")
  // and aborts where abortsOnInvalidBatch() holds.
  static void refuse(const char* kind, const std::string& error);
};

}  // namespace plat::ui
