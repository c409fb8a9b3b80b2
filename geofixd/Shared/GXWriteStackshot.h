// GXWriteStackshot: asks the platform for a stackshot report of this process
// (simulateCrash false) or a simulated crash report (true), with a reason.
//
// The crash-report support library is looked for on first use. Linux has no
// such facility, so this build always takes the "library missing" path: the
// first call logs that no stackshot facility exists, and every call returns
// to its caller having done nothing else. Safe from any thread.
//
//   GXWriteStackshot("HeartAttack", false);
#pragma once

void GXWriteStackshot(const char* reason, bool simulateCrash);
