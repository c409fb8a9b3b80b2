// plat::ui::TableView: a scroll view of rows in sections.
//
// Rows come from the data source, cells made by it (dequeueReusableCell:
// a cell put away under the identifier, else one of the registered factory;
// none when neither) and shown only while their row is in the visible
// rectangle; a row scrolled away puts its cell back under its identifier.
// Heights: the delegate's answer when it gives one, else rowHeight; with
// kAutomaticDimension the estimate (the delegate's, else estimatedRowHeight,
// else kDefaultRowHeight) stands until the row shows and its cell is
// measured (sizeThatFits at the table's width). So the content height of
// any number of rows with fixed or estimated heights measures no cell, and
// scrolling measures only the rows it shows. Section headers and footers:
// the delegate's view or height, else a title's own view at
// sectionHeaderHeight; a plain table holds a section's header at the top of
// the visible rectangle (floatingHeaderVisibleRect() may move that
// rectangle) while the section shows.
//
// Batch updates (performBatchUpdates, or one call outside it):
//   - deletes and reloads name old paths, inserts new paths, moves go from
//     an old path to a new one; the calls come in any order;
//   - the data source is read at the end, and every section's count is
//     checked: old − deleted − moved out + inserted + moved in (sections:
//     old − deleted + inserted);
//   - a section reloaded in the same batch as row changes of that section
//     is only reloaded (so are deleted and inserted sections);
//   - a path out of range, a row named by two changes or a new path given
//     twice makes the batch invalid, as does a count that does not add up;
//   - an invalid batch aborts where abortsOnInvalidBatch() holds (the test
//     build's default) and otherwise is logged, then the table reloads;
//   - an empty batch asks every height again.
// Kept rows keep their cells, moving to their new frames (animated unless
// the batch's animations are all kNone); inserted and reloaded rows get
// new cells.
//
// Selection (selectRow, a tap or Select on a cell) with a scroll position;
// editing, with multiple selection when allowsMultipleSelectionDuringEditing
// (unselected rows show multiSelectUncheckedImage()), reordering by dragging
// a row's reorder control, and trailing row actions revealed by dragging a
// row to the left. Focus: a cell takes focus when canFocusRow(); the table
// prefers the delegate's index path, else (remembersLastFocusedIndexPath)
// the row that last had focus, and scrolls the focused row into view with
// its neighbours. tableHeaderAutohides(): a drag that settles inside the
// table header snaps it shown or hidden, whichever is nearer. Main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TableViewHeaderFooterView.h"
#include "platform/ui/TableViewRowAction.h"

namespace plat::ui {

class TableView;

enum class TableViewStyle { kPlain, kGrouped };
enum class TableViewScrollPosition { kNone, kTop, kMiddle, kBottom };
enum class TableViewRowAnimation { kFade, kRight, kLeft, kTop, kBottom, kNone, kMiddle, kAutomatic };
enum class TableViewCellEditingStyle { kNone, kDelete, kInsert };
const char* rowAnimationName(TableViewRowAnimation animation);

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int64_t numberOfSections(TableView&) { return 1; }
  virtual int64_t numberOfRows(TableView&, int64_t section) = 0;
  virtual std::shared_ptr<TableViewCell> cellForRow(TableView&, const IndexPath&) = 0;
  virtual std::string titleForHeader(TableView&, int64_t /*section*/) { return {}; }
  virtual std::string titleForFooter(TableView&, int64_t /*section*/) { return {}; }
  virtual bool canEditRow(TableView&, const IndexPath&) { return false; }
  virtual bool canMoveRow(TableView&, const IndexPath&) { return false; }
  virtual void commitEditing(TableView&, TableViewCellEditingStyle, const IndexPath&) {}
  virtual void moveRow(TableView&, const IndexPath& /*from*/, const IndexPath& /*to*/) {}
};

