/*
 * Fills the labels, artwork and description from the library, then stacks the texts and hairlines
 * from top to bottom, each frame computed from the one above. The layout ends by giving the view
 * its own height and telling the delegate. update() only marks the view for layout, while a tap or
 * a new text size lays out at once, so the delegate knows the new height before the handler
 * returns.
 */
#include "podcasts/Source/Classes/Views/BWPodcastInfoView.h"

#include <algorithm>

#include "platform/device/Hardware.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/ui/ContentSizeCategory.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWGeometry.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWExpandingLabel.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Extensions/ColorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/RWExpandingLabelBWAdditions.h"

PLAT_UI_REGISTER_CLASS(BWPodcastInfoView, "View");

namespace {

using plat::image::Rect;
using plat::image::Size;

// Offered as the height when measuring a label, so that only the width limits the text.
constexpr double kUnbounded = 1e9;

// Zero lines means no limit: long titles and authors wrap by words instead of being cut.
std::shared_ptr<plat::ui::Label> centredLabel() {
  auto label = std::make_shared<plat::ui::Label>();
  label->setTextAlignment(plat::ui::TextAlignment::kCenter);
  label->setTextColor(plat::image::Color{0, 0, 0, 1});
  label->setBackgroundColor(plat::image::Color{0, 0, 0, 0});
  label->setLineBreakMode(plat::ui::LineBreakMode::kWordWrap);
  label->setNumberOfLines(0);
  return label;
}

// Sets the colour only; the one-pixel thickness comes from the frame given in layoutSubviews().
plat::ui::ViewRef hairline() {
  auto line = std::make_shared<plat::ui::View>();
  line->setBackgroundColor(ColorBWAdditions::cellSeparatorColor());
  return line;
}

// One device pixel in points, for example 0.5 at a scale of 2.
double onePixel() { return 1.0 / plat::device::mainScreenScale(); }

}  // namespace

BWPodcastInfoView::BWPodcastInfoView(std::string podcastUuid) : podcastUuid_(std::move(podcastUuid)) {
  addSubviews();
  // Registered after addSubviews(), because the callback uses the labels and the description. It
  // captures a plain this, so the destructor has to remove the observer by this token.
  textSizeToken_ = plat::LocalNotificationCenter::shared().addObserver(
      plat::ui::kContentSizeCategoryDidChangeNotification,
      [this](const std::string&, const plat::ValueRef&) { contentSizeCategoryDidChange(); });
  setBackgroundColor(plat::image::Color{1, 1, 1, 1});
}

BWPodcastInfoView::~BWPodcastInfoView() { plat::LocalNotificationCenter::shared().removeObserver(textSizeToken_); }

void BWPodcastInfoView::addSubviews() {
  imageView_ = std::make_shared<plat::ui::ImageView>();
  // The cast keeps the single-precision value: 0.2f widened to double is about 0.200000003, not
  // 0.2.
  imageView_->layer()->setShadow(plat::image::Color{0, 0, 0, 1}, double(0.2f), Size{0, 5}, 23);
  titleLabel_ = centredLabel();
  authorLabel_ = centredLabel();
  separatorBelowAuthor_ = hairline();
  bottomSeparator_ = hairline();
  descriptionView_ = std::make_shared<RWExpandingLabel>();
  descriptionView_->setScrollEnabled(false);
  descriptionView_->setNumberOfLines(kCollapsedLines);
  descriptionView_->setExpanded(false);
  descriptionView_->addGestureRecognizer(
      std::make_shared<plat::ui::TapGestureRecognizer>([this](plat::ui::GestureRecognizer&) { descriptionViewTapped(); }));
  // Needs both labels and the description to exist already. The two buttons may still be null and
  // are then skipped.
  updateFonts();
  for (const plat::ui::ViewRef& v : std::vector<plat::ui::ViewRef>{imageView_, titleLabel_, authorLabel_,
                                                                    separatorBelowAuthor_, descriptionView_,
                                                                    bottomSeparator_})
    addSubview(v);
  update();
}

void BWPodcastInfoView::updateFonts() {
  titleLabel_->setFont(FontBWAdditions::bw_preferredFontForTextStyle("body"));
  authorLabel_->setFont(FontBWAdditions::bw_preferredFontForTextStyle("caption1"));
  const plat::ui::Font buttons = FontBWAdditions::bw_preferredFontForTextStyle("subheadline");
  if (settingsButton_) settingsButton_->titleLabel()->setFont(buttons);
  if (shareButton_) shareButton_->titleLabel()->setFont(buttons);
  RWExpandingLabelBWAdditions::setFont(*descriptionView_, FontBWAdditions::bw_preferredFontForTextStyle("subheadline"));
}

// Gives the button the current font straight away, and later text-size changes reach it too. It is
// neither added as a subview nor placed here, and null is accepted.
void BWPodcastInfoView::setSettingsButton(std::shared_ptr<plat::ui::Button> button) {
  settingsButton_ = std::move(button);
  updateFonts();
}

