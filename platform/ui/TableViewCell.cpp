/*
 * Builds a table row from subviews, most of them made on demand, and places them in one layout
 * pass. Setters record state, add or drop a subview and mostly just ask for layout;
 * layoutSubviews() then takes room off both edges, gives the rest to the content view and places
 * image and labels inside it by style. Focus, selection and highlight meet in controlState(),
 * which is passed to the floating view once there is one. A cell doesn't know its own row: focus,
 * press and touch handling look it up through the table pointer, which may be null.
 */
#include "platform/ui/TableViewCell.h"

#include <cairo.h>

#include <algorithm>

#include "platform/ui/Control.h"
#include "platform/ui/FocusAnimationCoordinator.h"
#include "platform/ui/FocusUpdateContext.h"
#include "platform/ui/Press.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Touch.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(TableViewCell, "View");

namespace {

// The mark an accessory type shows, drawn in its own small view; the
// checkmark and the detail buttons in the tint.
class AccessoryMark : public View {
 public:
  explicit AccessoryMark(TableViewCellAccessory type) : type_(type) { setNeedsDisplay(); }
  bool drawsContent() const override { return true; }
  void tintColorDidChange() override { setNeedsDisplay(); }
  // Points are fractions of the bounds, so the mark scales with the view while the line stays 2
  // wide. At 40 x 40 the checkmark runs (12, 20), (18, 26), (28, 14).
  void drawRect(cairo_t* cr, const image::Rect&) override {
    const double w = bounds().size.width, h = bounds().size.height;
    const image::Color tint = tintColor();
    cairo_set_line_width(cr, 2);
    cairo_set_source_rgba(cr, 0.55, 0.55, 0.58, 1);
    switch (type_) {
      case TableViewCellAccessory::kCheckmark:
        cairo_set_source_rgba(cr, tint.red, tint.green, tint.blue, tint.alpha);
        cairo_move_to(cr, w * 0.3, h * 0.5);
        cairo_line_to(cr, w * 0.45, h * 0.65);
        cairo_line_to(cr, w * 0.7, h * 0.35);
        cairo_stroke(cr);
        break;
      case TableViewCellAccessory::kDisclosureIndicator:
        cairo_move_to(cr, w * 0.4, h * 0.35);
        cairo_line_to(cr, w * 0.55, h * 0.5);
        cairo_line_to(cr, w * 0.4, h * 0.65);
        cairo_stroke(cr);
        break;
      default:  // the detail buttons: a circled mark
        cairo_set_source_rgba(cr, tint.red, tint.green, tint.blue, tint.alpha);
        // The smaller side sets the radius, keeping the circle round and inside: 40 x 40 gives 10.
        cairo_arc(cr, w / 2, h / 2, std::min(w, h) * 0.25, 0, 6.283185307179586);
        cairo_stroke(cr);
        break;
    }
  }

 private:
  // setAccessoryType() makes no mark for kNone, which would otherwise reach the default case and
  // draw a circle.
  TableViewCellAccessory type_;
};

const char* accessoryName(TableViewCellAccessory a) {
  switch (a) {
    case TableViewCellAccessory::kNone: return "none";
    case TableViewCellAccessory::kDisclosureIndicator: return "disclosureIndicator";
    case TableViewCellAccessory::kDetailDisclosureButton: return "detailDisclosureButton";
    case TableViewCellAccessory::kCheckmark: return "checkmark";
    case TableViewCellAccessory::kDetailButton: return "detailButton";
  }
  return "none";
}

}  // namespace

// The content view is made here and not replaced later, so the other methods use it unchecked.
TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : style_(style), reuseIdentifier_(std::move(reuseIdentifier)), contentView_(std::make_shared<View>()) {
  addSubview(contentView_);
}

TableViewCell::~TableViewCell() = default;

