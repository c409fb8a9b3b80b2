/*
 * Draws and measures one episode row: artwork, title, description, buttons and state icons. New
 * content, themes, network changes and expansion end in update() or one of its parts, which set
 * texts and icons, drop kept sizes and ask for layout. computeFrames() then works out the frames
 * from top to bottom, both to place the views and to measure the height, so the two follow the
 * same rules. Margins, the description's size and whole sizes are kept between calls, and code
 * that changes what they depend on has to drop them.
 */
#include "podcasts/Source/Classes/Views/BWEpisodeLockup.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/clock/Clock.h"
#include "platform/device/DeviceInfo.h"
#include "platform/objectgraph/ManagedObject.h"
#include "platform/device/Hardware.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/text/Format.h"
#include "platform/ui/ContentSizeCategory.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/ViewAnimation.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWDevice.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWEpisodeDescriptionCache.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/ViewBWAdditions.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/Utility/BWImageStore.h"
#include "podcasts/Source/Classes/Utility/BWReachability.h"
#include "podcasts/Source/Classes/View Controllers/BWEpisodeActionController.h"
#include "podcasts/Source/Classes/View Controllers/BWMoreActionSheetAction.h"
#include "podcasts/Source/Classes/Views/BWEpisodeStateView.h"
#include "podcasts/Source/Classes/Views/BWTouchInsetsButton.h"
#include "podcasts/Source/Classes/Views/Color Analysis/ColorBWColorTheme.h"

using plat::image::Color;
using plat::text::AttributedString;

namespace {

constexpr double kUnbounded = std::numeric_limits<double>::max();
// The same name goes into the title's attachment attribute and into setAttachmentImage(), which
// ties the image to its place in the text.
constexpr const char* kExplicitAttachmentName = "BWEpisodeLockup.explicit";

// One device pixel in points: 0.5 on a screen of scale 2.
double pixel() { return 1 / plat::ui::Screen::main().scale(); }
// Rounds down to a whole device pixel: 20.3 at scale 2 is floor(40.6) / 2 = 20.
double floorToPixel(double v) {
  const double s = plat::ui::Screen::main().scale();
  return std::floor(v * s) / s;
}
bool isEmpty(const plat::image::Rect& r) { return r.size.width <= 0 || r.size.height <= 0; }
double maxX(const plat::image::Rect& r) { return r.origin.x + r.size.width; }
double maxY(const plat::image::Rect& r) { return r.origin.y + r.size.height; }
// The comparisons are strict, so rectangles that only share an edge do not intersect, and an empty
// one intersects nothing.
bool intersects(const plat::image::Rect& a, const plat::image::Rect& b) {
  if (isEmpty(a) || isEmpty(b)) return false;
  return a.origin.x < maxX(b) && b.origin.x < maxX(a) && a.origin.y < maxY(b) && b.origin.y < maxY(a);
}

// The form in which text attributes carry a colour: four numbers in the order red, green, blue,
// alpha.
plat::ValueRef colorValue(const Color& c) {
  auto v = plat::Value::array();
  for (double x : {c.red, c.green, c.blue, c.alpha}) v->append(plat::Value::float64(x));
  return v;
}

}  // namespace

// The lockup's side of the reachability: held by the reachability weakly,
// it hands changes to the main queue while the lockup lives.
class BWEpisodeLockup::Observer : public BWReachabilityObserver {
 public:
  explicit Observer(BWEpisodeLockup* lockup) : lockup_(lockup) {}
  void reachabilityChangedFrom(bool from, bool to) override {
    // The block holds this observer, not the lockup. When it runs on the main queue the observer
    // may be gone or its lockup_ cleared, and either way the change is dropped.
    std::weak_ptr<Observer> weak = self_;
    plat::SerialQueue::main()->async([weak, from, to] {
      if (auto self = weak.lock())
        if (self->lockup_) self->lockup_->reachabilityChangedFrom(from, to);
    });
  }
  // A raw pointer that the lockup's destructor sets to null.
  BWEpisodeLockup* lockup_;
  // Filled in by the lockup after make_shared, because an object has no shared owner yet inside
  // its own constructor.
  std::weak_ptr<Observer> self_;
};

// ---- class operations ----

const std::vector<std::string>& BWEpisodeLockup::dependentPropertyKeys() {
  // Allocated once and never freed, so the reference stays valid even while the process shuts
  // down.
  static const std::vector<std::string>& keys = *new std::vector<std::string>{
      "uuid", "guid", "title", "cleanedTitle", "itemDescription", "enclosureURL", "feedDeleted", "assetURL",
      "downloadManagerPath", "suppressAutoDownload", "pubDate", "duration", "audio", "video", "externalType", "uti",
      "explicit", "saved", "fromVendora", "playState", "playStateManuallySet", "backCatalog"};
  return keys;
}

// Artwork adds 2 and a width above 472 adds 1: 500 points with artwork is style 3, exactly 472
// without artwork is style 0.
uint64_t BWEpisodeLockup::styleForWidth(double width, bool showsArtwork) {
  return (showsArtwork ? 2 : 0) + (width > 472 ? 1 : 0);
}

BWEpisodeLockup::Size BWEpisodeLockup::artworkSizeForStyle(uint64_t style) {
  if (style == 2) return {64, 64};
  if (style == 3) return {70, 70};
  return {0, 0};
}

int BWEpisodeLockup::titleNumberOfLinesForStyle(uint64_t style) { return style == 2 || style > 3 ? 3 : 2; }

// In styles 0, 1 and 3 a title of several lines costs the description one line, as in style 1,
// where 3 becomes 2. Style 2 puts the description below the artwork and keeps 3 either way.
int BWEpisodeLockup::descriptionNumberOfLinesForStyle(uint64_t style, bool multi) {
  switch (style) {
    case 0:
    case 1: return multi ? 2 : 3;
    case 2: return 3;
    case 3: return multi ? 1 : 2;
    default: return 3;
  }
}

// The device's answer each time, so a changed device is seen; the chip rule
// of the library when the device gives none.
bool BWEpisodeLockup::useLayoutForLowEndHardware() {
  plat::ValueRef v = plat::device::copyAnswer(plat::device::kLowEndHardwareQuestion);
  if (v && v->is(plat::Kind::Boolean)) return v->boolValue();
  return isLowEndHardware();
}

