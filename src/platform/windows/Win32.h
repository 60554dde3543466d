#pragma once

// The one way into windows.h for the platform layer. windows.h renames
// functions through macros (DeleteFile, MoveFile, CreateProcess,
// ShellExecute, ...); the layer's own functions of those names must keep
// theirs, so the macros go, and the layer calls the A functions by name:
// the program's texts are narrow strings passed byte for byte.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Left out by WIN32_LEAN_AND_MEAN: ShellExecute, CommandLineToArgv.
#include <shellapi.h>

#include "platform/windows/UndoMacros.h"
