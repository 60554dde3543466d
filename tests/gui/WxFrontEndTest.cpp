// The graphical front end in-process on a virtual display: its threading
// (calls from a worker, coalesced progress, posted tasks held while a
// question waits, RunPendingWork), the fitted title and the pictures from
// the program's resources.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include "app/FrontEnd.h"
#include "app/Strings.h"
#include "gui/XDisplay.h"
#include "platform/ElfResources.h"
#include "platform/OwnModule.h"
#include "support/TempDir.h"
#include "ui/wx/GuiFrontEnd.h"

namespace haulmark::test {
namespace {

using Clock = std::chrono::steady_clock;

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
void SetUsualTexts(FrontEnd& fe, const std::string& productName = "Setup Tool.exe")
{
    fe.SetCaption(Strings::Caption);
    fe.SetItemText(Control::DownloadLabel, Strings::DownloadLabel);
    fe.SetItemText(Control::SizeLabel, Strings::SizeLabel);
    fe.SetItemText(Control::TargetLabel, Strings::TargetLabel);
    fe.FitTitle(productName);
    fe.SetItemText(Control::ProductName, productName);
    fe.SetItemText(Control::Size, "1.1 MB");
}

class WxFrontEndTest : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        if (IsSkipped())
            return;
        setenv("DISPLAY", display_.name().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("HAULMARK_UI_TRACE", trace_.path().c_str(), 1);
    }

    void TearDown() override
    {
        if (HasFailure())
            std::printf("The trace:\n%s", trace_.Listing().c_str());
        SetOwnModulePath("");
    }

    std::unique_ptr<FrontEnd> MakeFrontEnd()
    {
        static char name[] = "gui_tests";
        char* argv[] = {name, nullptr};
        int argc = 1;
        std::unique_ptr<FrontEnd> frontEnd = MakeGuiFrontEnd(argc, argv);
        return frontEnd;
    }

    // The lines between the window's first showing and its closing.
    std::vector<std::string> LinesWhileOpen()
    {
        std::vector<std::string> open;
        bool shown = false;
        for (const std::string& line : trace_.Lines()) {
            if (line == "Shown: main window")
                shown = true;
            else if (shown)
                open.push_back(line);
        }
        return open;
    }

    TempDir dir_;
    TraceFile trace_{dir_.File("trace.txt")};
};

TEST_F(WxFrontEndTest, ProgressFromAWorkerIsCoalescedAndEndsAtTheLastValue)
{
    std::unique_ptr<FrontEnd> fe = MakeFrontEnd();
    ScriptedDialog dialog;
    std::thread worker;
    Clock::time_point started;
    dialog.onInit = [&] {
        SetUsualTexts(*fe);
        fe->PostToUi([&] {
            started = Clock::now();
            worker = std::thread([&] {
                // A flood of values for a third of a second.
                const auto until = Clock::now() + std::chrono::milliseconds(300);
                for (int round = 0; Clock::now() < until; ++round)
                    fe->SetProgress(round % 100);
                fe->SetProgress(42);
                fe->SetItemText(Control::Status, "done");
                fe->PostToUi([&] { fe->EndDialog(Answer::Ok); });
            });
        });
    };
    EXPECT_EQ(fe->Run(dialog), Answer::Ok);
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    worker.join();

    const std::vector<std::string> lines = LinesWhileOpen();
    long progressLines = 0;
    std::string lastProgress;
    for (const std::string& line : lines) {
        if (line.rfind("Progress: ", 0) == 0) {
            ++progressLines;
            lastProgress = line;
        }
    }
    // Drawn at most once every 33 ms, plus the last one that EndDialog forces.
    EXPECT_LE(progressLines, elapsedMs / 33 + 2) << "in " << elapsedMs << " ms";
    EXPECT_EQ(lastProgress, "Progress: 42");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Status: done"), lines.end());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Closed: OK");
}

