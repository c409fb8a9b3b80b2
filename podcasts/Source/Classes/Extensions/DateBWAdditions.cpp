#include "podcasts/Source/Classes/Extensions/DateBWAdditions.h"

#include "platform/locale/DateFormatter.h"
#include "platform/text/Format.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/DateRWAdditions.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"

std::string DateBWAdditions::verboseDisplayString(double date) {
  // The day written out, never "Today" or "Yesterday": the text is kept (in
  // the now-playing info) after the day it names has passed.
  plat::locale::DateFormatter* day = DateRWAdditions::dateFormatterWithTemplate("MMMM d, yyyy");
  return plat::text::format(RWLocalization::format("DATE_AT_TIME", "%@ at %@"), day ? day->format(date) : std::string(),
                            DateRWAdditions::shortTimeStringFromDate(date));
}
