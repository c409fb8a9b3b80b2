// BWTVNoContentTableViewCell: the empty-state row of the TV episode lists:
// one line of message text (cut, not wrapped) whose capitals start 30
// points under the row's top, 8 points in from either side. The row ends 30
// points (style 0) or 5 points (any other style) under the baseline. The
// text is black while the row has the focus or on a light screen, white on
// a dark one. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

class BWTVNoContentTableViewCell : public plat::ui::TableViewCell {
  PLAT_UI_CLASS(BWTVNoContentTableViewCell)
 public:
  static constexpr const char* kReuseIdentifier = "kBWTVNoContentTableViewCellReuseIdentifier";

  explicit BWTVNoContentTableViewCell(std::string reuseIdentifier = kReuseIdentifier,
                                      plat::ui::TableViewCellStyle style = plat::ui::TableViewCellStyle::kDefault);
  // The row with its message.
  static std::shared_ptr<BWTVNoContentTableViewCell> createWithMessage(const std::string& message);

  static const char* reuseIdentifier() { return kReuseIdentifier; }
  using TableViewCell::reuseIdentifier;
  static plat::ui::Font messageFont();
  static double marginBottomForStyle(int64_t style) { return style != 0 ? 5 : 30; }
  static double heightForStyle(int64_t style);

  const std::string& message() const { return message_; }
  // An equal text changes nothing.
  void setMessage(const std::string& message);
  const std::shared_ptr<plat::ui::Label>& messageLabel() const { return messageLabel_; }
  void setMessageLabel(std::shared_ptr<plat::ui::Label> label) { messageLabel_ = std::move(label); }

  void configureSubviews();
  void updateTextColors();

  void layoutSubviews() override;
  void didUpdateFocus(const plat::ui::FocusUpdateContext& context,
                      plat::ui::FocusAnimationCoordinator& coordinator) override;
  void interfaceStyleDidChange(int64_t previous) override;

 private:
  std::string message_;
  std::shared_ptr<plat::ui::Label> messageLabel_;
};
