#pragma once

#include <string>

#include "app/FrontEnd.h"

class wxWindow;

namespace haulmark {

// The native Save-As chooser (asks before replacing a file), within the
// display's client area; the full path.
bool ShowSaveAs(wxWindow* parent, const SaveAsOptions& options, std::string& path);

}  // namespace haulmark