// The style plays no part: each one gets the same title font.
plat::ui::Font BWEpisodeLockup::titleFontForStyle(uint64_t) {
  return FontBWAdditions::bw_preferredFontForTextStyle(titleTextStyle());
}
plat::ui::Font BWEpisodeLockup::descriptionFont() {
  return FontBWAdditions::bw_preferredFontForTextStyle(descriptionTextStyle());
}
plat::ui::Font BWEpisodeLockup::descriptionBoldFont() {
  return FontBWAdditions::bw_preferredFontForTextStyleWeightAdjustment(descriptionTextStyle(),
                                                                       FontBWAdditions::kWeightHeavier);
}
plat::ui::Font BWEpisodeLockup::descriptionItalicFont() {
  return FontBWAdditions::bw_preferredFontForTextStyle(descriptionTextStyle(), FontBWAdditions::kTraitItalic);
}

double BWEpisodeLockup::capOffset(const Font& f) { return FontBWAdditions::bw_offsetFromCapHeightToAscent(f); }
double BWEpisodeLockup::topOffset(const Font& f) { return FontBWAdditions::bw_offsetFromFirstBaselineToTop(f); }
double BWEpisodeLockup::bottomOffset(const Font& f) { return FontBWAdditions::bw_offsetFromLastBaselineToBottom(f); }
// The face's line gap: what the line height adds to ascender and descender.
double BWEpisodeLockup::leading(const Font& f) { return f.lineHeight() - f.ascender() - f.descender(); }

plat::image::ImageRef BWEpisodeLockup::defaultArtworkWithSize(Size size) {
  // Styles without artwork have size 0 by 0 and so get no image.
  if (size.width < 1 || size.height < 1) return nullptr;
  return BWImageStore::defaultStore()->imageForKeySize(BWConstants::kLibraryDefaultImageKey, size);
}

plat::image::ImageRef BWEpisodeLockup::defaultArtworkForStyle(uint64_t style) {
  return defaultArtworkWithSize(artworkSizeForStyle(style));
}

// The readable width plus the 24 points between margin and text. Artwork adds its own width and a
// gap of 8: 72 more for style 2, 78 more for style 3.
double BWEpisodeLockup::maximumContentWidthForStyle(uint64_t style) {
  double width = RWRoundToPixel(plat::ui::kReadableContentWidth) + 24;
  if (showsArtworkForStyle(style)) width += artworkSizeForStyle(style).width + 8;
  return width;
}

// Centres content that would be too wide. If the widest content were 700, a size 900 wide would
// give x = 100 and width 700; a narrower size keeps its full width from x = 0.
BWEpisodeLockup::Rect BWEpisodeLockup::frameForContentViewSize(Size size, uint64_t style) {
  Rect frame{{0, 0}, size};
  const double maxWidth = maximumContentWidthForStyle(style);
  if (size.width > maxWidth) {
    frame.origin.x = RWRoundToPixel((size.width - maxWidth) / 2);
    frame.size.width = maxWidth;
  }
  return frame;
}

BWEpisode BWEpisodeLockup::mockEpisode() {
  static const std::string title =
      "This is a really long title that will always reach the maximum number of lines even when the maximum number "
      "of lines is really large and when the text size is really small. Really... we promise it will be long enough "
      "to always reach the maximum. We promise... ";
  static const std::string description =
      "This is a really long description that will always reach the maximum number of lines even when the maximum "
      "number of lines is really large and when the text size is really small. Really... we promise it will be long "
      "enough to always reach the maximum. We promise... ";
  // Inserted into no context: the values below are all it has.
  auto model = BWDB::sharedInstance().managedObjectModel();
  const plat::objectgraph::EntityDescription* entity = model ? model->entity(BWEpisode::kEntityName) : nullptr;
  // Callers test the result: without the model or its entity the episode is empty.
  if (!entity) return BWEpisode();
  BWEpisode e(std::make_shared<plat::objectgraph::ManagedObject>(
      std::weak_ptr<plat::objectgraph::ObjectContext>(), *entity,
      plat::objectgraph::ObjectID::temporary(BWEpisode::kEntityName)));
  // Each text is doubled so that it runs past its line limit, which makes the measured row as tall
  // as a collapsed one gets.
  e.setString("title", title + title);
  e.setString("cleanedTitle", title + title);
  e.setString("itemDescription", description + description);
  e.setString("uuid", "mockEpisodeUuid");
  e.setDate("pubDate", plat::Clock::referenceNow());
  e.setReal("duration", 3600);
  e.setInt64("byteSize", 52428800);
  e.setBoolean("externalType", false);
  e.setBoolean("video", false);
  e.setBoolean("audio", true);
  // The explicit mark takes room after the title, or in the icon view, so the sample has it too.
  e.setBoolean("explicit", true);
  e.setInt64("playState", BWEpisode::kUnplayed);
  return e;
}

// Builds a whole lockup, observers included, just to measure it, which is worth avoiding for each
// row; the collection cell keeps the result. The lockup stays collapsed, so the line limits apply.
double BWEpisodeLockup::estimatedHeightForWidth(double width, uint64_t style) {
  auto lockup = std::make_shared<BWEpisodeLockup>();
  lockup->setStyle(style);
  lockup->setEpisode(mockEpisode());
  return lockup->sizeThatFits({width, kUnbounded}).height;
}

// ---- creation ----

BWEpisodeLockup::BWEpisodeLockup(Rect frame) : View(frame) {
  // Has to be decided before configureSubviews(), which creates either text views or labels
  // according to it.
  textViews_ = useTextViews();
  // Needed by configureSubviews(): moreAction() takes its pointer and updateColors() hands it the
  // theme.
  actionController_ = std::make_shared<BWEpisodeActionController>();
  configureSubviews();
  // Until this is true, setStyle() skips its test for an unchanged style, so the setStyle(0) in
  // configureSubviews() does its full work even if style_ is already 0.
  initialised_ = true;
  shouldShowNowPlaying_ = true;
  observer_ = std::make_shared<Observer>(this);
  observer_->self_ = observer_;
  BWReachability::sharedInstance().addObserver(observer_);
  auto& centre = plat::LocalNotificationCenter::shared();
  // Both are posted on the main thread (the reachability and the text size).
  airplaneToken_ = centre.addObserver(BWReachability::kAirplaneModeChangedNotification,
                                      [this](const std::string&, const plat::ValueRef&) { airplaneModeChanged(); });
  textSizeToken_ = centre.addObserver(plat::ui::kContentSizeCategoryDidChangeNotification,
                                      [this](const std::string&, const plat::ValueRef&) { contentSizeCategoryDidChange(); });
}

BWEpisodeLockup::~BWEpisodeLockup() {
  // Comes first, so that a change already waiting on the main queue finds no lockup and does
  // nothing. The two notification callbacks capture this, so their tokens have to go as well.
  observer_->lockup_ = nullptr;
  BWReachability::sharedInstance().removeObserver(observer_);
  plat::LocalNotificationCenter::shared().removeObserver(airplaneToken_);
  plat::LocalNotificationCenter::shared().removeObserver(textSizeToken_);
}

