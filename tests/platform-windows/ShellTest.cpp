#include <gtest/gtest.h>

#include <vector>

#include "platform/Shell.h"
#include "WindowsTestSupport.h"

namespace haulmark {
namespace {

using test::MarkerProgram;
using test::ScratchFolder;
using test::WaitForFile;

// "runas" asks for elevation on Windows; Wine starts the program as it is.
TEST(WindowsShell, OpenAndRunAsRunAProgramWithItsParameters)
{
    for (const char* verb : {"open", "runas"}) {
        ScratchFolder folder;
        const std::string marker = folder.File("opened");
        const int result = ShellExecute(verb, MarkerProgram(), QuoteShellWord(marker) + " first \"two words\"",
                                        folder.Path());
        ASSERT_GT(result, kShellSuccessAbove) << verb;
        EXPECT_EQ(WaitForFile(marker), "first\ntwo words\n") << verb;
        Sleep(200);  // let the program end before its folder goes
    }
}

TEST(WindowsShell, OpenOfAMissingFileReportsNotFound)
{
    ScratchFolder folder;
    EXPECT_EQ(ShellExecute("open", folder.File("missing.exe"), "", folder.Path()), ShellResult::FileNotFound);
}

TEST(WindowsShell, CreateProcessRunsTheProgramInItsFolder)
{
    ScratchFolder folder;
    // The marker program, given no arguments, ends at once with 2; copied
    // under a name with a blank, which must not split the path.
    const std::string program = folder.File("set up.exe");
    ASSERT_TRUE(CopyFileA(MarkerProgram().c_str(), program.c_str(), FALSE));
    int error = -1;
    EXPECT_TRUE(CreateProcess(program, folder.Path(), error));
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(CreateProcess(folder.File("missing.exe"), folder.Path(), error));
    EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
    Sleep(500);  // let the started copy end before its folder goes
}

// Words quoted here read back the same through the system's own splitter.
TEST(WindowsShell, QuotedWordsSurviveCommandLineToArgv)
{
    const std::vector<std::string> words = {"plain", "two words", "C:\\Program Files\\", "say \"hi\"",
                                            "back\\\\slash\\", "", "tab\there"};
    std::string line = "program.exe";
    for (const std::string& word : words)
        line += " " + QuoteShellWord(word);
    std::vector<std::string> expected{"program.exe"};
    expected.insert(expected.end(), words.begin(), words.end());
    EXPECT_EQ(SplitShellWords(line), expected);

    std::wstring wide(line.begin(), line.end());
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(wide.c_str(), &count);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(count, int(words.size()) + 1);
    for (size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(std::wstring(argv[i + 1]), std::wstring(words[i].begin(), words[i].end())) << words[i];
    LocalFree(argv);
}

}  // namespace
}  // namespace haulmark