// Each std::optional answer left empty means the delegate does not answer.
class TableViewDelegate : public ScrollViewDelegate {
 public:
  virtual std::optional<double> heightForRow(TableView&, const IndexPath&) { return std::nullopt; }
  virtual std::optional<double> estimatedHeightForRow(TableView&, const IndexPath&) { return std::nullopt; }
  virtual std::optional<double> heightForHeader(TableView&, int64_t) { return std::nullopt; }
  virtual std::optional<double> heightForFooter(TableView&, int64_t) { return std::nullopt; }
  virtual ViewRef viewForHeader(TableView&, int64_t) { return nullptr; }
  virtual ViewRef viewForFooter(TableView&, int64_t) { return nullptr; }
  virtual void willDisplayCell(TableView&, TableViewCell&, const IndexPath&) {}
  virtual void didEndDisplayingCell(TableView&, TableViewCell&, const IndexPath&) {}
  // The row to select instead (none: nothing is selected).
  virtual std::optional<std::optional<IndexPath>> willSelectRow(TableView&, const IndexPath&) { return std::nullopt; }
  virtual void didSelectRow(TableView&, const IndexPath&) {}
  virtual void didDeselectRow(TableView&, const IndexPath&) {}
  virtual std::optional<bool> canFocusRow(TableView&, const IndexPath&) { return std::nullopt; }
  virtual std::optional<IndexPath> indexPathForPreferredFocusedView(TableView&) { return std::nullopt; }
  virtual std::optional<TableViewCellEditingStyle> editingStyleForRow(TableView&, const IndexPath&) {
    return std::nullopt;
  }
  virtual std::optional<std::vector<std::shared_ptr<TableViewRowAction>>> trailingActionsForRow(TableView&,
                                                                                                const IndexPath&) {
    return std::nullopt;
  }
  virtual std::optional<IndexPath> targetIndexPathForMove(TableView&, const IndexPath& /*from*/,
                                                          const IndexPath& /*proposed*/) {
    return std::nullopt;
  }
};

class TableView : public ScrollView {
  PLAT_UI_CLASS(TableView)
 public:
  static constexpr double kAutomaticDimension = -1;
  static constexpr double kDefaultRowHeight = 44;
  using CellFactory = std::function<std::shared_ptr<TableViewCell>(const std::string& identifier)>;
  using HeaderFooterFactory = std::function<std::shared_ptr<TableViewHeaderFooterView>(const std::string& identifier)>;

  explicit TableView(image::Rect frame = {}, TableViewStyle style = TableViewStyle::kPlain);
  ~TableView() override;

