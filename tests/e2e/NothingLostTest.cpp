// Nothing is lost to a second copy of the program on the same purchase, or to
// a kill at any moment: real processes, real servers, real SIGKILLs.

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <tinyxml.h>

#include "app/ProductStamping.h"
#include "config/EmbeddedConfig.h"
#include "config/SharedSettingsStore.h"
#include "config/UserSettingsStore.h"
#include "download/PartialFile.h"
#include "download/ProgressRecord.h"
#include "e2e/EndToEndFixture.h"
#include "payload/PayloadFile.h"
#include "platform/FileSystem.h"

namespace haulmark::test {
namespace {

const std::string kComplete = "Status: Download complete. Click 'Install' to continue.";
const std::string kAlreadyRunning =
    "Message: Attention: This download is already running in another window. This window closes now.";

class NothingLost : public EndToEnd {
protected:
    // A wrapped product: the demo installer with a payload behind it, stamped
    // through its resources at the end.
    void ServeWrappedProduct(size_t payloadBytes)
    {
        payload_ = PatternBytes(payloadBytes, 5);
        WriteFileBytes(copies_.File("payload.bin"), payload_);
        const CommandResult wrapped = RunCapturing(
            {HAULMARK_STAMP_TOOL, "wrap", HAULMARK_DEMO_INSTALLER, copies_.File("payload.bin"), copies_.File("wrapped")});
        ASSERT_EQ(wrapped.status, 0) << wrapped.err;
        ServeProduct(ReadFileBytes(copies_.File("wrapped")));
    }

    uint32_t ServedCrc() const { return Crc32Of(served_); }

    // The product at its final name is the finished one: stamped with the
    // download's CRC-32, its payload where its descriptor says.
    void ExpectFinishedProduct()
    {
        EXPECT_TRUE(IsStampedWith(ProductPath(), ServedCrc()));
        EXPECT_EQ(Block(ProductPath(), IDR_PRODUCT_NAME), kProductName);
        const std::string descriptor = Block(ProductPath(), IDR_PAYLOAD_DESCRIPTOR);
        const std::string taken = copies_.File("taken.bin");
        ASSERT_EQ(PayloadFile().ExtractPayload(ProductPath(), descriptor, taken), PayloadResult::Ok);
        EXPECT_TRUE(ReadFileBytes(taken) == payload_) << "the payload differs from the one served";
        EXPECT_EQ(Setting("Status"), kStatusComplete);
        EXPECT_FALSE(PathExists(PartialPath()));
        EXPECT_FALSE(PathExists(ProgressRecordPath(PartialPath())));
    }

    std::string payload_;
};

// ---------------------------------------------------------------- two copies

TEST_F(NothingLost, ASecondCopyOnTheSamePurchaseChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(ServeWrappedProduct(3 * 1024 * 1024));
    ASSERT_TRUE(StartServers(RateForSeconds(4)));
    ASSERT_TRUE(Launch());
    ASSERT_TRUE(StartAndReceiveSome());
    const std::string settingsBefore = UserSettingsText();

    std::unique_ptr<ProgramSession> second;
    ASSERT_TRUE(LaunchAnother(second));
    ASSERT_TRUE(second->WaitForLine("Button: Resume"));
    second->Send("1");
    ASSERT_TRUE(second->WaitForLine(kAlreadyRunning)) << second->Output();
    ASSERT_TRUE(second->WaitForLine("Choose: ok"));
    second->Send("ok");
    ASSERT_TRUE(second->WaitForLine("Closed: Cancel")) << second->Output();
    EXPECT_EQ(second->WaitForExit(), 1);
    EXPECT_EQ(UserSettingsText(), settingsBefore);

    // The first copy never noticed.
    ASSERT_TRUE(Await(kComplete));
    ASSERT_TRUE(Await("Button: Install"));
    ExpectFinishedProduct();
    EXPECT_EQ(ProductGets().size(), 1u);
    CloseInput();
    EXPECT_TRUE(ExitsWith(1));
}

// ---------------------------------------------------------------- kills

// Where a kill lands: a system call of the program (through the kill-point
// library), or a moment of the download seen from outside.
struct KillPoint {
    std::string name;
    std::string at;   // HAULMARK_KILL_AT, or "" for a kill at a progress line
    int progress = 0; // with at empty: the first progress line at or above this
    bool afterLastByte = false;  // the download had all its bytes: none is fetched again
};

class KillTrials : public NothingLost {
protected:
    std::map<std::string, std::string> KillEnvironment(const std::string& at) const
    {
        std::map<std::string, std::string> environment{{"LD_PRELOAD", HAULMARK_KILL_POINT},
                                                       {"HAULMARK_KILL_AT", at}};
        if (const char* asan = std::getenv("ASAN_OPTIONS"))
            environment["ASAN_OPTIONS"] = std::string(asan) + ":verify_asan_link_order=0";
        else
            environment["ASAN_OPTIONS"] = "verify_asan_link_order=0";
        return environment;
    }