// Merely asking makes the label, so code here that must not create one tests text_ instead.
const std::shared_ptr<Label>& TableViewCell::textLabel() {
  if (!text_) {
    text_ = std::make_shared<Label>();
    contentView_->addSubview(text_);
    setNeedsLayout();
  }
  return text_;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
  if (style_ == TableViewCellStyle::kDefault) return nullptr;
  if (!detail_) {
    detail_ = std::make_shared<Label>();
    detail_->setTextColor({0.5, 0.5, 0.5, 1});
    if (style_ == TableViewCellStyle::kValue1) detail_->setTextAlignment(TextAlignment::kRight);
    contentView_->addSubview(detail_);
    setNeedsLayout();
  }
  return detail_;
}

// An image view without an image takes no room: layout shifts the text only once an image is set.
const std::shared_ptr<ImageView>& TableViewCell::imageView() {
  if (!image_) {
    image_ = std::make_shared<ImageView>();
    contentView_->addSubview(image_);
    setNeedsLayout();
  }
  return image_;
}

// A mark's type is fixed when it is made, so a change swaps the whole view; the same type again
// keeps the present one.
void TableViewCell::setAccessoryType(TableViewCellAccessory type) {
  if (type == accessory_) return;
  accessory_ = type;
  if (accessoryMark_) accessoryMark_->removeFromSuperview();
  accessoryMark_.reset();
  if (type != TableViewCellAccessory::kNone) {
    accessoryMark_ = std::make_shared<AccessoryMark>(type);
    addSubview(accessoryMark_);
  }
  setNeedsLayout();
}

// Null takes the view away, and the next layout shows the type's mark again if there is one.
void TableViewCell::setAccessoryView(ViewRef view) {
  if (accessoryView_) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(view);
  if (accessoryView_) addSubview(accessoryView_);
  setNeedsLayout();
}

void TableViewCell::setBackgroundView(ViewRef view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  // Index 0 puts it behind the floating and content views, whichever was added first.
  if (backgroundView_) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}

void TableViewCell::setSelected(bool selected, bool) {
  selected_ = selected;
  if (floating_) floating_->setControlState(controlState());
  setNeedsLayout();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
  highlighted_ = highlighted;
  if (floating_) floating_->setControlState(controlState());
}

// Worked out from the live flags at each call; a focused and selected cell gives kFocused |
// kSelected.
unsigned TableViewCell::controlState() const {
  unsigned s = controlstate::kNormal;
  if (isFocused()) s |= controlstate::kFocused;
  if (selected_) s |= controlstate::kSelected;
  if (highlighted_) s |= controlstate::kHighlighted;
  return s;
}

void TableViewCell::ensureFocusedFloatingContentView() {
  if (floating_) return;
  floating_ = std::make_shared<FloatingContentView>(bounds());
  floating_->setBackgroundColorForState(image::Color{1, 1, 1, 1}, controlstate::kFocused);
  const auto& subs = subviews();
  // Taking the content view's own index pushes that view up by one: with a background at 0 and
  // content at 1, the container goes in at 1 and content moves to 2.
  insertSubview(floating_, size_t(std::find(subs.begin(), subs.end(), contentView_) - subs.begin()));
}

void TableViewCell::didUpdateFocus(const FocusUpdateContext& context, FocusAnimationCoordinator& coordinator) {
  View::didUpdateFocus(context, coordinator);
  const bool entering = context.nextFocusedView.get() == this;
  // Moves that neither enter nor leave this very cell change nothing here. Leaving never makes a
  // container, hence the second check below.
  if (!entering && context.previouslyFocusedView.get() != this) return;
  if (entering) ensureFocusedFloatingContentView();
  if (!floating_) return;
  std::weak_ptr<Responder> weak = weak_from_this();
  // The block holds the cell weakly, so it does nothing if the cell is gone, and reads
  // controlState() when it runs rather than when it is queued.
  coordinator.addCoordinatedAnimations([weak] {
    if (auto cell = std::static_pointer_cast<TableViewCell>(weak.lock()))
      if (cell->floating_) cell->floating_->setControlState(cell->controlState());
  });
}

