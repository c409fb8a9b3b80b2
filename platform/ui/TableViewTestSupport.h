// A table's data source over sections of item numbers, each row's cell
// titled with its item, for the table tests and benchmarks.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"

namespace plat::ui::testing {

// Serves as data source and delegate at once over plain vectors that a test edits directly; the
// table learns of an edit only when told by a reload or a batch.
class ItemsSource : public TableViewDataSource, public TableViewDelegate {
 public:
  std::vector<std::vector<int>> sections;
  std::string identifier = "item";
  TableViewCellStyle style = TableViewCellStyle::kDefault;
  std::map<int, double> heights;  // items with heights of their own
  bool answersHeights = false;
  // Counts the dequeues that came back empty, so a low number proves reuse.
  int cellsMade = 0;
  bool movable = false;

  int64_t numberOfSections(TableView&) override { return int64_t(sections.size()); }
  int64_t numberOfRows(TableView&, int64_t s) override { return int64_t(sections.at(size_t(s)).size()); }
  std::shared_ptr<TableViewCell> cellForRow(TableView& table, const IndexPath& ip) override {
    auto cell = table.dequeueReusableCell(identifier);
    if (!cell) {
      cell = std::make_shared<TableViewCell>(style, identifier);
      ++cellsMade;
    }
    cell->textLabel()->setText(std::to_string(item(ip)));
    return cell;
  }
  bool canMoveRow(TableView&, const IndexPath&) override { return movable; }
  // The item is taken out first, so the target row counts without it: moving row 1 to row 3 of {0,
  // 1, 2, 3, 4} gives {0, 2, 3, 1, 4}.
  void moveRow(TableView&, const IndexPath& from, const IndexPath& to) override {
    const int it = item(from);
    auto& a = sections.at(size_t(from.section));
    a.erase(a.begin() + from.row);
    auto& b = sections.at(size_t(to.section));
    b.insert(b.begin() + to.row, it);
  }
  // Heights go by item, not by path, so they travel with a moved row. No answer leaves the height
  // to the table.
  std::optional<double> heightForRow(TableView&, const IndexPath& ip) override {
    if (!answersHeights) return std::nullopt;
    auto h = heights.find(item(ip));
    return h == heights.end() ? 44.0 : h->second;
  }
  int item(const IndexPath& ip) const { return sections.at(size_t(ip.section)).at(size_t(ip.row)); }
};

// Each visible row's item and frame, in row order.
inline std::vector<std::string> shownRows(TableView& table) {
  std::vector<std::string> out;
  table.layoutIfNeeded();
  for (const IndexPath& ip : table.indexPathsForVisibleRows()) {
    auto cell = table.cellForRow(ip);
    const image::Rect f = cell->frame();
    // Gives text such as "(0, 1) 7 @44+44", fractions cut off; a cell outside the table adds
    // "detached", which makes a comparison fail.
    out.push_back(ip.toString() + " " + cell->textLabel()->text() + " @" + std::to_string(int(f.origin.y)) + "+" +
                  std::to_string(int(f.size.height)) + (cell->superview() == &table ? "" : " detached"));
  }
  return out;
}

}  // namespace plat::ui::testing
