#pragma once

// The graphical front end in-process on a virtual display of its own: the
// fixture, the main window's scripted logic and what the tests read from the
// window while it is up. The toolkit starts once per process, so each test
// runs in a process of its own (CTest runs them so).
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/FrontEnd.h"
#include "gui/XDisplay.h"
#include "support/TempDir.h"

class wxWindow;

namespace haulmark {
class MainWindow;
}

namespace haulmark::test {

// The main window's logic, as the test writes it.
class ScriptedDialog : public DialogHandlers {
public:
    std::function<void()> onInit;
    std::function<void(int)> onCommand;
    void OnInitDialog() override
    {
        if (onInit)
            onInit();
    }
    void OnCommand(int id) override
    {
        if (onCommand)
            onCommand(id);
    }
};

// The window's usual texts, as the logic sets them when it opens.
void SetUsualTexts(FrontEnd& fe, const std::string& productName = "Setup Tool.exe");

// The main window and its controls, while it exists (UI thread).
MainWindow* TheMainWindow();
wxWindow* ControlOf(int id);
// A control's place on the screen (UI thread).
ScreenRect ScreenRectOf(const wxWindow& window);

class GuiFrontEndFixture : public DisplayTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<FrontEnd> MakeFrontEnd();
    // The lines between the window's first showing and its closing.
    std::vector<std::string> LinesWhileOpen();

    // Opens the main window with the usual texts and setUp's changes (UI
    // thread, before it shows); once it is on the screen and drawn,
    // outside runs on a thread of its own, as a person at the screen acts,
    // and the window closes after it unless its logic closed it already.
    void RunWithWindowUp(FrontEnd& fe, const std::function<void()>& setUp,
                         const std::function<void()>& outside, ScriptedDialog dialog = {});
    // Runs read on the UI thread while the window is up; for outside.
    void OnUiThread(FrontEnd& fe, const std::function<void()>& read);
    // The colour most of rect shows once settled (outside): polled until
    // done accepts it, for at most a few seconds.
    unsigned ColourOf(const ScreenRect& rect, const std::function<bool(unsigned)>& done = {});

    TempDir dir_;
    TraceFile trace_{dir_.File("trace.txt")};
};

}  // namespace haulmark::test