void BWEpisodeLockup::configureSubviews() {
  // The toolkit's layers have no group opacity to turn off: a dimmed lockup's
  // subviews are each drawn at its alpha.
  addSubview(textViews_ ? std::static_pointer_cast<View>(titleTextView()) : std::static_pointer_cast<View>(titleLabel()));
  addSubview(textViews_ ? std::static_pointer_cast<View>(descriptionTextView())
                        : std::static_pointer_cast<View>(descriptionLabel()));
  if (auto button = actionButton()) addSubview(button);
  if (!expanded_) addSubview(moreButton());
  updateColors();
  setStyle(0);
  setShowsMoreButton(true);
}

const std::shared_ptr<plat::ui::TextView>& BWEpisodeLockup::titleTextView() {
  if (!titleTextView_) {
    auto v = std::make_shared<plat::ui::TextView>();
    v->setEditable(false);
    v->setScrollEnabled(false);
    // Off, so that the text does not take touches meant for the row.
    v->setUserInteractionEnabled(false);
    v->setBackgroundColor(std::nullopt);
    v->setDataDetectorTypes(0);
    v->setFont(titleFontForStyle(style_));
    // With no padding the text starts exactly at the frame's left edge, where the layout has
    // computed its x position.
    v->setLineFragmentPadding(0);
    v->setLineBreakMode(plat::ui::LineBreakMode::kTruncateTail);
    titleTextView_ = v;
  }
  return titleTextView_;
}

const std::shared_ptr<plat::ui::TextView>& BWEpisodeLockup::descriptionTextView() {
  if (!descriptionTextView_) {
    auto v = std::make_shared<plat::ui::TextView>();
    v->setEditable(false);
    v->setScrollEnabled(false);
    v->setUserInteractionEnabled(false);
    v->setBackgroundColor(std::nullopt);
    v->setDataDetectorTypes(0);
    v->setClipsToBounds(false);
    v->setFont(descriptionFont());
    v->setLineFragmentPadding(0);
    v->setLineBreakMode(plat::ui::LineBreakMode::kTruncateTail);
    descriptionTextView_ = v;
  }
  return descriptionTextView_;
}

const std::shared_ptr<plat::ui::Label>& BWEpisodeLockup::titleLabel() {
  if (!titleLabel_) {
    titleLabel_ = std::make_shared<plat::ui::Label>();
    titleLabel_->setBackgroundColor(std::nullopt);
    titleLabel_->setFont(titleFontForStyle(style_));
  }
  return titleLabel_;
}

const std::shared_ptr<plat::ui::Label>& BWEpisodeLockup::descriptionLabel() {
  if (!descriptionLabel_) {
    descriptionLabel_ = std::make_shared<plat::ui::Label>();
    descriptionLabel_->setBackgroundColor(std::nullopt);
    descriptionLabel_->setFont(descriptionFont());
  }
  return descriptionLabel_;
}

// The text view or label in use, as a plain view, so that placing and measuring need no branch of
// their own.
plat::ui::View& BWEpisodeLockup::_titleView() {
  return textViews_ ? static_cast<View&>(*titleTextView()) : static_cast<View&>(*titleLabel());
}
plat::ui::View& BWEpisodeLockup::_descriptionView() {
  return textViews_ ? static_cast<View&>(*descriptionTextView()) : static_cast<View&>(*descriptionLabel());
}
std::string BWEpisodeLockup::titleText() { return textViews_ ? titleTextView()->text() : titleLabel()->text(); }
std::string BWEpisodeLockup::descriptionText() {
  return textViews_ ? descriptionTextView()->text() : descriptionLabel()->text();
}

const std::shared_ptr<plat::ui::ImageView>& BWEpisodeLockup::playStatusView() {
  if (!playStatusView_) playStatusView_ = std::make_shared<plat::ui::ImageView>();
  return playStatusView_;
}

// Made with the theme of the moment; later themes reach it through updateColors().
const std::shared_ptr<BWEpisodeStateView>& BWEpisodeLockup::iconView() {
  if (!iconView_) {
    iconView_ = std::make_shared<BWEpisodeStateView>();
    iconView_->setVertical(true);
    iconView_->setColorTheme(theme_);
  }
  return iconView_;
}

// Font, title and size are fixed when the button is made, which is why a change of text size
// throws it away and makes another.
const std::shared_ptr<BWTouchInsetsButton>& BWEpisodeLockup::moreButton() {
  if (!moreButton_) {
    auto b = std::make_shared<BWTouchInsetsButton>();
    b->setTitle(RWLocalization::string("more..."), plat::ui::controlstate::kNormal);
    b->titleLabel()->setFont(descriptionBoldFont());
    b->setTitleColor(themeTintColor(), plat::ui::controlstate::kNormal);
    // The layout reads the button's size from its frame, so the frame must fit the title before
    // the first layout.
    b->sizeToFit();
    b->setTouchInsets({-16, -8, -8, -12});
    b->addTarget(this, "moreButtonTapped:", [this](plat::ui::Control& sender) {
      moreButtonTapped(static_cast<plat::ui::Button&>(sender));
    }, plat::ui::controlevent::kTouchUpInside);
    moreButton_ = b;
  }
  return moreButton_;
}

const std::shared_ptr<BWMoreActionSheetAction>& BWEpisodeLockup::moreAction() {
  if (!moreAction_) {
    moreAction_ = BWMoreActionSheetAction::action();
    moreAction_->setController(actionController_.get());
    // The lockup is held weakly through its address check: the block runs
    // only while the action belongs to this lockup's controller.
    BWEpisodeLockup* self = this;
    // The block is stored in the action itself; a shared pointer here would make the action keep
    // itself alive.
    std::weak_ptr<RWAction> weakAction = moreAction_;
    moreAction_->setActionBlock([self, weakAction](RWActionController& controller, plat::ui::View* sender) {
      auto action = std::static_pointer_cast<RWActionSheetAction>(weakAction.lock());
      if (!action || action->controller() != &controller) return;
      // Handed over at the tap, so the sheet's actions are for the episode shown now, not the one
      // shown when the action was made.
      controller.setActionObject(self->episode_);
      action->showActionSheetWithActions(controller.availableActions(), sender);
    });
  }
  return moreAction_;
}

std::shared_ptr<plat::ui::Button> BWEpisodeLockup::actionButton() { return moreAction()->button(); }

// ---- content ----

void BWEpisodeLockup::setEpisode(const BWEpisode& episode) {
  episode_ = episode;
  // An empty episode is stored but not drawn: the old texts stay in the views until a real episode
  // arrives.
  if (episode_) update();
}

