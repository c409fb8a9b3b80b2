/*
 * Drives a search bar inside a key window with remote presses and inserted text, and checks the
 * delegate calls that result. The recording delegate stores each call as a string, so one vector
 * comparison covers both content and order. The field's frame is checked with the button shown and
 * hidden.
 */
#include "platform/ui/SearchBar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/FocusEngine.h"
#include "platform/ui/Window.h"

namespace plat::ui {
namespace {

class Heard : public SearchBarDelegate {
 public:
  void searchBarTextDidChange(SearchBar&, const std::string& text) override { calls.push_back("text " + text); }
  void searchBarSearchButtonClicked(SearchBar&) override { calls.push_back("search"); }
  void searchBarCancelButtonClicked(SearchBar& bar) override {
    calls.push_back("cancel");
    // Clearing the text in code must not raise the editing-changed event: the expected list ends
    // at "cancel", with no further "text" entry.
    bar.setText("");
  }
  std::vector<std::string> calls;
};

TEST(SearchBarTest, TypingSearchingAndTheCancelButtonReachTheDelegate) {
  auto window = std::make_shared<Window>(image::makeRect(0, 0, 1920, 1080));
  window->makeKeyAndVisible();
  auto bar = std::make_shared<SearchBar>(image::makeRect(100, 100, 1200, 66));
  Heard heard;
  bar->setDelegate(&heard);
  bar->setShowsCancelButton(true);
  window->addSubview(bar);
  // The frames are set in layoutSubviews, so the pending layout has to run before they are read.
  window->layoutIfNeeded();
  EXPECT_EQ(bar->searchField()->frame(), image::makeRect(0, 0, 980, 66));
  window->focusEngine().updateFocusIfNeeded();
  ASSERT_EQ(window->focusEngine().focusedView(), bar->searchField());
  window->sendPress({Press::Type::kSelect, false});  // begins editing
  ASSERT_TRUE(bar->searchField()->insertText("news"));
  window->sendPress({Press::Type::kSelect, false});  // the return: a search
  EXPECT_TRUE(window->sendPress({Press::Type::kRight, false}).focusMoved);
  EXPECT_EQ(window->focusEngine().focusedView(), bar->cancelButton());
  window->sendPress({Press::Type::kSelect, false});
  EXPECT_EQ(heard.calls, (std::vector<std::string>{"text news", "search", "cancel"}));
  EXPECT_EQ(bar->text(), "");
  // Hidden, the cancel button takes no focus and the field fills the bar.
  bar->setShowsCancelButton(false);
  window->layoutIfNeeded();
  EXPECT_EQ(bar->searchField()->frame(), image::makeRect(0, 0, 1200, 66));
}

}  // namespace
}  // namespace plat::ui
