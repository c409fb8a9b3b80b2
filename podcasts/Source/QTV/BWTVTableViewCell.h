// BWTVTableViewCell: the base of the TV's table rows that recolour
// themselves: configureSubviews() builds a row's views once (from create()),
// updateColors() sets their colours, after every focus change of the row
// (after the toolkit's own handling) and whenever the interface style it is
// in changes. Its reuse identifier is the concrete class's name, which each
// subclass passes up. Main thread.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/ui/TableViewCell.h"

class BWTVTableViewCell : public plat::ui::TableViewCell {
  PLAT_UI_CLASS(BWTVTableViewCell)
 public:
  explicit BWTVTableViewCell(plat::ui::TableViewCellStyle style = plat::ui::TableViewCellStyle::kDefault,
                             std::string reuseIdentifier = staticClassName())
      : TableViewCell(style, std::move(reuseIdentifier)) {}
  static const char* reuseIdentifier() { return staticClassName(); }
  using TableViewCell::reuseIdentifier;

  // A row made and configured.
  template <typename T = BWTVTableViewCell, typename... A>
  static std::shared_ptr<T> create(A&&... args) {
    auto cell = std::make_shared<T>(std::forward<A>(args)...);
    cell->configureSubviews();
    return cell;
  }

  virtual void configureSubviews() {}
  virtual void updateColors() {}

  void didUpdateFocus(const plat::ui::FocusUpdateContext& context,
                      plat::ui::FocusAnimationCoordinator& coordinator) override;
  void interfaceStyleDidChange(int64_t previous) override;
};
