/*
 * Converts the text to UTF-16, the form the platform's text-break code takes, and passes on its
 * answer.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringTypeframe.h"

#include "platform/locale/TextBreaks.h"
#include "platform/text/AttributedString.h"

bool StringTypeframe::writingDirectionIsRTL(std::string_view s) {
  return plat::locale::TextBreaks::firstRunIsRTL(plat::text::toUTF16(s));
}
