/*
 * Turns a list of row and section changes, plus the row counts before and after, into a map from
 * new rows back to old ones, or into the reason the list cannot be right. plan() settles sections
 * first, because row changes are judged by what became of their section, then checks the rows, and
 * last fills the origins per new section. It holds no state between calls; the one shared setting
 * is the abort flag, which refuse() reads after logging.
 */
#include "platform/ui/BatchUpdate.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <type_traits>

#include "platform/syslog/Syslog.h"

namespace plat::ui {

namespace {

#ifdef NDEBUG
bool gAbortsOnInvalidBatch = false;
#else
bool gAbortsOnInvalidBatch = true;
#endif

std::string joinable(const std::string& s) { return s; }
std::string joinable(const char* s) { return s; }
template <typename N>
requires std::is_integral_v<N> std::string joinable(N n) { return std::to_string(n); }
template <typename... A>
std::string cat(const A&... parts) {
  std::string out;
  ((out += joinable(parts)), ...);
  return out;
}

}  // namespace

bool BatchUpdate::abortsOnInvalidBatch() { return gAbortsOnInvalidBatch; }
void BatchUpdate::setAbortsOnInvalidBatch(bool aborts) { gAbortsOnInvalidBatch = aborts; }

// Returns only while the abort flag is off, so a caller has to put its view right by itself
// afterwards.
void BatchUpdate::refuse(const char* kind, const std::string& error) {
  syslog::write(syslog::kError, cat("Invalid ", kind, " batch update: ", error, "\n"));
  if (gAbortsOnInvalidBatch) std::abort();
}

const char* BatchUpdate::changeName(Change::Kind kind) {
  // Indexed by Change::Kind, so the order has to follow the enum: kMoveRow is 3 and gives moveRow.
  static const char* const kNames[] = {"insertRow",     "deleteRow",     "reloadRow",     "moveRow",
                                       "insertSection", "deleteSection", "reloadSection", "moveSection"};
  return kNames[kind];
}

// Returns nothing when the batch is valid. Counts must not be negative, as they size vectors.
// After a failure out may be partly filled and is not to be used.
std::optional<std::string> BatchUpdate::plan(const std::vector<Change>& changes, const std::vector<int64_t>& oldCounts,
                                             const std::vector<int64_t>& newCounts, Plan& out) {
  const int64_t oldSections = int64_t(oldCounts.size());
  const int64_t newSections = int64_t(newCounts.size());
  auto oldRows = [&](int64_t s) { return oldCounts[size_t(s)]; };
  auto fail = [](std::string why) { return std::optional<std::string>(std::move(why)); };

  // Sections: what each old one became, and where each new one came from.
  std::set<int64_t> deletedS, reloadedS, oldNamed, newNamed;
  std::map<int64_t, int64_t> movedS;  // new ← old
  int64_t insertedCount = 0;
  for (const Change& c : changes) {
    const int64_t s = c.a.section;
    switch (c.kind) {
      case Change::kDeleteSection:
      case Change::kReloadSection:
        if (s < 0 || s >= oldSections) return fail(cat("section ", s, " is out of range"));
        if (!oldNamed.insert(s).second) return fail(cat("section ", s, " is changed twice"));
        (c.kind == Change::kDeleteSection ? deletedS : reloadedS).insert(s);
        break;
      case Change::kInsertSection:
        if (s < 0 || s >= newSections) return fail(cat("new section ", s, " is out of range"));
        if (!newNamed.insert(s).second) return fail(cat("new section ", s, " is given twice"));
        ++insertedCount;
        break;
      case Change::kMoveSection:
        if (s < 0 || s >= oldSections || c.b.section < 0 || c.b.section >= newSections)
          return fail(cat("section move ", s, " to ", c.b.section, " is out of range"));
        if (!oldNamed.insert(s).second) return fail(cat("section ", s, " is changed twice"));
        if (!newNamed.insert(c.b.section).second) return fail(cat("new section ", c.b.section, " is given twice"));
        movedS[c.b.section] = s;
        break;
      default:
        break;
    }
  }
  // Moves and reloads leave the number alone: 3 old sections with 1 deleted and 2 inserted must
  // give 4.
  if (oldSections - int64_t(deletedS.size()) + insertedCount != newSections)
    return fail(cat("the number of sections (", newSections, ") is not ", oldSections, " - ", deletedS.size(), " + ",
                    insertedCount));
  std::vector<int64_t> origin(static_cast<size_t>(newSections), -1);  // old section, -1 new
  {
    std::vector<int64_t> survivors;
    // Reloaded sections are in oldNamed, so this loop skips them; they still keep their place in
    // the order and are added back before the sort.
    for (int64_t s = 0; s < oldSections; ++s)
      if (!deletedS.count(s) && !oldNamed.count(s)) survivors.push_back(s);
    for (int64_t s : reloadedS) survivors.push_back(s);
    std::sort(survivors.begin(), survivors.end());
    size_t next = 0;
    // Unclaimed new sections take the survivors in old order. With 3 sections, old 0 deleted and
    // new 2 inserted, new 0 comes from old 1, new 1 from old 2, and new 2 stays -1. The count
    // check above makes survivors and unclaimed places equal in number, so next stays in range.
    for (int64_t t = 0; t < newSections; ++t) {
      if (auto m = movedS.find(t); m != movedS.end())
        origin[size_t(t)] = m->second;
      else if (!newNamed.count(t))
        origin[size_t(t)] = survivors[next++];
    }
  }
  // A section that is new, reloaded or deleted takes no row changes.
  auto freshNew = [&](int64_t t) { return origin[size_t(t)] < 0 || reloadedS.count(origin[size_t(t)]) > 0; };
  auto goneOld = [&](int64_t s) { return deletedS.count(s) > 0 || reloadedS.count(s) > 0; };

  std::set<IndexPath> oldPaths, newPaths, deleted;
  auto& reloaded = out.reloaded;
  reloaded.clear();
  std::map<IndexPath, IndexPath> moves;  // new ← old
  auto oldValid = [&](const IndexPath& p) {
    return p.section >= 0 && p.section < oldSections && p.row >= 0 && p.row < oldRows(p.section);
  };
  auto newValid = [&](const IndexPath& p) {
    return p.section >= 0 && p.section < newSections && p.row >= 0 && p.row < newCounts[size_t(p.section)];
  };
  for (const Change& c : changes) {
    switch (c.kind) {
      case Change::kDeleteRow:
      case Change::kReloadRow:
        if (!oldValid(c.a)) return fail(cat("row ", c.a.toString(), " is out of range"));
        if (!oldPaths.insert(c.a).second) return fail(cat("row ", c.a.toString(), " is changed twice"));
        // The path is checked and claimed even in a section that is going away, but recorded only
        // where the section's rows are kept.
        if (!goneOld(c.a.section)) (c.kind == Change::kDeleteRow ? deleted : reloaded).insert(c.a);
        break;
      case Change::kInsertRow:
        if (!newValid(c.a)) return fail(cat("new row ", c.a.toString(), " is out of range"));
        if (!newPaths.insert(c.a).second) return fail(cat("new row ", c.a.toString(), " is given twice"));
        break;
      case Change::kMoveRow:
        if (!oldValid(c.a) || !newValid(c.b))
          return fail(cat("move ", c.a.toString(), " to ", c.b.toString(), " is out of range"));
        if (!oldPaths.insert(c.a).second) return fail(cat("row ", c.a.toString(), " is changed twice"));
        if (!newPaths.insert(c.b).second) return fail(cat("new row ", c.b.toString(), " is given twice"));
        // A row moved out of a gone section into a kept one gets no entry in moves, so its new
        // path ends up without an origin, like an insert.
        if (goneOld(c.a.section) || freshNew(c.b.section)) {
          if (!goneOld(c.a.section)) deleted.insert(c.a);  // it leaves a kept section for a fresh one
        } else {
          moves[c.b] = c.a;
        }
        break;
      default:
        break;
    }
  }
  // Counts, and where each new row comes from.
  auto& origins = out.origins;
  origins.assign(static_cast<size_t>(newSections), {});
  for (int64_t t = 0; t < newSections; ++t) {
    auto& o = origins[size_t(t)];
    o.assign(size_t(newCounts[size_t(t)]), std::nullopt);
    // Rows of a fresh section have no origin, and nothing old has to match their count.
    if (freshNew(t)) continue;
    const int64_t s = origin[size_t(t)];
    std::vector<int64_t> kept;
    for (int64_t r = 0; r < oldRows(s); ++r) {
      const IndexPath p{s, r};
      if (deleted.count(p)) continue;
      bool movedOut = false;
      for (const auto& [to, from] : moves)
        if (from == p) movedOut = true;
      if (!movedOut) kept.push_back(r);
    }
    // Inserts and moves claim their rows first and the kept rows fill the gaps in order. Of old
    // rows 0, 1, 2 with 0 deleted and a new row 1, kept is 1, 2: new 0 comes from old 1, new 1 has
    // no origin, new 2 comes from old 2.
    std::vector<bool> taken(o.size(), false);
    int64_t incoming = 0;
    for (const IndexPath& p : newPaths)
      if (p.section == t) {
        taken[size_t(p.row)] = true;
        ++incoming;
        if (auto m = moves.find(p); m != moves.end()) o[size_t(p.row)] = m->second;
      }
    if (int64_t(kept.size()) + incoming != newCounts[size_t(t)])
      return fail(cat("section ", t, " has ", newCounts[size_t(t)], " rows, not ", kept.size(), " kept + ", incoming,
                      " inserted or moved in"));
    size_t next = 0;
    // The check above makes the gaps exactly as many as the kept rows, so next cannot run past the
    // end.
    for (size_t r = 0; r < o.size(); ++r)
      if (!taken[r]) o[r] = IndexPath{s, kept[next++]};
  }
  return std::nullopt;
}

}  // namespace plat::ui
