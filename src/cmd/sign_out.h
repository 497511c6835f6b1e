// The logout command: the cached token removed, so that the next run asks
// for the administrator's credentials again.
#pragma once

#include "cmd/services.h"

namespace kestrel::cmd {

// Never signs in and sends nothing. Removes what runs killed while saving
// the token left beside it, then the token cache file itself, and prints
//   "Signed out: removed <path>\n", status 0;
//   "Not signed in: no user credentials cached at <path>\n" when there was
//   no file, status 0;
//   "Could not remove cached user credentials: <error>\n" (the error names
//   the file), status 1;
//   "HOME is not set: cannot locate cached user credentials\n", status 1.
void runSignOut(Services& services);

}  // namespace kestrel::cmd
