// GXDisplayUserNotice: raises a user notice at the platform's stop level with
// a header and a message, the default button only, no time-out, icon, sound or
// localisation. Returns at once; never waits for the user. Any thread.
//
// The error and assertion reports use it with the header "Location ERROR":
//
//   GXDisplayUserNotice("Location ERROR", "could not open the cache\n");
#pragma once

#include <string>

void GXDisplayUserNotice(const std::string& header, const std::string& message);
