// Process and thread set-up shared by the HTML parser and the event reader:
// libxml2 initialised once, the external entity loader refusing everything
// (no DTD, file or network fetch ever happens), and libxml2's own error
// printing silenced on the calling thread so outside bytes never reach
// standard error.
#pragma once

namespace plat::xml {

// Call before any libxml2 parse on the current thread.
void prepareLibxml();

}  // namespace plat::xml