TEST_F(WxFrontEndTest, PostedTasksWaitWhileAQuestionIsOpenButChangesShow)
{
    std::unique_ptr<FrontEnd> fe = MakeFrontEnd();
    ScriptedDialog dialog;
    std::thread worker;
    std::atomic<bool> answered{false}, taskRan{false}, taskSawAnswer{false};
    std::atomic<bool> changeShownDuringQuestion{false};
    int answer = 0;
    dialog.onInit = [&] {
        SetUsualTexts(*fe);
        fe->PostToUi([&] {
            // From a worker, while the question waits: a change, which
            // shows at once, and a task, which must wait for the answer.
            worker = std::thread([&] {
                const std::string box = x_->WaitForWindow("^Go on[?]$");
                fe->SetItemText(Control::Status, "changed while asking");
                fe->PostToUi([&] {
                    taskRan = true;
                    taskSawAnswer = answered.load();
                    fe->EndDialog(Answer::Ok);
                });
                TraceFile seen(trace_.path());
                changeShownDuringQuestion = seen.WaitForLine("Status: changed while asking", 20000);
                // Time for a task that should not run to run anyway.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                x_->Keys(box, {"alt+y"});
            });
            answer = fe->MessageBox("Shall we?", "Go on?", Box::YesNo | Box::IconQuestion);
            answered = true;
        });
    };
    EXPECT_EQ(fe->Run(dialog), Answer::Ok);
    worker.join();
    EXPECT_EQ(answer, Answer::Yes);
    EXPECT_TRUE(changeShownDuringQuestion);
    EXPECT_TRUE(taskRan);
    EXPECT_TRUE(taskSawAnswer) << "the posted task ran while the question waited";
    const std::vector<std::string> lines = LinesWhileOpen();
    const auto question = std::find(lines.begin(), lines.end(), "Question: Go on?: Shall we?");
    const auto change = std::find(lines.begin(), lines.end(), "Status: changed while asking");
    EXPECT_LT(question, change);
}

TEST_F(WxFrontEndTest, RunPendingWorkRunsWorkThatArrivesWhileItWaits)
{
    std::unique_ptr<FrontEnd> fe = MakeFrontEnd();
    ScriptedDialog dialog;
    std::thread worker;
    bool ran = false;
    int rounds = 0;
    dialog.onInit = [&] {
        SetUsualTexts(*fe);
        fe->PostToUi([&] {
            worker = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                fe->SetItemText(Control::Status, "arrived");
                fe->PostToUi([&] { ran = true; });
            });
            // A wait loop of the logic's kind: it must neither spin nor miss the task.
            const auto guard = Clock::now() + std::chrono::seconds(20);
            while (!ran && Clock::now() < guard) {
                fe->RunPendingWork(50);
                ++rounds;
            }
            fe->EndDialog(Answer::Cancel);
        });
    };
    EXPECT_EQ(fe->Run(dialog), Answer::Cancel);
    worker.join();
    EXPECT_TRUE(ran);
    // About 200 ms in rounds of up to 50 ms: a handful, not thousands.
    EXPECT_LT(rounds, 100) << "RunPendingWork returned without waiting";
    const std::vector<std::string> lines = LinesWhileOpen();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Status: arrived"), lines.end());
}

TEST_F(WxFrontEndTest, InputWaitsUntilRunPendingWorkIsDone)
{
    std::unique_ptr<FrontEnd> fe = MakeFrontEnd();
    ScriptedDialog dialog;
    std::thread worker;
    bool waiting = false;
    std::atomic<bool> waitOver{false}, commandSeen{false};
    std::vector<std::pair<int, bool>> commands;  // id, and whether it came during the wait
    dialog.onCommand = [&](int id) {
        commands.emplace_back(id, waiting);
        commandSeen = true;
        fe->EndDialog(Answer::Cancel);
    };
    dialog.onInit = [&] {
        SetUsualTexts(*fe);
        fe->PostToUi([&] {
            worker = std::thread([&] {
                // Escape is the Cancel button; pressed while the logic waits.
                x_->Keys(x_->WaitForWindow("^Haul Mark$"), {"Escape"});
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                fe->PostToUi([&] { waitOver = true; });
                // Should the key have been lost, the window still closes.
                const auto guard = Clock::now() + std::chrono::seconds(10);
                while (!commandSeen && Clock::now() < guard)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (!commandSeen)
                    fe->PostToUi([&] { fe->EndDialog(Answer::Ok); });
            });
            waiting = true;
            const auto guard = Clock::now() + std::chrono::seconds(20);
            while (!waitOver && Clock::now() < guard)
                fe->RunPendingWork(50);
            waiting = false;
        });
    };
    EXPECT_EQ(fe->Run(dialog), Answer::Cancel);
    worker.join();
    ASSERT_EQ(commands.size(), 1u) << "the key was lost";
    EXPECT_EQ(commands[0].first, Control::CancelButton);
    EXPECT_FALSE(commands[0].second) << "a key press re-entered the logic while it waited";
}

