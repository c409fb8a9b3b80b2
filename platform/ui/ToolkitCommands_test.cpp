/*
 * Tests the toolkit's commands end to end over a real control socket, and the base64 and PNG
 * checks directly. In the socket tests the fixture starts a server, a test puts views into the
 * main screen's window, and ask() sends a command from a second thread while the test thread runs
 * the main loop that serves it. The window and the accessibility notices are shared by the whole
 * process, so TearDown() empties both; the tests count on that when they take the first subview or
 * count the elements.
 */
#include "platform/ui/ToolkitCommands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/app/ControlClient.h"
#include "platform/app/ControlServer.h"
#include "platform/image/Codec.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/ui/AccessibilityNotices.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace plat::ui {
namespace {

constexpr const char* kSocket = "com.zarvo.toolkit-test.control";

// One request through a real socket, answered while the main loop runs here.
StatusOr<ValueRef> ask(const std::string& command, std::vector<std::string> args = {}) {
  StatusOr<ValueRef> result = unknownError("no reply");
  bool done = false;
  std::thread client([&] {
    result = app::ControlClient::send(kSocket, command, args);
    done = true;
  });
  EXPECT_TRUE(testing::runMainUntil([&] { return done; }));
  // The result is read only after the join, when the client thread can no longer be writing it.
  client.join();
  return result;
}

// Gives each test a running server under a scoped platform root. The socket is claimed and the
// commands are registered before start(), so the first request already finds its handler.
class ToolkitCommandsSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto claimed = app::ControlServer::claim(kSocket);
    ASSERT_TRUE(claimed.ok()) << claimed.status().toString();
    server_ = *std::move(claimed);
    ToolkitCommands::install();
    server_->start();
  }
  void TearDown() override {
    // TearDown() also runs when the claim failed in SetUp(), and then there is no server to stop.
    if (server_) server_->stop();
    // Loops over a copy, because removing a view changes the window's own list.
    for (auto& v : std::vector<ViewRef>(Screen::main().window()->subviews())) v->removeFromSuperview();
    AccessibilityNotices::clear();
  }
  // Declared before the server, so it is set up earlier and destroyed later: the server's whole
  // life falls within the root's.
  testing::ScopedPlatformRoot root_;
  std::unique_ptr<app::ControlServer> server_;
};

// Follows a label from the window through the dump: its class, its accessibility data, and its
// text as laid out in lines.
TEST_F(ToolkitCommandsSocketTest, DumpShowsTheWindowTreeWithTextsAndAccessibility) {
  auto label = std::make_shared<Label>(image::makeRect(100, 200, 400, 50));
  label->setText("Top Episodes");
  Screen::main().window()->addSubview(label);
  auto dumped = ask("dump");
  ASSERT_TRUE(dumped.ok()) << dumped.status().toString();
  ValueRef window = (*dumped)->entry("window");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->entry("class")->str(), "Window");
  ASSERT_EQ(window->entry("frame")->elements().size(), 4u);
  double w = 0;
  // The frame is listed as x, y, width, height, so index 2 is the width.
  window->entry("frame")->elements()[2]->numberAs(w);
  EXPECT_EQ(w, 1920);
  ValueRef shown = window->entry("subviews")->elements().at(0);
  EXPECT_EQ(shown->entry("class")->str(), "Label");
  EXPECT_EQ(shown->entry("accessibilityLabel")->str(), "Top Episodes");
  EXPECT_EQ(shown->entry("accessibilityTraits")->elements().at(0)->str(), "staticText");
  EXPECT_EQ(shown->entry("text")->entry("lines")->elements().at(0)->entry("text")->str(), "Top Episodes");
}

