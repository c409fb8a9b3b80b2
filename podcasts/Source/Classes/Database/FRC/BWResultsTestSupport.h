// Test helpers of the results controllers: a delegate (of controllers and of
// the change generator) that records what it is told as short lines, with
// rows as "(section,row)" and objects by their text.
#pragma once

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/Database/FRC/BWResultsChangeGenerator.h"
#include "podcasts/Source/Classes/Database/FRC/BWResultsController.h"

namespace bw_testing {

inline std::string path(const std::optional<BWIndexPath>& p) {
  return p ? join({"(", std::to_string(p->section), ",", std::to_string(p->row), ")"}) : "-";
}

inline const char* kind(BWResultsChangeType t) {
  switch (t) {
    case BWResultsChangeType::kInsert: return "insert";
    case BWResultsChangeType::kDelete: return "delete";
    case BWResultsChangeType::kMove: return "move";
    case BWResultsChangeType::kUpdate: return "update";
  }
  return "?";
}

inline std::string change(const std::string& what, BWResultsChangeType t, const std::optional<BWIndexPath>& at,
                          const std::optional<BWIndexPath>& to) {
  return join({kind(t), " ", what, " ", path(at), " ", path(to)});
}

// How a row the controller adds itself prints: an extra row, or the row an
// empty section shows in place of its objects.
inline constexpr const char* kAddedRowText = "added-row";

// Objects print as their string value, library objects as their title.
inline std::string text(const BWResultsObject& o) {
  if (o.managedObject()) return o.managedObject()->stringValue("title");
  if (o.isPlaceholder()) return kAddedRowText;
  if (o.value() && o.value()->is(plat::Kind::String)) return o.value()->str();
  return o.description();
}

class RecordingDelegate : public BWResultsControllerDelegate, public BWResultsChangeGeneratorDelegate {
 public:
  void controllerWillChangeContent(BWResultsController& c) override { lines.push_back(join({"will ", name(c)})); }
  void controllerDidChangeObject(BWResultsController& c, const BWResultsObject& o, std::optional<BWIndexPath> at,
                                 BWResultsChangeType t, std::optional<BWIndexPath> to) override {
    if (onChange) onChange(c);
    lines.push_back(join({change(text(o), t, at, to), c.title() ? join({" by ", *c.title()}) : ""}));
  }
  void controllerDidChangeContent(BWResultsController& c) override { lines.push_back(join({"did ", name(c)})); }
  void generatorDidChangeObject(BWResultsChangeGenerator&, const BWResultsObject& o, std::optional<BWIndexPath> at,
                                BWResultsChangeType t, std::optional<BWIndexPath> to) override {
    lines.push_back(change(text(o), t, at, to));
  }
  static std::string name(BWResultsController& c) { return c.title() ? *c.title() : std::string(); }
  // Only the object changes, in order.
  std::vector<std::string> changes() const {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.rfind("will", 0) != 0 && l.rfind("did", 0) != 0) out.push_back(l);
    return out;
  }
  std::vector<std::string> lines;
  std::function<void(BWResultsController&)> onChange;
};

// One object change as a screen receives it, the object by a label.
struct LabelledChange {
  std::string object;
  std::optional<BWIndexPath> at;
  BWResultsChangeType type;
  std::optional<BWIndexPath> to;
};

// A batch applied to the rows it found, the way a table applies it: the old
// rows deleted or moved away leave (each at most once), then the rows
// inserted or moved in enter at their new rows, lowest first; updated rows
// stay. A batch that names rows out of range adds a failure with `where`.
inline std::vector<std::string> applyBatch(const std::vector<std::string>& before, const std::vector<LabelledChange>& changes,
                                           const std::string& where) {
  std::vector<std::string> rows = before;
  std::set<size_t, std::greater<>> removed;
  std::vector<std::pair<size_t, std::string>> added;
  for (const auto& ch : changes) {
    if (ch.type == BWResultsChangeType::kDelete || ch.type == BWResultsChangeType::kMove) {
      if (!ch.at || ch.at->row >= before.size()) {
        ADD_FAILURE() << "an old row out of range: " << where;
        return rows;
      }
      EXPECT_TRUE(removed.insert(ch.at->row).second) << "a row leaves twice: " << where;
    }
    if (ch.type == BWResultsChangeType::kInsert || ch.type == BWResultsChangeType::kMove) added.emplace_back(ch.to->row, ch.object);
  }
  for (size_t row : removed) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(row));
  std::sort(added.begin(), added.end());
  for (const auto& [row, o] : added) {
    if (row > rows.size()) {
      ADD_FAILURE() << "a new row out of range: " << where;
      return rows;
    }
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(row), o);
  }
  return rows;
}