TEST_F(WxFrontEndTest, EndDialogShowsWhatOtherThreadsChangedBeforeIt)
{
    std::unique_ptr<FrontEnd> fe = MakeFrontEnd();
    ScriptedDialog dialog;
    std::thread worker;
    std::mutex mutex;
    std::condition_variable queued;
    bool done = false;
    dialog.onInit = [&] {
        SetUsualTexts(*fe);
        fe->PostToUi([&] {
            worker = std::thread([&] {
                fe->SetProgress(77);
                fe->SetItemText(Control::Status, "last words");
                std::lock_guard<std::mutex> lock(mutex);
                done = true;
                queued.notify_all();
            });
            // The changes wait in the queue while this task runs; EndDialog
            // itself must put them on the screen before the window goes.
            std::unique_lock<std::mutex> lock(mutex);
            queued.wait(lock, [&] { return done; });
            fe->EndDialog(Answer::Ok);
        });
    };
    EXPECT_EQ(fe->Run(dialog), Answer::Ok);
    worker.join();
    const std::vector<std::string> lines = LinesWhileOpen();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Status: last words");
    EXPECT_EQ(lines[1], "Progress: 77");
    EXPECT_EQ(lines[2], "Closed: OK");
}

// The title's font and place after FitTitle, read from the window itself.
struct Title {
    int pixels = 0;
    int right = 0;       // the title's right edge
    int limit = 0;       // the right edge of the controls below it
    bool fitsOneLarger = false;
    bool systemFont = false;
};

Title MeasureTitle()
{
    Title title;
    auto* label = dynamic_cast<wxStaticText*>(wxWindow::FindWindowById(Control::ProductName));
    auto* browse = wxWindow::FindWindowById(Control::Browse);
    if (!label || !browse)
        return title;
    const wxFont font = label->GetFont();
    title.pixels = font.GetPixelSize().GetHeight();
    title.right = label->GetRect().GetRight();
    title.limit = browse->GetRect().GetRight();
    title.systemFont = font == label->GetParent()->GetFont();
    wxFont larger = font;
    larger.SetPixelSize(wxSize(0, title.pixels + 1));
    int width = 0, height = 0;
    label->GetTextExtent(label->GetLabelText(), &width, &height, nullptr, nullptr, &larger);
    title.fitsOneLarger = label->GetPosition().x + width - 1 <= title.limit;
    return title;
}

Title FittedTitle(FrontEnd& fe, const std::string& name)
{
    ScriptedDialog dialog;
    Title title;
    dialog.onInit = [&] {
        SetUsualTexts(fe, name);
        fe.PostToUi([&] {
            title = MeasureTitle();
            fe.EndDialog(Answer::Cancel);
        });
    };
    fe.Run(dialog);
    return title;
}

TEST_F(WxFrontEndTest, TitleTakesTheLargestBoldFontUpTo30PixelsThatFits)
{
    std::unique_ptr<FrontEnd> fe = MakeFrontEnd();
    const Title shortName = FittedTitle(*fe, "Setup Tool.exe");
    EXPECT_EQ(shortName.pixels, 30);
    EXPECT_LE(shortName.right, shortName.limit);

    const Title longName = FittedTitle(*fe, "The Complete Collected Works Of Many Authors, Second Edition");
    EXPECT_LT(longName.pixels, 30);
    EXPECT_GT(longName.pixels, 1);
    EXPECT_LE(longName.right, longName.limit);
    EXPECT_FALSE(longName.fitsOneLarger) << longName.pixels << " px";

    // Not even 1 px fits: the system font.
    const Title hopeless = FittedTitle(*fe, std::string(4000, 'W'));
    EXPECT_TRUE(hopeless.systemFont);
}

// The main window's pictures: whether it has a banner (its size) and icons.
struct Pictures {
    bool opened = false;
    wxSize banner;  // 0x0 without
    size_t icons = 0;
    int windowWidth = 0;
};

