#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "AppTestSupport.h"

#ifndef HAULMARK_LAUNCH_MARKER
#error "HAULMARK_LAUNCH_MARKER must name the launch_marker program"
#endif

namespace haulmark::test {

// Programs to start and folders to start them in. PATH holds only stand-ins
// for xdg-open and pkexec that write down their arguments, so that nothing
// is ever opened on a real desktop or run with raised rights.
class LaunchFixture : public testing::Test {
protected:
    LaunchFixture() : path_("PATH", root_.File("bin"))
    {
        for (const char* folder : {"bin", "programs", "work"})
            mkdir(root_.File(folder).c_str(), 0755);
        WriteRecorder("xdg-open");
        WriteRecorder("pkexec");
    }

    void TearDown() override
    {
        // Every started program has ended and was reaped: no zombie is left.
        EXPECT_TRUE(Eventually([] { return !HasChildren(); }));
    }

    std::string Programs(const std::string& name) const { return root_.File("programs/" + name); }
    std::string Work() const { return root_.File("work"); }

    // A file with content that nobody may run yet.
    static void WritePlain(const std::string& path, const std::string& content)
    {
        WriteFileBytes(path, content);
        chmod(path.c_str(), 0644);
    }
    // A copy of the marker program.
    static void WriteElfProgram(const std::string& path) { WritePlain(path, ReadFileBytes(HAULMARK_LAUNCH_MARKER)); }
    // A script that hands over to the marker program.
    static void WriteScript(const std::string& path)
    {
        WritePlain(path, std::string("#!/bin/sh\nexec '") + HAULMARK_LAUNCH_MARKER + "' \"$@\"\n");
    }

    // What the marker program wrote in folder; empty when it never ran.
    static std::string MarkerIn(const std::string& folder) { return WaitForFile(folder + "/marker").value_or(""); }
    static std::string MarkerFor(const std::string& folder, const std::string& arguments = "")
    {
        return "cwd=" + folder + "\nstdin=/dev/null\nsession=own\nextra descriptors=0\n" + arguments;
    }

    // The arguments a stand-in received, one "arg=" line each.
    std::string Recorded(const std::string& program) const
    {
        const std::string record = root_.File(program + ".record");
        std::string text;
        Eventually([&] {
            text = ReadFileBytes(record);
            return text.size() >= 4 && text.compare(text.size() - 4, 4, "end\n") == 0;
        });
        return text;
    }

    static bool IsOwnerExecutable(const std::string& path)
    {
        struct stat info;
        return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IXUSR);
    }

    TempDir root_;

private:
    // Shell built-ins only: PATH holds nothing else.
    void WriteRecorder(const std::string& name)
    {
        const std::string path = root_.File("bin/" + name);
        WriteFileBytes(path, "#!/bin/sh\n{ for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done; printf 'end\\n'; } > '" +
                                 root_.File(name + ".record") + "'\n");
        chmod(path.c_str(), 0755);
    }

    ScopedEnv path_;
};

}  // namespace haulmark::test
