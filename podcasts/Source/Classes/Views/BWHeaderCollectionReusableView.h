// BWHeaderCollectionReusableView: a plain titled collection header on white
// (the TV section header derives from it). Each class is reused under its
// own name; a header without a title takes no room. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/CollectionReusableView.h"
#include "platform/ui/Label.h"

class BWHeaderCollectionReusableView : public plat::ui::CollectionReusableView {
  PLAT_UI_CLASS(BWHeaderCollectionReusableView)
 public:
  static constexpr double kHeight = 44;

  explicit BWHeaderCollectionReusableView(plat::image::Rect frame = {});

  static double height() { return kHeight; }
  // The class's own name: a subclass answers its own.
  std::string reuseIdentifierForClass() const { return className(); }
  template <typename T>
  static std::string reuseIdentifier() {
    return T::staticClassName();
  }

  // Made on first use.
  const std::shared_ptr<plat::ui::Label>& headerLabel();
  // The header label; subclasses may answer another view.
  virtual plat::ui::ViewRef titleView();
  std::string title() { return headerLabel()->text(); }
  void setTitle(const std::string& title) { headerLabel()->setText(title); }

  void layoutSubviews() override;
  void prepareForReuse() override;
  plat::image::Size sizeThatFits(plat::image::Size size) const override;

 protected:
  virtual void setupSubviews();

 private:
  std::shared_ptr<plat::ui::Label> headerLabel_;
};
