// What the main window and the proxy dialog look like, read from the window
// and from the screen: the fitted title, the fonts at a larger text scale,
// the read-only target box, the end of a long path, the default buttons.
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/FrontEnd.h"
#include "gui/FrontEndFixture.h"
#include "ui/wx/Dialogs.h"
#include "ui/wx/MainWindow.h"
#include "ui/wx/Utf8.h"

namespace haulmark::test {
namespace {

class WindowLookTest : public GuiFrontEndFixture {
protected:
    void TearDown() override
    {
        unsetenv("GDK_DPI_SCALE");
        GuiFrontEndFixture::TearDown();
    }
};

// ---- The title --------------------------------------------------------------

// The title after FitTitle, by the fitting's own measure: the height it
// chose, whether the name fits at that height and at the next larger one,
// and where the title ends against the controls below it.
struct FittedTitle {
    int pixels = -1;
    int maxPixels = 0;
    bool fits = false;
    bool fitsOneLarger = false;
    bool fitsSmallest = false;
    bool systemFont = false;
    int right = 0;
    int limit = 0;  // the right edge of the Browse button
};

FittedTitle FitTitleOf(FrontEnd& fe, const std::string& name)
{
    ScriptedDialog dialog;
    FittedTitle title;
    dialog.onInit = [&] {
        SetUsualTexts(fe, name);
        fe.PostToUi([&] {
            const MainWindow* window = TheMainWindow();
            wxWindow* label = ControlOf(Control::ProductName);
            if (window && label) {
                const wxString text = FromUtf8(name);
                title.pixels = window->TitlePixels();
                title.maxPixels = window->TitleMaxPixels();
                title.fits = window->TitleFits(text, title.pixels);
                title.fitsOneLarger = window->TitleFits(text, title.pixels + 1);
                title.fitsSmallest = window->TitleFits(text, 1);
                title.systemFont = label->GetFont() == window->GetFont();
                title.right = label->GetRect().GetRight();
                title.limit = ControlOf(Control::Browse)->GetRect().GetRight();
            }
            fe.EndDialog(Answer::Cancel);
        });
    };
    fe.Run(dialog);
    return title;
}

// The toolkit makes a pixel height from whole point sizes, so two heights
// can give one font and a width measured otherwise would disagree with the
// fitting: the fitting is checked by its own measure, on any fonts.
TEST_F(WindowLookTest, TitleTakesTheLargestBoldHeightUpTo30PixelsThatFits)
{
    std::unique_ptr<FrontEnd> fe = MakeFrontEnd();
    const std::string names[] = {
        "Setup Tool.exe",
        "Home and Garden Planner Deluxe 3D Setup.exe",
        "Home and Garden Planner Deluxe 3D Edition Setup.exe",
        "The Complete Collected Works Of Many Authors, Second Edition",
        "The Complete Collected Works Of Many Authors, Second Edition, With Every Appendix And Index",
        std::string(60, 'W'),
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const FittedTitle title = FitTitleOf(*fe, name);
        EXPECT_EQ(title.maxPixels, 30);  // at 96 dpi, as the virtual display has it
        ASSERT_GE(title.pixels, 1);
        EXPECT_TRUE(title.fits);
        EXPECT_TRUE(title.pixels == title.maxPixels || !title.fitsOneLarger) << title.pixels << " px";
        EXPECT_LE(title.right, title.limit);
    }
    EXPECT_EQ(FitTitleOf(*fe, "Setup Tool.exe").pixels, 30);

    // Not even 1 px fits: the system font.
    const FittedTitle hopeless = FitTitleOf(*fe, std::string(4000, 'W'));
    EXPECT_EQ(hopeless.pixels, 0);
    EXPECT_FALSE(hopeless.fitsSmallest);
    EXPECT_TRUE(hopeless.systemFont);
}

// ---- The text scale ---------------------------------------------------------

// The size's 15 px and the title's 30 px are 96-dpi pixels: with text half
// as large again, so are they (within the toolkit's whole point sizes).
TEST_F(WindowLookTest, PixelFontsGrowWithTheTextScale)
{
    setenv("GDK_DPI_SCALE", "1.5", 1);  // read once, when the toolkit starts
    std::unique_ptr<FrontEnd> fe = MakeFrontEnd();
    double scale = 0;
    int sizeHeight = 0, titleHeight = 0, titlePixels = 0, titleMax = 0;
    RunWithWindowUp(*fe, nullptr, [&] {
        OnUiThread(*fe, [&] {
            const MainWindow* window = TheMainWindow();
            scale = window->PixelScale();
            sizeHeight = ControlOf(Control::Size)->GetCharHeight();
            titleHeight = ControlOf(Control::ProductName)->GetCharHeight();
            titlePixels = window->TitlePixels();
            titleMax = window->TitleMaxPixels();
        });
    });
    EXPECT_NEAR(scale, 1.5, 0.03);
    EXPECT_GT(sizeHeight, 15);
    EXPECT_LE(sizeHeight, 23);
    EXPECT_EQ(titleMax, 45);
    EXPECT_EQ(titlePixels, 45);  // "Setup Tool.exe" fits at the largest
    EXPECT_GT(titleHeight, 30);
}

// ---- The target box ---------------------------------------------------------

// The middle of the box's right half: its background, away from the text.
ScreenRect BackgroundOf(const ScreenRect& box)
{
    return ScreenRect{box.x + box.width * 5 / 8, box.y + box.height / 2 - 2, box.width / 4, 4};
}

TEST_F(WindowLookTest, ReadOnlyTargetLooksReadOnly)
{
    std::unique_ptr<FrontEnd> fe = MakeFrontEnd();
    unsigned editable = 0, readOnly = 0, editableAgain = 0;
    RunWithWindowUp(*fe, [&] { fe->SetItemText(Control::Target, "/t/Setup.exe"); }, [&] {
        ScreenRect box;
        OnUiThread(*fe, [&] { box = ScreenRectOf(*ControlOf(Control::Target)); });
        const ScreenRect inside = BackgroundOf(box);
        editable = ColourOf(inside);
        fe->SetReadOnly(Control::Target, true);
        readOnly = ColourOf(inside, [&](unsigned colour) { return colour != editable; });
        fe->SetReadOnly(Control::Target, false);
        editableAgain = ColourOf(inside, [&](unsigned colour) { return colour == editable; });
    });
    EXPECT_NE(readOnly, editable) << std::hex << "read-only and editable both " << editable;
    EXPECT_EQ(editableAgain, editable) << std::hex << editableAgain << " after read-only " << readOnly;
}

// Which characters the box shows at its left and right edges.
struct VisiblePart {
    long left = -1;
    long right = -1;
    long last = -1;
};

VisiblePart VisiblePartOfTarget()
{
    VisiblePart part;
    auto* box = dynamic_cast<wxTextCtrl*>(ControlOf(Control::Target));
    if (!box)
        return part;
    const wxSize size = box->GetClientSize();
    box->HitTest(wxPoint(8, size.y / 2), &part.left);
    box->HitTest(wxPoint(size.x - 8, size.y / 2), &part.right);
    part.last = box->GetLastPosition();
    return part;
}

TEST_F(WindowLookTest, TargetShowsTheEndOfAPathLongerThanTheBox)
{
    const std::string folder = "/home/buyer/" + std::string(120, 'f');
    const std::string paths[] = {folder + "/Setup.exe", folder + "/another/Chosen Name.exe"};
    std::unique_ptr<FrontEnd> fe = MakeFrontEnd();
    VisiblePart opened, changed;
    // One path as the window opens, another set while it is up.
    RunWithWindowUp(*fe, [&] { fe->SetItemText(Control::Target, paths[0]); }, [&] {
        OnUiThread(*fe, [&] { opened = VisiblePartOfTarget(); });
        fe->SetItemText(Control::Target, paths[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        OnUiThread(*fe, [&] { changed = VisiblePartOfTarget(); });
    });
    for (const VisiblePart& part : {opened, changed}) {
        EXPECT_GT(part.last, 100);
        EXPECT_GE(part.right, part.last - 2) << "the box shows characters " << part.left << " to " << part.right;
        EXPECT_GT(part.left, 0) << "the box shows the path's start";
    }
    EXPECT_EQ(changed.last, long(paths[1].size()));
}

// ---- Default buttons --------------------------------------------------------

// The top edge of a button, across its middle: where a border is drawn.
ScreenRect TopEdgeOf(const ScreenRect& button)
{
    return ScreenRect{button.x + button.width / 4, button.y, button.width / 2, 3};
}

// The default button's border differs from its neighbour's, in the main
// window and in the proxy dialog; Enter in the target box presses Start.
TEST_F(WindowLookTest, DefaultButtonsAreMarkedAndEnterPressesThem)
{
    std::unique_ptr<FrontEnd> fe = MakeFrontEnd();
    struct Pair {
        const char* where;
        ScreenRect marked, plain;
    } pairs[2] = {{"main window", {}, {}}, {"proxy dialog", {}, {}}};
    std::vector<int> commands;
    ProxyDialog* proxy = nullptr;
    ScriptedDialog dialog;
    dialog.onCommand = [&](int id) {
        commands.push_back(id);
        fe->EndDialog(Answer::Ok);
    };
    RunWithWindowUp(
        *fe, [&] { fe->SetItemText(Control::Target, "/t/Setup.exe"); },
        [&] {
            OnUiThread(*fe, [&] {
                // Neither button has the focus, which draws a ring of its own.
                fe->FocusAndSelectAll(Control::Target);
                pairs[0].marked = ScreenRectOf(*ControlOf(Control::MainButton));
                pairs[0].plain = ScreenRectOf(*ControlOf(Control::CancelButton));
                proxy = new ProxyDialog(nullptr, ProxyDialogData());
                proxy->Move(0, 0);
                proxy->Show();
                pairs[1].marked = ScreenRectOf(*proxy->FindWindow(wxID_OK));
                pairs[1].plain = ScreenRectOf(*proxy->FindWindow(wxID_CANCEL));
            });
            for (const Pair& pair : pairs) {
                const std::vector<unsigned> marked = x_->Colours(TopEdgeOf(pair.marked));
                const std::vector<unsigned> plain = x_->Colours(TopEdgeOf(pair.plain));
                EXPECT_FALSE(marked.empty()) << pair.where;
                EXPECT_NE(marked, plain) << "the default button looks like the other in the " << pair.where;
            }
            OnUiThread(*fe, [&] { proxy->Destroy(); });
            EXPECT_TRUE(x_->Keys(x_->WaitForWindow("^Haul Mark$"), {"Return"}));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        },
        dialog);
    ASSERT_EQ(commands.size(), 1u) << "Enter in the target box pressed nothing";
    EXPECT_EQ(commands[0], Control::MainButton);
}

}  // namespace
}  // namespace haulmark::test