  TableViewStyle style() const { return style_; }
  TableViewDataSource* dataSource() const { return dataSource_; }
  void setDataSource(TableViewDataSource* source);
  TableViewDelegate* tableDelegate() const { return tableDelegate_; }
  void setTableDelegate(TableViewDelegate* delegate);

  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height);
  double estimatedRowHeight() const { return estimatedRowHeight_; }
  void setEstimatedRowHeight(double height);
  double sectionHeaderHeight() const { return sectionHeaderHeight_; }
  void setSectionHeaderHeight(double height);
  double sectionFooterHeight() const { return sectionFooterHeight_; }
  void setSectionFooterHeight(double height);

  // Reuse.
  void registerCell(const std::string& identifier, CellFactory factory);
  void registerHeaderFooter(const std::string& identifier, HeaderFooterFactory factory);
  std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);
  std::shared_ptr<TableViewHeaderFooterView> dequeueReusableHeaderFooterView(const std::string& identifier);

  // Table header and footer, above and below the sections.
  const ViewRef& tableHeaderView() const { return tableHeader_; }
  virtual void setTableHeaderView(ViewRef view);
  const ViewRef& tableFooterView() const { return tableFooter_; }
  virtual void setTableFooterView(ViewRef view);
  bool tableHeaderAutohides() const { return headerAutohides_; }
  void setTableHeaderAutohides(bool on) { headerAutohides_ = on; }
  const ViewRef& backgroundView() const { return backgroundView_; }
  void setBackgroundView(ViewRef view);

  // The data.
  void reloadData();
  int64_t numberOfSections();
  int64_t numberOfRows(int64_t section);
  image::Rect rectForRow(const IndexPath& indexPath);
  image::Rect rectForSection(int64_t section);
  image::Rect rectForHeader(int64_t section);
  image::Rect rectForFooter(int64_t section);
  std::optional<IndexPath> indexPathForRowAtPoint(image::Point point);
  std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
  std::vector<IndexPath> indexPathsForVisibleRows();
  std::vector<std::shared_ptr<TableViewCell>> visibleCells();
  // The cell of a visible row, else none.
  std::shared_ptr<TableViewCell> cellForRow(const IndexPath& indexPath);
  ViewRef headerViewForSection(int64_t section);
  ViewRef footerViewForSection(int64_t section);
  void scrollToRow(const IndexPath& indexPath, TableViewScrollPosition position, bool animated);
  // How many cells were measured for automatic heights so far.
  uint64_t measuredCellCount() const { return measured_; }

  // Batch updates.
  void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = {});
  void beginUpdates();
  void endUpdates();
  void insertRows(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
  void deleteRows(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
  void reloadRows(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
  void moveRow(const IndexPath& from, const IndexPath& to);
  void insertSections(const std::vector<int64_t>& sections, TableViewRowAnimation animation);
  void deleteSections(const std::vector<int64_t>& sections, TableViewRowAnimation animation);
  void reloadSections(const std::vector<int64_t>& sections, TableViewRowAnimation animation);
  void moveSection(int64_t from, int64_t to);
  static bool abortsOnInvalidBatch();
  static void setAbortsOnInvalidBatch(bool aborts);
  // The last batch applied (or refused), as the dump shows it.
  ValueRef lastBatchDescription() const { return lastBatch_; }

  // Selection.
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool on) { allowsSelection_ = on; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool on) { allowsMultipleSelection_ = on; }
  bool allowsMultipleSelectionDuringEditing() const { return allowsMultipleEditing_; }
  void setAllowsMultipleSelectionDuringEditing(bool on);
  std::optional<IndexPath> indexPathForSelectedRow() const;
  std::vector<IndexPath> indexPathsForSelectedRows() const { return {selected_.begin(), selected_.end()}; }
  void selectRow(const IndexPath& indexPath, bool animated, TableViewScrollPosition position);
  void deselectRow(const IndexPath& indexPath, bool animated);
  // A user's choice of the row (a tap, Select): asks and tells the delegate.
  void userSelectedRow(const IndexPath& indexPath);

  // Editing.
  bool isEditing() const { return editing_; }
  virtual void setEditing(bool editing, bool animated);
  void setEditing(bool editing) { setEditing(editing, false); }
  // The mark of an unselected row in multiple selection while editing.
  virtual image::ImageRef multiSelectUncheckedImage();
  // Row actions: the trailing actions of a row (the delegate's, else a
  // "Delete" committing the delete when the data source lets the row be
  // edited), the row shown open, and opening or closing it by code.
  std::vector<std::shared_ptr<TableViewRowAction>> trailingActions(const IndexPath& indexPath);
  std::optional<IndexPath> openRow() const { return openRow_; }
  void openActions(const IndexPath& indexPath);
  void closeActions();
  // Chooses a shown action (what its button does).
  void triggerAction(size_t index);

  // Focus.
  bool canFocusRow(const IndexPath& indexPath);
  bool remembersLastFocusedIndexPath() const { return remembersFocus_; }
  void setRemembersLastFocusedIndexPath(bool on) { remembersFocus_ = on; }
  std::optional<IndexPath> lastFocusedIndexPath() const { return lastFocused_; }
  std::vector<std::shared_ptr<Responder>> preferredFocusEnvironments() override;
  void didUpdateFocus(const FocusUpdateContext& context, FocusAnimationCoordinator& coordinator) override;

  // The rectangle a plain table's floating headers are held in: the
  // visible rectangle, unless a subclass or the process's hook (installed
  // once, for every table) moves it.
  using FloatingHeaderHook = std::function<image::Rect(TableView& table, const image::Rect& visible)>;
  static void setFloatingHeaderHook(FloatingHeaderHook hook);
  virtual image::Rect floatingHeaderVisibleRect(const image::Rect& visible);

  void layoutSubviews() override;
  void describe(Value::Dict& out) const override;

 protected:
  bool shouldBeginScrolling(image::Point translation) override;
  void pannedAside(image::Point translation, bool ended) override;
  void scrollingSettled() override;
  // The views behind the content's rows: the background view and what a
  // subclass keeps with it.
  const std::vector<std::shared_ptr<TableViewCell>>& cellsInOrder() const { return visibleList_; }

 private:
  struct Section {
    double top = 0, header = 0, footer = 0;
    std::vector<double> rows;       // heights
    std::vector<double> offsets;    // tops inside the section, after the header
    std::vector<uint8_t> measured;  // automatic heights measured
    double height() const;
  };
  struct Change;
  struct Shown {
    std::shared_ptr<TableViewCell> cell;
  };

  void ensureData();
  Section buildSection(int64_t s, int64_t rows);
  double rowEstimate(const IndexPath& ip);
  void relayoutOffsets(size_t fromSection);
  double contentHeight() const;
  double sectionsTop() const;
  bool rowExists(const IndexPath& ip) const;
  void recycle(const std::shared_ptr<TableViewCell>& cell);
  void recycleAll();
  void layoutRows(const image::Rect& visible);
  void layoutHeaders(const image::Rect& visible);
  std::shared_ptr<TableViewCell> makeCell(const IndexPath& ip);
  void applyCellState(TableViewCell& cell, const IndexPath& ip);
  void record(Change change);
  void commit(std::vector<Change> changes);
  bool apply(const std::vector<Change>& changes, std::string& error);
  void rebuildFrom(const std::vector<std::vector<std::optional<IndexPath>>>& origins,
                   const std::set<IndexPath>& reloaded, bool animate);

  TableViewStyle style_;
  TableViewDataSource* dataSource_ = nullptr;
  TableViewDelegate* tableDelegate_ = nullptr;
  double rowHeight_ = kDefaultRowHeight, estimatedRowHeight_ = 0;
  double sectionHeaderHeight_, sectionFooterHeight_;

  std::map<std::string, CellFactory> cellFactories_;
  std::map<std::string, HeaderFooterFactory> headerFactories_;
  std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> cellPool_;
  std::map<std::string, std::vector<std::shared_ptr<TableViewHeaderFooterView>>> headerPool_;

  ViewRef tableHeader_, tableFooter_, backgroundView_;
  bool headerAutohides_ = false;

  bool loaded_ = false;
  std::vector<Section> sections_;
  std::map<IndexPath, std::shared_ptr<TableViewCell>> shown_;
  std::vector<std::shared_ptr<TableViewCell>> visibleList_;
  std::map<int64_t, ViewRef> headers_, footers_;
  uint64_t measured_ = 0;

  int updateDepth_ = 0;
  std::vector<Change> pending_;
  std::vector<std::function<void(bool)>> completions_;
  ValueRef lastBatch_;

  std::set<IndexPath> selected_;
  bool allowsSelection_ = true, allowsMultipleSelection_ = false, allowsMultipleEditing_ = false;
  bool editing_ = false;
  image::ImageRef uncheckedImage_;

  std::optional<IndexPath> openRow_;
  double openWidth_ = 0, swipeOffset_ = 0;  // the drag's start, the row's shift
  std::optional<IndexPath> swipeRow_, reorderFrom_;
  ViewRef actionsView_;
  std::vector<std::shared_ptr<TableViewRowAction>> openActions_;
  double reorderStartY_ = 0;

  bool remembersFocus_ = false;
  std::optional<IndexPath> lastFocused_;
};

}  // namespace plat::ui
