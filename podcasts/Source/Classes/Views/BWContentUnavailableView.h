// BWContentUnavailableView: the empty state of a list: a centred column of
// placeholder image, title, message and an optional button over a plain or
// themed background; 418 points wide from a width of 478, else inset by 15.
// A second, different button text or image replaces the earlier view.
// BWGoneDarkView: the tappable orange banner of a podcast whose feed stopped
// updating, at least 54 points high.
// BWNoContentTableViewCell: a message row in place of an empty section,
// 24 points taller than the base cell.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/notify/LocalNotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "podcasts/Source/Classes/Views/BWTableViewCell.h"
#include "podcasts/Source/Classes/Views/Color Analysis/ColorBWColorTheme.h"

// Each child is made by its setter, so the getters for the labels, the image view and the button
// return null until then. Frames are worked out only in layoutSubviews, so read them after it.
class BWContentUnavailableView : public plat::ui::View, public BWColorThemeable {
  PLAT_UI_CLASS(BWContentUnavailableView)
 public:
  explicit BWContentUnavailableView(plat::image::Rect frame = {}, std::optional<std::string> title = std::nullopt,
                                    std::optional<std::string> message = std::nullopt);
  ~BWContentUnavailableView() override;

  // Static, so that BWNoContentTableViewCell can build the same label; the caller adds it to a
  // view.
  static std::shared_ptr<plat::ui::Label> messageLabelWithFrame(plat::image::Rect frame);

  const std::optional<std::string>& title() const { return title_; }
  void setTitle(const std::optional<std::string>& title);
  const std::optional<std::string>& message() const { return message_; }
  void setMessage(const std::optional<std::string>& message);
  const plat::image::ImageRef& placeholderImage() const { return image_; }
  void setPlaceholderImage(plat::image::ImageRef image);
  const std::optional<std::string>& buttonText() const { return buttonText_; }
  // A changed text makes a new button object, so a pointer taken from button() earlier no longer
  // refers to the one on screen.
  void setButtonText(const std::optional<std::string>& text);
  void setButtonCallback(std::function<void()> callback) { callback_ = std::move(callback); }
  void setColorTheme(const std::optional<BWColorTheme>& theme) override;

  const plat::ui::ViewRef& containerView() const { return container_; }
  const std::shared_ptr<plat::ui::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<plat::ui::Label>& messageLabel() const { return messageLabel_; }
  const std::shared_ptr<plat::ui::ImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<plat::ui::Button>& button() const { return button_; }

  void layoutSubviews() override;

 private:
  void sizeCategoryDidChange();

  plat::ui::ViewRef container_;
  std::shared_ptr<plat::ui::Label> titleLabel_, messageLabel_;
  std::shared_ptr<plat::ui::ImageView> imageView_;
  std::shared_ptr<plat::ui::Button> button_;
  // The last accepted values, which the setters compare against to skip repeated work.
  std::optional<std::string> title_, message_, buttonText_;
  plat::image::ImageRef image_;
  std::function<void()> callback_;
  // Kept because a button made later takes its tint from here.
  std::optional<BWColorTheme> theme_;
  // Identifies the text-size observer added in the constructor.
  plat::LocalNotificationCenter::Token observer_ = 0;
};

class BWGoneDarkView;

// Both calls come from the banner: the message when willMoveToSuperview runs, the tap once the
// button has been selected.
class BWGoneDarkViewDelegate {
 public:
  virtual ~BWGoneDarkViewDelegate() = default;
  virtual void goneDarkViewTapped() = 0;
  // The returned text replaces the whole label; an empty string leaves the banner without text.
  virtual std::string messageForGoneDarkView(BWGoneDarkView& view) = 0;
};

// Call setDelegate first, then willMoveToSuperview, which fetches the text, and only then
// sizeThatFits, since the height depends on that text.
class BWGoneDarkView : public plat::ui::View {
  PLAT_UI_CLASS(BWGoneDarkView)
 public:
  // Applied to the frame given to the constructor and to the result of sizeThatFits; this class
  // does not enforce it on a frame set later.
  static constexpr double kMinimumHeight = 54;
  explicit BWGoneDarkView(plat::image::Rect frame = {});
  ~BWGoneDarkView() override;

  // Held weakly: the caller keeps the delegate alive, and once it is gone a tap only selects the
  // button.
  void setDelegate(std::weak_ptr<BWGoneDarkViewDelegate> d) { delegate_ = std::move(d); }
  const std::shared_ptr<plat::ui::ImageView>& warning() const { return warning_; }
  const std::shared_ptr<plat::ui::Label>& label() const { return label_; }
  const std::shared_ptr<plat::ui::Button>& button() const { return button_; }
  // Takes the delegate's message (the view is about to be shown).
  void willMoveToSuperview();
  void tapped();
  // For the owner to call when the tap has been dealt with, as nothing in this class clears the
  // selection by itself.
  void deselectButton();

  plat::image::Size sizeThatFits(plat::image::Size size) const override;
  void layoutSubviews() override;

 private:
  std::weak_ptr<BWGoneDarkViewDelegate> delegate_;
  std::shared_ptr<plat::ui::ImageView> warning_;
  std::shared_ptr<plat::ui::Label> label_;
  std::shared_ptr<plat::ui::Button> button_;
  plat::LocalNotificationCenter::Token observer_ = 0;
};

// The label is made in setupCell, not in the constructor. setMessage and message() use it
// directly, so setupCell has to run before them.
class BWNoContentTableViewCell : public BWTableViewCell {
  PLAT_UI_CLASS(BWNoContentTableViewCell)
 public:
  static constexpr const char* kReuseIdentifier = "kBWNoContentTableViewCellReuseIdentifier";
  explicit BWNoContentTableViewCell(std::string reuseIdentifier = kReuseIdentifier);

  void setupCell() override;
  const std::shared_ptr<plat::ui::Label>& messageLabel() const { return messageLabel_; }
  void setMessage(const std::string& message) { messageLabel_->setText(message); }
  std::string message() const { return messageLabel_->text(); }
  void setColorTheme(const std::optional<BWColorTheme>& theme);
  const plat::ui::EdgeInsets& contentInset() const { return inset_; }
  // Layout reads only the left and right values, and they shorten the separator, not the label.
  void setContentInset(const plat::ui::EdgeInsets& inset) { inset_ = inset; setNeedsLayout(); }

  plat::image::Size sizeThatFits(plat::image::Size size) const override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<plat::ui::Label> messageLabel_;
  std::optional<BWColorTheme> theme_;
  plat::ui::EdgeInsets inset_;
};