// Covers the parts of a dump that a plain label lacks: an image's name and size, an attached
// animation and a transform that is not affine.
TEST_F(ToolkitCommandsSocketTest, DumpShowsImagesByNameAndRunningAnimations) {
  auto bitmap = image::Bitmap::make(60, 40);
  ASSERT_TRUE(bitmap.ok());
  auto art = std::make_shared<ImageView>(image::Image::make(*bitmap, 2), "artwork");
  art->setFrame(image::makeRect(10, 10, 30, 20));
  auto fade = Animation::basic("opacity", {0}, {1}, 30);
  art->layer()->addAnimation(fade, "fade");
  // Rotation first, then perspective: the turn gives points a depth, which the perspective term
  // then feeds into w. In the product m[2][3] is the rotation's m[2][2], cos(0.3), times -1/500,
  // about -0.00191.
  art->setTransform(Transform3D::rotation(0.3, 0, 1, 0).concat(Transform3D::perspective(500)));
  Screen::main().window()->addSubview(art);
  auto dumped = ask("dump");
  ASSERT_TRUE(dumped.ok());
  ValueRef shown = (*dumped)->entry("window")->entry("subviews")->elements().at(0);
  EXPECT_EQ(shown->entry("image")->entry("name")->str(), "artwork");
  double w = 0;
  shown->entry("image")->entry("size")->elements()[0]->numberAs(w);
  EXPECT_EQ(w, 30);  // points: 60 pixels at scale 2
  ASSERT_TRUE(shown->entry("animations"));
  EXPECT_EQ(shown->entry("animations")->elements().at(0)->entry("keyPath")->str(), "opacity");
  // The transform as it is kept: four rows of four, the perspective term among them.
  double m23 = 0;
  shown->entry("transform")->elements().at(2)->elements().at(3)->numberAs(m23);
  // Exact equality on purpose: the number must survive being written as JSON and read back without
  // losing a bit.
  EXPECT_EQ(m23, art->transform().m[2][3]);
  EXPECT_NEAR(m23, -std::cos(0.3) / 500, 1e-15);
  // Ends the fade, so that no animation is left running when the next test uses the same screen.
  art->layer()->removeAllAnimations();
}

// Takes one reply through both client steps, decoding it in memory and writing it to disk, and
// compares the two results byte for byte.
TEST_F(ToolkitCommandsSocketTest, SnapshotCarriesTheFrameAsPngAndTheClientWritesIt) {
  auto block = std::make_shared<View>(image::makeRect(10, 20, 30, 40));
  block->setBackgroundColor(image::Color{1, 0, 0, 1});
  Screen::main().window()->addSubview(block);
  auto reply = ask("snapshot");
  ASSERT_TRUE(reply.ok()) << reply.status().toString();
  auto bytes = ToolkitCommands::snapshotBytes(*reply);
  ASSERT_TRUE(bytes.ok()) << bytes.status().toString();
  auto bitmap = image::decodePng(bytes->data(), bytes->size());
  ASSERT_TRUE(bitmap.ok());
  EXPECT_EQ(bitmap->width(), int(1920 * Screen::main().scale()));
  const double s = Screen::main().scale();
  // The block covers x 10 to 40 and y 20 to 60 in points, so (15, 25) lies inside and is opaque
  // red, while (5, 5) shows the black behind it. The scale turns points into pixels.
  EXPECT_EQ(bitmap->pixelARGB(int(15 * s), int(25 * s)), 0xFFFF0000u);
  EXPECT_EQ(bitmap->pixelARGB(int(5 * s), int(5 * s)), 0xFF000000u);

  const std::string file = root_.path("/shot.png");
  ASSERT_TRUE(ToolkitCommands::writeSnapshot(*reply, file).ok());
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), *bytes);
  // The file is named to the client only: the request carries no path.
  EXPECT_FALSE(ask("snapshot", {file}).ok());
}

// The layout request leaves work pending when the question is asked. Once ask() has returned, the
// main loop no longer runs, so the checks below see the screen as it was left.
TEST_F(ToolkitCommandsSocketTest, WaitIdleAnswersOnceLayoutAndAnimationsAreDone) {
  auto view = std::make_shared<View>(image::makeRect(0, 0, 10, 10));
  Screen::main().window()->addSubview(view);
  view->setNeedsLayout();
  auto idle = ask("wait-idle");
  ASSERT_TRUE(idle.ok());
  EXPECT_EQ((*idle)->str(), "idle");
  EXPECT_TRUE(Screen::main().idle());
  EXPECT_FALSE(view->needsLayout());
}

