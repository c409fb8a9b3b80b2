// The gone-dark placard row: its badge and title at scales 1 and 2 by the
// device's answer, its texts and its colours by focus and style.
#include "podcasts/Source/QTV/BWTVGoneDarkCell.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TraitCollection.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Views/BWViewsTestSupport.h"
#include "podcasts/Source/QTV/BWTVEpisodeCell.h"

namespace {

using plat::image::makeRect;

class GoneDarkCellGeometry : public ::testing::TestWithParam<double> {
 protected:
  void SetUp() override {
    if (plat::ui::TraitCollection::main().displayScale != GetParam()) GTEST_SKIP() << "the scale was read before";
    rw_testing::useBuildTreeMainBundle();
  }
  bw_testing::DeviceAnswers device_{{{"MainScreenScale", GetParam()}}};
};

TEST_P(GoneDarkCellGeometry, TheBadgeCentredOnPixelsAndTheTitleFromSixtyEight) {
  auto row = BWTVGoneDarkCell::create();
  ASSERT_EQ(BWTVGoneDarkCell::height(), 75);
  row->setFrame(makeRect(0, 0, 1000, BWTVGoneDarkCell::height()));
  row->layoutIfNeeded();
  // (75 - 28) / 2 = 23.5: a half point lies on the grid only at scale 2.
  const double y = GetParam() == 2 ? 23.5 : 24;
  EXPECT_EQ(row->imageView()->frame(), makeRect(20, y, 28, 28));
  // The toolkit's own placing of the same title, for its y, width and height.
  auto plain = std::make_shared<plat::ui::TableViewCell>();
  plain->textLabel()->setFont(row->textLabel()->font());
  plain->textLabel()->setText(row->textLabel()->text());
  plain->imageView()->setImage(row->imageView()->image());
  plain->setFrame(row->frame());
  plain->layoutIfNeeded();
  const auto t = plain->textLabel()->frame();
  EXPECT_EQ(row->textLabel()->frame(), makeRect(68, t.origin.y, t.size.width, t.size.height));
}

INSTANTIATE_TEST_SUITE_P(Scales, GoneDarkCellGeometry, ::testing::Values(1.0, 2.0));

TEST(GoneDarkCell, TitleBadgeAndColours) {
  rw_testing::useBuildTreeMainBundle();
  auto row = BWTVGoneDarkCell::create();
  EXPECT_EQ(row->reuseIdentifier(), "kBWTVGoneDarkCellReuseIdentifier");
  EXPECT_EQ(std::string(BWTVGoneDarkCell::reuseIdentifier()), "kBWTVGoneDarkCellReuseIdentifier");
  EXPECT_EQ(row->textLabel()->text(), RWLocalization::string("TV_GONE_DARK_CELL_TITLE"));
  EXPECT_EQ(row->textLabel()->font(), BWTVEpisodeCell::titleFont());
  ASSERT_TRUE(row->imageView()->image());
  EXPECT_EQ(row->imageView()->imageName(), "badge_alert");
  EXPECT_EQ(row->imageView()->image()->renderingMode(), plat::image::RenderingMode::kAlwaysTemplate);
  // Text and tint in the row's primary colour: white on a dark screen, black on a light one.
  auto screen = std::make_shared<plat::ui::View>();
  screen->addSubview(row);
  for (const int64_t style : {1, 2, 1}) {
    screen->setOverrideInterfaceStyle(style);
    const plat::image::Color c = style == 1 ? plat::image::Color{1, 1, 1, 1} : plat::image::Color{0, 0, 0, 1};
    EXPECT_EQ(row->textLabel()->textColor(), c) << style;
    EXPECT_EQ(row->imageView()->tintColor(), c) << style;
  }
}

}  // namespace
