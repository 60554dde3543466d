// Signals to the buyer's program: SIGTERM, SIGINT and SIGHUP leave as Cancel
// answered with Yes does, keeping the download for the next run; a second
// one ends the program at once; a closed output pipe does not end it.

#include <csignal>
#include <cstdint>
#include <gtest/gtest.h>

#include "config/EmbeddedConfig.h"
#include "config/UserSettingsStore.h"
#include "download/PartialFile.h"
#include "e2e/EndToEndFixture.h"
#include "payload/PayloadFile.h"

namespace haulmark::test {
namespace {

const std::string kThreeWayQuestion =
    "Question: Cancel: Are you sure you want to cancel? /  / Click Yes to save your download progress and quit. / "
    "Click No to continue the current download. / Click Cancel to end the current download and quit.";
const std::string kTwoWayQuestion =
    "Question: Cancel: Your download is not yet complete, are you sure you want to exit?";
const std::string kNoConnection =
    "Error: Unable to connect to the internet. Please check your connection and try again.";
const std::string kComplete = "Status: Download complete. Click 'Install' to continue.";

class Signals : public EndToEnd {
protected:
    // What a stop leaves: the partial file with its header, and the settings
    // that send the next run there. The partial file's bytes.
    std::string ExpectKeptForTheNextRun()
    {
        const std::string partial = ReadFileBytes(PartialPath());
        EXPECT_GT(partial.size(), kPartialFileMarkerSize) << "no partial file " << PartialPath();
        EXPECT_FALSE(PathExists(ProductPath()));
        if (partial.size() > kPartialFileMarkerSize) {
            EXPECT_EQ(partial.substr(partial.size() - kPartialFileMarkerSize),
                      std::string(kPartialFileMarker, kPartialFileMarkerSize));
        }
        EXPECT_EQ(Setting("Status"), kStatusInProgress);
        EXPECT_EQ(Setting("Tmp"), PartialPath());
        EXPECT_EQ(Setting("Dir"), ProductPath());
        EXPECT_GT(std::atoi(Setting("Completed").c_str()), 0) << UserSettingsText();
        EXPECT_NE(UserSettingsText().find("URL=\"" + nginx_.Url("/Setup.exe") + "\""), std::string::npos)
            << UserSettingsText();
        return partial;
    }

    void SignalWhileTheExitQuestionWaits();

