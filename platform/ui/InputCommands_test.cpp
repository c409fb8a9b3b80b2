/*
 * Checks the input commands at two levels: the parsers alone, against a table of JSON arguments,
 * and the whole path from a client through the control socket to views in the main window. The
 * socket tests share a fixture that claims a server and installs the toolkit's commands. Its ask
 * sends from a second thread while the test's own thread runs the main queue, where drag steps are
 * scheduled. Views added to the main window are taken out again after each test, as the window
 * outlives the fixture.
 */
#include "platform/ui/InputCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "platform/app/ControlClient.h"
#include "platform/app/ControlServer.h"
#include "platform/json/Json.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ToolkitCommands.h"
#include "platform/ui/Window.h"

namespace plat::ui {
namespace {

// The result is dereferenced unchecked, so this is only for literals that are valid JSON.
ValueRef json(const char* text) { return *plat::json::parse(text); }

TEST(InputCommandArguments, OneTableOfWhatEachCommandTakes) {
  const struct {
    const char* args;
    bool press, tap, drag, type;
  } table[] = {
      {R"(["up"])", true, false, false, false},
      {R"(["playpause", "hold"])", true, false, false, false},
      {R"(["menu", "twice"])", false, false, false, false},
      {R"([960, "540.5"])", false, true, false, false},
      {R"(["nan", "1"])", false, false, false, false},
      {R"(["1e7", "1"])", false, false, false, false},
      {R"([0, 0, 100, 10])", false, false, true, false},
      {R"([0, 0, 100, 10, 250])", false, false, true, false},
      {R"([0, 0, 100, 10, 1.5])", false, false, false, false},
      {R"([0, 0, 100, 10, 20000])", false, false, false, false},
      {R"(["argv", "hello"])", false, false, false, true},
      {R"(["terminal", "x"])", false, false, false, true},
      {R"(["elsewhere", "x"])", false, false, false, false},
      {R"({"x": 1})", false, false, false, false},
  };
  // Each row goes through all four parsers, so it also shows that arguments meant for one command
  // are refused by the others.
  for (const auto& row : table) {
    const ValueRef v = json(row.args);
    EXPECT_EQ(InputCommands::parsePress(v).ok(), row.press) << row.args;
    EXPECT_EQ(InputCommands::parseTap(v).ok(), row.tap) << row.args;
    EXPECT_EQ(InputCommands::parseDrag(v).ok(), row.drag) << row.args;
    EXPECT_EQ(InputCommands::parseType(v).ok(), row.type) << row.args;
  }
  // The table only looks at ok(); this checks that the fifth argument ends up in the milliseconds.
  EXPECT_EQ(InputCommands::parseDrag(json("[0, 0, 1, 1, 250]"))->milliseconds, 250);
}

constexpr const char* kSocket = "com.zarvo.input-test.control";

class InputCommandsSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto claimed = app::ControlServer::claim(kSocket);
    // A fatal failure here returns from SetUp with server_ still null, which is why TearDown tests
    // it before stopping.
    ASSERT_TRUE(claimed.ok()) << claimed.status().toString();
    server_ = *std::move(claimed);
    ToolkitCommands::install();
    server_->start();
  }
  void TearDown() override {
    if (server_) server_->stop();
    // Iterates over a copy, because removeFromSuperview changes the window's own list of subviews.
    for (auto& v : std::vector<ViewRef>(Screen::main().window()->subviews())) v->removeFromSuperview();
  }
  // Sends one command and returns its reply. The initial error is what the caller gets if the
  // client never stores a result.
  StatusOr<ValueRef> ask(const std::string& command, std::vector<std::string> args) {
    StatusOr<ValueRef> result = unknownError("no reply");
    bool done = false;
    std::thread client([&] {
      result = app::ControlClient::send(kSocket, command, args);
      done = true;
    });
    // The main queue has to run while the client waits: a drag's later steps are queued there, and
    // blocking in join first would keep its reply from ever being sent.
    EXPECT_TRUE(testing::runMainUntil([&] { return done; }));
    client.join();
    return result;
  }
  testing::ScopedPlatformRoot root_;
  std::unique_ptr<app::ControlServer> server_;
};

