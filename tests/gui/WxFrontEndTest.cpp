// The graphical front end in-process on a virtual display: its threading
// (calls from a worker, coalesced progress, posted tasks held while a
// question waits, RunPendingWork) and the pictures from the program's
// resources.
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
#include "gui/FrontEndFixture.h"
#include "platform/ElfResources.h"
#include "platform/OwnModule.h"
#include "ui/wx/MainWindow.h"

namespace haulmark::test {
namespace {

using Clock = std::chrono::steady_clock;

class WxFrontEndTest : public GuiFrontEndFixture {};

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

// The main window's pictures and the places of its parts, with the
// template's dialog units converted by the window itself.
struct Pictures {
    bool opened = false;
    wxRect banner;  // empty without
    size_t icons = 0;
    wxSize client;
    wxRect firstRow;  // the "Download:" label and the title
    wxRect progress;
    wxRect cancel;
    wxSize margin;       // 7 dialog units across and down
    wxSize bannerPlace;  // 334x38
    int templateWidth = 0;  // 348
};

Pictures PicturesShown(FrontEnd& fe, const TraceFile& trace)
{
    ScriptedDialog dialog;
    Pictures pictures;
    dialog.onInit = [&] {
        SetUsualTexts(fe);
        fe.PostToUi([&] {
            if (MainWindow* window = TheMainWindow()) {
                pictures.opened = true;
                pictures.icons = window->GetIcons().GetIconCount();
                pictures.client = window->GetClientSize();
                for (wxWindow* child : window->GetChildren())
                    if (auto* bitmap = dynamic_cast<wxStaticBitmap*>(child))
                        pictures.banner = bitmap->GetRect();
                pictures.firstRow = ControlOf(Control::DownloadLabel)->GetRect().Union(
                    ControlOf(Control::ProductName)->GetRect());
                pictures.progress = ControlOf(Control::Progress)->GetRect();
                pictures.cancel = ControlOf(Control::CancelButton)->GetRect();
                pictures.margin = window->ConvertDialogToPixels(wxSize(7, 7));
                pictures.bannerPlace = window->ConvertDialogToPixels(wxSize(334, 38));
                pictures.templateWidth = window->ConvertDialogToPixels(wxSize(348, 0)).x;
            }
            fe.EndDialog(Answer::Cancel);
        });
    };
    fe.Run(dialog);
    TraceFile seen(trace.path());
    pictures.opened = pictures.opened && seen.WaitForLine("Shown: main window", 1);
    return pictures;
}

// The template's places: the banner at (7,7) within 334x38 dialog units, and
// a margin of 7 around it and around the controls below it.
void ExpectTemplatePlaces(const Pictures& pictures)
{
    EXPECT_EQ(pictures.client.x, pictures.templateWidth);
    int contentTop = pictures.margin.y;
    if (!pictures.banner.IsEmpty()) {
        EXPECT_EQ(pictures.banner.GetPosition(), wxPoint(pictures.margin.x, pictures.margin.y));
        EXPECT_LE(pictures.banner.width, pictures.bannerPlace.x);
        EXPECT_LE(pictures.banner.height, pictures.bannerPlace.y);
        contentTop = pictures.banner.GetBottom() + 1 + pictures.margin.y;
    }
    EXPECT_EQ(pictures.firstRow.GetPosition(), wxPoint(pictures.margin.x, contentTop));
    EXPECT_EQ(pictures.progress.x, pictures.margin.x);
    EXPECT_EQ(pictures.progress.GetRight() + 1, pictures.client.x - pictures.margin.x);
    EXPECT_EQ(pictures.cancel.GetBottom() + 1, pictures.client.y - pictures.margin.y);
}

TEST_F(WxFrontEndTest, BannerAndIconComeFromTheProgramsResources)
{
    const std::string copy = dir_.File("haulmark");
    WriteFileBytes(copy, ReadFileBytes(HAULMARK_PROGRAM));
    SetOwnModulePath(copy);
    std::unique_ptr<FrontEnd> fe = MakeFrontEnd();
    const Pictures pictures = PicturesShown(*fe, trace_);
    EXPECT_TRUE(pictures.opened);
    // The 500x57 picture is wider than its place: it takes the place's
    // width, its proportions kept.
    EXPECT_EQ(pictures.banner.width, pictures.bannerPlace.x);
    EXPECT_NEAR(pictures.banner.height, pictures.bannerPlace.x * 57.0 / 500.0, 1.0);
    ExpectTemplatePlaces(pictures);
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
    EXPECT_TRUE(pictures.banner.IsEmpty());
    EXPECT_EQ(pictures.icons, 0u);
    ExpectTemplatePlaces(pictures);
}

TEST_F(WxFrontEndTest, WithoutResourcesTheWindowOpensWithoutPictures)
{
    // This test program carries no resources at all.
    std::unique_ptr<FrontEnd> fe = MakeFrontEnd();
    const Pictures pictures = PicturesShown(*fe, trace_);
    EXPECT_TRUE(pictures.opened);
    EXPECT_TRUE(pictures.banner.IsEmpty());
    EXPECT_EQ(pictures.icons, 0u);
    ExpectTemplatePlaces(pictures);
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
