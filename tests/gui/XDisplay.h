#pragma once

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/ServerProcess.h"

namespace haulmark::test {

// A virtual X display of its own (Xvfb, 1024x768x24, no window manager) on
// a display number the server picks itself; stopped with the object.
class VirtualDisplay {
public:
    VirtualDisplay() = default;
    ~VirtualDisplay() { Stop(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // False, with why, when Xvfb or the tools the tests drive it with are
    // missing or the server does not come up.
    bool Start(std::string& why);
    void Stop();
    const std::string& name() const { return name_; }  // ":N"

private:
    pid_t pid_ = -1;
    std::string name_;
};

// A rectangle on the screen, in pixels.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool Within(const ScreenRect& outer) const
    {
        return x >= outer.x && y >= outer.y && x + width <= outer.x + outer.width &&
               y + height <= outer.y + outer.height;
    }
};

// Drives the windows on a display from outside, as a person would: xdotool
// for finding windows, their places, focus and keys, xprop for their
// properties, ImageMagick's import for screenshots and the colours on the
// screen. No window manager runs, so keys go to the window given the focus
// explicitly.
class XDriver {
public:
    explicit XDriver(std::string display) : display_(std::move(display)) {}

    // The first visible window whose name matches the regular expression,
    // once there is one; "" after timeoutMs (a guard against hangs).
    std::string WaitForWindow(const std::string& nameRegex, int timeoutMs = 30000);
    // The visible windows of that WM_CLASS, or whose name matches.
    std::vector<std::string> WindowsOfClass(const std::string& windowClass);
    std::vector<std::string> WindowsNamed(const std::string& nameRegex);
    // A window's place and size, and the screen's; false when unknown.
    bool Geometry(const std::string& window, ScreenRect& rect);
    bool ScreenSize(ScreenRect& rect);
    // The colours (0xRRGGBB) on the screen in rect, row by row; empty when
    // they cannot be read.
    std::vector<unsigned> Colours(const ScreenRect& rect);
    // Waits until no visible window matches; false after timeoutMs.
    bool WaitUntilGone(const std::string& nameRegex, int timeoutMs = 30000);
    // Gives window the keyboard focus and presses each key ("Return", "alt+c").
    bool Keys(const std::string& window, const std::vector<std::string>& keys);
    bool Type(const std::string& window, const std::string& text);
    // A property as xprop prints it ("WM_CLASS(STRING) = ...").
    std::string Property(const std::string& window, const std::string& name);
    // A PNG of the window (or of the whole screen for "root").
    bool Screenshot(const std::string& window, const std::string& path);

    CommandResult Run(const std::vector<std::string>& tool);

private:
    std::string display_;
};

// The file a program's graphical front end writes its trace lines to.
class TraceFile {
public:
    explicit TraceFile(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

    std::vector<std::string> Lines() const;
    // Every line as "  | line\n", for what a failed test reports.
    std::string Listing() const;
    // Waits for a line that starts with prefix, after the lines already
    // taken; true when it came within timeoutMs (a guard against hangs).
    bool WaitForLine(const std::string& prefix, int timeoutMs = 60000);
    const std::string& LastMatch() const { return lastMatch_; }

private:
    std::string path_;
    size_t taken_ = 0;
    std::string lastMatch_;
};

// A test with a virtual display of its own and a driver for it; skipped when
// no display can be had. A derived SetUp calls this one first and returns
// when IsSkipped().
class DisplayTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!display_.Start(why))
            GTEST_SKIP() << "no virtual display: " << why;
        x_ = std::make_unique<XDriver>(display_.name());
    }

    VirtualDisplay display_;
    std::unique_ptr<XDriver> x_;
};

// Where the GUI tests keep their screenshots; made when missing.
std::string ArtifactPath(const std::string& name);

}  // namespace haulmark::test
