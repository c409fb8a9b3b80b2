// BWSpecialIndexPathTableViewController: a table screen over the objects of
// one fetched-results controller with one extra row, the special row, ahead
// of them. The special row's cell, height and selection come from blocks the
// owner sets; every other row goes to the main_ hooks with the index path of
// its fetched object.
//
// The special row is row 0 of section 0 and only section 0 is shifted:
// table row r of section 0 shows fetched row r - 1. The fetched-results
// controller keeps one list, so the table has one section. Every section
// header is titled "Choose Podcasts". Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/objectgraph/FetchedResultsController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

class BWSpecialIndexPathTableViewController : public plat::ui::ViewController,
                                              public plat::ui::TableViewDataSource,
                                              public plat::ui::TableViewDelegate {
  PLAT_UI_CLASS(BWSpecialIndexPathTableViewController)
 public:
  using IndexPath = plat::ui::IndexPath;
  using FRC = plat::objectgraph::FetchedResultsController;
  using CellBlock = std::function<std::shared_ptr<plat::ui::TableViewCell>()>;
  using SelectBlock = std::function<void()>;

  explicit BWSpecialIndexPathTableViewController(plat::ui::TableViewStyle style = plat::ui::TableViewStyle::kGrouped);

  const std::shared_ptr<FRC>& frc() const { return frc_; }
  void setFrc(std::shared_ptr<FRC> frc) { frc_ = std::move(frc); }
  const IndexPath& specialPath() const { return specialPath_; }
  void setSpecialPath(IndexPath path) { specialPath_ = path; }
  const CellBlock& cellFor_specialPathBlock() const { return cellBlock_; }
  void setCellFor_specialPathBlock(CellBlock block) { cellBlock_ = std::move(block); }
  const SelectBlock& didSelect_specialPathBlock() const { return selectBlock_; }
  void setDidSelect_specialPathBlock(SelectBlock block) { selectBlock_ = std::move(block); }
  double heightForSpecialPath() const { return specialHeight_; }
  void setHeightForSpecialPath(double height) { specialHeight_ = height; }

  // Fetched object to table row, and back (section 0 only).
  static IndexPath translateIndexPath(const IndexPath& path);
  static IndexPath offsetIndexPath(const IndexPath& path);

  plat::ui::TableView& tableView();

  // Hooks for the fetched rows, each given the fetched index path.
  virtual std::shared_ptr<plat::ui::TableViewCell> main_tableView_cellForRowAtIndexPath(plat::ui::TableView&,
                                                                                         const IndexPath&) {
    return nullptr;
  }
  virtual double main_tableView_heightForRowAtIndexPath(plat::ui::TableView&, const IndexPath&) { return 0; }
  virtual void main_tableView_didSelectRowAtIndexPath(plat::ui::TableView&, const IndexPath&) {}
  virtual bool main_tableView_canFocusRowAtIndexPath(plat::ui::TableView&, const IndexPath&) { return true; }
  virtual void main_configureCell_forRowAtIndexPath(plat::ui::TableViewCell&, const IndexPath&) {}

  // Table data source and delegate.
  int64_t numberOfSections(plat::ui::TableView&) override { return 1; }
  int64_t numberOfRows(plat::ui::TableView&, int64_t section) override;
  std::shared_ptr<plat::ui::TableViewCell> cellForRow(plat::ui::TableView& table, const IndexPath& path) override;
  std::string titleForHeader(plat::ui::TableView&, int64_t section) override;
  std::optional<double> heightForRow(plat::ui::TableView& table, const IndexPath& path) override;
  void didSelectRow(plat::ui::TableView& table, const IndexPath& path) override;
  std::optional<bool> canFocusRow(plat::ui::TableView& table, const IndexPath& path) override;
  void willDisplayCell(plat::ui::TableView& table, plat::ui::TableViewCell& cell, const IndexPath& path) override;

 protected:
  void loadView() override;

 private:
  bool isSpecial(const IndexPath& path) const { return path == specialPath_; }

  plat::ui::TableViewStyle style_;
  std::shared_ptr<FRC> frc_;
  IndexPath specialPath_{0, 0};
  CellBlock cellBlock_;
  SelectBlock selectBlock_;
  double specialHeight_ = 0;
};
