/*
 * Puts one extra row ahead of a fetched list by translating index paths. Each row callback first
 * tests for the special path and answers it from the owner's block or value; for other rows it
 * takes the shift off and calls the matching main_ hook. Cells are made in cellForRow but
 * configured only in willDisplayCell, when they are about to show.
 */
#include "podcasts/Source/Classes/View Controllers/BWSpecialIndexPathTableViewController.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"

PLAT_UI_REGISTER_CLASS(BWSpecialIndexPathTableViewController, "ViewController");

BWSpecialIndexPathTableViewController::BWSpecialIndexPathTableViewController(plat::ui::TableViewStyle style)
    : style_(style) {}

void BWSpecialIndexPathTableViewController::loadView() {
  auto table = std::make_shared<plat::ui::TableView>(plat::image::Rect{{0, 0}, {1920, 1080}}, style_);
  table->setDataSource(this);
  table->setTableDelegate(this);
  setView(table);
}

plat::ui::TableView& BWSpecialIndexPathTableViewController::tableView() {
  // Unchecked cast: it holds because loadView installs a TableView, so a subclass with its own
  // loadView must install one too.
  return static_cast<plat::ui::TableView&>(*view());
}

// Another section would map its row 0 to fetched row -1: only section 0
// holds the special row.
plat::ui::IndexPath BWSpecialIndexPathTableViewController::translateIndexPath(const IndexPath& path) {
  return path.section == 0 ? IndexPath{path.section, path.row + 1} : path;
}

plat::ui::IndexPath BWSpecialIndexPathTableViewController::offsetIndexPath(const IndexPath& path) {
  // Test for the special row before calling this: {0, 0} would become {0, -1}, which no fetched
  // object has.
  return path.section == 0 ? IndexPath{path.section, path.row - 1} : path;
}

int64_t BWSpecialIndexPathTableViewController::numberOfRows(plat::ui::TableView&, int64_t section) {
  // With no controller set the table still has its special row; with three fetched objects it has
  // four rows.
  const int64_t fetched = frc_ ? int64_t(frc_->fetchedObjects().size()) : 0;
  return section == 0 ? fetched + 1 : 0;
}

std::shared_ptr<plat::ui::TableViewCell> BWSpecialIndexPathTableViewController::cellForRow(plat::ui::TableView& table,
                                                                                           const IndexPath& path) {
  // Without a block the special row gets a null cell.
  if (isSpecial(path)) return cellBlock_ ? cellBlock_() : nullptr;
  return main_tableView_cellForRowAtIndexPath(table, offsetIndexPath(path));
}

std::string BWSpecialIndexPathTableViewController::titleForHeader(plat::ui::TableView&, int64_t) {
  return RWLocalization::string("Choose Podcasts");
}

std::optional<double> BWSpecialIndexPathTableViewController::heightForRow(plat::ui::TableView& table,
                                                                          const IndexPath& path) {
  if (isSpecial(path)) return specialHeight_;
  return main_tableView_heightForRowAtIndexPath(table, offsetIndexPath(path));
}

void BWSpecialIndexPathTableViewController::didSelectRow(plat::ui::TableView& table, const IndexPath& path) {
  if (isSpecial(path)) {
    if (selectBlock_) selectBlock_();
    // Returns even when no block is set, so the special row never reaches the hook as row -1.
    return;
  }
  main_tableView_didSelectRowAtIndexPath(table, offsetIndexPath(path));
}

std::optional<bool> BWSpecialIndexPathTableViewController::canFocusRow(plat::ui::TableView& table,
                                                                       const IndexPath& path) {
  if (isSpecial(path)) return true;
  return main_tableView_canFocusRowAtIndexPath(table, offsetIndexPath(path));
}

void BWSpecialIndexPathTableViewController::willDisplayCell(plat::ui::TableView&, plat::ui::TableViewCell& cell,
                                                            const IndexPath& path) {
  // The special cell is skipped, so its block must return it ready to show.
  if (!isSpecial(path)) main_configureCell_forRowAtIndexPath(cell, offsetIndexPath(path));
}
