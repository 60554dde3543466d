#pragma once

// The conversions live in the core now; this path stays only for the tests
// that still include it.
#include "config/ImageFiles.h"