TEST_F(InputCommandsSocketTest, TypeGoesToTheEditedFieldButASecureOneTakesNoCommandLineText) {
  auto field = std::make_shared<TextField>(image::makeRect(100, 100, 600, 66));
  Screen::main().window()->addSubview(field);
  // The field is in the window but not yet first responder, so the cast in the type handler finds
  // no field to fill.
  EXPECT_FALSE(ask("type", {"argv", "Ann"}).ok());  // nothing is being edited
  ASSERT_TRUE(field->becomeFirstResponder());
  ASSERT_TRUE(ask("type", {"argv", "Ann"}).ok());
  EXPECT_EQ(field->text(), "Ann");
  field->setSecureTextEntry(true);
  auto refused = ask("type", {"argv", "pw"});
  ASSERT_FALSE(refused.ok());
  // Tells the secure field's refusal apart from the other errors type can give.
  EXPECT_NE(refused.status().message().find("typed at the terminal"), std::string::npos);
  ASSERT_TRUE(ask("type", {"terminal", "pw"}).ok());
  // Exactly "Annpw": the accepted text was added to what was there, and the refused attempt left
  // nothing behind.
  EXPECT_EQ(field->text(), "Annpw");
}

TEST_F(InputCommandsSocketTest, ADragMovesThroughTheControlItBeganOn) {
  auto control = std::make_shared<Control>(image::makeRect(100, 100, 200, 100));
  Screen::main().window()->addSubview(control);
  int inside = 0, outside = 0;
  control->addTarget(this, "in", [&](Control&) { ++inside; }, controlevent::kTouchUpInside);
  control->addTarget(this, "out", [&](Control&) { ++outside; }, controlevent::kTouchUpOutside);
  // The control spans x 100 to 300 and y 100 to 200, so (250, 160) ends inside it. 50 ms makes 50
  // / 16 = 3 steps.
  auto dragged = ask("drag", {"150", "150", "250", "160", "50"});
  ASSERT_TRUE(dragged.ok()) << dragged.status().toString();
  EXPECT_EQ((*dragged)->entry("view")->str(), "Control");
  // Without MS the drag is one move and the end, here far outside the control.
  ASSERT_TRUE(ask("drag", {"150", "150", "900", "900"}).ok());
  // Counted after both drags, so each must have fired its own event once and not the other's.
  EXPECT_EQ(inside, 1);
  EXPECT_EQ(outside, 1);
}

TEST_F(InputCommandsSocketTest, ADragLastsItsMillisecondsFromTheFirstTouchToTheLast) {
  struct Held : View {
    using View::View;
    void touchesBegan(const Touch& t) override { times.push_back(t.timestamp); }
    void touchesMoved(const Touch& t) override { times.push_back(t.timestamp); }
    void touchesEnded(const Touch& t) override { times.push_back(t.timestamp); }
    std::vector<double> times;
  };
  auto held = std::make_shared<Held>(image::makeRect(100, 100, 200, 100));
  Screen::main().window()->addSubview(held);
  // 250 ms is no whole number of frames: the pace comes from the start, not from adding up frames.
  ASSERT_TRUE(ask("drag", {"150", "150", "150", "150", "250"}).ok());
  // The fewest touches a drag can send: began, one move and ended. At 250 ms there are 15 moves,
  // so 17 times are expected.
  ASSERT_GE(held->times.size(), 3u);
  // The first touch carries the same start time that the due times are computed from, so the
  // difference cannot fall short through a later clock reading.
  EXPECT_GE(held->times.back() - held->times.front(), 0.25);
  EXPECT_TRUE(std::is_sorted(held->times.begin(), held->times.end()));
}

}  // namespace
}  // namespace plat::ui
