#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/imagbmp.h>
#include <wx/init.h>
#include <wx/log.h>

#include "ui/console/ConsoleFrontEnd.h"
#include "ui/wx/GuiFrontEnd.h"
#include "ui/wx/WxFrontEnd.h"

namespace haulmark {

namespace {

// The name the window system knows the program's windows by (WM_CLASS).
constexpr const char* kWindowClass = "KESTROVA_HM_APP";

// The program runs its own windows: wx's OnInit, with its command-line
// parser that would refuse our switches, is never called.
class GuiApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// A failed wx assertion would open a modal box that nobody answers in an
// unattended run; it is reported on stderr instead.
void AssertToStderr(const wxString& file, int line, const wxString& function, const wxString& condition,
                    const wxString& message)
{
    std::fprintf(stderr, "haulmark: wxWidgets assertion \"%s\" failed in %s (%s:%d)%s%s\n",
                 condition.utf8_str().data(), function.utf8_str().data(), file.utf8_str().data(), line,
                 message.empty() ? "" : ": ", message.utf8_str().data());
}

// The toolkit takes its own arguments out of wx's copy of the command line
// only; argc and argv are brought in line with it.
void KeepRemainingArguments(int& argc, char** argv)
{
    const int originalArgc = argc;
    const std::vector<char*> original(argv, argv + originalArgc);
    const wxCmdLineArgsArray& remaining = wxTheApp->argv;
    const int remainingCount = int(remaining.GetArguments().size());
    int kept = 0;
    int from = 0;
    for (int index = 0; index < remainingCount; ++index) {
        const wxString wanted = remaining[index];
        while (from < originalArgc && wxString(original[size_t(from)]) != wanted)
            ++from;
        if (from == originalArgc) {
            // Not found as expected: keep the command line as it was given.
            std::copy(original.begin(), original.end(), argv);
            argc = originalArgc;
            return;
        }
        argv[kept++] = original[size_t(from++)];
    }
    argv[kept] = nullptr;
    argc = kept;
}

// GDK opens OpenGL with the display only to choose among its visuals; these
// windows draw without it. Leaving it out keeps the driver (with Mesa, LLVM:
// over 50 MB) out of the process. A GDK_GL the user set is kept, and the
// variable is put back once GDK has read it, so that the installer started
// later gets the environment as it was.
class WithoutOpenGl {
public:
    WithoutOpenGl()
    {
        const char* set = std::getenv(kName);
        if (set) {
            saved_ = set;
            return;
        }
        ::setenv(kName, "disable", 0);
    }
    ~WithoutOpenGl()
    {
        if (!saved_)
            ::unsetenv(kName);
    }
    WithoutOpenGl(const WithoutOpenGl&) = delete;
    WithoutOpenGl& operator=(const WithoutOpenGl&) = delete;

private:
    static constexpr const char* kName = "GDK_GL";
    std::optional<std::string> saved_;
};

std::string DisplayName()
{
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (display && *display)
        return display;
    if (wayland && *wayland)
        return wayland;
    return "(none)";
}

}  // namespace

std::unique_ptr<FrontEnd> MakeGuiFrontEnd(int& argc, char** argv)
{
    wxSetAssertHandler(AssertToStderr);
    auto* app = new GuiApp;
    app->SetAppName(kWindowClass);
    app->SetClassName(kWindowClass);
    wxApp::SetInstance(app);
    bool started = false;
    {
        // The toolkit's own complaint would go to a log window that cannot open.
        wxLogNull quiet;
        WithoutOpenGl withoutOpenGl;
        started = wxEntryStart(argc, argv);
    }
    if (!started) {
        std::fprintf(stderr, "haulmark: cannot open the display %s; using the terminal\n", DisplayName().c_str());
        return std::make_unique<ConsoleFrontEnd>(0, stdout);
    }
    KeepRemainingArguments(argc, argv);
    delete wxLog::SetActiveTarget(new wxLogStderr);
    // The toolkit set the locale from the environment; numbers stay in the
    // C form the rest of the program reads and writes.
    std::setlocale(LC_NUMERIC, "C");
    wxImage::AddHandler(new wxICOHandler);
    return std::make_unique<WxFrontEnd>(true);
}

}  // namespace haulmark