// Replays each batch of one controller on the rows it had before (read as a
// table reads them, each by `label`) as a table applies it, and checks that
// the rows after it come out, and that an update names the object where it
// stood and where it stands (a row that was not there before only where
// `updatesOfNewRows`: extras that appear update the fetched rows that came in
// beside them). `onDid` runs once, after the next batch's check.
class SectionReplay : public BWResultsControllerDelegate {
 public:
  using Label = std::function<std::string(const BWResultsObject&)>;
  explicit SectionReplay(Label label = text) : label_(std::move(label)) {}
  void controllerWillChangeContent(BWResultsController& c) override {
    before = rowsOf(c);
    changes.clear();
  }
  void controllerDidChangeObject(BWResultsController&, const BWResultsObject& o, std::optional<BWIndexPath> at,
                                 BWResultsChangeType t, std::optional<BWIndexPath> to) override {
    changes.push_back({label_(o), at, t, to});
  }
  void controllerDidChangeContent(BWResultsController& c) override {
    std::string where = join({"batch ", std::to_string(batches), ": "});
    for (const auto& ch : changes) where = join({where, change(ch.object, ch.type, ch.at, ch.to), "; "});
    replayed = applyBatch(before, changes, where);
    EXPECT_EQ(replayed, rowsOf(c)) << where;
    for (const auto& ch : changes) {
      if (ch.type != BWResultsChangeType::kUpdate) continue;
      if (ch.at->row < before.size()) EXPECT_EQ(before[ch.at->row], ch.object) << where;
      else if (!updatesOfNewRows) ADD_FAILURE() << "an update of a row that was not there: " << where;
      if (ch.to->row < replayed.size()) EXPECT_EQ(replayed[ch.to->row], ch.object) << where;
      else ADD_FAILURE() << "an update past the rows: " << where;
    }
    ++batches;
    if (onDid) std::exchange(onDid, nullptr)();
  }
  std::vector<std::string> rowsOf(BWResultsController& c) const {
    std::vector<std::string> out;
    for (uint64_t r = 0; r < c.numberOfObjectsInSection(0); ++r) out.push_back(label_(c.objectAtIndexPath(BWIndexPath{0, r})));
    return out;
  }
  std::vector<std::string> before, replayed;
  std::vector<LabelledChange> changes;
  int batches = 0;
  bool updatesOfNewRows = false;
  std::function<void()> onDid;

 private:
  Label label_;
};

inline std::vector<BWResultsObject> strings(std::initializer_list<const char*> texts) {
  std::vector<BWResultsObject> out;
  for (const char* t : texts) out.emplace_back(plat::Value::string(t));
  return out;
}

// A few random edits of the podcasts in a context: inserts
// (uuids "p0", "p1" ... titled from `titles`, handed to `made`), deletes and
// other edits (`change`), keeping the library below six podcasts so that
// results empty and fill again.
struct RandomPodcastEdits {
  explicit RandomPodcastEdits(uint32_t seed) : rng(seed) {}
  size_t pick(size_t n) { return static_cast<size_t>(rng() % n); }
  const char* title(const std::vector<const char*>& titles) { return titles[pick(titles.size())]; }
  void edit(plat::objectgraph::ObjectContext& ctx, const std::vector<const char*>& titles,
            const std::function<void(const plat::objectgraph::ObjectRef&)>& made,
            const std::function<void(const plat::objectgraph::ObjectRef&)>& change) {
    auto all = ctx.fetchObjects(plat::objectgraph::FetchRequest("BWPodcast"));
    if (!all.ok()) {
      ADD_FAILURE() << all.status().toString();
      return;
    }
    for (size_t edits = 1 + pick(4); edits > 0; --edits) {
      size_t what = pick(10);
      if ((what < 3 && all->size() < 6) || all->empty()) {
        all->push_back(insert(ctx, "BWPodcast", join({"p", std::to_string(serial++)}), title(titles)));
        if (made) made(all->back());
      } else if (what < 5 || all->size() >= 6) {
        size_t i = pick(all->size());
        ctx.deleteObject((*all)[i]);
        all->erase(all->begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        change((*all)[pick(all->size())]);
      }
    }
  }
  std::mt19937 rng;
  int serial = 0;
};

}  // namespace bw_testing
