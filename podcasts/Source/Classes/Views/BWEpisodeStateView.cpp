/*
 * Keeps an episode's state as bits and shows it through cached image views, one per key. Setters
 * change the bits and raise two marks; the shown list is rebuilt from the bits later, when
 * sizeThatFits or layoutSubviews runs. Both then work from the icons' own frame sizes. Most images
 * are shared by all instances, while the two back-catalogue ones are fetched for the theme. A
 * theme change swaps the images of cached views at once but leaves the now-playing tint to the
 * next rebuild.
 */
#include "podcasts/Source/Classes/Views/BWEpisodeStateView.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWImage.h"
#include "podcasts/Source/Classes/Extensions/ImageBWAdditions.h"
#include "podcasts/Source/Classes/Views/Color Analysis/ColorBWColorTheme.h"

using plat::image::Size;
using plat::ui::ImageView;

namespace {

using ImageRef = plat::image::ImageRef;

ImageRef named(const char* name) {
  auto rw = RWImage::imageNamed(name);
  return rw ? rw->image() : nullptr;
}

// The state masks take the view's tint.
ImageRef namedTemplate(const char* name) {
  ImageRef image = named(name);
  return image ? image->imageWithRenderingMode(plat::image::RenderingMode::kAlwaysTemplate) : nullptr;
}

// The images of the fixed keys, made once.
const std::map<uint64_t, ImageRef>& sharedImages() {
  // The map is allocated once and never freed, so it outlives static destruction at exit.
  static const std::map<uint64_t, ImageRef>& table = *[] {
    auto* t = new std::map<uint64_t, ImageRef>();
    auto put = [t](uint64_t key, ImageRef image) {
      // A name that yields no image gets no entry, so imageForIconKey answers null for it just as
      // for an unknown key.
      if (image) (*t)[key] = std::move(image);
    };
    put(BWEpisodeStateView::kExplicit, named("StateExplicit"));
    put(BWEpisodeStateView::kSaved, namedTemplate("StateSaved"));
    put(BWEpisodeStateView::kStreaming, namedTemplate("StateCloud"));
    put(BWEpisodeStateView::kDocument, namedTemplate("StateDocument"));
    put(BWEpisodeStateView::kError, namedTemplate("StateError"));
    put(BWEpisodeStateView::kAirplaneMode, namedTemplate("StateAirplane"));
    put(BWEpisodeStateView::kHalfPlayed, ImageBWAdditions::halfPlayedIcon());
    put(BWEpisodeStateView::kUnplayed, ImageBWAdditions::unplayedIcon());
    put(BWEpisodeStateView::kNowPlaying, ImageBWAdditions::nowPlayingIcon());
    return t;
  }();
  return table;
}

}  // namespace

BWEpisodeStateView::BWEpisodeStateView(plat::image::Rect frame) : View(frame) {}

const std::vector<uint64_t>& BWEpisodeStateView::orderedIconKeys() {
  // This order, not the bit values, is the display order: now playing is bit 2048 yet comes first.
  // kPlayed is left out, so its bit yields no view.
  static const std::vector<uint64_t> keys{kNowPlaying, kHalfPlayed,   kUnplayed,  kBackCatalog,
                                          kBackCatalogPartiallyPlayed, kExplicit, kSaved,
                                          kStreaming,  kDocument,     kError,     kAirplaneMode};
  return keys;
}

BWEpisodeStateView::ImageRef BWEpisodeStateView::explicitIcon() { return imageForIconKey(kExplicit, nullptr); }

BWEpisodeStateView::ImageRef BWEpisodeStateView::imageForIconKey(uint64_t key, const BWColorTheme* theme) {
  // The two back-catalogue images depend on the theme, so they bypass the shared table.
  if (key == kBackCatalogPartiallyPlayed) return ImageBWAdditions::backCatalogPartiallyPlayedIconForTheme(theme);
  if (key == kBackCatalog) return ImageBWAdditions::backCatalogIconForTheme(theme);
  const auto& table = sharedImages();
  auto it = table.find(key);
  return it == table.end() ? nullptr : it->second;
}

void BWEpisodeStateView::setPlayStatus(uint64_t status) {
  // Clearing all six play bits first leaves at most one set and keeps the other flags: saved and
  // unplayed (2 + 256 = 258) with status 5 becomes 2 + 2048 = 2050.
  icons_ &= ~kPlayBits;
  switch (status) {
    case 0: icons_ |= kPlayed; break;
    case 1: icons_ |= kHalfPlayed; break;
    case 2: icons_ |= kUnplayed; break;
    case 3: icons_ |= kBackCatalog; break;
    case 4: icons_ |= kBackCatalogPartiallyPlayed; break;
    case 5: icons_ |= kNowPlaying; break;
    default: break;
  }
  _setNeedsIconUpdate();
}

void BWEpisodeStateView::setAssetStatus(uint64_t status) {
  // All four calls run, so the earlier asset bit is cleared whichever it was. From error alone
  // (16), status 2 takes the set through 20 to 4.
  _setDocument(status == 1);
  _setStreaming(status == 2);
  _setError(status == 3);
  _setAirplaneMode(status == 4);
}

