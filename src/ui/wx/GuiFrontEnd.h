#pragma once

#include <memory>

#include "app/FrontEnd.h"

namespace haulmark {

// Starts wxWidgets on this thread (the UI thread from now on) and returns its
// front end. The toolkit takes the arguments meant for it (--display,
// --class, ...) out of argc and argv. When no display can be opened it says
// so in one line on stderr and returns the terminal front end instead.
std::unique_ptr<FrontEnd> MakeGuiFrontEnd(int& argc, char** argv);

}  // namespace haulmark
