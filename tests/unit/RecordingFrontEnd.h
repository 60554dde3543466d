/*
 * A front end for unit tests with no window. Each MessageBox call is logged to boxes and answered
 * from the front of answers, or with Answer::No once that list is used up. ShowPleaseWait calls
 * are logged in order, and FocusAndSelectAll keeps the last id. Dialogs report cancel or false and
 * reads return empty text or unchecked. PostToUi runs the task at once on the calling thread, so
 * posted work has finished before the call returns.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/FrontEnd.h"

namespace haulmark::test {

// A front end without a window: message boxes are recorded and answered
// from a list (then Answer::No), the rest is recorded or ignored.
class RecordingFrontEnd : public FrontEnd {
public:
    // Replies are used front first, one per box: with {Answer::Cancel} the first box gets Cancel
    // and every later box gets No.
    std::vector<int> answers;
    std::vector<std::pair<std::string, unsigned>> boxes;  // "caption: text", type
    int focused = 0;
    // Holds one flag per ShowPleaseWait call, true when shown, so a test can check that showing
    // came before hiding.
    std::vector<bool> pleaseWait;

    int Run(DialogHandlers&) override { return Answer::Cancel; }
    void EndDialog(int) override {}
    void SetCaption(const std::string&) override {}
    void SetItemText(int, const std::string&) override {}
    void EnableItem(int, bool) override {}
    void ShowItem(int, bool) override {}
    void SetReadOnly(int, bool) override {}
    void SetChecked(int, bool) override {}
    void SetProgress(int) override {}
    void SetWaitCursor(bool) override {}
    std::string ItemText(int) override { return std::string(); }
    bool IsChecked(int) override { return false; }
    void FocusAndSelectAll(int id) override { focused = id; }
    void FitTitle(const std::string&) override {}
    int MessageBox(const std::string& text, const std::string& caption, unsigned type) override
    {
        boxes.emplace_back(caption + ": " + text, type);
        if (answers.empty())
            return Answer::No;
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    bool ShowErrorDialog(const ErrorReport&) override { return false; }
    bool ShowProxyDialog(ProxyDialogData&) override { return false; }
    bool ChooseSaveAs(const SaveAsOptions&, std::string&) override { return false; }
    void ShowPleaseWait(bool shown) override { pleaseWait.push_back(shown); }
    void PostToUi(std::function<void()> task) override { task(); }
    void RunPendingWork(unsigned) override {}
};

}  // namespace haulmark::test