void BWPodcastInfoView::setShareButton(std::shared_ptr<plat::ui::Button> button) {
  shareButton_ = std::move(button);
  updateFonts();
}

// Has to be called after setPodcastUuid() for the new podcast to show, since that setter only
// stores the uuid.
void BWPodcastInfoView::update() {
  std::string title, author, description;
  plat::image::ImageRef artwork;
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  ctx->performAndWait([&] {
    BWPodcast podcast = BWPodcast::podcastForUuid(*ctx, podcastUuid_);
    // Leaves only the block. The empty values are still written below, so nothing of an earlier
    // podcast stays on view.
    if (!podcast) return;
    title = podcast.title();
    author = podcast.author();
    description = podcast.itemDescription();
    artwork = podcast.artworkWithSize(kArtworkSide, kArtworkSide);
  });
  titleLabel_->setText(title);
  authorLabel_->setText(author);
  descriptionView_->setText(description);
  imageView_->setImage(artwork);
  setNeedsLayout();
}

void BWPodcastInfoView::contentSizeCategoryDidChange() {
  updateFonts();
  setNeedsLayout();
  layoutIfNeeded();
}

void BWPodcastInfoView::descriptionViewTapped() {
  if (descriptionView_->isExpanded()) return;
  descriptionView_->setExpanded(true);
  setNeedsLayout();
  // Lays out before the delegate hears of the tap, so podcastInfoViewDidExpand comes first and the
  // frame already has the expanded height in podcastInfoViewWasTapped.
  layoutIfNeeded();
  if (auto delegate = delegate_.lock()) delegate->podcastInfoViewWasTapped(*this);
}

// The result stays an empty value when the uuid has no podcast.
plat::ValueRef BWPodcastInfoView::metricsContentIdentifier() const {
  plat::ValueRef id;
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  ctx->performAndWait([&] {
    if (BWPodcast podcast = BWPodcast::podcastForUuid(*ctx, podcastUuid_)) id = podcast.metricsContentIdentifier();
  });
  return id;
}

// Keeps the width it is given, but sets the origin to zero and the height to the content on each
// pass.
void BWPodcastInfoView::layoutSubviews() {
  const double w = bounds().size.width;
  const double pixel = onePixel();
  // Centres a text but never starts it left of the inset. At a width of 1000, a text 100 wide
  // starts at 450; one 980 wide would start at 10 and is moved to 15.
  auto centredX = [&](double fitted) { return RWRoundToPixel(std::max((w - fitted) * 0.5, kSideInset)); };

  const Size title = titleLabel_->sizeThatFits({w - 2 * kSideInset, kUnbounded});
  // The offset is taken off so that the capitals, not the top of the label's frame, sit 10 points
  // down. With an offset of 4 the label starts at 6.
  const double titleY = RWRoundToPixel(10 - FontBWAdditions::bw_offsetFromCapHeightToAscent(titleLabel_->font()));
  titleLabel_->setFrame(Rect{{centredX(title.width), titleY}, {std::min(title.width, w - 2 * kSideInset), title.height}});

  const Size author = authorLabel_->sizeThatFits({w - 2 * kSideInset, kUnbounded});
  const double titleBottom = titleLabel_->frame().origin.y + titleLabel_->frame().size.height;
  authorLabel_->setFrame(
      Rect{{centredX(author.width), titleBottom + pixel}, {std::min(author.width, w - 2 * kSideInset), author.height}});

  const Rect a = authorLabel_->frame();
  // An author label at 30 with a height of 16 and an offset of 3 puts the hairline at 30 + 16 - 3
  // + 14 = 57, before rounding to a pixel.
  const double separatorY =
      RWRoundToPixel(a.origin.y + a.size.height - FontBWAdditions::bw_offsetFromCapHeightToAscent(authorLabel_->font()) + 14);
  separatorBelowAuthor_->setFrame(Rect{{kSideInset, separatorY}, {w - 2 * kSideInset, pixel}});

  // At a width of 800 without margins this is 770; margins of 20 on both sides leave 730. The
  // height below must be measured for this same width, or the text would wrap differently from its
  // frame.
  const double d = double(float(w - 2 * kSideInset - (margins_.left + margins_.right)));
  const double descriptionY = separatorY + pixel + 14;
  descriptionView_->setFrame(Rect{{margins_.left + kSideInset, descriptionY}, {d, descriptionView_->heightForWidth(d)}});

  const Rect dv = descriptionView_->frame();
  // Rounded to single precision once and used for both the hairline's y and the view's height, so
  // the two are exactly equal.
  const double bottom = double(float(dv.origin.y + dv.size.height + 14));
  bottomSeparator_->setFrame(Rect{{0, bottom}, {w, pixel}});
  // The view ends at the bottom hairline, which lies just outside it.
  setFrame(Rect{{0, 0}, {w, bottom}});
  if (auto delegate = delegate_.lock()) delegate->podcastInfoViewDidExpand(*this);
}