// Adds no controls by itself; the mark and the reorder control come through their own setters.
void TableViewCell::setEditing(bool editing, bool) {
  if (editing == editing_) return;
  editing_ = editing;
  setNeedsLayout();
}

void TableViewCell::setShowsReorderControl(bool shows) {
  if (shows == showsReorder_) return;
  showsReorder_ = shows;
  if (shows && !reorderControl_) {
    reorderControl_ = std::make_shared<View>();
    reorderControl_->setUserInteractionEnabled(false);  // the table's pan moves the row
    addSubview(reorderControl_);
  }
  // Once made, the control is kept and hidden, so toggling makes no new view.
  if (reorderControl_) reorderControl_->setHidden(!shows);
  setNeedsLayout();
}

// Null hides the mark, and makes no view if there was none. Layout keeps the left strip free by
// the hidden flag, so the flag has to follow the image.
void TableViewCell::setEditControlImage(image::ImageRef image) {
  if (!image && !editControl_) return;
  if (!editControl_) {
    editControl_ = std::make_shared<ImageView>();
    addSubview(editControl_);
  }
  if (editControl_->image() != image) editControl_->setImage(image, image ? "multiSelectUnchecked" : "");
  editControl_->setHidden(!image);
  setNeedsLayout();
}

// Selection, editing, accessory and label texts stay as the last row left them, so whoever hands
// the cell out has to set them.
void TableViewCell::prepareForReuse() {
  highlighted_ = false;
  layer()->removeAllAnimations();
}

bool TableViewCell::canBecomeFocused() const {
  if (!table_) return false;
  const auto ip = table_->indexPathForCell(*this);
  return ip && table_->canFocusRow(*ip);
}

// A select press counts as handled even when the table finds no row for the cell; without a table
// it does not.
bool TableViewCell::pressEnded(const Press& press) {
  if (press.type != Press::Type::kSelect || !table_) return false;
  if (const auto ip = table_->indexPathForCell(*this)) table_->userSelectedRow(*ip);
  return true;
}

// A touch that slid off the cell before ending selects nothing.
void TableViewCell::touchesEnded(const Touch& touch) {
  if (!table_ || !pointInside(touch.locationIn(*this))) return;
  if (const auto ip = table_->indexPathForCell(*this)) table_->userSelectedRow(*ip);
}

ViewRef TableViewCell::hitTest(image::Point point) {
  ViewRef hit = View::hitTest(point);
  if (!hit) return hit;
  // Walks from the hit view up to the cell. A control anywhere on the way keeps the hit, so an
  // image inside a button still gets its touch; otherwise the cell takes it.
  for (View* v = hit.get(); v && v != this; v = v->superview())
    if (dynamic_cast<Control*>(v)) return hit;
  return self();
}

