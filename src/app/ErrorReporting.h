#pragma once

#include <string>

#include "app/DownloadSession.h"
#include "app/FrontEnd.h"

namespace haulmark {

// The codes the error dialog is shown with: the server's own (below 100) and
// the program's.
namespace ErrorCode {
constexpr int ProductWithdrawn = 39;
constexpr int PurchaseUnknown = 40;
constexpr int ConfigIncomplete = 100;
constexpr int NoConnection = 101;
constexpr int NoLocation = 102;
constexpr int StartFailed = 103;
constexpr int StartAfterProxyFailed = 104;
constexpr int LaunchFailed = 105;
constexpr int NotFound = 106;
constexpr int Unexpected = 107;  // something the program did not expect went wrong
}  // namespace ErrorCode

// The error dialog's texts for code; productName is named when the product's
// installer could not be started.
ErrorReport MakeErrorReport(int code, const SupportContacts& support, const std::string& productName);

// Shows error 107 with what went wrong at the top of its body.
void ShowUnexpectedError(FrontEnd& fe, const std::string& what, const SupportContacts& support);

// Shows the report; true when the proxy box was ticked and the dialog closed
// with OK.
bool ShowError(FrontEnd& fe, int code, const SupportContacts& support, const std::string& productName);

}  // namespace haulmark
