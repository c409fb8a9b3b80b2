/*
 * Shows sections of rows in a scroll view, holding cells for the rows near the visible area and
 * pooling the rest for reuse. Counts and heights are read from the data source and delegate into
 * sections_, and relayoutOffsets turns them into the positions that layout, hit testing and the
 * rect queries share. Setters clear loaded_, and the next query or layout reads the data again.
 * Layout settles the rows first, because measuring them can move headers and change the content
 * size. Edits are gathered into a batch, checked against the new counts, and applied by carrying
 * cells, heights and selection over to their new index paths.
 */
#include "platform/ui/TableView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include "platform/syslog/Syslog.h"
#include "platform/ui/BatchUpdate.h"
#include "platform/ui/FocusUpdateContext.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/RowActionButton.h"
#include "platform/ui/UIClock.h"
#include "platform/ui/ViewAnimation.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(TableView, "ScrollView");

namespace {

// Stands in for a grouped section's header or footer that has neither a delegate height nor a
// title.
constexpr double kGroupedGap = 18;
constexpr double kActionWidth = 90;
// Reuse identifier of the title views the table makes for itself. dequeueReusableHeaderFooterView
// builds a stock view for it unless a factory is registered under the same string.
const char* const kTitleHeaderIdentifier = "\x01title";

ValueRef pathValue(const IndexPath& ip) { return Value::array({Value::int64(ip.section), Value::int64(ip.row)}); }

ValueRef rectValue(const image::Rect& r) {
  return Value::array({Value::float64(r.origin.x), Value::float64(r.origin.y), Value::float64(r.size.width),
                       Value::float64(r.size.height)});
}

std::string joinable(const std::string& s) { return s; }
std::string joinable(const char* s) { return s; }
template <typename N>
  requires std::is_integral_v<N>
std::string joinable(N n) {
  return std::to_string(n);
}
// Joins the parts from left to right. Each part needs a joinable overload, so a floating-point
// value does not compile, and a char counts as an integer: 'a' comes out as 97.
template <typename... A>
std::string cat(const A&... parts) {
  std::string out;
  ((out += joinable(parts)), ...);
  return out;
}

}  // namespace

const char* rowAnimationName(TableViewRowAnimation a) {
  switch (a) {
    case TableViewRowAnimation::kFade: return "fade";
    case TableViewRowAnimation::kRight: return "right";
    case TableViewRowAnimation::kLeft: return "left";
    case TableViewRowAnimation::kTop: return "top";
    case TableViewRowAnimation::kBottom: return "bottom";
    case TableViewRowAnimation::kNone: return "none";
    case TableViewRowAnimation::kMiddle: return "middle";
    case TableViewRowAnimation::kAutomatic: return "automatic";
  }
  // Reached just for a value outside the enumeration.
  return "fade";
}

// Adds an animation to the planner's change. apply copies the list back to the base type before
// planning, which drops it.
struct TableView::Change : BatchUpdate::Change {
  TableViewRowAnimation animation = TableViewRowAnimation::kNone;
};

// Needs offsets in step with rows. A header of 28, rows of 44 and 44 (offsets 0 and 44) and no
// footer give 28 + 88 = 116.
double TableView::Section::height() const {
  const double rowsHeight = rows.empty() ? 0 : offsets.back() + rows.back();
  return header + rowsHeight + footer;
}

TableView::TableView(image::Rect frame, TableViewStyle style)
    : ScrollView(frame),
      style_(style),
      sectionHeaderHeight_(style == TableViewStyle::kPlain ? 28 : 38),
      sectionFooterHeight_(style == TableViewStyle::kPlain ? 28 : 38) {
  setAlwaysBounceVertical(true);
}

TableView::~TableView() {
  // A cell can be held elsewhere and outlive the table, so its back pointer is cleared.
  for (auto& [ip, cell] : shown_) cell->setTableView(nullptr);
}