void BWEpisodeLockup::setStyle(uint64_t style) {
  if (style == style_ && initialised_) return;
  style_ = style;
  // Reads style_ for the placeholder's size, so style_ must be set first.
  setShowsArtwork(showsArtworkForStyle(style));
  setTitleLineLimit(titleNumberOfLinesForStyle(style));
  updateTitleFontIfNeeded();
  // Whole sizes are kept per style, but the description's size is not, and it was measured for the
  // old one.
  invalidateSizeMetrics();
  setNeedsLayout();
}

void BWEpisodeLockup::setTitleLineLimit(int lines) {
  if (textViews_)
    titleTextView()->setMaximumNumberOfLines(lines);
  else
    titleLabel()->setNumberOfLines(lines);
}

int BWEpisodeLockup::descriptionLineLimit() const { return descriptionLines_; }

// A limit of 0 means no limit and is used while expanded.
void BWEpisodeLockup::_setNumberOfLinesForDescription(int lines) {
  if (lines == descriptionLines_) return;
  descriptionLines_ = lines;
  // The kept size was measured under the old limit. Dropping it here lets
  // exactDescriptionSizeForOrigin() trust whatever size it finds after setting the limit.
  descriptionSize_ = {0, 0};
  if (textViews_)
    descriptionTextView()->setMaximumNumberOfLines(lines);
  else
    descriptionLabel()->setNumberOfLines(lines);
}

void BWEpisodeLockup::setEditing(bool editing) {
  if (editing == editing_) return;
  editing_ = editing;
  updateMoreButtonVisibility();
}

void BWEpisodeLockup::setExpanded(bool expanded) {
  if (expanded == expanded_) return;
  expanded_ = expanded;
  updateMoreButtonVisibility();
  // Whether the title wraps is not known here, so several lines are assumed; the next layout
  // measures the title and corrects the limit.
  _setNumberOfLinesForDescription(expanded ? 0 : descriptionNumberOfLinesForStyle(style_, true));
  // The description cache is asked separately for expanded and collapsed text, so the text is
  // fetched again.
  if (episode_) updateDescriptionText();
  setNeedsLayout();
}

void BWEpisodeLockup::setPlaying(bool playing) {
  if (playing == playing_) return;
  // The caller's flag is drawn as given: read again from the player, a
  // paused current episode would take the mark straight back.
  playing_ = playing;
  applyPlayStatusIcons();
  updateIconView();
}

void BWEpisodeLockup::setColorTheme(const std::optional<BWColorTheme>& theme) {
  // Equal themes, or none before and after, stop here and spare the rebuilding of the coloured
  // texts.
  if (theme_.has_value() == theme.has_value() && (!theme || theme_->isEqual(*theme))) return;
  theme_ = theme;
  updateColors();
}

void BWEpisodeLockup::setShowsExplicitIcon(bool on) {
  if (on == showsExplicitIcon_) return;
  showsExplicitIcon_ = on;
  // On low-end hardware the mark is one of the state view's icons; otherwise it becomes an image
  // at the end of the title, and the title has to be built again.
  if (useLayoutForLowEndHardware()) {
    iconView()->setIsExplicit(on);
  } else {
    titleImage_ = on ? BWEpisodeStateView::explicitIcon() : nullptr;
    updateTitleIncludingIcons();
  }
  setNeedsLayout();
}

bool BWEpisodeLockup::showsSavedIcon() { return iconView()->saved(); }
void BWEpisodeLockup::setShowsSavedIcon(bool on) { iconView()->setSaved(on); }

void BWEpisodeLockup::setShowsMoreButton(bool on) {
  if (on == showsMoreButton_) return;
  showsMoreButton_ = on;
  if (on)
    addSubview(moreButton());
  else if (moreButton_)
    moreButton_->removeFromSuperview();
  setNeedsLayout();
}

// The button shows only on a collapsed row that is not being edited.
void BWEpisodeLockup::updateMoreButtonVisibility() { setShowsMoreButton(!expanded_ && !editing_); }

void BWEpisodeLockup::setShowsArtwork(bool on) {
  if (on == showsArtwork_) return;
  showsArtwork_ = on;
  if (on) {
    // The default picture stands in until the podcast's own is loaded, and gives the view its
    // size.
    artworkView_ = std::make_shared<plat::ui::ImageView>(defaultArtworkForStyle(style_));
    artworkView_->layer()->setBorder(pixel(), ColorBWAdditions::artworkBorderColor());
    artworkView_->sizeToFit();
    addSubview(artworkView_);
    artworkKey_.reset();
    // Does nothing while there is no episode; update() starts the loading later.
    beginLoadingArtwork();
  } else if (artworkView_) {
    artworkView_->removeFromSuperview();
    artworkView_.reset();
  }
  setNeedsLayout();
}

void BWEpisodeLockup::showArtwork(const plat::image::ImageRef& image) {
  // A failed load brings no image and leaves the current picture in place.
  if (artworkView_ && image) artworkView_->setImage(image);
}

void BWEpisodeLockup::beginLoadingArtwork() {
  if (!artworkView_ || !episode_) return;
  const std::string key = episode_.podcastUuid();
  if (key.empty()) return;
  const Size size = artworkSizeForStyle(style_);
  auto store = BWImageStore::defaultStore();
  // A picture already in memory is shown at once, with no detour through the asynchronous load.
  if (auto image = store->imageInMemoryForKeySize(key, size)) {
    showArtwork(image);
    return;
  }
  // shared_from_this() needs a shared owner, which the lockup lacks during construction; no
  // episode is set then, so the method has already returned. The weak pointer keeps a slow load
  // from holding the lockup.
  std::weak_ptr<View> weak = std::static_pointer_cast<View>(shared_from_this());
  store->asyncImageForKeySize(key, size, 1, [weak, key](plat::image::ImageRef image, std::string) {
    auto self = std::static_pointer_cast<BWEpisodeLockup>(weak.lock());
    // A reused lockup may show another podcast's episode by now.
    if (!self || !self->episode_ || self->episode_.podcastUuid() != key) return;
    self->showArtwork(image);
  });
}

// ---- updates ----

void BWEpisodeLockup::update() {
  // The kept sizes belong to the old texts, and sizeCacheKey() does not contain the content.
  invalidateSizeMetrics();
  const bool fontChanged = updateTitleFontIfNeeded();
  // With an image in the title, a font change has already rebuilt it inside
  // updateTitleFontIfNeeded(), so it is not built twice.
  if (!(fontChanged && titleImage_)) updateTitleIncludingIcons();
  // A changed reason has already refreshed the description through setDisabledReason(), so it is
  // fetched here only when the reason stayed the same.
  if (!updateDisabledReason()) updateDescriptionText();
  if (artworkView_) beginLoadingArtwork();
  updateIcons();
  setNeedsLayout();
}

