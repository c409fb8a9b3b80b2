/*
 * Answers row questions from the counts, focus answers and visible rows the table gives at the
 * moment of each call, and keeps no state of its own. The existence check underlies the focus
 * check and both walks, so a stale or negative path can be passed in and gives an ordinary answer.
 * The closest-row search takes one candidate from the walk before and one from the walk after,
 * with a flag choosing plain or focusable walks, then weighs the two. An empty path is the answer
 * when no row fits.
 */
#include "podcasts/Source/Classes/Extensions/TableViewBWAdditions.h"

#include <algorithm>
#include <cstdlib>

using Path = TableViewBWAdditions::Path;
using plat::ui::IndexPath;

bool TableViewBWAdditions::hasRowAtIndexPath(TableView& t, const Path& p) {
  // The order of the tests matters: the table is asked for a row count only once the section is
  // known to be in range.
  return p && p->section >= 0 && p->row >= 0 && p->section < t.numberOfSections() &&
         p->row < t.numberOfRows(p->section);
}

bool TableViewBWAdditions::hasRowsInSectionAtIndex(TableView& t, int64_t s) {
  return s >= 0 && s < t.numberOfSections() && t.numberOfRows(s) > 0;
}

bool TableViewBWAdditions::canFocusRowAtIndexPath(TableView& t, const Path& p) {
  // The table asks its delegate, true when it does not answer.
  return hasRowAtIndexPath(t, p) && t.canFocusRow(*p);
}

Path TableViewBWAdditions::indexPathForFirstRow(TableView& t) {
  for (int64_t s = 0; s < t.numberOfSections(); ++s)
    if (t.numberOfRows(s) > 0) return IndexPath{s, 0};
  return std::nullopt;
}

Path TableViewBWAdditions::indexPathForLastRow(TableView& t) {
  // Without sections the loop starts at -1 and does not run.
  for (int64_t s = t.numberOfSections() - 1; s >= 0; --s)
    if (t.numberOfRows(s) > 0) return IndexPath{s, t.numberOfRows(s) - 1};
  return std::nullopt;
}

Path TableViewBWAdditions::indexPathForFirstRowInSection(TableView& t, int64_t s) {
  // Row 0 exists only when the section is in range and not empty, so this one check covers both.
  return hasRowAtIndexPath(t, IndexPath{s, 0}) ? Path(IndexPath{s, 0}) : std::nullopt;
}

Path TableViewBWAdditions::indexPathForLastRowInSection(TableView& t, int64_t s) {
  return hasRowsInSectionAtIndex(t, s) ? Path(IndexPath{s, t.numberOfRows(s) - 1}) : std::nullopt;
}

Path TableViewBWAdditions::indexPathForFirstFocusableRow(TableView& t) {
  for (int64_t s = 0; s < t.numberOfSections(); ++s)
    for (int64_t r = 0; r < t.numberOfRows(s); ++r)
      if (canFocusRowAtIndexPath(t, IndexPath{s, r})) return IndexPath{s, r};
  return std::nullopt;
}

Path TableViewBWAdditions::indexPathForRowBeforeIndexPath(TableView& t, const Path& p) {
  if (t.numberOfSections() == 0) return std::nullopt;
  // Without a path this walk also gives the first row, just as the walk after does.
  if (!p) return indexPathForFirstRow(t);
  // Row 0 gives a candidate with row -1, which fails the check and sends the search to earlier
  // sections.
  const IndexPath candidate{p->section, p->row - 1};
  if (hasRowAtIndexPath(t, candidate)) return candidate;
  // A section past the end is clamped: section 5 in a table of 3 starts the search at section 2.
  for (int64_t s = std::min(p->section - 1, t.numberOfSections() - 1); s >= 0; --s)
    if (auto last = indexPathForLastRowInSection(t, s)) return last;
  return std::nullopt;
}

Path TableViewBWAdditions::indexPathForRowAfterIndexPath(TableView& t, const Path& p) {
  if (t.numberOfSections() == 0) return std::nullopt;
  if (!p) return indexPathForFirstRow(t);
  const IndexPath candidate{p->section, p->row + 1};
  if (hasRowAtIndexPath(t, candidate)) return candidate;
  // A negative section is clamped too, so -3 starts at section 0.
  for (int64_t s = std::max<int64_t>(p->section + 1, 0); s < t.numberOfSections(); ++s)
    if (auto first = indexPathForFirstRowInSection(t, s)) return first;
  return std::nullopt;
}

Path TableViewBWAdditions::indexPathForFocusableRowBeforeIndexPath(TableView& t, const Path& p) {
  // Unlike the plain walk, an empty path gives nothing here, not the first row.
  if (!p || t.numberOfSections() == 0 || p->section < 0) return std::nullopt;
  for (int64_t s = p->section; s >= 0; --s) {
    if (s >= t.numberOfSections()) continue;
    // In the path's own section the walk starts one row above it, but no lower than the last row:
    // for row 9 in a section now holding 5, min(8, 4) starts at 4. An empty section gives -1 and
    // is passed over.
    const int64_t from = s == p->section ? std::min(p->row - 1, t.numberOfRows(s) - 1) : t.numberOfRows(s) - 1;
    for (int64_t r = from; r >= 0; --r)
      if (canFocusRowAtIndexPath(t, IndexPath{s, r})) return IndexPath{s, r};
  }
  return std::nullopt;
}

