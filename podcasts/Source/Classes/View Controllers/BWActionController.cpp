#include "podcasts/Source/Classes/View Controllers/BWActionController.h"

#include "podcasts/Source/Classes/View Controllers/BWMoreActionSheetAction.h"

RWActionController::ActionRef BWActionController::createMoreAction() { return BWMoreActionSheetAction::action(); }