void BWEpisodeLockup::updateTitleIncludingIcons() {
  const std::string title = episode_ ? episode_.bestTitle() : std::string();
  // Labels take the plain title in either case; the image needs a text view.
  if (!titleImage_ || !textViews_) {
    if (textViews_)
      titleTextView()->setText(title);
    else
      titleLabel()->setText(title);
  } else {
    AttributedString text;
    if (!title.empty()) text.append(plat::text::toUTF16(title), {});
    text.append(u" ", {});
    auto attachment = plat::Value::dictionary();
    attachment->setEntry("name", plat::Value::string(kExplicitAttachmentName));
    attachment->setEntry("width", plat::Value::float64(titleImage_->size().width));
    attachment->setEntry("height", plat::Value::float64(titleImage_->size().height));
    // U+FFFC is the character that stands for an attachment. The title "News" becomes "News", a
    // space and this character, 6 units long.
    text.append(u"\uFFFC", {{plat::ui::kAttachmentAttributeName, attachment}});
    // Attributed text carries its own font and colour, over its whole length, so a later change of
    // either has to come through here again.
    text.addAttributes({0, text.length()}, {{plat::text::kFontAttributeName, _currentTitleFont().toValue()},
                                            {plat::ui::kColorAttribute, colorValue(_currentTitleColor())}});
    titleTextView()->setAttachmentImage(kExplicitAttachmentName, titleImage_);
    titleTextView()->setAttributedText(text);
  }
  setNeedsLayout();
}

// Returns true only if the font was replaced. It compares with the font the view really has, so a
// repeated call costs little.
bool BWEpisodeLockup::updateTitleFontIfNeeded() {
  const Font font = titleFontForStyle(style_);
  if (font == _currentTitleFont()) return false;
  if (textViews_)
    titleTextView()->setFont(font);
  else
    titleLabel()->setFont(font);
  if (titleImage_) updateTitleIncludingIcons();
  return true;
}

void BWEpisodeLockup::updateDescriptionText() {
  if (episode_) {
    // The text depends on the expansion and on the reason the episode cannot be played, so a
    // change of either must lead here.
    auto text = BWEpisodeDescriptionCache::sharedInstance().descriptionForEpisode(episode_, expanded_,
                                                                               episode_.reasonForNotPlayable());
    if (textViews_) {
      if (text && !text->empty()) {
        // The colour goes on a copy, which leaves the cached text without one and open to any
        // theme.
        AttributedString copy = *text;
        copy.addAttributes({0, copy.length()}, {{plat::ui::kColorAttribute, colorValue(_currentDescriptionColor())}});
        descriptionTextView()->setAttributedText(copy);
      } else {
        // Clears what the previous episode left behind.
        descriptionTextView()->setAttributedText({});
      }
    } else {
      // A label gets the characters alone, without fonts or colours from the attributed text.
      descriptionLabel()->setText(text ? text->utf8() : std::string());
    }
  }
  invalidateSizeMetrics();
  setNeedsLayout();
}

// Returns true when the reason changed, and then description, icons and alpha are already up to
// date; callers use this to skip their own refresh. No episode counts as reason 0.
bool BWEpisodeLockup::updateDisabledReason() {
  const int64_t reason = episode_ ? episode_.reasonForNotPlayable() : 0;
  if (reason == disabledReason_) return false;
  setDisabledReason(reason);
  return true;
}

void BWEpisodeLockup::setDisabledReason(int64_t reason) {
  if (reason == disabledReason_) return;
  disabledReason_ = reason;
  // Any reason other than 0 dims the whole row.
  setAlpha(reason != 0 ? plat::ui::kDisabledContentAlpha : 1);
  if (episode_) {
    updateDescriptionText();
    updateIcons();
  }
  // Told only while expanded, when the description has no line limit and a different text can
  // change the height by any number of lines.
  if (expanded_ && delegate_) delegate_->lockupDidChangeSize(*this);
}

void BWEpisodeLockup::updateIcons() {
  if (!episode_) return;
  setShowsExplicitIcon(episode_.isExplicit());
  setShowsSavedIcon(episode_.isSaved());
  updatePlayStatusIcons();
  // Last, because it shows or removes the icon view according to the states set just before.
  updateIconView();
}

void BWEpisodeLockup::updatePlayStatusIcons() {
  auto player = BWPlayerController::sharedInstance();
  // Asks the player, so a flag given earlier through setPlaying() is replaced here.
  playing_ = episode_ && player && player->isPlayingEpisodeUuid(episode_.uuid());
  applyPlayStatusIcons();
}

// Playing comes first, if the lockup may show it. A back-catalogue episode gets 4 with a playhead
// above 15, so 20 gives 4 and 15 still gives 3. Any other episode shows its stored play state.
void BWEpisodeLockup::applyPlayStatusIcons() {
  uint64_t status = 0;
  if (playing_ && shouldShowNowPlaying_)
    status = 5;
  else if (episode_ && episode_.isBackCatalogItem())
    status = episode_.playhead() > 15 ? 4 : 3;
  else if (episode_)
    status = uint64_t(episode_.playState());
  iconView()->setPlayStatus(status);
}

void BWEpisodeLockup::updateAssetStatusIcons() {
  if (!episode_) return;
  uint64_t status = 2;
  if (episode_.isExternalType())
    status = 1;
  else if (!BWReachability::sharedInstance().isReachable() || episode_.feedDeleted())
    status = 3;
  iconView()->setAssetStatus(status);
}

void BWEpisodeLockup::updateIconView() {
  const auto& icons = iconView();
  // An icon view with nothing to show leaves the row. One with icons is resized before layout,
  // which takes its size from its frame.
  if (icons->isNotEmpty()) {
    icons->updateSizeIfNeeded();
    if (!icons->superview()) addSubview(icons);
  } else if (icons->superview()) {
    icons->removeFromSuperview();
  }
  setNeedsLayout();
}

void BWEpisodeLockup::updateColors() {
  ++colorUpdates_;
  const BWColorTheme* theme = ColorBWColorTheme::of(theme_);
  const Color primary = ColorBWColorTheme::primaryTextColorForTheme(theme);
  const Color secondary = ColorBWColorTheme::secondaryTextColorForTheme(theme);
  if (textViews_) {
    titleTextView()->setTextColor(primary);
    descriptionTextView()->setTextColor(secondary);
  } else {
    titleLabel()->setTextColor(primary);
    descriptionLabel()->setTextColor(secondary);
  }
  iconView()->setColorTheme(theme_);
  actionController_->setColorTheme(theme_);
  // The action button's template image follows its tint.
  if (auto button = actionButton()) {
    button->setTintColor(ColorBWColorTheme::tintColorForTheme(theme));
    button->setTitleColor(themeTintColor(), plat::ui::controlstate::kNormal);
  }
  // Not created just for this: a button made later picks up the tint in moreButton().
  if (moreButton_) moreButton_->setTitleColor(themeTintColor(), plat::ui::controlstate::kNormal);
  // The colours live in the texts' attributes too.
  if (titleImage_) updateTitleIncludingIcons();
  if (episode_) updateDescriptionText();
}