    // A whole run that logs the system calls the kill points can name.
    std::vector<std::pair<std::string, std::string>> LearnCalls()
    {
        const std::string log = copies_.File("calls.log");
        std::map<std::string, std::string> environment = KillEnvironment("");
        environment["HAULMARK_KILL_LOG"] = log;
        EXPECT_TRUE(Launch({}, environment));
        EXPECT_TRUE(Await("Button: Start"));
        Send("1");
        EXPECT_TRUE(Await("Button: Install"));
        // The calls up to Install; leaving afterwards is not part of a download.
        std::vector<std::pair<std::string, std::string>> calls;
        std::ifstream in(log);
        std::string call, path;
        while (in >> call && std::getline(in >> std::ws, path))
            calls.emplace_back(call, path);
        CloseInput();
        EXPECT_TRUE(ExitsWith(1));
        return calls;
    }

    // Every settings save, the record's first replacement (how many follow
    // depends on the clock), the move to the final name and each write of
    // the stamping, before and after.
    std::vector<KillPoint> PointsOf(const std::vector<std::pair<std::string, std::string>>& calls) const
    {
        std::vector<KillPoint> points{{"a third through the transfer", "", 30, false},
                                      {"two thirds through the transfer", "", 70, false}};
        std::map<std::string, int> seen;
        bool moved = false;
        for (const auto& [call, path] : calls) {
            const std::string name = FileNameOf(path);
            const bool settings = name == "UserSettings.xml" || name == "Shared_Settings.xml";
            const bool product = path == ProductPath();
            const bool record = call == "rename" && name == "Setup.QZR.ckpt";
            if (!(call == "rename" && (settings || product || record)) && !(product && call != "open"))
                continue;
            const std::string key = call + ":" + name + "$";
            const int nth = ++seen[key];
            if (record && nth != 1)
                continue;
            const std::string at = key + ":" + std::to_string(nth);
            if (product && call == "rename")
                moved = true;
            points.push_back({"before " + call + " " + name + " #" + std::to_string(nth), at, 0, moved});
            if (product || settings)
                points.push_back({"after " + call + " " + name + " #" + std::to_string(nth), at + ":after", 0,
                                  moved});
        }
        return points;
    }

    void ForgetEverything()
    {
        RunCommand({"sh", "-c", "rm -rf '" + downloads_.path() + "'/* '" + home_.File("data") + "'/* '" +
                                    home_.File("common") + "'/*"});
    }

    // After the kill: the settings parse, a partial file can be resumed, and
    // a file at the final name is the download as it came or the finished
    // product.
    void ExpectNothingHalfWritten()
    {
        for (const std::string& path : {UserSettingsStore().Path(), SharedSettingsStore().Path()}) {
            if (!PathExists(path))
                continue;
            TiXmlDocument document;
            EXPECT_TRUE(document.LoadFile(path.c_str())) << path << ":\n" << ReadFileBytes(path);
        }
        TransferInfo info;
        if (PathExists(PartialPath())) {
            EXPECT_TRUE(ReadPartialProgress(PartialPath(), info)) << "a partial file that cannot be resumed";
        }
        if (PathExists(ProductPath())) {
            const std::string product = ReadFileBytes(ProductPath());
            const bool asDownloaded = product.compare(0, served_.size(), served_) == 0;
            EXPECT_TRUE(asDownloaded || IsStampedWith(ProductPath(), ServedCrc()))
                << "a half-written product of " << product.size() << " bytes";
        }
    }