Pictures PicturesShown(FrontEnd& fe, const TraceFile& trace)
{
    ScriptedDialog dialog;
    Pictures pictures;
    dialog.onInit = [&] {
        SetUsualTexts(fe);
        fe.PostToUi([&] {
            wxWindow* label = wxWindow::FindWindowById(Control::ProductName);
            auto* window = label ? dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(label)) : nullptr;
            if (window) {
                pictures.opened = true;
                pictures.windowWidth = window->GetClientSize().GetWidth();
                pictures.icons = window->GetIcons().GetIconCount();
                for (wxWindow* child : window->GetChildren())
                    if (auto* bitmap = dynamic_cast<wxStaticBitmap*>(child))
                        pictures.banner = bitmap->GetSize();
            }
            fe.EndDialog(Answer::Cancel);
        });
    };
    fe.Run(dialog);
    TraceFile seen(trace.path());
    pictures.opened = pictures.opened && seen.WaitForLine("Shown: main window", 1);
    return pictures;
}

TEST_F(WxFrontEndTest, BannerAndIconComeFromTheProgramsResources)
{
    const std::string copy = dir_.File("haulmark");
    WriteFileBytes(copy, ReadFileBytes(HAULMARK_PROGRAM));
    SetOwnModulePath(copy);
    std::unique_ptr<FrontEnd> fe = MakeFrontEnd();
    const Pictures pictures = PicturesShown(*fe, trace_);
    EXPECT_TRUE(pictures.opened);
    EXPECT_EQ(pictures.banner, wxSize(500, 57));
    EXPECT_EQ(pictures.windowWidth, 500);
    EXPECT_EQ(pictures.icons, 2u);
}

TEST_F(WxFrontEndTest, DamagedPicturesLeaveTheWindowWithoutThem)
{
    const std::string copy = dir_.File("haulmark");
    WriteFileBytes(copy, ReadFileBytes(HAULMARK_PROGRAM));
    ResourceUpdate update;
    ASSERT_TRUE(update.Begin(copy));
    ASSERT_TRUE(update.Write(kRtBitmap, 5, "BM but no picture at all"));
    ASSERT_TRUE(update.Write(kRtGroupIcon, 1, std::string("\0\0\1\0\1\0", 6) + std::string(14, '\xff')));
    ASSERT_TRUE(update.Commit()) << update.Error();
    SetOwnModulePath(copy);
    std::unique_ptr<FrontEnd> fe = MakeFrontEnd();
    const Pictures pictures = PicturesShown(*fe, trace_);
    EXPECT_TRUE(pictures.opened);
    EXPECT_EQ(pictures.banner, wxSize(0, 0));
    EXPECT_EQ(pictures.icons, 0u);
    EXPECT_EQ(pictures.windowWidth, 500);
}


TEST_F(WxFrontEndTest, WithoutResourcesTheWindowOpensWithoutPictures)
{
    // This test program carries no resources at all.
    std::unique_ptr<FrontEnd> fe = MakeFrontEnd();
    const Pictures pictures = PicturesShown(*fe, trace_);
    EXPECT_TRUE(pictures.opened);
    EXPECT_EQ(pictures.banner, wxSize(0, 0));
    EXPECT_EQ(pictures.icons, 0u);
}

TEST_F(WxFrontEndTest, PleaseWaitWindowComesAndGoes)
{
    std::unique_ptr<FrontEnd> fe = MakeFrontEnd();
    ScriptedDialog dialog;
    std::string shown;
    bool gone = false;
    dialog.onInit = [&] {
        SetUsualTexts(*fe);
        fe->PostToUi([&] {
            // The caller blocks right after this, as the installer's launch
            // does: the window must be there, drawn, without the loop's help.
            fe->ShowPleaseWait(true);
            shown = x_->WaitForWindow("^Please wait [.][.][.]$", 5000);
            if (!shown.empty())
                x_->Screenshot(shown, ArtifactPath("please-wait.png"));
            const auto guard = Clock::now() + std::chrono::seconds(20);
            fe->ShowPleaseWait(false);
            while (!gone && Clock::now() < guard) {
                fe->RunPendingWork(50);
                gone = x_->WaitUntilGone("^Please wait [.][.][.]$", 1);
            }
            fe->EndDialog(Answer::Cancel);
        });
    };
    fe->Run(dialog);
    EXPECT_FALSE(shown.empty());
    EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace haulmark::test
