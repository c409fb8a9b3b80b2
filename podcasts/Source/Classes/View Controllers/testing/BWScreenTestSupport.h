// For the tests of the list screens: a fresh library with its defaults
// registered, the main screen made and the toolkit's animations instant;
// and, for the station lists, a layout container recording what its list
// tells it, which may follow the list's editing as the station screen does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/ui/Screen.h"
#include "platform/ui/UIClock.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWLibraryTestSupport.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistLayoutControllerProtocol.h"

namespace bw_testing {

class ScreenLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ui::Screen::main();
    plat::ui::UIClock::setInstant(true);
    BWLibrary::registerDefaults();
    main = BWLibrary::sharedInstance().mainQueueContext();
  }
  void TearDown() override { plat::ui::UIClock::setInstant(false); }

  LibraryRoot library;
  std::shared_ptr<BWManagedObjectContext> main;
};

class RecordingLayoutContainer : public BWPlaylistLayoutViewControllerDelegate {
 public:
  explicit RecordingLayoutContainer(bool followsEditing = false) : followsEditing_(followsEditing) {}
  void setEditButtonEnabled(bool enabled) override { editButton.push_back(enabled); }
  void viewControllerDidChangeEditing(plat::ui::ViewController& list, bool editing, bool animated) override {
    ++editingReports;
    if (followsEditing_) dynamic_cast<BWPlaylistLayoutControllerProtocol&>(list).updateEditingState(editing, animated);
  }
  void viewControllerDidDownloadAll(plat::ui::ViewController&) override { ++downloads; }

  std::vector<bool> editButton;
  int editingReports = 0, downloads = 0;

 private:
  bool followsEditing_;
};

}  // namespace bw_testing
