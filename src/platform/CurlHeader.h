#pragma once

// libcurl's header for every file of the core that uses libcurl. On Windows
// it includes windows.h, whose macros would rename the platform layer's
// functions (DeleteFile, MoveFile, CreateProcess, ...) in the files that
// include it; the macros go again here.
#include <curl/curl.h>

#ifdef _WIN32
#include "platform/windows/UndoMacros.h"
#endif
