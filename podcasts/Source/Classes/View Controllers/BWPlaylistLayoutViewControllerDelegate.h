// BWPlaylistLayoutViewControllerDelegate: what a station's layout container
// offers the list it shows. The list holds it weakly: a list whose
// container has gone sends to nothing.
#pragma once

namespace plat::ui {
class ViewController;
}

class BWPlaylistLayoutViewControllerDelegate {
 public:
  virtual ~BWPlaylistLayoutViewControllerDelegate() = default;
  virtual void setEditButtonEnabled(bool enabled) = 0;
  // The list entered or left editing on its own (its edit item, a swipe).
  virtual void viewControllerDidChangeEditing(plat::ui::ViewController& list, bool editing, bool animated) = 0;
  virtual void viewControllerDidDownloadAll(plat::ui::ViewController& list) = 0;
};