void TableView::setDataSource(TableViewDataSource* source) {
  dataSource_ = source;
  // Marks the data stale without reading it; several setters in a row therefore cost one reload at
  // the next layout or query.
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setTableDelegate(TableViewDelegate* delegate) {
  tableDelegate_ = delegate;
  // The same object goes to setDelegate too, so it replaces whatever was set there before.
  setDelegate(delegate);
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setRowHeight(double h) {
  rowHeight_ = h;
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setEstimatedRowHeight(double h) {
  estimatedRowHeight_ = h;
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setSectionHeaderHeight(double h) {
  sectionHeaderHeight_ = h;
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setSectionFooterHeight(double h) {
  sectionFooterHeight_ = h;
  loaded_ = false;
  setNeedsLayout();
}

// Registering an identifier again replaces its factory, but cells already pooled under it are
// still handed out first.
void TableView::registerCell(const std::string& id, CellFactory factory) { cellFactories_[id] = std::move(factory); }

void TableView::registerHeaderFooter(const std::string& id, HeaderFooterFactory factory) {
  headerFactories_[id] = std::move(factory);
}

// Takes the cell pooled last, if there is one, and resets it; a cell fresh from the factory gets
// no prepareForReuse. The result is null when the pool is empty and no factory is registered.
std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& id) {
  auto& pool = cellPool_[id];
  if (!pool.empty()) {
    auto cell = std::move(pool.back());
    pool.pop_back();
    cell->prepareForReuse();
    return cell;
  }
  auto f = cellFactories_.find(id);
  return f == cellFactories_.end() ? nullptr : f->second(id);
}

std::shared_ptr<TableViewHeaderFooterView> TableView::dequeueReusableHeaderFooterView(const std::string& id) {
  auto& pool = headerPool_[id];
  if (!pool.empty()) {
    auto v = std::move(pool.back());
    pool.pop_back();
    v->prepareForReuse();
    return v;
  }
  auto f = headerFactories_.find(id);
  if (f != headerFactories_.end()) return f->second(id);
  if (id == kTitleHeaderIdentifier) return std::make_shared<TableViewHeaderFooterView>(id);
  return nullptr;
}

void TableView::setTableHeaderView(ViewRef view) {
  // A view that has since moved to another parent is left where it is.
  if (tableHeader_ && tableHeader_->superview() == this) tableHeader_->removeFromSuperview();
  tableHeader_ = std::move(view);
  if (tableHeader_) addSubview(tableHeader_);
  // The header's height shifts every section down. Unloaded data needs nothing here, as ensureData
  // computes the offsets itself.
  if (loaded_) relayoutOffsets(0);
  setNeedsLayout();
}

void TableView::setTableFooterView(ViewRef view) {
  if (tableFooter_ && tableFooter_->superview() == this) tableFooter_->removeFromSuperview();
  tableFooter_ = std::move(view);
  if (tableFooter_) addSubview(tableFooter_);
  // The footer comes after the sections, so no offsets change; contentHeight reads its height at
  // the next layout.
  setNeedsLayout();
}

void TableView::setBackgroundView(ViewRef view) {
  if (backgroundView_ && backgroundView_->superview() == this) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  if (backgroundView_) insertSubviewBehindContent(backgroundView_);
  setNeedsLayout();
}

// ---- Data and geometry ----

double TableView::rowEstimate(const IndexPath& ip) {
  // The first answer wins: the delegate's fixed height, a rowHeight_ that is not negative, the
  // delegate's estimate, a positive table estimate, then the default. A delegate answer of
  // kAutomaticDimension falls through to the later ones, which then act as a starting guess.
  if (tableDelegate_)
    if (auto h = tableDelegate_->heightForRow(*this, ip); h && *h != kAutomaticDimension) return *h;
  if (rowHeight_ >= 0) return rowHeight_;
  if (tableDelegate_)
    if (auto e = tableDelegate_->estimatedHeightForRow(*this, ip)) return *e;
  return estimatedRowHeight_ > 0 ? estimatedRowHeight_ : kDefaultRowHeight;
}

// Fills in heights but neither top nor offsets. The caller must run relayoutOffsets before using
// height() or a rect of a section with rows.
TableView::Section TableView::buildSection(int64_t s, int64_t n) {
  Section sec;
  // A delegate height wins, with -5 taken as 0. Without one, a title gives the standard height,
  // and no title gives the gap in grouped style or nothing in plain style.
  auto answer = [&](std::optional<double> h, const std::string& title, double standard) {
    if (h) return std::max(0.0, *h);
    if (!title.empty()) return standard;
    return style_ == TableViewStyle::kGrouped ? kGroupedGap : 0.0;
  };
  sec.header = answer(tableDelegate_ ? tableDelegate_->heightForHeader(*this, s) : std::nullopt,
                      dataSource_ ? dataSource_->titleForHeader(*this, s) : "", sectionHeaderHeight_);
  sec.footer = answer(tableDelegate_ ? tableDelegate_->heightForFooter(*this, s) : std::nullopt,
                      dataSource_ ? dataSource_->titleForFooter(*this, s) : "", sectionFooterHeight_);
  // A negative count is taken as no rows, which also keeps the size_t casts below in range.
  n = std::max<int64_t>(0, n);
  sec.rows.resize(size_t(n));
  sec.measured.resize(size_t(n));
  const bool delegateHeights = tableDelegate_ != nullptr;
  for (int64_t r = 0; r < n; ++r) {
    const IndexPath ip{s, r};
    // A negative rowHeight_ means rows are measured, but a delegate answer overrides it either
    // way: 60 fixes the row, kAutomaticDimension has it measured.
    bool automatic = rowHeight_ < 0;
    if (delegateHeights)
      if (auto h = tableDelegate_->heightForRow(*this, ip)) automatic = *h == kAutomaticDimension;
    sec.rows[size_t(r)] = rowEstimate(ip);
    // An unmeasured row keeps its estimate until layoutRows brings it into view and asks its cell.
    sec.measured[size_t(r)] = !automatic;
  }
  return sec;
}

double TableView::sectionsTop() const { return tableHeader_ ? tableHeader_->frame().size.height : 0; }

// Recomputes positions from one section to the end; the sections before it must already be right.
// Row offsets count from below the section header, so a row's place in the content is top + header
// + offset.
void TableView::relayoutOffsets(size_t from) {
  double top = from == 0 ? sectionsTop() : sections_[from - 1].top + sections_[from - 1].height();
  for (size_t s = from; s < sections_.size(); ++s) {
    Section& sec = sections_[s];
    sec.top = top;
    sec.offsets.resize(sec.rows.size());
    double y = 0;
    for (size_t r = 0; r < sec.rows.size(); ++r) {
      sec.offsets[r] = y;
      y += sec.rows[r];
    }
    top += sec.height();
  }
}

double TableView::contentHeight() const {
  double h = sectionsTop();
  if (!sections_.empty()) h = sections_.back().top + sections_.back().height();
  if (tableFooter_) h += tableFooter_->frame().size.height;
  return h;
}

void TableView::ensureData() {
  if (loaded_) return;
  // Set before the data source is called, so a source that asks this table for its counts
  // meanwhile does not start a second load.
  loaded_ = true;
  // Old cells go to the pools, where cellForRow can pick them up again through
  // dequeueReusableCell. Selection and open row buttons do not survive a load.
  recycleAll();
  sections_.clear();
  selected_.clear();
  closeActions();
  if (dataSource_) {
    const int64_t n = std::max<int64_t>(0, dataSource_->numberOfSections(*this));
    sections_.reserve(size_t(n));
    for (int64_t s = 0; s < n; ++s) sections_.push_back(buildSection(s, dataSource_->numberOfRows(*this, s)));
  }
  relayoutOffsets(0);
}

void TableView::reloadData() {
  loaded_ = false;
  ensureData();
  setNeedsLayout();
}

int64_t TableView::numberOfSections() {
  ensureData();
  return int64_t(sections_.size());
}

int64_t TableView::numberOfRows(int64_t section) {
  ensureData();
  if (section < 0 || section >= int64_t(sections_.size())) return 0;
  return int64_t(sections_[size_t(section)].rows.size());
}

// Does not load anything, so callers run ensureData first when the data may be stale. Negative
// indexes are refused before the casts.
bool TableView::rowExists(const IndexPath& ip) const {
  return ip.section >= 0 && ip.section < int64_t(sections_.size()) && ip.row >= 0 &&
         ip.row < int64_t(sections_[size_t(ip.section)].rows.size());
}

image::Rect TableView::rectForRow(const IndexPath& ip) {
  ensureData();
  if (!rowExists(ip)) return {};
  const Section& sec = sections_[size_t(ip.section)];
  // A section at 100 with a header of 28 puts a row with offset 44 at y = 172.
  return image::makeRect(0, sec.top + sec.header + sec.offsets[size_t(ip.row)], bounds().size.width,
                         sec.rows[size_t(ip.row)]);
}

image::Rect TableView::rectForSection(int64_t s) {
  ensureData();
  if (s < 0 || s >= int64_t(sections_.size())) return {};
  return image::makeRect(0, sections_[size_t(s)].top, bounds().size.width, sections_[size_t(s)].height());
}

image::Rect TableView::rectForHeader(int64_t s) {
  ensureData();
  if (s < 0 || s >= int64_t(sections_.size())) return {};
  return image::makeRect(0, sections_[size_t(s)].top, bounds().size.width, sections_[size_t(s)].header);
}

image::Rect TableView::rectForFooter(int64_t s) {
  ensureData();
  if (s < 0 || s >= int64_t(sections_.size())) return {};
  const Section& sec = sections_[size_t(s)];
  return image::makeRect(0, sec.top + sec.height() - sec.footer, bounds().size.width, sec.footer);
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(image::Point p) {
  ensureData();
  // Finds the first section starting below the point, then steps back one. With tops 0, 116 and
  // 232, y = 150 stops at index 2 and gives section 1. A point above the first section, such as
  // one in the table header, gives no row.
  auto it =
      std::upper_bound(sections_.begin(), sections_.end(), p.y, [](double y, const Section& s) { return y < s.top; });
  if (it == sections_.begin()) return std::nullopt;
  --it;
  const Section& sec = *it;
  const double y = p.y - sec.top - sec.header;
  if (sec.rows.empty() || y < 0) return std::nullopt;
  // The same search within the section: offsets 0, 44, 88 and y = 50 give row 1. As the first
  // offset is 0 and y is not negative, the result cannot fall below 0.
  auto r = std::upper_bound(sec.offsets.begin(), sec.offsets.end(), y) - sec.offsets.begin() - 1;
  // Past the last row lies the footer, which belongs to no row.
  if (y >= sec.offsets[size_t(r)] + sec.rows[size_t(r)]) return std::nullopt;
  return IndexPath{it - sections_.begin(), r};
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
  // Compares by identity among the cells now held, so a pooled cell has no path.
  for (const auto& [ip, c] : shown_)
    if (c.get() == &cell) return ip;
  return std::nullopt;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
  // Lays out first, so that shown_ matches the present scroll position and data.
  layoutIfNeeded();
  std::vector<IndexPath> out;
  for (const auto& [ip, c] : shown_) out.push_back(ip);
  return out;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
  layoutIfNeeded();
  return visibleList_;
}

std::shared_ptr<TableViewCell> TableView::cellForRow(const IndexPath& ip) {
  layoutIfNeeded();
  // A row that exists but is out of view has no cell and gives null.
  auto it = shown_.find(ip);
  return it == shown_.end() ? nullptr : it->second;
}

ViewRef TableView::headerViewForSection(int64_t s) {
  layoutIfNeeded();
  auto it = headers_.find(s);
  return it == headers_.end() ? nullptr : it->second;
}

ViewRef TableView::footerViewForSection(int64_t s) {
  layoutIfNeeded();
  auto it = footers_.find(s);
  return it == footers_.end() ? nullptr : it->second;
}

void TableView::scrollToRow(const IndexPath& ip, TableViewScrollPosition position, bool animated) {
  ensureData();
  if (!rowExists(ip)) return;
  const image::Rect r = rectForRow(ip);
  const double h = bounds().size.height;
  image::Point o = contentOffset();
  switch (position) {
    case TableViewScrollPosition::kTop: o.y = r.origin.y - contentInset().top; break;
    // A row at 500, 60 high, in a table 400 high gives 500 + 30 - 200 = 330.
    case TableViewScrollPosition::kMiddle: o.y = r.origin.y + r.size.height / 2 - h / 2; break;
    case TableViewScrollPosition::kBottom: o.y = r.origin.y + r.size.height - h + contentInset().bottom; break;
    // Leaves the work to scrollRectToVisible, so the clamping below does not apply.
    case TableViewScrollPosition::kNone: scrollRectToVisible(r, animated); return;
  }
  // The limits read next depend on the content size, which may be out of date if rows changed
  // since the last layout.
  setContentSize({bounds().size.width, contentHeight()});
  const image::Point lo = minimumContentOffset(), hi = maximumContentOffset();
  o.y = std::clamp(o.y, lo.y, hi.y);
  setContentOffset(o, animated);
}

// ---- Cells ----

void TableView::recycle(const std::shared_ptr<TableViewCell>& cell) {
  // Detaches the cell completely before pooling it. An animation left running would show on the
  // next row that uses the cell, and a cell without a reuse identifier is let go instead of
  // pooled.
  cell->removeFromSuperview();
  cell->setTableView(nullptr);
  cell->layer()->removeAllAnimations();
  if (!cell->reuseIdentifier().empty()) cellPool_[cell->reuseIdentifier()].push_back(cell);
}

void TableView::recycleAll() {
  for (auto& [ip, cell] : shown_) {
    // The delegate hears of the cell while it is still in place, before recycle detaches it.
    if (tableDelegate_) tableDelegate_->didEndDisplayingCell(*this, *cell, ip);
    recycle(cell);
  }
  shown_.clear();
  visibleList_.clear();
  for (auto* group : {&headers_, &footers_}) {
    for (auto& [s, v] : *group) {
      v->removeFromSuperview();
      // Views of other types, or without an identifier, are simply taken out and dropped.
      if (auto hf = std::dynamic_pointer_cast<TableViewHeaderFooterView>(v); hf && !hf->reuseIdentifier().empty())
        headerPool_[hf->reuseIdentifier()].push_back(hf);
    }
    group->clear();
  }
}

std::shared_ptr<TableViewCell> TableView::makeCell(const IndexPath& ip) {
  std::shared_ptr<TableViewCell> cell = dataSource_ ? dataSource_->cellForRow(*this, ip) : nullptr;
  // A missing cell is logged and replaced by a blank one, so layout can go on with a cell for each
  // row.
  if (!cell) {
    syslog::write(syslog::kError, cat("The table's data source gave no cell for row ", ip.toString(), "\n"));
    cell = std::make_shared<TableViewCell>();
  }
  // didUpdateFocus uses this link to tell the table's own cells from those of another table.
  cell->setTableView(this);
  return cell;
}

void TableView::applyCellState(TableViewCell& cell, const IndexPath& ip) {
  const bool selected = selected_.count(ip) > 0;
  // Layout runs this often, so selection and editing are set just when they differ.
  if (cell.isSelected() != selected) cell.setSelected(selected, false);
  if (cell.isEditing() != editing_) cell.setEditing(editing_, false);
  const bool multi = editing_ && allowsMultipleEditing_;
  // The unchecked mark belongs to unselected rows while several can be picked in editing; other
  // rows get null.
  cell.setEditControlImage(multi && !selected ? multiSelectUncheckedImage() : nullptr);
  cell.setShowsReorderControl(editing_ && dataSource_ && dataSource_->canMoveRow(*this, ip));
}

void TableView::layoutRows(const image::Rect& visible) {
  // Works in two stages: first finds which rows are in view, measuring as needed, then brings
  // cells and subviews into line with that list.
  const double width = bounds().size.width;
  const double bottom = visible.origin.y + visible.size.height;
  std::vector<IndexPath> wanted;
  // Measuring can move rows in or out of view, so the search repeats, at most four times. With no
  // headers, a view 400 high and estimates of 44 take in 10 rows; if each measures 88, the second
  // pass keeps 5.
  for (int pass = 0; pass < 4; ++pass) {
    wanted.clear();
    bool remeasured = false;
    size_t firstChanged = sections_.size();
    auto first = std::upper_bound(sections_.begin(), sections_.end(), visible.origin.y,
                                  [](double y, const Section& s) { return y < s.top; });
    // Starts at the last section whose top is at or above the visible edge, or at the first when
    // the table header is still in view.
    size_t s = first == sections_.begin() ? 0 : size_t(first - sections_.begin() - 1);
    for (; s < sections_.size() && sections_[s].top < bottom; ++s) {
      Section& sec = sections_[s];
      const double base = sec.top + sec.header;
      size_t r = 0;
      if (!sec.rows.empty() && visible.origin.y > base)
        r = size_t(std::upper_bound(sec.offsets.begin(), sec.offsets.end(), visible.origin.y - base) -
                   sec.offsets.begin() - 1);
      for (; r < sec.rows.size() && base + sec.offsets[r] < bottom; ++r) {
        // A row ending exactly at the top edge is out of view.
        if (base + sec.offsets[r] + sec.rows[r] <= visible.origin.y) continue;
        const IndexPath ip{int64_t(s), int64_t(r)};
        if (!sec.measured[r]) {
          auto it = shown_.find(ip);
          // Measuring needs a real cell, so it is kept in shown_ at once and reused for display if
          // the row stays in view.
          if (it == shown_.end()) it = shown_.emplace(ip, makeCell(ip)).first;
          it->second->setFrame(image::makeRect(0, 0, width, sec.rows[r]));
          const double h = it->second->sizeThatFits({width, 0}).height;
          ++measured_;
          // Marked even when the height did not change, so the row is not measured again on later
          // passes or scrolls.
          sec.measured[r] = 1;
          if (h != sec.rows[r]) {
            sec.rows[r] = h;
            remeasured = true;
            // Sections before the first changed one keep their positions and need no new offsets.
            firstChanged = std::min(firstChanged, s);
          }
        }
        wanted.push_back(ip);
      }
    }
    if (!remeasured) break;
    relayoutOffsets(firstChanged);
  }
  // Rows gone from view give their cells back.
  std::set<IndexPath> keep(wanted.begin(), wanted.end());
  // The row being dragged keeps its cell even when its own slot has scrolled out of view.
  if (reorderFrom_) keep.insert(*reorderFrom_);
  for (auto it = shown_.begin(); it != shown_.end();) {
    if (keep.count(it->first)) {
      ++it;
      continue;
    }
    // A cell made just for measuring was never added or announced, so the delegate is not told
    // that it ended.
    if (it->second->superview() == this && tableDelegate_)
      tableDelegate_->didEndDisplayingCell(*this, *it->second, it->first);
    recycle(it->second);
    it = shown_.erase(it);
  }
  visibleList_.clear();
  // The set is ordered by index path, which puts visibleList_ in the same order.
  for (const IndexPath& ip : keep) {
    auto it = shown_.find(ip);
    if (it == shown_.end()) it = shown_.emplace(ip, makeCell(ip)).first;
    auto& cell = it->second;
    image::Rect f = rectForRow(ip);
    // The swiped or open row sits to the left by the swipe offset, uncovering the buttons beneath
    // it.
    if ((swipeRow_ && *swipeRow_ == ip) || (openRow_ && *openRow_ == ip)) f.origin.x = -swipeOffset_;
    // The dragged row keeps the height pannedAside gave it; otherwise each layout would pull it
    // back to its slot.
    if (reorderFrom_ && *reorderFrom_ == ip) f.origin.y = cell->frame().origin.y;
    // Read before addSubview, so willDisplayCell is sent once when a cell comes in, not at each
    // layout. Frame and state are already set by then.
    const bool fresh = cell->superview() != this;
    cell->setFrame(f);
    applyCellState(*cell, ip);
    if (fresh) {
      addSubview(cell);
      if (tableDelegate_) tableDelegate_->willDisplayCell(*this, *cell, ip);
    }
    visibleList_.push_back(cell);
  }
  // Keeps the dragged cell drawn over the rows it passes.
  if (reorderFrom_)
    if (auto it = shown_.find(*reorderFrom_); it != shown_.end()) bringSubviewToFront(it->second);
}

void TableView::layoutHeaders(const image::Rect& visible) {
  const double width = bounds().size.width;
  const double bottom = visible.origin.y + visible.size.height;
  std::map<int64_t, ViewRef> headers, footers;
  // Takes a view still in use out of the old map first, then asks the delegate, then makes a title
  // view. What is left in the old map after the loop has gone out of view and is pooled below.
  auto take = [&](std::map<int64_t, ViewRef>& from, int64_t s, bool header) -> ViewRef {
    if (auto it = from.find(s); it != from.end()) {
      ViewRef v = it->second;
      from.erase(it);
      return v;
    }
    ViewRef v = tableDelegate_
                    ? (header ? tableDelegate_->viewForHeader(*this, s) : tableDelegate_->viewForFooter(*this, s))
                    : nullptr;
    if (!v) {
      const std::string title = !dataSource_ ? ""
                                : header     ? dataSource_->titleForHeader(*this, s)
                                             : dataSource_->titleForFooter(*this, s);
      if (title.empty()) return nullptr;
      auto hf = dequeueReusableHeaderFooterView(kTitleHeaderIdentifier);
      hf->textLabel()->setText(title);
      v = hf;
    }
    return v;
  };
  const image::Rect floatIn = floatingHeaderVisibleRect(visible);
  for (size_t s = 0; s < sections_.size(); ++s) {
    const Section& sec = sections_[s];
    // Sections lie in order, so nothing after this one can be visible.
    if (sec.top >= bottom) break;
    if (sec.top + sec.height() <= visible.origin.y) continue;
    const int64_t si = int64_t(s);
    if (sec.header > 0)
      if (ViewRef v = take(headers_, si, true)) {
        image::Rect f = image::makeRect(0, sec.top, width, sec.header);
        bool floating = false;
        if (style_ == TableViewStyle::kPlain) {
          // A plain header stays at the visible top but cannot leave its section. For a section at
          // 100, 300 high with a header of 28 and no footer, a visible top of 200 holds it at 200,
          // and one of 390 stops it at 100 + 300 - 28 = 372.
          const double held =
              std::min(std::max(f.origin.y, floatIn.origin.y), sec.top + sec.height() - sec.footer - sec.header);
          floating = held > f.origin.y;
          f.origin.y = std::max(f.origin.y, held);
        }
        v->setFrame(f);
        if (auto hf = std::dynamic_pointer_cast<TableViewHeaderFooterView>(v)) hf->setFloating(floating);
        if (v->superview() != this) addSubview(v);
        // A held header overlaps the rows, so it must be drawn over cells added since.
        bringSubviewToFront(v);
        headers[si] = v;
      }
    if (sec.footer > 0)
      if (ViewRef v = take(footers_, si, false)) {
        v->setFrame(rectForFooter(si));
        if (v->superview() != this) addSubview(v);
        footers[si] = v;
      }
  }
  for (auto* group : {&headers_, &footers_})
    for (auto& [s, v] : *group) {
      v->removeFromSuperview();
      if (auto hf = std::dynamic_pointer_cast<TableViewHeaderFooterView>(v); hf && !hf->reuseIdentifier().empty())
        headerPool_[hf->reuseIdentifier()].push_back(hf);
    }
  headers_ = std::move(headers);
  footers_ = std::move(footers);
}

void TableView::layoutSubviews() {
  ScrollView::layoutSubviews();
  ensureData();
  const double width = bounds().size.width;
  if (tableHeader_) {
    image::Rect f = tableHeader_->frame();
    tableHeader_->setFrame(image::makeRect(0, 0, width, f.size.height));
    // The table header's height may have changed since the offsets were made; the first section's
    // top shows whether it did.
    if (sectionsTop() != (sections_.empty() ? 0 : sections_[0].top)) relayoutOffsets(0);
  }
  image::Rect visible = bounds();
  layoutRows(visible);
  layoutHeaders(visible);
  // Comes after layoutRows, which may have changed row heights and with them the total.
  setContentSize({width, contentHeight()});
  if (tableFooter_) {
    const double h = tableFooter_->frame().size.height;
    // contentHeight already includes the footer, hence the subtraction.
    tableFooter_->setFrame(image::makeRect(0, contentHeight() - h, width, h));
  }
  if (backgroundView_) backgroundView_->setFrame(bounds());
  if (actionsView_) {
    // The buttons follow their row when it scrolls or resizes, whether it rests open or is being
    // swiped.
    const IndexPath ip = openRow_ ? *openRow_ : swipeRow_.value_or(IndexPath{});
    const image::Rect r = rectForRow(ip);
    const double w = kActionWidth * double(openActions_.size());
    actionsView_->setFrame(image::makeRect(width - w, r.origin.y, w, r.size.height));
  }
}

// ---- Batch updates ----

bool TableView::abortsOnInvalidBatch() { return BatchUpdate::abortsOnInvalidBatch(); }
void TableView::setAbortsOnInvalidBatch(bool aborts) { BatchUpdate::setAbortsOnInvalidBatch(aborts); }

void TableView::beginUpdates() { ++updateDepth_; }

void TableView::endUpdates() {
  // An endUpdates without a matching beginUpdates does nothing. In nested pairs, the outermost one
  // commits.
  if (updateDepth_ == 0) return;
  if (--updateDepth_ > 0) return;
  // Taken out before commit, so changes recorded by callbacks during it do not mix with this
  // batch.
  auto changes = std::move(pending_);
  pending_.clear();
  commit(std::move(changes));
  auto completions = std::move(completions_);
  completions_.clear();
  // Empty completions are skipped, as performBatchUpdates queues one even when the caller gave
  // none. The others are handed over as the completion of a zero-length animation, after the
  // commit.
  for (auto& c : completions)
    if (c)
      ViewAnimation::animate(
          0, [] {}, std::move(c));
}

void TableView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
  beginUpdates();
  if (updates) updates();
  // Queued before endUpdates; inside an outer batch it waits for that batch to commit.
  completions_.push_back(std::move(completion));
  endUpdates();
}

// Outside a batch, a change is committed at once by itself. The methods taking lists open a batch
// first, so three inserted rows are checked together against the new counts rather than one at a
// time.
void TableView::record(Change change) {
  if (updateDepth_ > 0) {
    pending_.push_back(change);
    return;
  }
  commit({change});
}

void TableView::insertRows(const std::vector<IndexPath>& paths, TableViewRowAnimation a) {
  beginUpdates();
  for (const auto& p : paths) record({{Change::kInsertRow, p, {}}, a});
  endUpdates();
}

void TableView::deleteRows(const std::vector<IndexPath>& paths, TableViewRowAnimation a) {
  beginUpdates();
  for (const auto& p : paths) record({{Change::kDeleteRow, p, {}}, a});
  endUpdates();
}

void TableView::reloadRows(const std::vector<IndexPath>& paths, TableViewRowAnimation a) {
  beginUpdates();
  for (const auto& p : paths) record({{Change::kReloadRow, p, {}}, a});
  endUpdates();
}

void TableView::moveRow(const IndexPath& from, const IndexPath& to) {
  record({{Change::kMoveRow, from, to}, TableViewRowAnimation::kAutomatic});
}

void TableView::insertSections(const std::vector<int64_t>& sections, TableViewRowAnimation a) {
  beginUpdates();
  // Section changes travel as index paths with row 0; the row part carries no meaning.
  for (int64_t s : sections) record({{Change::kInsertSection, {s, 0}, {}}, a});
  endUpdates();
}

void TableView::deleteSections(const std::vector<int64_t>& sections, TableViewRowAnimation a) {
  beginUpdates();
  for (int64_t s : sections) record({{Change::kDeleteSection, {s, 0}, {}}, a});
  endUpdates();
}

void TableView::reloadSections(const std::vector<int64_t>& sections, TableViewRowAnimation a) {
  beginUpdates();
  for (int64_t s : sections) record({{Change::kReloadSection, {s, 0}, {}}, a});
  endUpdates();
}

void TableView::moveSection(int64_t from, int64_t to) {
  record({{Change::kMoveSection, {from, 0}, {to, 0}}, TableViewRowAnimation::kAutomatic});
}

void TableView::commit(std::vector<Change> changes) {
  if (!loaded_) {  // nothing shown yet: the data source is simply read
    ensureData();
    setNeedsLayout();
    return;
  }
  // Builds a record for describe. Moving row 2 to 5 in section 0 is noted with from [0, 2] and to
  // [0, 5].
  auto batch = Value::dictionary();
  auto list = Value::array();
  auto kinds = Value::array();
  for (const Change& c : changes) {
    auto entry = Value::dictionary();
    entry->setEntry("change", Value::string(BatchUpdate::changeName(c.kind)));
    // Relies on the row kinds coming first in the enumeration, up to and including kMoveRow.
    const bool rows = c.kind <= Change::kMoveRow;
    entry->setEntry("from", rows ? pathValue(c.a) : Value::int64(c.a.section));
    if (c.kind == Change::kMoveRow) entry->setEntry("to", pathValue(c.b));
    if (c.kind == Change::kMoveSection) entry->setEntry("to", Value::int64(c.b.section));
    entry->setEntry("animation", Value::string(rowAnimationName(c.animation)));
    list->append(entry);
    kinds->append(Value::string(rowAnimationName(c.animation)));
  }
  batch->setEntry("changes", list);
  batch->setEntry("animations", kinds);
  // Reached by an empty beginUpdates and endUpdates pair, and by insertRows with no paths outside
  // a batch. Counts are kept, so the data source must not have changed them.
  if (changes.empty()) {
    // Every height is asked again; automatic rows are measured again as they show.
    for (size_t s = 0; s < sections_.size(); ++s)
      sections_[s] = buildSection(int64_t(s), int64_t(sections_[s].rows.size()));
    relayoutOffsets(0);
    batch->setEntry("empty", Value::boolean(true));
    lastBatch_ = batch;
    setNeedsLayout();
    return;
  }
  std::string error;
  if (!apply(changes, error)) {
    batch->setEntry("invalid", Value::string(error));
    lastBatch_ = batch;
    // If this returns, the full reload below brings the table back in line with its data source,
    // at the cost of the selection.
    BatchUpdate::refuse("table", error);
    reloadData();
    return;
  }
  lastBatch_ = batch;
}

bool TableView::apply(const std::vector<Change>& changes, std::string& error) {
  // The data source must already hold the new state here, while sections_ still holds the old one;
  // planning needs both sets of counts.
  const int64_t newSections = dataSource_ ? std::max<int64_t>(0, dataSource_->numberOfSections(*this)) : 0;
  std::vector<int64_t> oldRows, newRows(static_cast<size_t>(newSections));
  for (const Section& s : sections_) oldRows.push_back(int64_t(s.rows.size()));
  for (int64_t t = 0; t < newSections; ++t)
    newRows[size_t(t)] = std::max<int64_t>(0, dataSource_->numberOfRows(*this, t));
  std::vector<BatchUpdate::Change> plain(changes.begin(), changes.end());
  BatchUpdate::Plan plan;
  // A returned text is the reason for refusal. Nothing in the table has been changed at that
  // point.
  if (auto why = BatchUpdate::plan(plain, oldRows, newRows, plan)) {
    error = *why;
    return false;
  }
  bool animate = false;
  // One flag serves the whole batch: a single change with an animation is enough to fade in all
  // the new cells.
  for (const Change& c : changes) animate |= c.animation != TableViewRowAnimation::kNone;
  rebuildFrom(plan.origins, plan.reloaded, animate);
  return true;
}

// origins[t][r] is the old path of the row now at section t, row r, or empty for a new row.
// Deleting the middle of three rows gives [0, 0] and [0, 2], so old row 2 is mapped to new row 1.
void TableView::rebuildFrom(const std::vector<std::vector<std::optional<IndexPath>>>& origins,
                            const std::set<IndexPath>& reloaded, bool animate) {
  std::map<IndexPath, IndexPath> oldToNew;
  std::vector<Section> next;
  next.reserve(origins.size());
  for (size_t t = 0; t < origins.size(); ++t) {
    // Built with no rows to get fresh header and footer heights; the loop below fills the rows in.
    Section sec = buildSection(int64_t(t), 0);
    const auto& o = origins[t];
    sec.rows.resize(o.size());
    sec.measured.resize(o.size());
    for (size_t r = 0; r < o.size(); ++r) {
      const IndexPath now{int64_t(t), int64_t(r)};
      // reloaded holds old paths. A reloaded row is treated as a new one: it gets a new height and
      // cell, and loses its selection.
      if (o[r] && !reloaded.count(*o[r])) {
        const Section& was = sections_[size_t(o[r]->section)];
        sec.rows[r] = was.rows[size_t(o[r]->row)];
        // Rows that stay keep their measured heights, so they are not measured again.
        sec.measured[r] = was.measured[size_t(o[r]->row)];
        oldToNew[*o[r]] = now;
      } else {
        bool automatic = rowHeight_ < 0;
        if (tableDelegate_)
          if (auto h = tableDelegate_->heightForRow(*this, now)) automatic = *h == kAutomaticDimension;
        sec.rows[r] = rowEstimate(now);
        sec.measured[r] = !automatic;
      }
    }
    next.push_back(std::move(sec));
  }
  // Replaced after the loop, which still reads old heights from it.
  sections_ = std::move(next);
  relayoutOffsets(0);

  std::map<IndexPath, std::shared_ptr<TableViewCell>> shown;
  for (auto& [ip, cell] : shown_) {
    auto it = oldToNew.find(ip);
    if (it != oldToNew.end()) {
      // The cell stays in the view under its new path; layoutRows then moves it to its new place.
      shown[it->second] = cell;
    } else {
      if (tableDelegate_) tableDelegate_->didEndDisplayingCell(*this, *cell, ip);
      recycle(cell);
    }
  }
  shown_ = std::move(shown);
  std::set<IndexPath> selected;
  // Selection follows the rows that stayed and is dropped for deleted or reloaded ones.
  for (const IndexPath& ip : selected_)
    if (auto it = oldToNew.find(ip); it != oldToNew.end()) selected.insert(it->second);
  selected_ = std::move(selected);
  if (lastFocused_) {
    auto it = oldToNew.find(*lastFocused_);
    // A remembered row that is gone must be forgotten, or focus would return to whatever row now
    // has its path.
    lastFocused_ = it == oldToNew.end() ? std::nullopt : std::optional<IndexPath>(it->second);
  }
  // The open row was named by its old path, which may now belong to another row.
  closeActions();
  // Headers are made again for their new sections.
  for (auto* group : {&headers_, &footers_}) {
    for (auto& [s, v] : *group) {
      v->removeFromSuperview();
      if (auto hf = std::dynamic_pointer_cast<TableViewHeaderFooterView>(v); hf && !hf->reuseIdentifier().empty())
        headerPool_[hf->reuseIdentifier()].push_back(hf);
    }
    group->clear();
  }
  // Cells already held before layout. One found later that is not listed here has just come into
  // view, be it an inserted row or one pulled up by a deletion, and is faded in.
  std::set<const TableViewCell*> before;
  for (auto& [ip, cell] : shown_) before.insert(cell.get());
  layoutRows(bounds());
  layoutHeaders(bounds());
  setContentSize({bounds().size.width, contentHeight()});
  if (animate && !UIClock::instant())
    for (auto& [ip, cell] : shown_)
      if (!before.count(cell.get())) cell->layer()->addAnimation(Animation::basic("opacity", {0}, {1}, 0.3), "insert");
  setNeedsLayout();
}

// ---- Selection ----

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
  if (selected_.empty()) return std::nullopt;
  // The set is ordered, so with several rows selected this is the lowest path.
  return *selected_.begin();
}

void TableView::setAllowsMultipleSelectionDuringEditing(bool on) {
  allowsMultipleEditing_ = on;
  setNeedsLayout();
}

// Tells the delegate nothing about the selection; userSelectedRow is the path that does.
void TableView::selectRow(const IndexPath& ip, bool animated, TableViewScrollPosition position) {
  ensureData();
  if (!rowExists(ip)) return;
  const bool multi = editing_ ? allowsMultipleEditing_ : allowsMultipleSelection_;
  if (!multi) selected_.clear();
  selected_.insert(ip);
  // Goes through all held cells, as clearing the set may have deselected others.
  for (auto& [p, cell] : shown_) applyCellState(*cell, p);
  if (position != TableViewScrollPosition::kNone) scrollToRow(ip, position, animated);
}

void TableView::deselectRow(const IndexPath& ip, bool) {
  if (!selected_.erase(ip)) return;
  if (auto it = shown_.find(ip); it != shown_.end()) applyCellState(*it->second, ip);
}

void TableView::userSelectedRow(const IndexPath& ip) {
  ensureData();
  if (!rowExists(ip)) return;
  const bool multi = editing_ ? allowsMultipleEditing_ : allowsMultipleSelection_;
  // While editing, rows can be picked only if multiple editing selection is on; allowsSelection_
  // counts just outside editing.
  if (editing_ ? !allowsMultipleEditing_ : !allowsSelection_) return;
  // Where several rows may be selected, choosing a selected one again deselects it.
  if (multi && selected_.count(ip)) {
    deselectRow(ip, true);
    if (tableDelegate_) tableDelegate_->didDeselectRow(*this, ip);
    return;
  }
  // The delegate has three answers: none keeps the row, an empty path refuses the selection, and a
  // path selects that row instead.
  IndexPath target = ip;
  if (tableDelegate_)
    if (auto w = tableDelegate_->willSelectRow(*this, ip)) {
      if (!*w) return;
      target = **w;
    }
  // Loops over a copy, because deselectRow erases from selected_. The target is left alone if it
  // was already selected.
  if (!multi)
    for (const IndexPath& old : std::vector<IndexPath>(selected_.begin(), selected_.end()))
      if (old != target) {
        deselectRow(old, true);
        if (tableDelegate_) tableDelegate_->didDeselectRow(*this, old);
      }
  selectRow(target, true, TableViewScrollPosition::kNone);
  if (tableDelegate_) tableDelegate_->didSelectRow(*this, target);
}

// ---- Editing and row actions ----

void TableView::setEditing(bool editing, bool) {
  if (editing == editing_) return;
  editing_ = editing;
  // Selection does not carry over between the two modes, which follow different rules.
  selected_.clear();
  closeActions();
  for (auto& [p, cell] : shown_) applyCellState(*cell, p);
  setNeedsLayout();
}

image::ImageRef TableView::multiSelectUncheckedImage() {
  if (uncheckedImage_) return uncheckedImage_;
  auto bm = image::Bitmap::make(24, 24);
  if (!bm.ok()) return nullptr;
  cairo_t* cr = cairo_create(bm->surface());
  cairo_set_source_rgba(cr, 0.78, 0.78, 0.8, 1);
  cairo_set_line_width(cr, 1.5);
  // Radius 10.5 plus half the line width, 0.75, reaches 11.25 from the centre, inside the 12
  // available.
  cairo_arc(cr, 12, 12, 10.5, 0, 2 * M_PI);
  cairo_stroke(cr);
  cairo_destroy(cr);
  bm->markDirty();
  // Drawn once and kept for all rows. If the bitmap cannot be made, rows get no mark and the next
  // call tries again.
  uncheckedImage_ = image::Image::make(std::move(*bm));
  return uncheckedImage_;
}

std::vector<std::shared_ptr<TableViewRowAction>> TableView::trailingActions(const IndexPath& ip) {
  // A list from the delegate is final, even an empty one, which turns swiping off for the row.
  if (tableDelegate_)
    if (auto a = tableDelegate_->trailingActionsForRow(*this, ip)) return *a;
  if (!dataSource_ || !dataSource_->canEditRow(*this, ip)) return {};
  const auto style = tableDelegate_ ? tableDelegate_->editingStyleForRow(*this, ip) : std::nullopt;
  // No answer on the style counts as delete; any other style leaves the row without buttons.
  if (style.value_or(TableViewCellEditingStyle::kDelete) != TableViewCellEditingStyle::kDelete) return {};
  return {TableViewRowAction::make(TableViewRowAction::Style::kDestructive, "Delete",
                                   [this](TableViewRowAction&, const IndexPath& row) {
                                     if (dataSource_)
                                       dataSource_->commitEditing(*this, TableViewCellEditingStyle::kDelete, row);
                                   })};
}

void TableView::openActions(const IndexPath& ip) {
  ensureData();
  if (!rowExists(ip)) return;
  // Also true at the end of a swipe, since the drag moved the row from openRow_ to swipeRow_; the
  // buttons view is then built afresh.
  if (openRow_ != ip || !actionsView_) {
    closeActions();
    openActions_ = trailingActions(ip);
    if (openActions_.empty()) return;
    actionsView_ = std::make_shared<View>();
    actionsView_->setClipsToBounds(true);
    for (size_t i = 0; i < openActions_.size(); ++i) {
      auto& action = openActions_[i];
      if (!action->button()) {
        auto b = std::make_shared<RowActionButton>(0);
        b->setTitle(action->title, controlstate::kNormal);
        b->setBackgroundColor(action->shownBackgroundColor());
        b->setBackgroundEffect(action->backgroundEffect);
        action->setButton(b);
      }
      auto button = action->button();
      // An action may bring a button from an earlier opening. Its old target is removed first, so
      // a tap fires once and with the present index.
      button->removeTarget(this, "", controlevent::kAllEvents);
      button->addTarget(
          this, "rowAction", [this, i](Control&) { triggerAction(i); }, controlevent::kTouchUpInside);
      button->setFrame(image::makeRect(kActionWidth * double(i), 0, kActionWidth, rectForRow(ip).size.height));
      actionsView_->addSubview(button);
    }
    // Placed under the cells, but over the background view when there is one.
    insertSubview(actionsView_, backgroundView_ ? 1 : 0);
  }
  openRow_ = ip;
  swipeRow_.reset();
  // Two buttons open the row by 2 * 90 = 180.
  swipeOffset_ = kActionWidth * double(openActions_.size());
  openWidth_ = swipeOffset_;
  setNeedsLayout();
}

void TableView::closeActions() {
  if (actionsView_) actionsView_->removeFromSuperview();
  actionsView_.reset();
  openActions_.clear();
  openRow_.reset();
  swipeRow_.reset();
  swipeOffset_ = openWidth_ = 0;
  setNeedsLayout();
}

void TableView::triggerAction(size_t index) {
  if (!openRow_ || index >= openActions_.size()) return;
  // Action and path are copied because closeActions clears both. Closing first also lets the
  // handler change rows with no row left open.
  auto action = openActions_[index];
  const IndexPath ip = *openRow_;
  closeActions();
  if (action->handler) action->handler(*action, ip);
}

bool TableView::shouldBeginScrolling(image::Point tr) {
  const image::Point at = panGestureRecognizer().locationIn(*this);
  // Goes back to where the drag began: a finger now at (300, 210) after moving (-20, 5) started at
  // (320, 205), and that point picks the row.
  const image::Point start{at.x - tr.x, at.y - tr.y};
  const auto ip = indexPathForRowAtPoint(start);
  if (editing_) {
    // A reorder starts just in the strip at the right edge where the reorder control sits.
    // Returning false keeps the table from scrolling, and pannedAside takes over the drag.
    if (ip && dataSource_ && dataSource_->canMoveRow(*this, *ip) &&
        start.x >= bounds().size.width - TableViewCell::kReorderControlWidth) {
      reorderFrom_ = ip;
      reorderStartY_ = rectForRow(*ip).origin.y;
      return false;
    }
    return true;
  }
  if (ip && std::abs(tr.x) > std::abs(tr.y)) {
    const bool open = openRow_ && *openRow_ == *ip;
    // An open row can be dragged either way, while a closed one needs a leftward drag and at least
    // one action.
    if (open || (tr.x < 0 && !trailingActions(*ip).empty())) {
      if (!open) openActions(*ip);  // the buttons wait under the row
      if (!openActions_.empty()) {
        openWidth_ = open ? swipeOffset_ : 0;  // where the drag starts from
        // openActions has just set the full width; without this, the row would jump open instead
        // of following the finger.
        swipeOffset_ = openWidth_;
        openRow_.reset();
        swipeRow_ = ip;
        return false;
      }
    }
  }
  // A drag that is not a swipe of the open row closes it, then scrolls as usual.
  if (openRow_) closeActions();
  return true;
}

void TableView::pannedAside(image::Point tr, bool ended) {
  if (reorderFrom_) {
    const IndexPath from = *reorderFrom_;
    auto cell = shown_.count(from) ? shown_[from] : nullptr;
    const double y = reorderStartY_ + tr.y;
    if (cell) {
      image::Rect f = cell->frame();
      f.origin.y = y;
      cell->setFrame(f);
    }
    if (!ended) {
      setNeedsLayout();
      return;
    }
    // Cleared before the move is committed, so layout puts the cell in its slot instead of leaving
    // it at the finger.
    reorderFrom_.reset();
    const double h = rectForRow(from).size.height;
    // The middle of the dragged row picks the target: a row 44 high dropped at y = 100 tests 122.
    // The clamp keeps the point inside the content, whose bottom edge itself belongs to no row.
    auto proposed = indexPathForRowAtPoint({1, std::clamp(y + h / 2, sectionsTop(), contentHeight() - 1)});
    // Dropped on a header or footer, the row goes back to its own place unless the delegate names
    // another.
    IndexPath to = proposed.value_or(from);
    if (to.section != from.section && to.section < int64_t(sections_.size()) &&
        sections_[size_t(to.section)].rows.empty())
      to.row = 0;
    if (tableDelegate_)
      if (auto t = tableDelegate_->targetIndexPathForMove(*this, from, to)) to = *t;
    if (to != from && dataSource_) {
      // The data source moves its row first, because moveRow may commit at once and read the new
      // counts.
      dataSource_->moveRow(*this, from, to);
      moveRow(from, to);
    }
    setNeedsLayout();
    return;
  }
  if (!swipeRow_) return;
  const double width = kActionWidth * double(openActions_.size());
  // With two buttons the range is 0 to 180. From closed, a drag of -120 gives 120, past the half
  // at 90, and the row opens; from open, a drag of 100 gives 80 and it closes.
  swipeOffset_ = std::clamp(openWidth_ - tr.x, 0.0, width);
  if (!ended) {
    setNeedsLayout();
    return;
  }
  // Copied, as openActions can reset swipeRow_ while still using the path.
  const IndexPath ip = *swipeRow_;
  if (swipeOffset_ > width / 2)
    openActions(ip);
  else
    closeActions();
}

void TableView::scrollingSettled() {
  if (!headerAutohides_ || !tableHeader_) return;
  const double top = -contentInset().top, h = tableHeader_->frame().size.height;
  const double y = contentOffset().y;
  if (y <= top || y >= top + h) return;
  // A partly shown table header snaps to the nearer end. With a header of 100 and no inset,
  // stopping at 30 goes back to 0 and stopping at 70 goes on to 100.
  setContentOffset({contentOffset().x, y - top < h / 2 ? top : top + h}, true);
}

// ---- Focus ----

bool TableView::canFocusRow(const IndexPath& ip) {
  ensureData();
  if (!rowExists(ip)) return false;
  if (tableDelegate_)
    if (auto a = tableDelegate_->canFocusRow(*this, ip)) return *a;
  return true;
}

std::vector<std::shared_ptr<Responder>> TableView::preferredFocusEnvironments() {
  ensureData();
  std::optional<IndexPath> want;
  // The delegate's choice comes before the remembered row; if neither can take focus, the first
  // focusable row in view is used.
  if (tableDelegate_) want = tableDelegate_->indexPathForPreferredFocusedView(*this);
  if (!want && remembersFocus_ && lastFocused_) want = lastFocused_;
  if (want && canFocusRow(*want)) {
    // A row out of view has no cell to focus, so it is scrolled in and laid out first.
    if (!shown_.count(*want)) {
      scrollToRow(*want, TableViewScrollPosition::kNone, false);
      layoutIfNeeded();
    }
    if (auto it = shown_.find(*want); it != shown_.end()) return {it->second};
  }
  layoutIfNeeded();
  for (auto& [ip, cell] : shown_)
    if (canFocusRow(ip)) return {cell};
  return {};
}

void TableView::didUpdateFocus(const FocusUpdateContext& context, FocusAnimationCoordinator& coordinator) {
  ScrollView::didUpdateFocus(context, coordinator);
  auto cell = std::dynamic_pointer_cast<TableViewCell>(context.nextFocusedView);
  // Ignores focus on anything but this table's own cells, such as a cell of another table nested
  // inside.
  if (!cell || cell->tableView() != this) return;
  const auto ip = indexPathForCell(*cell);
  if (!ip) return;
  lastFocused_ = ip;
  // Shows the row with its neighbours, so the next press finds them.
  image::Rect r = rectForRow(*ip);
  double top = r.origin.y, bottom = r.origin.y + r.size.height;
  // Looks no further than the same section; rowExists drops row -1 and the one past the end. With
  // rows of 44 starting at 0, focus on row 2 shows 44 to 176.
  for (const IndexPath& n : {IndexPath{ip->section, ip->row - 1}, IndexPath{ip->section, ip->row + 1}})
    if (rowExists(n)) {
      const image::Rect nr = rectForRow(n);
      top = std::min(top, nr.origin.y);
      bottom = std::max(bottom, nr.origin.y + nr.size.height);
    }
  // A move by a press scrolls animated; one the screen's frame made (no
  // heading) jumps, as a frame's own changes get no further frames.
  scrollRectToVisible(image::makeRect(0, top, r.size.width, bottom - top), context.heading.has_value());
}

namespace {
TableView::FloatingHeaderHook& floatingHook() {
  // One hook serves all tables. It is never freed, so it stays usable while other static objects
  // are being destroyed.
  static auto* hook = new TableView::FloatingHeaderHook;
  return *hook;
}
}  // namespace

void TableView::setFloatingHeaderHook(FloatingHeaderHook hook) { floatingHook() = std::move(hook); }

image::Rect TableView::floatingHeaderVisibleRect(const image::Rect& visible) {
  // Without a hook, headers are held at the top of the visible area itself.
  return floatingHook() ? floatingHook()(*this, visible) : visible;
}

void TableView::describe(Value::Dict& out) const {
  ScrollView::describe(out);
  out["style"] = Value::string(style_ == TableViewStyle::kPlain ? "plain" : "grouped");
  auto sections = Value::array();
  // Reports the state as it stands: no load or layout is started here, so a table not yet loaded
  // has no sections to list.
  for (const Section& s : sections_) {
    auto d = Value::dictionary();
    d->setEntry("rows", Value::int64(int64_t(s.rows.size())));
    d->setEntry("frame", rectValue(image::makeRect(0, s.top, bounds().size.width, s.height())));
    sections->append(d);
  }
  out["sections"] = sections;
  auto rows = Value::array();
  for (const auto& [ip, cell] : shown_) {
    auto d = Value::dictionary();
    d->setEntry("indexPath", pathValue(ip));
    d->setEntry("frame", rectValue(cell->frame()));
    rows->append(d);
  }
  out["visibleRows"] = rows;
  if (editing_) out["editing"] = Value::boolean(true);
  if (!selected_.empty()) {
    auto sel = Value::array();
    for (const IndexPath& ip : selected_) sel->append(pathValue(ip));
    out["selectedRows"] = sel;
  }
  if (lastBatch_) out["lastBatch"] = lastBatch_;
}

}  // namespace plat::ui
