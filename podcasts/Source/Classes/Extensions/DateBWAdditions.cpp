#include "podcasts/Source/Classes/Extensions/DateBWAdditions.h"

#include "platform/text/Format.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DateRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"

std::string DateBWAdditions::verboseDisplayString(double date) {
  return plat::text::format(RWLocalization::format("DATE_AT_TIME", "%@ at %@"),
                            DateRWAdditions::longDateStringFromDate(date), DateRWAdditions::shortTimeStringFromDate(date));
}