// The outer pieces go first because the content view gets what they leave: at 320 wide, an edit
// mark takes 48 and an accessory mark 40, leaving 232 from x 48.
void TableViewCell::layoutSubviews() {
  const double w = bounds().size.width, h = bounds().size.height;
  double left = 0, right = w;
  if (backgroundView_) backgroundView_->setFrame(image::makeRect(0, 0, w, h));
  if (floating_) {
    // Bounds and centre: the lift's growth is a transform the frame would lose.
    floating_->setBounds(image::makeRect(0, 0, w, h));
    floating_->setCenter({w / 2, h / 2});
  }
  if (editControl_ && !editControl_->isHidden()) {
    const image::Size s = editControl_->image() ? editControl_->image()->size() : image::Size{24, 24};
    editControl_->setFrame(image::makeRect((kEditControlWidth - s.width) / 2, (h - s.height) / 2, s.width, s.height));
    left = kEditControlWidth;
  }
  // One thing at most takes room at the right: the reorder control before an own view, and that
  // before the type's mark.
  if (reorderControl_ && showsReorder_) {
    right -= kReorderControlWidth;
    reorderControl_->setFrame(image::makeRect(right, 0, kReorderControlWidth, h));
  } else if (accessoryView_) {
    const image::Size s = accessoryView_->frame().size;
    // The half margin stays free beyond the view: 30 wide in a 320 cell lies at 280 to 310. Its
    // size is its own; only the place is set here.
    right -= s.width + kMargin / 2;
    accessoryView_->setFrame(image::makeRect(right, (h - s.height) / 2, s.width, s.height));
  } else if (accessoryMark_) {
    right -= kAccessoryWidth;
    accessoryMark_->setFrame(image::makeRect(right, (h - kAccessoryWidth) / 2, kAccessoryWidth, kAccessoryWidth));
  }
  if (accessoryMark_) accessoryMark_->setHidden(showsReorder_ || accessoryView_ != nullptr);
  contentView_->setFrame(image::makeRect(left, 0, std::max(0.0, right - left), h));
  const double cw = contentView_->bounds().size.width;
  double x = kMargin;
  if (image_ && image_->image()) {
    const image::Size s = image_->image()->size();
    // Shrinks an image to the cell's height but never enlarges it: 200 x 100 in a 60 high cell
    // becomes 120 x 60. A zero height gives width 0 instead of a division by zero.
    const double side = std::min(s.height, h);
    const double iw = s.height > 0 ? s.width * side / s.height : 0;
    image_->setFrame(image::makeRect(x, (h - side) / 2, iw, side));
    x += iw + kMargin / 2;
  }
  const double textWidth = std::max(0.0, cw - x - kMargin);
  auto lineHeight = [](const std::shared_ptr<Label>& l) { return l ? l->sizeThatFits({1e6, 1e6}).height : 0; };
  switch (style_) {
    case TableViewCellStyle::kDefault:
      if (text_) text_->setFrame(image::makeRect(x, 0, textWidth, h));
      break;
    case TableViewCellStyle::kValue1: {
      // The detail gets its own width up to half the room. With 240 to share and a detail of 70,
      // the text gets 240 - 70 - 10 = 160; a detail of 200 is cut to 120.
      const double dw = detail_ ? std::min(textWidth / 2, detail_->sizeThatFits({1e6, h}).width) : 0;
      if (text_) text_->setFrame(image::makeRect(x, 0, std::max(0.0, textWidth - dw - (dw > 0 ? kMargin / 2 : 0)), h));
      if (detail_) detail_->setFrame(image::makeRect(x + textWidth - dw, 0, dw, h));
      break;
    }
    case TableViewCellStyle::kSubtitle: {
      const double th = lineHeight(text_), dh = detail_ && !detail_->text().empty() ? lineHeight(detail_) : 0;
      // Both lines are centred as one block, an empty detail counting as 0: in 60, lines of 20 and
      // 16 start at 12 and 32.
      const double top = (h - th - dh) / 2;
      if (text_) text_->setFrame(image::makeRect(x, top, textWidth, th));
      if (detail_) detail_->setFrame(image::makeRect(x, top + th, textWidth, dh));
      break;
    }
  }
}

image::Size TableViewCell::sizeThatFits(image::Size size) const {
  double h = TableView::kDefaultRowHeight;
  // Other styles keep the default height. A subtitle cell with lines of 30 and 20 asks for 30 + 20
  // + 10 = 60.
  if (text_ && style_ == TableViewCellStyle::kSubtitle) {
    h = std::max(h, text_->sizeThatFits({size.width, 1e6}).height +
                        (detail_ ? detail_->sizeThatFits({size.width, 1e6}).height : 0) + kMargin / 2);
  }
  return {size.width, h};
}

// Writes just what differs from a plain cell, so a missing key means the default.
void TableViewCell::describe(Value::Dict& out) const {
  if (!reuseIdentifier_.empty()) out["reuseIdentifier"] = Value::string(reuseIdentifier_);
  if (accessory_ != TableViewCellAccessory::kNone) out["accessory"] = Value::string(accessoryName(accessory_));
  if (selected_) out["selected"] = Value::boolean(true);
  if (editing_) out["editing"] = Value::boolean(true);
}

}  // namespace plat::ui
