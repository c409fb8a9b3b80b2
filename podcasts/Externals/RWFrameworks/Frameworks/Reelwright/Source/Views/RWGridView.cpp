/*
 * Registers the grid view under View; its deletion animation hook does nothing.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/RWGridView.h"

PLAT_UI_REGISTER_CLASS(RWGridView, "View");

RWGridView::RWGridView(plat::image::Rect frame) : View(frame) {}

void RWGridView::animateDeletionOfCell(RWGridViewCell&) {}