// The row holds the button but is no element itself, so the report lists two elements, the title
// and the button inside the row.
TEST_F(ToolkitCommandsSocketTest, AccessibilityListsElementsInReadingOrderAndNotices) {
  auto title = std::make_shared<Label>(image::makeRect(0, 0, 300, 40));
  title->setText("Library");
  auto row = std::make_shared<View>(image::makeRect(0, 50, 600, 60));
  auto play = Button::buttonWithType(Button::kSystem);
  play->setTitle("Play", controlstate::kNormal);
  play->setFrame(image::makeRect(20, 10, 100, 40));
  play->setAccessibilityHint("Plays the episode");
  row->addSubview(play);
  Screen::main().window()->addSubview(title);
  Screen::main().window()->addSubview(row);
  AccessibilityNotices::post(AccessibilityNotices::kAnnouncement, Value::string("Downloaded"));
  AccessibilityNotices::post(AccessibilityNotices::kScreenChanged, AnyValue(std::shared_ptr<Responder>(title)));
  auto report = ask("accessibility");
  ASSERT_TRUE(report.ok());
  const auto& elements = (*report)->entry("elements")->elements();
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(elements[0]->entry("label")->str(), "Library");
  EXPECT_EQ(elements[1]->entry("label")->str(), "Play");
  EXPECT_EQ(elements[1]->entry("hint")->str(), "Plays the episode");
  double y = 0;
  elements[1]->entry("frame")->elements()[1]->numberAs(y);
  // The button's own y of 10 plus the row's 50.
  EXPECT_EQ(y, 60);  // in screen points
  EXPECT_FALSE(elements[1]->entry("focused")->boolValue());
  const auto& notices = (*report)->entry("notices")->elements();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0]->entry("notice")->str(), "announcement");
  EXPECT_EQ(notices[0]->entry("argument")->str(), "Downloaded");
  EXPECT_EQ(notices[1]->entry("notice")->str(), "screenChanged");
  // A notice about a view is reported by the view's class and label, where the announcement above
  // keeps its plain string.
  EXPECT_EQ(notices[1]->entry("argument")->str(), "Label \"Library\"");
}

// One reply text and whether snapshotBytes() must accept it. The name becomes part of the test's
// name, so it has to be unique and made of letters, digits or underscores.
struct DecodeCase {
  const char* name;
  std::string text;
  bool ok;
};

class SnapshotReplyTable : public ::testing::TestWithParam<DecodeCase> {};

// The failure message is printed along with a mismatch, which shows which layer refused the text.
TEST_P(SnapshotReplyTable, OnlyBase64OfAPngIsWritten) {
  const DecodeCase& c = GetParam();
  auto result = ToolkitCommands::snapshotBytes(Value::dictionary({{"png", Value::string(c.text)}}));
  EXPECT_EQ(result.ok(), c.ok) << (result.ok() ? "" : result.status().message());
}

// The accepted case is only the signature and one zero byte, as nothing after the signature is
// checked. "badLength" has 7 characters; "badCharacter" has a valid 12, so its '*' is what fails.
// In "dataAfterPadding" the '=' stands in the first of two groups and is refused as a character
// outside the alphabet. "empty" decodes to no bytes and fails at the signature.
INSTANTIATE_TEST_SUITE_P(
    Replies, SnapshotReplyTable,
    ::testing::Values(DecodeCase{"pngSignature", ToolkitCommands::base64Encode({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0}), true},
                      DecodeCase{"notPng", ToolkitCommands::base64Encode({'G', 'I', 'F', '8', '9', 'a', 0, 0, 0}), false},
                      DecodeCase{"badLength", "iVBORw0", false},
                      DecodeCase{"badCharacter", "iVBO*w0KGgo=", false},
                      DecodeCase{"dataAfterPadding", "iV==Rw0K", false},
                      DecodeCase{"empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolkitBase64Test, RoundTripsEveryTailLength) {
  // Lengths 0 to 6 meet each remainder of 3 at least twice, with and without a full group before
  // the tail.
  for (size_t n = 0; n < 7; ++n) {
    std::vector<uint8_t> bytes;
    // The values run F0, F7, FE and then wrap to 05, so bytes with the high bit set and small ones
    // both occur.
    for (size_t i = 0; i < n; ++i) bytes.push_back(uint8_t(0xF0 + i * 7));
    auto back = ToolkitCommands::base64Decode(ToolkitCommands::base64Encode(bytes));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, bytes);
  }
  EXPECT_EQ(ToolkitCommands::base64Encode({'M', 'a'}), "TWE=");
  // A reply that is no dictionary is refused before its contents are looked up.
  EXPECT_FALSE(ToolkitCommands::snapshotBytes(Value::string("x")).ok());
}

}  // namespace
}  // namespace plat::ui
