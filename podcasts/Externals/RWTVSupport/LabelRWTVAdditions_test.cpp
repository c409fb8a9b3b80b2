/*
 * Checks the label's shadow and depth through its layer's model values, and the resulting order
 * through the parent's list of sublayers. No drawing is needed.
 */
#include "podcasts/Externals/RWTVSupport/LabelRWTVAdditions.h"

#include <gtest/gtest.h>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace {

TEST(LabelRWTVAdditions, AShadowWhileTheLabelShowsOrWhenAlwaysDisplayed) {
  // All four combinations of the two flags; only a hidden label without the override loses its
  // shadow.
  struct Case {
    bool hidden, always;
    double opacity;
  } cases[] = {{false, false, LabelRWTVAdditions::kShadowOpacity},
               {true, false, 0},
               {true, true, LabelRWTVAdditions::kShadowOpacity},
               {false, true, LabelRWTVAdditions::kShadowOpacity}};
  for (const Case& c : cases) {
    plat::ui::Label label;
    label.setHidden(c.hidden);
    LabelRWTVAdditions::rw_updateLabelShadow(label, c.always);
    const auto& p = label.layer()->model();
    EXPECT_DOUBLE_EQ(p.shadowOpacity, c.opacity) << c.hidden << c.always;
    // Radius and offset are expected even at opacity 0, because the code switches the shadow by
    // opacity alone.
    EXPECT_EQ(p.shadowRadius, LabelRWTVAdditions::kShadowRadius);
    EXPECT_EQ(p.shadowOffset, (plat::image::Size{0, LabelRWTVAdditions::kShadowOffsetY}));
  }
}

TEST(LabelRWTVAdditions, TheLabelIsDrawnInFrontOfTheArtwork) {
  plat::ui::View content;
  auto artwork = std::make_shared<plat::ui::ImageView>();
  auto label = std::make_shared<plat::ui::Label>();
  // The label comes first, so only its layer's depth puts it in front.
  content.addSubview(label);
  content.addSubview(artwork);
  // Hiding the label shows that the depth is set whatever its visibility, while the shadow follows
  // it.
  label->setHidden(true);
  LabelRWTVAdditions::rw_updateLayersForLabel(*label, *artwork);
  EXPECT_GT(label->layer()->model().zPosition, artwork->layer()->model().zPosition);
  // The last layer in drawing order is painted on top. By order of adding alone, this would be the
  // artwork.
  EXPECT_EQ(content.layer()->sublayersInDrawingOrder().back(), label->layer());
  EXPECT_DOUBLE_EQ(label->layer()->model().shadowOpacity, 0);
}

}  // namespace