// The theme's tint, else the system tint a system-type button takes (the
// toolkit's buttons are made custom by their subclasses' constructors).
Color BWEpisodeLockup::themeTintColor() const {
  return ColorBWColorTheme::tintColorForTheme(ColorBWColorTheme::of(theme_)).value_or(plat::ui::kDefaultTintColor);
}

// Read from the view and not worked out from the style, so the layout measures with the font that
// is really drawn.
plat::ui::Font BWEpisodeLockup::_currentTitleFont() {
  return textViews_ ? titleTextView()->font() : titleLabel()->font();
}
plat::ui::Font BWEpisodeLockup::_currentDescriptionFont() {
  return textViews_ ? descriptionTextView()->font() : descriptionLabel()->font();
}
Color BWEpisodeLockup::_currentTitleColor() {
  return textViews_ ? titleTextView()->textColor() : titleLabel()->textColor();
}
Color BWEpisodeLockup::_currentDescriptionColor() {
  return textViews_ ? descriptionTextView()->textColor() : descriptionLabel()->textColor();
}

void BWEpisodeLockup::updateActionSheetsAndPopovers() {
  if (moreAction_) {
    // One of the two is updated, the sheet if the action answers for it, else the popover; the
    // controller's own follow in either case.
    if (moreAction_->answersUpdateActionSheet())
      moreAction_->updateActionSheet();
    else if (moreAction_->answersUpdatePopover())
      moreAction_->updatePopover();
  }
  actionController_->updateActionSheetsAndPopovers();
}

void BWEpisodeLockup::dismissActionSheetsAndPopovers() {
  if (moreAction_) {
    if (moreAction_->answersDismissActionSheet())
      moreAction_->dismissActionSheet();
    else if (moreAction_->answersDismissPopover())
      moreAction_->dismissPopover();
  }
  actionController_->dismissActionSheetsAndPopovers();
}

void BWEpisodeLockup::moreButtonTapped(plat::ui::Button& button) {
  if (delegate_) delegate_->lockupMoreButtonTapped(*this, button);
}

void BWEpisodeLockup::prepareForReuse() {
  // The episode goes first: with none set, setExpanded() and setDisabledReason() reset their state
  // without building texts for a row about to change.
  setEpisode(BWEpisode());
  setExpanded(false);
  // Dropped before the reason is reset, so the old delegate hears of no size change. The owner has
  // to set itself again afterwards.
  setDelegate(nullptr);
  actionController_->prepareForReuse();
  setDisabledReason(0);
  invalidateSizeMetrics();
  invalidateLayoutMargins();
  // Set directly, without redrawing the icons; the next setEpisode() does that.
  playing_ = false;
  shouldShowNowPlaying_ = true;
  // Back to the default picture, so that the old podcast's artwork does not show while the next
  // one loads.
  if (artworkView_ && artworkView_->image()) artworkView_->setImage(defaultArtworkForStyle(style_));
}

void BWEpisodeLockup::reachabilityChangedFrom(bool, bool) {
  // A changed reason has refreshed the icons already. An unchanged one refreshes them only if it
  // is 2; with any other, the row stays as it is.
  if (!updateDisabledReason() && disabledReason_ == 2 && episode_) updateIcons();
}

void BWEpisodeLockup::airplaneModeChanged() {
  // As for reachability, but the icons are refreshed under any unchanged reason.
  if (!updateDisabledReason() && episode_) updateIcons();
}

void BWEpisodeLockup::contentSizeCategoryDidChange() {
  if (moreButton_) moreButton_->removeFromSuperview();
  // The old button has the old font and size, so it is dropped and made again when next needed.
  moreButton_.reset();
  if (showsMoreButton_) {
    // Cleared first because setShowsMoreButton(true) returns at once when the flag is already
    // true, and the new button would not be added.
    showsMoreButton_ = false;
    setShowsMoreButton(true);
  }
}

// ---- layout and measurement ----

BWEpisodeLockup::EdgeInsets BWEpisodeLockup::_layoutMarginsForViewWidth(double width) {
  // Margins of all zeros mean that none are kept. Kept ones are returned whatever width is passed,
  // which is why setFrame() and setBounds() drop them when the width changes.
  if (margins_.top != 0 || margins_.left != 0 || margins_.bottom != 0 || margins_.right != 0) return margins_;
  EdgeInsets m = ViewBWAdditions::bw_layoutMarginsForWidth(width);
  const double maxWidth = maximumContentWidthForStyle(style_);
  // Wide rows centre their content: with width 1000, margins of 20 and a widest content of 700,
  // 960 is too much and both sides become 150.
  if (width - m.left - m.right > maxWidth) {
    m.left = m.right = RWRoundToPixel((width - maxWidth) / 2);
  } else if (!ViewBWAdditions::bw_areMarginsGenerousForWidth(width)) {
    // Rows without generous margins give up a quarter of the left one, so 16 becomes 12; the right
    // one stays.
    m.left *= 0.75;
  }
  margins_ = m;
  return m;
}

BWEpisodeLockup::EdgeInsets BWEpisodeLockup::_layoutMargins() { return _layoutMarginsForViewWidth(bounds().size.width); }

// Leaves the margins alone, since they do not depend on the texts.
void BWEpisodeLockup::invalidateSizeMetrics() {
  sizeCache_.clear();
  descriptionSize_ = {0, 0};
}

void BWEpisodeLockup::invalidateLayoutMargins() { margins_ = {}; }

void BWEpisodeLockup::layoutMarginsDidChange() {
  invalidateLayoutMargins();
  setNeedsLayout();
}

// One and a half line heights divide one line from several: with a line height of 20 the limit is
// 30, so a title 20 high is single and one 40 high is not.
bool BWEpisodeLockup::isLabelMultipleLinesWithFrame(const Rect& frame, const Font& font) {
  return frame.size.height >= floorToPixel(1.5 * font.lineHeight());
}

BWEpisodeLockup::Rect BWEpisodeLockup::artworkFrameForStyle(uint64_t style) {
  if (!showsArtworkForStyle(style)) return {};
  const EdgeInsets m = _layoutMargins();
  // The 24 points right of the margin are the column of the state icons, which start at the margin
  // itself.
  return {{RWRoundToPixel(m.left + 24), style == 2 ? 16.0 : 8.0}, artworkSizeForStyle(style)};
}

