/*
 * Builds an alert's panel from its Alert value and turns button and Menu presses into answers.
 * loadView lays the parts out from top to bottom and fills the button and field lists, so the
 * accessors and the focus choice load the view before they read them. Both kinds of press end in
 * answer(), which collects the fields' texts and hands them to the shared AlertCenter. The
 * controller does not dismiss itself there.
 */
#include "platform/ui/AlertController.h"

#include <algorithm>

#include "platform/syslog/Syslog.h"
#include "platform/ui/FocusUpdateContext.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Press.h"
#include "platform/ui/Screen.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(AlertController, "ViewController");

namespace {

constexpr double kMargin = 40, kGap = 20;
const image::Color kButtonColor{0.32, 0.32, 0.35, 1}, kFocusedButtonColor{0.93, 0.93, 0.95, 1},
    kFieldColor{0.1, 0.1, 0.11, 1};

// The height is not known until the text is measured at the given width, so the label starts with
// height 0 and gets its real frame last. The caller then moves it down to its place.
std::shared_ptr<Label> label(const std::string& text, const Font& font, double width) {
  auto l = std::make_shared<Label>(image::makeRect(kMargin, 0, width, 0));
  l->setFont(font);
  l->setTextColor({1, 1, 1, 1});
  l->setTextAlignment(TextAlignment::kCenter);
  l->setNumberOfLines(0);
  l->setText(text);
  const image::Size fit = l->sizeThatFits({width, 10000});
  l->setFrame(image::makeRect(kMargin, 0, width, fit.height));
  return l;
}

}  // namespace

AlertController::AlertController(uint64_t id, Alert alert) : id_(id), alert_(std::move(alert)) {
  setModalPresentationStyle(ModalPresentationStyle::kOverFullScreen);
}

void AlertController::loadView() {
  const image::Rect screen = Screen::main().bounds();
  auto backdrop = std::make_shared<View>(screen);
  backdrop->setBackgroundColor(image::Color{0, 0, 0, 0.6});
  setView(backdrop);

  auto panel = std::make_shared<View>();
  panel->setBackgroundColor(image::Color{0.17, 0.17, 0.19, 1});
  panel->layer()->setCornerRadius(16);
  // 800 - 2 * 40 leaves 720 for the content.
  const double inner = kPanelWidth - 2 * kMargin;
  // `y` is the top of the next part, within the panel. An empty title or message adds neither
  // height nor gap.
  double y = kMargin;
  for (const auto& [text, style] : {std::pair{alert_.title, TextStyle::kHeadline}, std::pair{alert_.message, TextStyle::kBody}}) {
    if (text.empty()) continue;
    auto l = label(text, Font::preferred(style), inner);
    l->setFrame(image::makeRect(kMargin, y, inner, l->frame().size.height));
    panel->addSubview(l);
    y += l->frame().size.height + kGap;
  }
  for (const AlertTextField& f : alert_.textFields) {
    auto field = std::make_shared<TextField>(image::makeRect(kMargin, y, inner, kFieldHeight));
    field->setPlaceholder(f.placeholder);
    field->setSecureTextEntry(f.secure);
    if (!f.text.empty()) field->setText(f.text);
    field->setBackgroundColor(kFieldColor);
    field->layer()->setCornerRadius(8);
    panel->addSubview(field);
    // Kept in the order of alert_.textFields, since answer() sends the texts by position.
    fields_.push_back(field);
    y += kFieldHeight + kGap;
  }
  const size_t n = alert_.actions.size();
  const bool sheet = alert_.style == Alert::Style::kActionSheet;
  // Two actions in a row get (720 - 20) / 2 = 350 each, at x 40 and 410. The guards for n == 0
  // avoid wrapping n - 1 and dividing by zero.
  const double width = sheet ? inner : (inner - kGap * double(n > 0 ? n - 1 : 0)) / double(std::max<size_t>(n, 1));
  for (size_t i = 0; i < n; ++i) {
    const double x = sheet ? kMargin : kMargin + double(i) * (width + kGap);
    auto b = std::make_shared<Button>(image::makeRect(x, y, width, kButtonHeight));
    b->setTitle(alert_.actions[i].title, controlstate::kNormal);
    b->setTitleColor(image::Color{0, 0, 0, 1}, controlstate::kFocused);
    b->setBackgroundColor(kButtonColor);
    b->layer()->setCornerRadius(8);
    b->setAccessibilityLabel(alert_.actions[i].title);
    b->addTarget(this, "answer", [this, i](Control&) { answer(i); }, controlevent::kPrimaryActionTriggered);
    panel->addSubview(b);
    buttons_.push_back(b);
    // Only a sheet moves down between buttons, and not after its last one, whose height is added
    // below. Three choices add 86 twice, then 66 + 40.
    if (sheet && i + 1 < n) y += kButtonHeight + kGap;
  }
  y += kButtonHeight + kMargin;
  // The panel is framed last because only now is its height, `y`, known; it is centred on the
  // screen.
  panel->setFrame(image::makeRect((screen.size.width - kPanelWidth) / 2, (screen.size.height - y) / 2, kPanelWidth, y));
  backdrop->addSubview(panel);
}

const std::vector<std::shared_ptr<Button>>& AlertController::buttons() {
  view();
  return buttons_;
}

const std::vector<std::shared_ptr<TextField>>& AlertController::textFields() {
  view();
  return fields_;
}

std::vector<std::shared_ptr<Responder>> AlertController::preferredFocusEnvironments() {
  view();
  if (!fields_.empty()) return {fields_.front()};
  if (!buttons_.empty()) return {buttons_.front()};
  return ViewController::preferredFocusEnvironments();
}

void AlertController::didUpdateFocus(const FocusUpdateContext& context, FocusAnimationCoordinator& coordinator) {
  ViewController::didUpdateFocus(context, coordinator);
  // Every button is repainted from its own focus state, so the one losing focus goes dark in the
  // same pass.
  for (const auto& b : buttons_) b->setBackgroundColor(b->isFocused() ? kFocusedButtonColor : kButtonColor);
}

void AlertController::answer(size_t action) {
  // A field still being edited gives up the window's typing first.
  std::vector<std::string> texts;
  for (const auto& f : fields_) {
    if (f->isEditing()) f->resignFirstResponder();
    texts.push_back(f->text());
  }
  Status s = AlertCenter::shared().answer(id_, action, texts);
  // A refusal is only logged; the alert is not taken off the screen here.
  if (!s.ok()) syslog::write(syslog::kWarning, "The alert's answer was refused: " + s.toString());
}

bool AlertController::pressEnded(const Press& press) {
  if (press.type != Press::Type::kMenu) return false;
  // The first action with the cancel style answers. Menu is reported as handled even when there is
  // none, so the press goes no further.
  for (size_t i = 0; i < alert_.actions.size(); ++i)
    if (alert_.actions[i].style == AlertAction::Style::kCancel) {
      answer(i);
      break;
    }
  return true;
}

}  // namespace plat::ui
