/*
 * Converts a touch's location from window points, the null source view, to a view's own.
 */
#include "platform/ui/Touch.h"

#include "platform/ui/View.h"

namespace plat::ui {

image::Point Touch::locationIn(const View& view) const { return view.convertPointFrom(location, nullptr); }

}  // namespace plat::ui