void BWEpisodeStateView::_setEnabled(bool on, uint64_t flag) {
  // A repeated value returns before the marks are raised, unlike in setPlayStatus.
  if (((icons_ & flag) != 0) == on) return;
  if (on)
    icons_ |= flag;
  else
    icons_ &= ~flag;
  _setNeedsIconUpdate();
}

std::shared_ptr<ImageView> BWEpisodeStateView::cachedImageView(uint64_t key) const {
  auto it = cache_.find(key);
  return it == cache_.end() ? nullptr : it->second;
}

std::shared_ptr<ImageView> BWEpisodeStateView::_imageViewForKey(uint64_t key) {
  auto it = cache_.find(key);
  if (it == cache_.end()) {
    // A key without an image is not cached, so the next pass asks for it again.
    if (ImageRef image = imageForIconKey(key, ColorBWColorTheme::of(theme_))) {
      auto view = std::make_shared<ImageView>(image);
      // The frame size set here is what measure and layoutSubviews read.
      view->sizeToFit();
      it = cache_.emplace(key, view).first;
    }
  }
  // Runs for views already cached too, so bars made under an earlier theme get the current tint.
  applyThemeToImageViewWithKey(key);
  return it == cache_.end() ? nullptr : it->second;
}

void BWEpisodeStateView::applyThemeToImageViewWithKey(uint64_t key) {
  if (key != kNowPlaying) return;
  auto view = cachedImageView(key);
  if (!view) return;
  // The now-playing bars take the theme's tint; without one, the view's.
  view->setTintColor(ColorBWColorTheme::tintColorForTheme(ColorBWColorTheme::of(theme_)));
}

std::vector<std::shared_ptr<ImageView>> BWEpisodeStateView::_imageViews() {
  std::vector<std::shared_ptr<ImageView>> out;
  for (uint64_t key : orderedIconKeys()) {
    if (!(icons_ & key)) continue;
    if (auto view = _imageViewForKey(key)) out.push_back(view);
  }
  return out;
}

void BWEpisodeStateView::_updateImageViews() {
  auto next = _imageViews();
  // Views that drop out lose their superview but stay in cache_, so an icon that returns reuses
  // its old view.
  for (const auto& old : imageViews_)
    if (std::find(next.begin(), next.end(), old) == next.end()) old->removeFromSuperview();
  for (const auto& view : next)
    if (view->superview() != this) addSubview(view);
  imageViews_ = std::move(next);
}

// The mark stays set: once any change was marked, every later pass rebuilds
// the list (which is also what re-applies the now-playing tint).
void BWEpisodeStateView::_updateIconsIfNeeded() {
  if (needsIconUpdate_) _updateImageViews();
}

void BWEpisodeStateView::updateSizeIfNeeded() {
  if (needsSizeUpdate_) sizeToFitIcons();
}

void BWEpisodeStateView::sizeToFitIcons() {
  sizeToFit();
  // sizeThatFits leaves this mark set, so measuring alone does not count as resizing.
  needsSizeUpdate_ = false;
}

Size BWEpisodeStateView::measure() const {
  // Needed before the subtraction below: size() is unsigned, so size() - 1 on an empty list would
  // wrap to a huge gap.
  if (imageViews_.empty()) return {0, 0};
  const double gap = imagePadding() * double(imageViews_.size() - 1);
  Size out{0, 0};
  for (const auto& view : imageViews_) {
    const Size s = view->frame().size;
    if (vertical_) {
      out.width = std::max(out.width, s.width);
      out.height += s.height;
    } else {
      out.width += s.width;
      out.height = std::max(out.height, s.height);
    }
  }
  (vertical_ ? out.height : out.width) += gap;
  return out;
}

Size BWEpisodeStateView::sizeThatFits(Size) const {
  // Pending status changes must be in imageViews_ before it is measured; the cast is there because
  // the rebuild alters members and subviews from a const method.
  const_cast<BWEpisodeStateView*>(this)->_updateIconsIfNeeded();
  return measure();
}

void BWEpisodeStateView::layoutSubviews() {
  _updateIconsIfNeeded();
  const plat::image::Rect b = bounds();
  // Runs along the main axis: after a 10-point icon the next starts at 10 + 5 = 15. On the other
  // axis each icon is centred and rounded to a pixel.
  double offset = 0;
  for (const auto& view : imageViews_) {
    const Size s = view->frame().size;
    if (vertical_) {
      view->setFrame({{RWRoundToPixel((b.size.width - s.width) / 2), offset}, s});
      offset += s.height + imagePadding();
    } else {
      view->setFrame({{offset, RWRoundToPixel((b.size.height - s.height) / 2)}, s});
      offset += s.width + imagePadding();
    }
  }
}

void BWEpisodeStateView::setColorTheme(const std::optional<BWColorTheme>& theme) {
  theme_ = theme;
  setTintColor(ColorBWColorTheme::secondaryTextColorForTheme(ColorBWColorTheme::of(theme_)));
  // Covers hidden cached views as well, so they come back with the right image. Sizes are fitted
  // again because a new image may differ in size.
  for (auto& [key, view] : cache_) {
    view->setImage(imageForIconKey(key, ColorBWColorTheme::of(theme_)));
    view->sizeToFit();
  }
  setNeedsLayout();
}
