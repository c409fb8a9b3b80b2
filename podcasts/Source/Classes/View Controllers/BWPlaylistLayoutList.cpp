#include "podcasts/Source/Classes/View Controllers/BWPlaylistLayoutList.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Extensions/BarButtonItemBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"
#include "podcasts/Source/Classes/View Controllers/BWBasePlaylistEpisodeListViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWListViewController.h"

// ---- Bars ----

template <class Base>
typename BWPlaylistLayoutList<Base>::Items BWPlaylistLayoutList<Base>::leftButtonItems() {
  if (this->traitCollection().horizontalSizeClass == plat::ui::SizeClass::kCompact) return std::nullopt;
  return std::vector<plat::ui::BarButtonItemRef>{settingsButtonItem()};
}

template <class Base>
typename BWPlaylistLayoutList<Base>::Items BWPlaylistLayoutList<Base>::toolbarButtonItems() {
  if (this->traitCollection().horizontalSizeClass != plat::ui::SizeClass::kCompact) return std::nullopt;
  return BarButtonItemBWAdditions::flexiblySpacedBarButtonItems({settingsButtonItem()});
}

template <class Base>
const plat::ui::BarButtonItemRef& BWPlaylistLayoutList<Base>::settingsButtonItem() {
  if (!settingsItem_)
    settingsItem_ = plat::ui::BarButtonItem::withTitle(RWLocalization::string("Settings"),
                                                       plat::ui::BarButtonItem::Style::kPlain,
                                                       [this](plat::ui::BarButtonItem&) { showSettings(); });
  return settingsItem_;
}

template <class Base>
const std::shared_ptr<plat::ui::Button>& BWPlaylistLayoutList<Base>::settingsButton() {
  if (!settingsButton_) {
    settingsButton_ = plat::ui::Button::buttonWithType(plat::ui::Button::kSystem);
    settingsButton_->setTitle(RWLocalization::string("Settings"), plat::ui::controlstate::kNormal);
    settingsButton_->titleLabel()->setFont(FontBWAdditions::buttonFont());
    settingsButton_->addTarget(this, "showSettings:", [this](plat::ui::Control&) { showSettings(); },
                               plat::ui::controlevent::kTouchUpInside);
    settingsButton_->sizeToFit();
  }
  return settingsButton_;
}

template <class Base>
void BWPlaylistLayoutList<Base>::showSettings() {
  if (settingsBlock_) settingsBlock_(*this);
}

template <class Base>
void BWPlaylistLayoutList<Base>::finishedSettings() {
  this->dismiss(true, nullptr);
}

// ---- Download ----

template <class Base>
void BWPlaylistLayoutList<Base>::downloadAll() {
  if (auto d = layoutDelegate()) d->viewControllerDidDownloadAll(*this);
}

template <class Base>
void BWPlaylistLayoutList<Base>::setDownloadsAvailable(bool available) {
  downloadsAvailable_ = available;
  updateDownloadButtonState();
}

template <class Base>
void BWPlaylistLayoutList<Base>::setDownloadButtonEnabled(bool enabled) {
  downloadButtonEnabled_ = enabled;
  updateDownloadButtonState();
}

template <class Base>
void BWPlaylistLayoutList<Base>::updateDownloadButtonState() {
  this->downloadButton()->setEnabled(downloadButtonEnabled_ && downloadsAvailable_);
}

template <class Base>
plat::ui::ViewRef BWPlaylistLayoutList<Base>::makeDownloadFooter(plat::image::Rect frame,
                                                                 const std::shared_ptr<plat::ui::Button>& button) {
  auto footer = plat::ui::View::make<plat::ui::View>(frame);
  footer->setBackgroundColor(plat::image::Color{1, 1, 1, 1});
  footer->addSubview(button);
  return footer;
}

// ---- Edit buttons ----

template <class Base>
void BWPlaylistLayoutList<Base>::enableEditButtons(bool enabled) {
  this->editButtonItem()->setEnabled(enabled);
  if (auto d = layoutDelegate()) d->setEditButtonEnabled(enabled);
}

template class BWPlaylistLayoutList<BWBasePlaylistEpisodeListViewController>;
template class BWPlaylistLayoutList<BWListViewController>;