BWEpisodeLockup::Point BWEpisodeLockup::titleOriginForViewWidth(double, const Rect& artwork, uint64_t style) {
  const EdgeInsets m = _layoutMargins();
  // Taking this offset off lines up the capitals, not the top of the line box: in style 0 with an
  // offset of 4 the title's frame starts at 12 and its capitals at 16.
  const double cap = capOffset(_currentTitleFont());
  double x = 0, y = 0;
  switch (style) {
    case 0: x = RWRoundToPixel(m.left + 24); y = 16 - cap; break;
    case 1: x = RWRoundToPixel(m.left + 24); y = 13 - cap; break;
    case 2: x = maxX(artwork) + 8; y = artwork.origin.y + 6.5 - cap; break;
    // The capitals start one pixel below the artwork's top edge.
    case 3: x = maxX(artwork) + 8; y = artwork.origin.y - cap + pixel(); break;
    default: break;
  }
  return {x, RWRoundToPixel(y)};
}

BWEpisodeLockup::Rect BWEpisodeLockup::actionButtonFrameForViewWidth(double width, double titleOriginY) {
  auto button = actionButton();
  const Size s = button ? button->frame().size : Size{0, 0};
  const double lineHeight = _currentTitleFont().lineHeight();
  // Centres the button on the title's first line, however many lines follow: a line height of 20
  // and a button 30 high put it 5 points above the title's top. Its right edge lies on the right
  // margin.
  return {{width - s.width - _layoutMargins().right, titleOriginY + RWRoundToPixel((lineHeight - s.height) / 2)}, s};
}

// The smallest rectangle around both buttons. An empty one is left out, since its origin would
// otherwise stretch the result: x from 300 to 330 and from 260 to 290 give 260 to 330.
BWEpisodeLockup::Rect BWEpisodeLockup::buttonsFrameForActionButtonFrame(const Rect& action, const Rect& download) {
  if (isEmpty(download)) return action;
  if (isEmpty(action)) return download;
  const double x = std::min(action.origin.x, download.origin.x), y = std::min(action.origin.y, download.origin.y);
  return {{x, y}, {std::max(maxX(action), maxX(download)) - x, std::max(maxY(action), maxY(download)) - y}};
}

BWEpisodeLockup::Size BWEpisodeLockup::titleSizeForViewWidth(double width, Point origin, const Rect& buttons,
                                                             uint64_t) {
  const EdgeInsets m = _layoutMargins();
  if (textViews_) {
    auto& v = *titleTextView();
    if (v.frame().origin.x != origin.x || v.frame().origin.y != origin.y) v.setFrame({origin, v.frame().size});
    std::vector<Rect> exclusions;
    if (!isEmpty(buttons))
      exclusions.push_back({{buttons.origin.x - origin.x - 5, buttons.origin.y - origin.y},
                            {buttons.size.width + 5, buttons.size.height}});
    v.setExclusionRects(std::move(exclusions));
  }
  // A text view flows around the buttons and may use the full width below them; a label cannot, so
  // all its lines end 8 points before the buttons.
  const double right = (textViews_ || isEmpty(buttons)) ? width - m.right : buttons.origin.x - 8;
  const double w = right - origin.x;
  const double h = _titleView().sizeThatFits({w, kUnbounded}).height;
  return {w, h};
}

BWEpisodeLockup::Point BWEpisodeLockup::descriptionOriginForArtworkFrame(const Rect& artwork, const Rect& title,
                                                                         uint64_t style) {
  const Font titleFont = _currentTitleFont();
  switch (style) {
    case 0:
    case 1:
    case 3:
      // Works from baseline to baseline: from the title's last one, a line height plus the line
      // gap less four pixels leads to the description's first, and the top offset then leads up to
      // the frame's top.
      return {title.origin.x, RWRoundToPixel(maxY(title) + titleFont.lineHeight() + leading(titleFont) - 4 * pixel() -
                                              bottomOffset(titleFont) - topOffset(descriptionFont()))};
    case 2:
      // Starts below whichever reaches lower. Artwork ending at 80 and a title ending at 90 with a
      // bottom offset of 5 give 85; 8 more, less a cap offset of 4, makes 89.
      return {artwork.origin.x, RWRoundToPixel(std::max(maxY(artwork), maxY(title) - bottomOffset(titleFont)) + 8 -
                                               capOffset(descriptionBoldFont()))};
    default: return {0, 0};
  }
}

// In styles 0 and 2 the text starts at the margin plus 24, in 1 and 3 at the title. With width 400
// and margins of 16, style 2 gets 344, while style 3, whose title starts at 118, gets 266.
double BWEpisodeLockup::descriptionWidthForOrigin(Point, double width, const Rect& title, const Rect&, uint64_t style) {
  const EdgeInsets m = _layoutMargins();
  switch (style) {
    case 0:
    case 2: return width - (m.left + 24) - m.right;
    case 1:
    case 3: return width - title.origin.x - m.right;
    default: return 0;
  }
}

BWEpisodeLockup::Size BWEpisodeLockup::exactDescriptionSizeForOrigin(Point origin, double width, const Rect& title,
                                                                     const Rect& action, const Rect& download,
                                                                     uint64_t style) {
  const bool multi = isLabelMultipleLinesWithFrame(title, _currentTitleFont());
  // Must come before the kept size is looked at: a changed limit clears that size, so an outdated
  // one cannot be returned.
  _setNumberOfLinesForDescription(expanded_ ? 0 : descriptionNumberOfLinesForStyle(style, multi));
  if (descriptionSize_.width != 0 || descriptionSize_.height != 0) return descriptionSize_;
  const double w = descriptionWidthForOrigin(origin, width, title, download, style);
  if (textViews_) {
    const Rect buttons = buttonsFrameForActionButtonFrame(action, download);
    std::vector<Rect> exclusions;
    // The buttons matter here only if they hang down past a short title into the description; then
    // the text flows around them.
    if (intersects(buttons, {origin, {w, kUnbounded}}))
      exclusions.push_back({{buttons.origin.x - origin.x, buttons.origin.y - origin.y}, buttons.size});
    descriptionTextView()->setExclusionRects(std::move(exclusions));
  }
  descriptionSize_ = {w, _descriptionView().sizeThatFits({w, kUnbounded}).height};
  return descriptionSize_;
}

