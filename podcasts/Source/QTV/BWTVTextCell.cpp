#include "podcasts/Source/QTV/BWTVTextCell.h"

#include "platform/ui/AlertCenter.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"

PLAT_UI_REGISTER_CLASS(BWTVTextCell, "BWEditableTextFieldCell");

void BWTVTextCell::showEditTitleUI() {
  plat::ui::Alert alert;
  alert.title = textLabel()->text();
  auto detail = detailTextLabel();
  alert.textFields.push_back({RWLocalization::string("TITLE_PLACEHOLDER"), false, detail ? detail->text() : ""});
  alert.actions.push_back({RWLocalization::string("Cancel"), plat::ui::AlertAction::Style::kCancel});
  alert.actions.push_back({RWLocalization::string("OK"), plat::ui::AlertAction::Style::kDefault});
  // The cell may be reused or gone by the answer: the block is taken now.
  auto block = textChangedBlock_;
  alertId_ = plat::ui::AlertCenter::shared().present(std::move(alert), [block](size_t action,
                                                                                const std::vector<std::string>& texts) {
    if (action == 1 && block && !texts.empty()) block(texts.front());
  });
}
