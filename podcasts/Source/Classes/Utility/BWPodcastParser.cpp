#include "podcasts/Source/Classes/Utility/BWPodcastParser.h"