BWEpisodeLockup::Rect BWEpisodeLockup::moreButtonFrameForDescriptionFrame(const Rect& description, uint64_t) {
  // The empty rectangle tells heightForWidth() that the description is the lowest part.
  if (!showsMoreButton_) return {};
  const Font bold = descriptionBoldFont();
  const Size s = moreButton()->frame().size;
  // Puts the button's text one bold line height below the description's last line, as if it were
  // the next line.
  return {{description.origin.x,
           RWRoundToPixel(maxY(description) + bold.lineHeight() - bottomOffset(bold) - topOffset(bold))},
          s};
}

BWEpisodeLockup::Rect BWEpisodeLockup::iconsViewFrameForArtworkFrame(const Rect&, const Rect& title, uint64_t) {
  const Size s = iconView()->frame().size;
  // The icons stand in the margin column, their top two pixels above the top of the title's
  // capitals.
  return {{_layoutMargins().left, RWRoundToPixel(title.origin.y + capOffset(_currentTitleFont())) - 2 * pixel()}, s};
}

// The order is fixed, as each frame builds on earlier ones: the title needs the buttons, the
// description the title, the more button the description. With place false no frame is applied at
// the end, yet measuring still sets line limits, exclusions and the title text view's origin.
BWEpisodeLockup::Frames BWEpisodeLockup::computeFrames(double width, bool place) {
  Frames f;
  f.artwork = artworkFrameForStyle(style_);
  if (place && artworkView_) artworkView_->setFrame(f.artwork);
  const Point titleOrigin = titleOriginForViewWidth(width, f.artwork, style_);
  f.action = actionButtonFrameForViewWidth(width, titleOrigin.y);
  if (place)
    if (auto button = actionButton()) button->setFrame(f.action);
  const Rect download = downloadButtonFrameForActionButtonFrame(f.action, titleOrigin.y);
  f.buttons = buttonsFrameForActionButtonFrame(f.action, download);
  f.title = {titleOrigin, titleSizeForViewWidth(width, titleOrigin, f.buttons, style_)};
  if (place) _titleView().setFrame(f.title);
  const Point descriptionOrigin = descriptionOriginForArtworkFrame(f.artwork, f.title, style_);
  f.description = {descriptionOrigin,
                   exactDescriptionSizeForOrigin(descriptionOrigin, width, f.title, f.action, download, style_)};
  if (place) {
    _descriptionView().setFrame(f.description);
    fixEmptyTextContainers();
  }
  f.more = moreButtonFrameForDescriptionFrame(f.description, style_);
  if (place && showsMoreButton_) {
    const Rect more = f.more;
    // Without this the button would slide to its new place whenever the layout runs inside an
    // animation.
    plat::ui::ViewAnimation::performWithoutAnimation([&] { moreButton()->setFrame(more); });
  }
  f.icons = iconsViewFrameForArtworkFrame(f.artwork, f.title, style_);
  // An icon view that is not in the row is left alone.
  if (place && iconView_ && iconView_->superview() == this) iconView_->setFrame(f.icons);
  return f;
}

void BWEpisodeLockup::layoutSubviews() {
  View::layoutSubviews();
  computeFrames(bounds().size.width, true);
}

double BWEpisodeLockup::heightForWidth(double width, uint64_t style) {
  ++measurements_;
  // Styles above 3 have no layout, so they get a fixed height.
  if (style > 3) return 100;
  const Frames f = computeFrames(width, false);
  double bottom = !isEmpty(f.more) ? maxY(f.more) : f.description.origin.y + f.description.size.height;
  // Taken off so that the padding counts from the last baseline and not from the bottom of the
  // line box.
  bottom -= bottomOffset(descriptionFont());
  // The padding grows with the text size but does not fall below 8.
  const double pad = std::max(8.0, FontBWAdditions::bw_scaledValueForValue(titleFontForStyle(style), 8));
  double height = 0;
  // With bottom at 100 and a padding of 8, styles 0 and 2 give 116 and style 1 gives 113. Style 3
  // gives 108, because its artwork ends at 78; a short text there would leave the artwork to
  // decide.
  switch (style) {
    case 0:
    case 2: height = bottom + 2 * pad; break;
    case 1: height = bottom + 5 + pad; break;
    default: height = std::max(maxY(f.artwork), bottom) + pad; break;
  }
  return RWRoundToPixel(height);
}

// Holds style, expansion and proposed size, such as "0-c-{320, 100}". Content is not part of it,
// so each change of text must clear the cache.
std::string BWEpisodeLockup::sizeCacheKey(Size proposed) const {
  return plat::text::format("%lu-%@-%@", static_cast<unsigned long>(style_), expanded_ ? "e" : "c",
                            plat::text::format("{%g, %g}", proposed.width, proposed.height));
}

BWEpisodeLockup::Size BWEpisodeLockup::sizeThatFits(Size proposed) const {
  // Measuring sets up the text views and fills the caches, which a const method may not do on
  // itself.
  auto* self = const_cast<BWEpisodeLockup*>(this);
  const std::string key = sizeCacheKey(proposed);
  if (auto it = sizeCache_.find(key); it != sizeCache_.end()) return it->second;
  // Stores the margins that computeFrames() then reads through _layoutMargins(); otherwise they
  // would come from the present bounds, which have no width yet in a new lockup.
  self->set_layoutMargins(self->_layoutMarginsForViewWidth(proposed.width));
  const Size size{proposed.width, self->heightForWidth(proposed.width, style_)};
  self->sizeCache_[key] = size;
  return size;
}

void BWEpisodeLockup::fixEmptyTextContainers() {
  // The toolkit's text views lay their text out in their own bounds: the
  // container is the frame, so there is nothing to resize.
}

void BWEpisodeLockup::setFrame(const Rect& frame) {
  // Compared before the base class takes the new frame. A change of height or position alone keeps
  // margins and description size, as both depend on the width.
  if (frame.size.width != this->frame().size.width) {
    descriptionSize_ = {0, 0};
    invalidateLayoutMargins();
  }
  View::setFrame(frame);
}

void BWEpisodeLockup::setBounds(const Rect& b) {
  // The same rule for bounds that are set directly.
  if (b.size.width != bounds().size.width) {
    descriptionSize_ = {0, 0};
    invalidateLayoutMargins();
  }
  View::setBounds(b);
}

plat::ui::ViewRef BWEpisodeLockup::hitTest(Point point) {
  plat::ui::ViewRef hit = View::hitTest(point);
  // The more button's touch area can reach over the action button. Where both would take the
  // point, the action button gets it.
  if (hit && moreButton_ && hit.get() == moreButton_.get())
    if (auto action = actionButton(); action && action->superview() == this) {
      const Point inAction = action->convertPointFrom(point, this);
      if (plat::ui::ViewRef a = action->hitTest(inAction)) return a;
    }
  return hit;
}