    // The next run finishes: at once when the download had all its bytes,
    // else from where the kill left it.
    void ExpectTheNextRunFinishes(bool afterLastByte)
    {
        const size_t getsBefore = ProductGets().size();
        ASSERT_TRUE(Launch());
        std::string button;
        ASSERT_TRUE(AwaitPrefix("Button: ", &button));
        if (button != "Button: Install") {
            EXPECT_FALSE(afterLastByte) << "the next run did not finish the download at once: " << button;
            Send("1");
            ASSERT_TRUE(Await(kComplete));
            ASSERT_TRUE(Await("Button: Install"));
        }
        ExpectFinishedProduct();
        if (afterLastByte) {
            EXPECT_EQ(ProductGets().size(), getsBefore) << "downloaded again";
        }
        CloseInput();
        EXPECT_TRUE(ExitsWith(1));
    }

    void Kill(const KillPoint& point)
    {
        ASSERT_TRUE(Launch({}, point.at.empty() ? std::map<std::string, std::string>{} : KillEnvironment(point.at)));
        // A kill point may come before the window is up.
        if (!Await("Button: Start")) {
            ASSERT_TRUE(EndsBySignal(SIGKILL));
            return;
        }
        Send("1");
        if (point.at.empty()) {
            for (std::string line; AwaitPrefix("Progress: ", &line);)
                if (std::atoi(line.c_str() + 10) >= point.progress)
                    break;
            SendSignal(SIGKILL);
        }
        ASSERT_TRUE(EndsBySignal(SIGKILL));
    }
};

TEST_F(KillTrials, AKillAtAnyMomentLosesNothingAndTheNextRunFinishes)
{
    ASSERT_NO_FATAL_FAILURE(ServeWrappedProduct(1024 * 1024));
    ASSERT_TRUE(StartServers(RateForSeconds(1)));
    const std::vector<KillPoint> points = PointsOf(LearnCalls());
    ASSERT_GE(points.size(), 12u) << "the learning run passed fewer points than a download has";
    RecordProperty("kill_points", int(points.size()));
    for (const KillPoint& point : points) {
        SCOPED_TRACE(point.name);
        ForgetEverything();
        ASSERT_NO_FATAL_FAILURE(Kill(point));
        ExpectNothingHalfWritten();
        ASSERT_NO_FATAL_FAILURE(ExpectTheNextRunFinishes(point.afterLastByte));
    }
}

// A download resumed from an earlier run and then killed goes on from where
// the kill found it, not from where the earlier run stopped.
TEST_F(KillTrials, AKillAfterAResumeKeepsTheProgressOfBothRuns)
{
    ASSERT_NO_FATAL_FAILURE(ServeWrappedProduct(2 * 1024 * 1024));
    ASSERT_TRUE(StartServers(RateForSeconds(6)));
    ASSERT_TRUE(Launch());
    ASSERT_TRUE(StartAndReceiveSome());
    Send("2");
    ASSERT_TRUE(Await("Choose: yes/no/cancel"));
    Send("yes");
    ASSERT_TRUE(ExitsWith(1));
    TransferInfo stopped;
    ASSERT_TRUE(ReadPartialProgress(PartialPath(), stopped));

    ASSERT_TRUE(Launch());
    ASSERT_TRUE(Await("Button: Resume"));
    Send("1");
    const long long killedAt = stopped.bytesDone + (long long)served_.size() / 8;
    ASSERT_TRUE(Eventually(
        [&] {
            ProgressRecord record;
            return ReadProgressRecord(ProgressRecordPath(PartialPath()), record) &&
                   (long long)record.written.bytes >= killedAt;
        },
        "an eighth of the product more in the progress record"));
    SendSignal(SIGKILL);
    ASSERT_TRUE(EndsBySignal(SIGKILL));
    ExpectNothingHalfWritten();

    const size_t gets = ProductGets().size();
    ASSERT_TRUE(Launch());
    ASSERT_TRUE(Await("Button: Resume"));
    Send("1");
    ASSERT_TRUE(Await("Button: Install"));
    ASSERT_TRUE(ProductGetsEnded(gets + 1));
    EXPECT_GE(FirstRangeStartAfter(gets), killedAt);
    ExpectFinishedProduct();
    CloseInput();
    EXPECT_TRUE(ExitsWith(1));
}

}  // namespace
}  // namespace haulmark::test
