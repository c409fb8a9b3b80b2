/*
 * Registers the search bar class with the toolkit's SearchBar as parent.
 */
#include "podcasts/Source/Classes/Views/BWSearchBar.h"

PLAT_UI_REGISTER_CLASS(BWSearchBar, "SearchBar");
