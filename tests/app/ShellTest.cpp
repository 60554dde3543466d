#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "LaunchFixture.h"
#include "platform/Shell.h"

namespace haulmark {
namespace {

using test::LaunchFixture;
using test::PathExists;
using test::ReadFileBytes;
using test::ScopedEnv;
using test::TempDir;

using ShellTest = LaunchFixture;

// A descriptor the caller leaves open without close-on-exec: the started
// program must not inherit it.
class LeakyDescriptor {
public:
    // Opened without O_CLOEXEC, so the descriptor survives an exec unless the launcher closes it
    // itself.
    LeakyDescriptor() : fd_(open("/dev/null", O_RDONLY)) {}
    ~LeakyDescriptor() { close(fd_); }

private:
    int fd_;
};

TEST_F(ShellTest, OpenRunsANativeProgramDetachedInTheWorkingFolder)
{
    // The same checks run once for a compiled program and once for a script, each written by its
    // own helper.
    const struct {
        const char* name;
        void (*write)(const std::string&);
    } programs[] = {
        {"an ELF program", WriteElfProgram},
        {"a script", WriteScript},
    };
    // Kept open for the whole loop, so both launches happen while an inheritable descriptor
    // exists.
    LeakyDescriptor leaky;
    for (const auto& p : programs) {
        SCOPED_TRACE(p.name);
        const std::string program = Programs("setup");
        p.write(program);
        // The written file starts without the owner execute bit; the check after the launch shows
        // that open set it.
        ASSERT_FALSE(IsOwnerExecutable(program));
        EXPECT_GT(ShellExecute("open", program, "", Work()), kShellSuccessAbove);
        EXPECT_TRUE(IsOwnerExecutable(program));
        // The marker must be the one expected for Work(), which shows the program ran with Work()
        // as its working folder.
        EXPECT_EQ(MarkerIn(Work()), MarkerFor(Work()));
        // Both files are removed so the next case writes a fresh, non-executable program and reads
        // a fresh marker.
        unlink((Work() + "/marker").c_str());
        unlink(program.c_str());
    }
}

TEST_F(ShellTest, OpenPassesParametersSplitAsAShellWould)
{
    WriteElfProgram(Programs("setup"));
    // Single quotes keep the blank in "two words", and inside double quotes the escaped quotes
    // stay, so the program sees three arguments.
    EXPECT_GT(ShellExecute("open", Programs("setup"), "one 'two words'  \"three \\\"q\\\"\"", Work()),
              kShellSuccessAbove);
    EXPECT_EQ(MarkerIn(Work()), MarkerFor(Work(), "arg=one\narg=two words\narg=three \"q\"\n"));
}

TEST_F(ShellTest, OpenOfAnythingElseGoesToXdgOpen)
{
    const std::string document = Programs("setup.exe");
    // Not a program this system can run, so open hands the path to xdg-open and leaves the file
    // without the execute bit.
    WritePlain(document, "MZ\x90 a program for another system");
    EXPECT_GT(ShellExecute("open", document, "", Work()), kShellSuccessAbove);
    EXPECT_EQ(Recorded("xdg-open"), "arg=" + document + "\nend\n");
    EXPECT_FALSE(IsOwnerExecutable(document));
}

TEST_F(ShellTest, OpenFailsWithoutXdgOpen)
{
    TempDir emptyBin;
    // PATH names an empty folder, so xdg-open cannot be found and the result is NoAssociation.
    ScopedEnv path("PATH", emptyBin.path());
    WritePlain(Programs("setup.exe"), "MZ");
    EXPECT_EQ(ShellExecute("open", Programs("setup.exe"), "", Work()), ShellResult::NoAssociation);
}

TEST_F(ShellTest, MissingFileOrFolderIsNotFound)
{
    WriteElfProgram(Programs("setup"));
    EXPECT_EQ(ShellExecute("open", Programs("missing"), "", Work()), ShellResult::FileNotFound);
    // A missing working folder is reported like a missing file, and neither failure marks the
    // program executable.
    EXPECT_EQ(ShellExecute("open", Programs("setup"), "", root_.File("no-such-folder")), ShellResult::FileNotFound);
    EXPECT_FALSE(IsOwnerExecutable(Programs("setup")));
}

TEST_F(ShellTest, UnknownVerbStartsNothing)
{
    WriteElfProgram(Programs("setup"));
    // Only known verbs start anything; "edit" must give a result at or below the success
    // threshold.
    EXPECT_LE(ShellExecute("edit", Programs("setup"), "", Work()), kShellSuccessAbove);
}

TEST_F(ShellTest, RunAsHandsProgramAndParametersToPkexec)
{
    // The blank, the double quotes and the dollar sign all need quoting to reach pkexec as one
    // argument.
    const std::string target = root_.File("a folder/\"odd\" $name.msi");
    EXPECT_GT(ShellExecute("runas", "msiexec", "/i " + QuoteShellWord(target), Work()), kShellSuccessAbove);
    EXPECT_EQ(Recorded("pkexec"), "arg=msiexec\narg=/i\narg=" + target + "\nend\n");

    TempDir emptyBin;
    ScopedEnv path("PATH", emptyBin.path());
    // Without pkexec on PATH, runas reports FileNotFound, unlike open, which reports NoAssociation
    // without xdg-open.
    EXPECT_EQ(ShellExecute("runas", "msiexec", "/i x", Work()), ShellResult::FileNotFound);
}

TEST_F(ShellTest, CreateProcessTakesTheWholeTextAsTheProgram)
{
    // The blank in the name shows that CreateProcess does not split the text into words.
    const std::string program = Programs("my installer");
    WriteElfProgram(program);
    chmod(program.c_str(), 0755);
    // Starts at -1 so the test sees CreateProcess set it to 0 on success.
    int error = -1;
    EXPECT_TRUE(CreateProcess(program, Work(), error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(MarkerIn(Work()), MarkerFor(Work()));

    // Only "my", the text before the blank, is tried as a program here; it does not exist, so the
    // error is ENOENT.
    EXPECT_FALSE(CreateProcess(Programs("my"), Work(), error));
    EXPECT_EQ(error, ENOENT);
}

TEST(ShellWords, SplitAsAShellWould)
{
    // Inside double quotes a backslash escapes only a double quote, a backslash, a dollar sign or
    // a backquote, so "\n" keeps its backslash. Quoted and unquoted parts next to each other join
    // into one word, and '' gives one empty word instead of none.
    const struct {
        const char* text;
        std::vector<std::string> words;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"/i x.msi", {"/i", "x.msi"}},
        {"  a\tb\n c  ", {"a", "b", "c"}},
        {"'single $quoted' \"double\"", {"single $quoted", "double"}},
        {"\"a \\\"b\\\" \\\\ \\$ \\` \\n\"", {"a \"b\" \\ $ ` \\n"}},
        {"back\\ slash", {"back slash"}},
        {"joined'a b'\"c d\"", {"joineda bc d"}},
        {"''", {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitShellWords(c.text), c.words) << c.text;
}

TEST(ShellWords, QuotedWordComesBackUnchanged)
{
    // The empty word and words holding quotes, blanks, a dollar sign, backquotes and a backslash
    // must each split back to themselves.
    for (const std::string word : {"", "plain", "with blank", "\"quoted\"", "$HOME `x` \\ 'single'"}) {
        EXPECT_EQ(SplitShellWords(QuoteShellWord(word)), std::vector<std::string>{word}) << word;
        // A quoted word must also stay one word after a preceding word, as in the msiexec
        // parameters.
        EXPECT_EQ(SplitShellWords("/i " + QuoteShellWord(word)), (std::vector<std::string>{"/i", word}));
    }
}

}  // namespace
}  // namespace haulmark