Path TableViewBWAdditions::indexPathForFocusableRowAfterIndexPath(TableView& t, const Path& p) {
  if (!p || p->section >= t.numberOfSections()) return std::nullopt;
  // The row offset applies only in the path's own section; later sections start at row 0.
  for (int64_t s = std::max<int64_t>(p->section, 0); s < t.numberOfSections(); ++s)
    for (int64_t r = s == p->section ? std::max<int64_t>(p->row + 1, 0) : 0; r < t.numberOfRows(s); ++r)
      if (canFocusRowAtIndexPath(t, IndexPath{s, r})) return IndexPath{s, r};
  return std::nullopt;
}

Path TableViewBWAdditions::indexPathForClosestRowToIndexPath(TableView& t, const Path& p) {
  return indexPathForClosestRowToIndexPathFocusable(t, p, false);
}

Path TableViewBWAdditions::indexPathForClosestFocusableRowToIndexPath(TableView& t, const Path& p) {
  return indexPathForClosestRowToIndexPathFocusable(t, p, true);
}

uint64_t TableViewBWAdditions::numberOfRowsFromIndexPathToFromIndexPath(TableView& t, const Path& a, const Path& b) {
  // With one path missing the other's row is the count, and with both missing it is 0.
  if (!a || !b) return uint64_t(std::max<int64_t>(0, a ? a->row : b ? b->row : 0));
  if (*a == *b) return 0;
  // Sorting the two first makes the result independent of their order.
  const IndexPath e = std::min(*a, *b), l = std::max(*a, *b);
  if (e.section == l.section) return uint64_t(l.row - e.row);
  // The starting row is counted and the end row is not. With sections of 5, 0 and 3 rows, from row
  // 3 of section 0 to row 2 of section 2 gives 2 + 0 + 2 = 4.
  int64_t count = 0;
  for (int64_t s = e.section; s <= l.section; ++s) {
    if (!hasRowsInSectionAtIndex(t, s)) continue;
    if (s == e.section)
      count += t.numberOfRows(s) - e.row;
    else if (s == l.section)
      count += l.row;
    else
      count += t.numberOfRows(s);
  }
  // A starting row past its section's end can make the sum negative, and without the clamp the
  // unsigned result would be huge.
  return uint64_t(std::max<int64_t>(0, count));
}

Path TableViewBWAdditions::distanceFromIndexPathToIndexPath(TableView& t, const Path& a, const Path& b) {
  if (!a || !b) return std::nullopt;
  return IndexPath{std::abs(a->section - b->section), int64_t(numberOfRowsFromIndexPathToFromIndexPath(t, a, b))};
}

bool TableViewBWAdditions::hasRowAtIndexPathFocusable(TableView& t, const Path& p, bool focusable) {
  return focusable ? canFocusRowAtIndexPath(t, p) : hasRowAtIndexPath(t, p);
}

Path TableViewBWAdditions::indexPathForRowBeforeIndexPathFocusable(TableView& t, const Path& p, bool focusable) {
  return focusable ? indexPathForFocusableRowBeforeIndexPath(t, p) : indexPathForRowBeforeIndexPath(t, p);
}

Path TableViewBWAdditions::indexPathForRowAfterIndexPathFocusable(TableView& t, const Path& p, bool focusable) {
  return focusable ? indexPathForFocusableRowAfterIndexPath(t, p) : indexPathForRowAfterIndexPath(t, p);
}

Path TableViewBWAdditions::indexPathForClosestRowToIndexPathFocusable(TableView& t, const Path& p, bool focusable) {
  if (hasRowAtIndexPathFocusable(t, p, focusable)) return p;
  const Path before = indexPathForRowBeforeIndexPathFocusable(t, p, focusable);
  const Path after = indexPathForRowAfterIndexPathFocusable(t, p, focusable);
  // If just one side has a row it wins; if neither has, the returned after is empty as well.
  if (!before || !after) return before ? before : after;
  if (p) {
    // Exactly one candidate in the path's section decides it; both or neither leaves the choice to
    // the tests below.
    const bool b = before->section == p->section, a = after->section == p->section;
    if (b != a) return b ? before : after;
  }
  const auto visible = t.indexPathsForVisibleRows();
  auto shown = [&](const IndexPath& ip) { return std::find(visible.begin(), visible.end(), ip) != visible.end(); };
  if (shown(*before) != shown(*after)) return shown(*before) ? before : after;
  const auto db = distanceFromIndexPathToIndexPath(t, before, p), da = distanceFromIndexPathToIndexPath(t, after, p);
  // Reached only without a path, when both plain walks gave the first row, so either candidate is
  // the same.
  if (!db || !da) return before;
  return da->row < db->row ? after : before;
}
