/*
 * Builds the error dialog's texts for a code and the support contacts, and shows them.
 * MakeErrorReport picks the headline and body for each code; codes without their own case get a
 * reference line carrying the code number. ShowUnexpectedError fills in missing contacts and puts
 * what went wrong first. ShowError reports the proxy box only when the report offered it.
 */
#include "app/ErrorReporting.h"

#include "config/EmbeddedConfig.h"

namespace haulmark {

namespace {

// Ends without a period: callers add "." or the reference line themselves.
std::string ContactSupport(const SupportContacts& support)
{
    return "Please contact " + support.company + " customer support for assistance.\nEmail: " + support.email;
}

// Begins with a newline so it follows a sentence already in the body.
std::string IfUnresolvedContactSupport(const SupportContacts& support)
{
    return "\nIf this does not resolve the problem please contact " + support.company +
           " customer support for assistance.\nEmail: " + support.email;
}

}  // namespace

ErrorReport MakeErrorReport(int code, const SupportContacts& support, const std::string& productName)
{
    ErrorReport report;
    report.caption = "Attention";
    switch (code) {
    case ErrorCode::NoConnection:
        report.headline = "Unable to connect to the internet. Please check your connection and try again.";
        report.body = IfUnresolvedContactSupport(support);
        // Only this case offers the proxy box, so only a no-connection error can make ShowError
        // return true.
        report.showProxyBox = true;
        break;
    case ErrorCode::ProductWithdrawn:
        report.headline = "Download cannot continue. The product is no longer available.";
        report.body = ContactSupport(support) + ".";
        break;
    case ErrorCode::PurchaseUnknown:
    case ErrorCode::NotFound:
        report.headline = "Your download cannot be completed.";
        report.body = "Please refer to your original payment confirmation email and restart your download using "
                      "the URL provided there." +
                      IfUnresolvedContactSupport(support);
        break;
    case ErrorCode::LaunchFailed:
        report.headline = "There was a problem launching " + productName + ".";
        report.body = ContactSupport(support) + ".";
        break;
    default:
        report.headline = "Download cannot continue.";
        // Codes without a case of their own, e.g. 103, end the body with the fixed prefix followed
        // by "103".
        report.body = ContactSupport(support) + "\nReference number: QZRHM" + std::to_string(code);
        break;
    }
    return report;
}

void ShowUnexpectedError(FrontEnd& fe, const std::string& what, const SupportContacts& support)
{
    // The window may have failed before it read its contacts.
    SupportContacts contacts = support;
    if (contacts.company.empty())
        contacts.company = kDefaultRetailerCompanyName;
    if (contacts.email.empty())
        contacts.email = kDefaultSupportEmail;
    // The empty product name goes unused: 107 falls to the default case, which never names the
    // product.
    ErrorReport report = MakeErrorReport(ErrorCode::Unexpected, contacts, "");
    report.body = "What went wrong: " + what + ".\n" + report.body;
    fe.ShowErrorDialog(report);
}

bool ShowError(FrontEnd& fe, int code, const SupportContacts& support, const std::string& productName)
{
    const ErrorReport report = MakeErrorReport(code, support, productName);
    const bool proxyTicked = fe.ShowErrorDialog(report);
    // A tick reported by a dialog that did not offer the box is ignored.
    return report.showProxyBox && proxyTicked;
}

}  // namespace haulmark
