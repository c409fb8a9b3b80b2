// BWLockupHeaderViewProtocol: what BWLockupHeaderTableView needs of the
// lockup (a podcast's header view) it keeps above its rows.
#pragma once

class BWLockupHeaderViewProtocol {
 public:
  virtual ~BWLockupHeaderViewProtocol() = default;
  // The height of its top part that always stays under the navigation bar.
  virtual double heightAlwaysTucked() const = 0;
  virtual void setSeparatorAlpha(double alpha) = 0;
  // In the lockup's own coordinates.
  virtual void setNavBarMaxY(double y) = 0;
};
