/*
 * Helpers that run the wx front end on the fixture's display and read the window back. SetUp
 * points the process at that display and at the trace file, and TearDown prints the trace when a
 * test failed. RunWithWindowUp opens the window through a ScriptedDialog and starts a second
 * thread, playing a person, that waits for the window, acts, then posts a cancel. That thread
 * reads the window through OnUiThread, which runs code on the UI thread, or through ColourOf,
 * which samples the screen.
 */
#include "gui/FrontEndFixture.h"

#include <algorithm>
#include <cstdlib>
#include <future>
#include <map>
#include <thread>
#include <wx/toplevel.h>
#include <wx/window.h>

#include "app/Strings.h"
#include "platform/OwnModule.h"
#include "ui/wx/GuiFrontEnd.h"
#include "ui/wx/MainWindow.h"

namespace haulmark::test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kMainWindowName = "^Haul Mark$";
// Time for what was changed to be drawn.
constexpr std::chrono::milliseconds kDrawn{300};
constexpr std::chrono::seconds kPatience{5};

// Counts each colour and returns the one seen most. On a tie the smallest colour value wins, since
// the map is ordered and max_element keeps the first maximum. For example, {5, 9, 5} gives 5, and
// an empty list gives 0.
unsigned MostCommon(const std::vector<unsigned>& colours)
{
    std::map<unsigned, int> counts;
    for (unsigned colour : colours)
        ++counts[colour];
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == counts.end() ? 0 : most->first;
}

}  // namespace

void SetUsualTexts(FrontEnd& fe, const std::string& productName)
{
    fe.SetCaption(Strings::Caption);
    fe.SetItemText(Control::DownloadLabel, Strings::DownloadLabel);
    fe.SetItemText(Control::SizeLabel, Strings::SizeLabel);
    fe.SetItemText(Control::TargetLabel, Strings::TargetLabel);
    fe.FitTitle(productName);
    fe.SetItemText(Control::ProductName, productName);
    fe.SetItemText(Control::Size, "1.1 MB");
}

wxWindow* ControlOf(int id) { return wxWindow::FindWindowById(id, TheMainWindow()); }

MainWindow* TheMainWindow()
{
    // The main window is found through its product-name control, searched across all windows, and
    // then that control's top-level parent; the result is null while the control is absent or the
    // parent is not a MainWindow.
    wxWindow* title = wxWindow::FindWindowById(Control::ProductName);
    return title ? dynamic_cast<MainWindow*>(wxGetTopLevelParent(title)) : nullptr;
}

ScreenRect ScreenRectOf(const wxWindow& window)
{
    const wxRect rect = window.GetScreenRect();
    return ScreenRect{rect.x, rect.y, rect.width, rect.height};
}

void GuiFrontEndFixture::SetUp()
{
    DisplayTest::SetUp();
    if (IsSkipped())
        return;
    // These are set before a front end is made, so the toolkit uses the fixture's X display rather
    // than Wayland, skips the accessibility bridge and writes its trace to trace_.
    setenv("DISPLAY", display_.name().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("HAULMARK_UI_TRACE", trace_.path().c_str(), 1);
}

void GuiFrontEndFixture::TearDown()
{
    if (HasFailure())
        std::printf("The trace:\n%s", trace_.Listing().c_str());
    SetOwnModulePath("");
}

std::unique_ptr<FrontEnd> GuiFrontEndFixture::MakeFrontEnd()
{
    // Static, so argv holds a writable char array rather than a string literal.
    static char name[] = "gui_tests";
    char* argv[] = {name, nullptr};
    int argc = 1;
    return MakeGuiFrontEnd(argc, argv);
}

std::vector<std::string> GuiFrontEndFixture::LinesWhileOpen()
{
    std::vector<std::string> open;
    bool shown = false;
    // Every line up to and including the first "Shown: main window" line is skipped.
    for (const std::string& line : trace_.Lines()) {
        if (line == "Shown: main window")
            shown = true;
        else if (shown)
            open.push_back(line);
    }
    return open;
}

void GuiFrontEndFixture::RunWithWindowUp(FrontEnd& fe, const std::function<void()>& setUp,
                                         const std::function<void()>& outside, ScriptedDialog dialog)
{
    // Joined after Run returns, so everything the lambdas capture by reference stays alive while
    // this thread runs.
    std::thread person;
    dialog.onInit = [&] {
        SetUsualTexts(fe);
        if (setUp)
            setUp();
        // Posted rather than started directly, so the thread begins only after the init handler
        // has returned.
        fe.PostToUi([&] {
            person = std::thread([&] {
                EXPECT_FALSE(x_->WaitForWindow(kMainWindowName).empty()) << "the window did not appear";
                std::this_thread::sleep_for(kDrawn);
                outside();
                fe.PostToUi([&] { fe.EndDialog(Answer::Cancel); });
            });
        });
    };
    fe.Run(dialog);
    person.join();
}

void GuiFrontEndFixture::OnUiThread(FrontEnd& fe, const std::function<void()>& read)
{
    // The promise is shared and read is copied, so a task that runs after the wait below has timed
    // out still finds live objects.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    fe.PostToUi([read, done] {
        read();
        done->set_value();
    });
    ASSERT_EQ(finished.wait_for(kPatience), std::future_status::ready) << "the UI thread did not answer";
}

unsigned GuiFrontEndFixture::ColourOf(const ScreenRect& rect, const std::function<bool(unsigned)>& done)
{
    // The deadline counts from entry and so includes the first 300 ms wait. After that the colour
    // is resampled every 50 ms until done accepts it or the deadline passes; without done, the
    // first sample is returned.
    const auto deadline = Clock::now() + kPatience;
    std::this_thread::sleep_for(kDrawn);
    unsigned colour = MostCommon(x_->Colours(rect));
    while (done && !done(colour) && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        colour = MostCommon(x_->Colours(rect));
    }
    return colour;
}

}  // namespace haulmark::test
