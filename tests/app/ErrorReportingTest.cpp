/*
 * Checks the texts MakeErrorReport builds for each error code from the support contacts and
 * product name, and that ShowError shows one dialog per call and returns the user's proxy answer
 * only for NoConnection, the one code whose report offers the proxy box.
 */
#include <gtest/gtest.h>

#include "app/ErrorReporting.h"
#include "support/ScriptedFrontEnd.h"

namespace haulmark {
namespace {

using test::ScriptedFrontEnd;

const SupportContacts kSupport{"Retail & Sons", "+1 555 0100", "help@retail.example"};
const std::string kProduct = "Orbit Painter 3";

TEST(ErrorReport, TextsForEachCode)
{
    // The expected bodies are built from kSupport's company name and email; the phone number
    // appears in none of them.
    const std::string ifUnresolved =
        "\nIf this does not resolve the problem please contact Retail & Sons customer support for assistance."
        "\nEmail: help@retail.example";
    const std::string contact = "Please contact Retail & Sons customer support for assistance.\nEmail: help@retail.example";
    const std::string restart =
        "Please refer to your original payment confirmation email and restart your download using the URL "
        "provided there.";
    // An unlisted code still gets the generic headline, and its reference number ends with the
    // code's digits: 7777 gives QZRHM7777.
    const struct {
        int code;
        std::string headline;
        std::string body;
        bool proxyBox;
    } cases[] = {
        {ErrorCode::NoConnection,
         "Unable to connect to the internet. Please check your connection and try again.", ifUnresolved, true},
        {ErrorCode::ProductWithdrawn, "Download cannot continue. The product is no longer available.",
         contact + ".", false},
        {ErrorCode::PurchaseUnknown, "Your download cannot be completed.", restart + ifUnresolved, false},
        {ErrorCode::NotFound, "Your download cannot be completed.", restart + ifUnresolved, false},
        {ErrorCode::LaunchFailed, "There was a problem launching Orbit Painter 3.", contact + ".", false},
        {ErrorCode::ConfigIncomplete, "Download cannot continue.", contact + "\nReference number: QZRHM100", false},
        {ErrorCode::NoLocation, "Download cannot continue.", contact + "\nReference number: QZRHM102", false},
        {7777, "Download cannot continue.", contact + "\nReference number: QZRHM7777", false},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE names the code of a failing row; every row expects the caption Attention.
        SCOPED_TRACE(c.code);
        const ErrorReport report = MakeErrorReport(c.code, kSupport, kProduct);
        EXPECT_EQ(report.caption, "Attention");
        EXPECT_EQ(report.headline, c.headline);
        EXPECT_EQ(report.body, c.body);
        EXPECT_EQ(report.showProxyBox, c.proxyBox);
    }
}

// A user who ticks the proxy box whenever the dialog is shown, even where
// the front end should not have offered it.
class AlwaysTicks : public ScriptedFrontEnd {
public:
    // Records the report through the base class, then answers ticked whatever the report offered.
    bool ShowErrorDialog(const ErrorReport& report) override
    {
        ScriptedFrontEnd::ShowErrorDialog(report);
        return true;
    }
};

TEST(ShowError, ReportsTheProxyBoxOnlyWhereItIsShown)
{
    for (int code : {39, 40, 100, 101, 102, 103, 104, 105, 106, 7777}) {
        AlwaysTicks fe;
        // True only for NoConnection: a tick is passed on only where the report shows the box, and
        // each code yields exactly one dialog with that code's headline.
        EXPECT_EQ(ShowError(fe, code, kSupport, kProduct), code == ErrorCode::NoConnection) << code;
        ASSERT_EQ(fe.Errors().size(), 1u);
        EXPECT_EQ(fe.Errors()[0].headline, MakeErrorReport(code, kSupport, kProduct).headline);
    }
}

TEST(ShowError, PassesTheUsersAnswerOn)
{
    for (bool ticked : {true, false}) {
        ScriptedFrontEnd fe;
        // The queued answer, ticked or not, is what ShowError returns for NoConnection, and that
        // dialog offered the box.
        fe.QueueErrorAnswer(ticked);
        EXPECT_EQ(ShowError(fe, ErrorCode::NoConnection, kSupport, kProduct), ticked);
        ASSERT_EQ(fe.Errors().size(), 1u);
        EXPECT_TRUE(fe.Errors()[0].showProxyBox);
    }
}

}  // namespace
}  // namespace haulmark
