/*
 * Builds a button with two triggers for one action: touch-up-inside calls the action directly, and
 * a Select press goes through a recognizer that sends the same event. Both therefore end in the
 * action's buttonTapped.
 */
#include "podcasts/Source/QTV/RWActionBWTVButton.h"

#include "platform/ui/TapGestureRecognizer.h"
#include "podcasts/Externals/RWTVSupport/GestureRecognizerRWTVAdditions.h"

std::shared_ptr<BWTVButton> RWActionBWTVButton::tvButton(const std::shared_ptr<RWAction>& action) {
  auto button = std::make_shared<BWTVButton>();
  button->setTitle(action->title());
  const auto& icon = action->icon();
  // An action without an icon gives the button a null image.
  button->setImage(icon ? icon->imageWithRenderingMode(plat::image::RenderingMode::kAlwaysTemplate) : nullptr);
  // The lambda's shared pointer keeps the action alive; action.get() alone would not.
  button->addTarget(action.get(), "buttonTapped:", [action](plat::ui::Control& sender) { action->buttonTapped(&sender); },
                    plat::ui::controlevent::kTouchUpInside);
  button->addGestureRecognizer(GestureRecognizerRWTVAdditions::recognizerWithTarget<plat::ui::TapGestureRecognizer>(
      [](plat::ui::GestureRecognizer& r) { _selectButtonAction(r); }, GestureRecognizerRWTVAdditions::kPressTypeSelect));
  return button;
}

void RWActionBWTVButton::_selectButtonAction(plat::ui::GestureRecognizer& recognizer) {
  // The cast gives null for a missing view or one that is not a control, and the press is ignored.
  if (auto* control = dynamic_cast<plat::ui::Control*>(recognizer.view())) {
    control->sendActions(plat::ui::controlevent::kTouchUpInside);
  }
}