    // The next run resumes: it asks nginx for exactly what the partial file
    // did not hold and finishes with the product's CRC-32.
    void ExpectTheNextRunFinishes(const std::string& partial, size_t getsSoFar)
    {
        ASSERT_TRUE(Launch());
        ASSERT_TRUE(Await("Download to: " + ProductPath() + " (read-only)"));
        ASSERT_TRUE(Await("Button: Resume"));
        Send("1");
        ASSERT_TRUE(Await(kComplete));
        ASSERT_TRUE(Await("Button: Install"));

        ASSERT_TRUE(ProductGetsEnded(getsSoFar + 1));
        const size_t tail = PartialHeaderLength(ProductPath(), nginx_.Url("/Setup.exe")) + sizeof(uint32_t) +
                            kPartialFileMarkerSize;
        ASSERT_GT(partial.size(), tail);
        const size_t held = partial.size() - tail;
        EXPECT_EQ(FirstRangeStart(), (long long)held);
        EXPECT_TRUE(partial.compare(0, held, served_, 0, held) == 0)
            << "the partial file's first " << held << " bytes are not the product's";
        EXPECT_EQ(Block(ProductPath(), IDR_PAYLOAD_CRC), std::to_string(Crc32Of(served_)));
        EXPECT_FALSE(PathExists(PartialPath()));
        EXPECT_EQ(Setting("Status"), kStatusComplete);
        CloseInput();
        EXPECT_TRUE(ExitsWith(1));
    }
};

// ---------------------------------------------------------------- one signal

// A download runs, the buyer asks to leave, and SIGTERM comes while the exit
// question waits: nothing happens until it is answered.
void Signals::SignalWhileTheExitQuestionWaits()
{
    ASSERT_TRUE(StartServers(RateForSeconds(5)));
    ASSERT_TRUE(Launch());
    ASSERT_TRUE(StartAndReceiveSome());
    Send("2");
    ASSERT_TRUE(Await(kThreeWayQuestion));
    ASSERT_TRUE(Await("Choose: yes/no/cancel"));
    SendSignal(SIGTERM);
    ASSERT_TRUE(KeepsRunningFor(500));
}

struct SignalCase {
    const char* name;
    int signal;
};
void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class TerminationSignal : public Signals, public testing::WithParamInterface<SignalCase> {};

TEST_P(TerminationSignal, DuringADownloadKeepsItForTheNextRunWhichFinishesIt)
{
    ASSERT_TRUE(StartServers(RateForSeconds(5)));
    ASSERT_TRUE(Launch());
    ASSERT_TRUE(StartAndReceiveSome());
    SendSignal(GetParam().signal);
    ASSERT_TRUE(Await("Closed: Cancel"));
    EXPECT_TRUE(ExitsWith(1));
    // Nothing was asked: the signal is the answer.
    EXPECT_EQ(Output().find("Question:"), std::string::npos);

    const std::string partial = ExpectKeptForTheNextRun();
    ASSERT_TRUE(ProductGetsEnded(1));
    ExpectTheNextRunFinishes(partial, 1);
}

INSTANTIATE_TEST_SUITE_P(Each, TerminationSignal,
                         testing::Values(SignalCase{"SIGTERM", SIGTERM}, SignalCase{"SIGINT", SIGINT},
                                         SignalCase{"SIGHUP", SIGHUP}),
                         [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

TEST_F(Signals, DuringAQuestionAreTakenOnceItIsAnswered)
{
    ASSERT_TRUE(Launch());
    ASSERT_TRUE(Await("Button: Start"));
    Send("2");
    ASSERT_TRUE(Await(kTwoWayQuestion));
    ASSERT_TRUE(Await("Choose: yes/no"));
    SendSignal(SIGTERM);
    ASSERT_TRUE(KeepsRunningFor(500));
    // No keeps the window; the signal that waited closes it, asking nothing.
    Send("no");
    ASSERT_TRUE(Await("Closed: Cancel"));
    EXPECT_TRUE(ExitsWith(1));
    const std::string output = Output();
    EXPECT_EQ(output.find("Question:"), output.rfind("Question:")) << "asked again";
    EXPECT_EQ(Setting("Status"), kStatusNotStarted);
}

TEST_F(Signals, DuringTheExitQuestionWaitForTheAnswerWhichDecides)
{
    ASSERT_NO_FATAL_FAILURE(SignalWhileTheExitQuestionWaits());
    // Cancel ends the download and closes the window; the signal that
    // waited meanwhile must not save it afterwards.
    Send("cancel");
    ASSERT_TRUE(Await("Closed: Cancel"));
    EXPECT_TRUE(ExitsWith(1));
    EXPECT_EQ(Setting("Status"), kStatusNotStarted);
    EXPECT_EQ(Setting("Tmp"), "");
    EXPECT_FALSE(PathExists(PartialPath()));
    EXPECT_FALSE(PathExists(ProductPath()));
}

// No to the exit question resumes the transfer; the signal that waited meanwhile
// then pauses it again at once and leaves with the download kept.
TEST_F(Signals, DuringTheExitQuestionAnsweredNoThenKeepTheDownload)
{
    ASSERT_NO_FATAL_FAILURE(SignalWhileTheExitQuestionWaits());
    Send("no");
    ASSERT_TRUE(Await("Closed: Cancel"));
    EXPECT_TRUE(ExitsWith(1));
    const std::string partial = ExpectKeptForTheNextRun();
    ASSERT_TRUE(ProductGetsEnded(1));
    ExpectTheNextRunFinishes(partial, 1);
}

TEST_F(Signals, AClosedOutputFailsTheWritesWithoutEndingTheProgram)
{
    ASSERT_TRUE(StartServers(RateForSeconds(5)));
    ASSERT_TRUE(Launch());
    ASSERT_TRUE(StartAndReceiveSome());
    CloseOutput();
    // Progress goes on, and with it the lines written into the closed pipe.
    const long long closedAt = FileSize(PartialPath());
    ASSERT_TRUE(Eventually([&] { return FileSize(PartialPath()) > closedAt + (long long)served_.size() / 10; },
                           "a tenth of the product more in the partial file"));
    SendSignal(SIGTERM);
    EXPECT_TRUE(ExitsWith(1));
    ExpectKeptForTheNextRun();
}

// ---------------------------------------------------------------- a second signal

TEST_F(Signals, ASecondOneEndsTheProgramWhileAQuestionWaits)
{
    // A transaction server where nothing listens: the error dialog waits for
    // its answer on standard input.
    config_[22] = "https://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/webclient.aspx";
    ASSERT_TRUE(Launch());
    ASSERT_TRUE(Await("Button: Start"));
    Send("1");
    ASSERT_TRUE(Await(kNoConnection));
    ASSERT_TRUE(Await("Choose: ok/proxy/escape"));
    const std::string beforeSignals = Output();
    SendSignal(SIGTERM);
    ASSERT_TRUE(KeepsRunningFor(500));
    EXPECT_EQ(Output(), beforeSignals);
    SendSignal(SIGINT);
    EXPECT_TRUE(EndsBySignal(SIGINT));
    EXPECT_EQ(Output().find("Closed:"), std::string::npos);
}

}  // namespace
}  // namespace haulmark::test
