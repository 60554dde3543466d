#include "ui/console/ConsoleFrontEnd.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/FileSystem.h"
#include "ui/ScreenLines.h"

namespace haulmark {

namespace {

constexpr const char* kCommandsLine = "Commands: 1 or start, 2 or cancel, path P, browse P, idle on, idle off";

std::string Lower(std::string text)
{
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// The first word of line, and the rest without the blanks around it.
void SplitWord(const std::string& line, std::string& word, std::string& rest)
{
    const std::string trimmed = Trim(line);
    size_t end = 0;
    while (end < trimmed.size() && !IsBlank(trimmed[end]))
        ++end;
    word = trimmed.substr(0, end);
    rest = Trim(trimmed.substr(end));
}

// The answer that word names in full or by a prefix only it has; -1 for none.
int MatchAnswer(const std::vector<std::string>& answers, const std::string& word)
{
    if (word.empty())
        return -1;
    int match = -1;
    for (size_t index = 0; index < answers.size(); ++index) {
        if (answers[index] == word)
            return int(index);
        if (answers[index].compare(0, word.size(), word) == 0) {
            if (match >= 0)
                return -1;
            match = int(index);
        }
    }
    return match;
}

std::string Join(const std::vector<std::string>& parts, const char* separator)
{
    std::string joined;
    for (const std::string& part : parts)
        joined += (joined.empty() ? "" : separator) + part;
    return joined;
}

bool AllDigits(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

ConsoleFrontEnd::ConsoleFrontEnd(int input, std::FILE* output)
    : QueuedFrontEnd([this] { Wake(); }),
      input_(input),
      output_(output),
      redrawProgress_(::isatty(::fileno(output)) == 1),
      wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (wakeFd_ < 0)
        throw std::runtime_error("the terminal front end cannot make its wake-up event");
}

ConsoleFrontEnd::~ConsoleFrontEnd()
{
    if (progressLineOpen_)
        std::fputc('\n', output_);
    std::fflush(output_);
    ::close(wakeFd_);
}

// ---- The main window ------------------------------------------------------

int ConsoleFrontEnd::Run(DialogHandlers& dialog)
{
    SetUiThread();
    cancelPressedAtEnd_ = false;
    if (Open(dialog))
        ShowWindowState();
    while (!closed_) {
        std::string line;
        if (TakeLine(line))
            HandleCommand(line);
        else if (endOfInput_ && !cancelPressedAtEnd_ && Usable(Control::CancelButton))
            PressCancelAtEnd();
        else
            WaitAndHandle(-1, true, Tasks::UntilClosed);
    }
    dialog_ = nullptr;
    return result_;
}

// A terminal has no mouse pointer to change.
void ConsoleFrontEnd::SetWaitCursor(bool) {}

std::string ConsoleFrontEnd::ItemText(int id) { return At(id).text; }

bool ConsoleFrontEnd::IsChecked(int id) { return At(id).checked; }

void ConsoleFrontEnd::FocusAndSelectAll(int) {}

void ConsoleFrontEnd::FitTitle(const std::string&) {}

bool ConsoleFrontEnd::Usable(int id) { return At(id).enabled && At(id).shown; }

// ---- Output ---------------------------------------------------------------

void ConsoleFrontEnd::WriteLine(const std::string& line)
{
    if (progressLineOpen_) {
        std::fputc('\n', output_);
        progressLineOpen_ = false;
    }
    std::fputs(line.c_str(), output_);
    std::fputc('\n', output_);
    std::fflush(output_);
}

void ConsoleFrontEnd::PrintProgress()
{
    const std::string line = "Progress: " + std::to_string(shownProgress_);
    if (!redrawProgress_) {
        WriteLine(line);
        return;
    }
    // On a terminal the progress line is rewritten in place until another line comes.
    std::fputs(("\r\033[K" + line).c_str(), output_);
    std::fflush(output_);
    progressLineOpen_ = true;
}

void ConsoleFrontEnd::FlushProgress(bool force)
{
    const auto due = ProgressDue();
    if (!due)
        return;
    const Clock::time_point now = Clock::now();
    if (!force && now < *due)
        return;
    shownProgress_ = progress_;
    progressPrintedAt_ = now;
    PrintProgress();
}

void ConsoleFrontEnd::ShowOpeningProgress()
{
    if (progress_ > 0) {
        progressPrintedAt_ = Clock::now();
        PrintProgress();
    }
}

// When the progress value held back by the interval is to be printed.
std::optional<ConsoleFrontEnd::Clock::time_point> ConsoleFrontEnd::ProgressDue() const
{
    if (!windowShown_ || progress_ == shownProgress_)
        return std::nullopt;
    return progressPrintedAt_ + kProgressInterval;
}

// ---- The queue ------------------------------------------------------------

// One signal until the UI thread takes it (the queue calls this once a burst).
void ConsoleFrontEnd::Wake()
{
    const uint64_t one = 1;
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void ConsoleFrontEnd::ClearWake()
{
    uint64_t count = 0;
    while (::read(wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
    queue_.WakeTaken();
}

void ConsoleFrontEnd::WaitAndHandle(int timeoutMs, bool readInput, Tasks tasks)
{
    int timeout = HasQueued(tasks) ? 0 : timeoutMs;
    if (const auto due = ProgressDue()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
        const int leftMs = int(std::clamp<long long>(left, 0, INT_MAX));
        timeout = timeout < 0 ? leftMs : std::min(timeout, leftMs);
    }
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {input_, POLLIN, 0}};
    const nfds_t count = readInput && !endOfInput_ ? 2 : 1;
    const int ready = ::poll(fds, count, timeout);
    if (ready > 0 && (fds[0].revents & POLLIN))
        ClearWake();
    ApplyQueuedChanges();
    RunTasks(tasks);
    FlushProgress(false);
    if (ready > 0 && count == 2 && fds[1].revents != 0)
        ReadInput();
}

void ConsoleFrontEnd::RunPendingWork(unsigned timeoutMs)
{
    WaitAndHandle(int(std::min<unsigned>(timeoutMs, INT_MAX)), false, Tasks::All);
}

// ---- Input ----------------------------------------------------------------

void ConsoleFrontEnd::ReadInput()
{
    char chunk[4096];
    const ssize_t got = ::read(input_, chunk, sizeof chunk);
    if (got > 0)
        inputBuffer_.append(chunk, size_t(got));
    else if (got == 0 || (errno != EINTR && errno != EAGAIN))
        endOfInput_ = true;
}

// The next whole line read so far; at the end of the input also a last one
// without its line break.
bool ConsoleFrontEnd::TakeLine(std::string& line)
{
    const size_t end = inputBuffer_.find('\n');
    if (end != std::string::npos) {
        line = inputBuffer_.substr(0, end);
        inputBuffer_.erase(0, end + 1);
    } else if (endOfInput_ && !inputBuffer_.empty()) {
        line.swap(inputBuffer_);
        inputBuffer_.clear();
    } else {
        return false;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

// A line for a question; false at the end of the input. Posted tasks wait
// meanwhile; control changes and progress are shown.
bool ConsoleFrontEnd::AskLine(std::string& line)
{
    for (;;) {
        if (TakeLine(line))
            return true;
        if (endOfInput_)
            return false;
        WaitAndHandle(-1, true, Tasks::None);
    }
}

// Prompts until a line names one of answers (in full or by a prefix only it
// has); its index, or atEnd at the end of the input. Words after the answer
// are refused unless arguments takes them.
size_t ConsoleFrontEnd::Choose(const std::vector<std::string>& answers, size_t atEnd, std::string* arguments)
{
    const std::string prompt = "Choose: " + Join(answers, "/");
    for (;;) {
        WriteLine(prompt);
        std::string line;
        if (!AskLine(line))
            return atEnd;
        std::string word, rest;
        SplitWord(line, word, rest);
        const int chosen = MatchAnswer(answers, Lower(word));
        if (chosen >= 0 && (arguments || rest.empty())) {
            if (arguments)
                *arguments = rest;
            return size_t(chosen);
        }
    }
}

void ConsoleFrontEnd::HandleCommand(const std::string& line)
{
    std::string word, rest;
    SplitWord(line, word, rest);
    word = Lower(word);
    const std::string label = Lower(WithoutMnemonics(At(Control::MainButton).text));
    if (word.empty() || ((word == "1" || word == "start" || word == label) && rest.empty())) {
        Press(Control::MainButton);
    } else if ((word == "2" || word == "cancel") && rest.empty()) {
        Press(Control::CancelButton);
    } else if (word == "path") {
        if (Usable(Control::Target) && !At(Control::Target).readOnly) {
            At(Control::Target).text = rest;
            Refresh(Control::Target);
        }
    } else if (word == "browse") {
        if (!Usable(Control::Browse))
            return;
        if (!rest.empty())
            browseAnswer_ = rest;
        dialog_->OnCommand(Control::Browse);
        browseAnswer_.reset();
    } else if (word == "idle" && (Lower(rest) == "on" || Lower(rest) == "off")) {
        if (!Usable(Control::IdleOnly))
            return;
        At(Control::IdleOnly).checked = Lower(rest) == "on";
        Refresh(Control::IdleOnly);
        dialog_->OnCommand(Control::IdleOnly);
    } else {
        WriteLine(kCommandsLine);
    }
}

// A person cannot press a button that is disabled or hidden.
void ConsoleFrontEnd::Press(int id)
{
    if (Usable(id))
        dialog_->OnCommand(id);
}

void ConsoleFrontEnd::PressCancelAtEnd()
{
    cancelPressedAtEnd_ = true;
    dialog_->OnCommand(Control::CancelButton);
}

// ---- Modal interaction ----------------------------------------------------

int ConsoleFrontEnd::MessageBox(const std::string& text, const std::string& caption, unsigned type)
{
    std::vector<std::string> answers{"ok"};
    std::vector<int> results{Answer::Ok};
    switch (type & Box::ButtonsMask) {
    case Box::YesNoCancel:
        answers = {"yes", "no", "cancel"};
        results = {Answer::Yes, Answer::No, Answer::Cancel};
        break;
    case Box::YesNo:
        answers = {"yes", "no"};
        results = {Answer::Yes, Answer::No};
        break;
    case Box::OkCancel:
        answers = {"ok", "cancel"};
        results = {Answer::Ok, Answer::Cancel};
        break;
    default:
        break;
    }
    WriteLine(MessageBoxLine(text, caption, OnlyOk(type)));
    // At the end of the input "yes" where offered, else "ok": both come first.
    return results[Choose(answers, 0)];
}

bool ConsoleFrontEnd::ShowErrorDialog(const ErrorReport& report)
{
    for (const std::string& line : ErrorDialogLines(report))
        WriteLine(line);
    const std::vector<std::string> answers =
        report.showProxyBox ? std::vector<std::string>{"ok", "proxy", "escape"}
                            : std::vector<std::string>{"ok", "escape"};
    return answers[Choose(answers, 0)] == "proxy";
}

bool ConsoleFrontEnd::ShowProxyDialog(ProxyDialogData& data)
{
    for (const std::string& line : ProxyDialogLines(data))
        WriteLine(line);
    const std::vector<std::string> answers{"proxy", "noproxy", "cancel"};
    constexpr size_t kCancel = 2;
    for (;;) {
        std::string arguments;
        const std::string& chosen = answers[Choose(answers, kCancel, &arguments)];
        if (chosen == "cancel")
            return false;
        if (chosen == "noproxy") {
            data.useProxy = false;
            return true;
        }
        ProxyDialogData entered = data;
        const std::string refusal = CheckProxyAnswer(arguments, entered);
        if (refusal.empty()) {
            data = entered;
            return true;
        }
        WriteLine(MessageBoxLine(refusal, ProxyCaption(data), true));
    }
}

// "HOST PORT [USER [PASSWORD]]" into entered; the refusal to show, or "".
// The limits count bytes, as the settings that keep the values do.
std::string ConsoleFrontEnd::CheckProxyAnswer(const std::string& arguments, ProxyDialogData& entered)
{
    std::string host, port, user, password;
    SplitWord(arguments, host, password);
    SplitWord(password, port, password);
    SplitWord(password, user, password);
    if (host.empty() || port.empty())
        return "Please enter: proxy HOST PORT [USER [PASSWORD]]";
    if (host.size() > ProxyDialogData::kMaxHost)
        return TooLongText(ProxyDialogData::kMaxHost);
    if (port.size() > ProxyDialogData::kMaxPort)
        return TooLongText(ProxyDialogData::kMaxPort);
    if (!AllDigits(port))
        return "Please enter only digits for the port.";
    if (user.size() > ProxyDialogData::kMaxUser)
        return TooLongText(ProxyDialogData::kMaxUser);
    if (password.size() > ProxyDialogData::kMaxPassword)
        return TooLongText(ProxyDialogData::kMaxPassword);
    entered.useProxy = true;
    entered.host = host;
    entered.port = port;
    entered.user = user;
    entered.password = password;
    return {};
}

bool ConsoleFrontEnd::ChooseSaveAs(const SaveAsOptions& options, std::string& path)
{
    for (;;) {
        WriteLine("Save as: " + options.initialPath);
        std::string answer;
        if (browseAnswer_) {
            answer = *browseAnswer_;
            browseAnswer_.reset();
        } else if (!AskLine(answer)) {
            return false;
        }
        answer = Trim(answer);
        if (Lower(answer) == "cancel")
            return false;
        const std::string chosen = SaveAsPath(answer, options);
        if (chosen.empty())
            continue;
        if (ExistsAsFile(chosen) &&
            MessageBox(ReplaceQuestion(chosen), kSaveAsCaption, kReplaceQuestionType) != Answer::Yes)
            continue;
        path = chosen;
        return true;
    }
}

// The full path an answer names, as a file dialog makes it: an empty answer
// keeps the proposed path, "~" is the home folder, a relative path starts at
// the current folder, a folder receives the proposed file name, and a name
// without an extension receives the default one.
std::string ConsoleFrontEnd::SaveAsPath(const std::string& answer, const SaveAsOptions& options)
{
    std::string path = answer.empty() ? options.initialPath : answer;
    if (path.empty())
        return path;
    const char* home = std::getenv("HOME");
    if (home && *home && (path == "~" || path.compare(0, 2, "~/") == 0))
        path = home + path.substr(1);
    if (path[0] != '/') {
        const std::string current = CurrentDirectory();
        if (!current.empty())
            path = current + "/" + path;
    }
    if (path.back() == '/' || IsFolder(path)) {
        const std::string name = FileNameOf(options.initialPath);
        if (name.empty())
            return {};
        path += (path.back() == '/' ? "" : "/") + name;
    }
    AddDefaultExtension(path, options.defaultExtension);
    return path;
}

// The terminal goes on printing meanwhile; nothing to show.
void ConsoleFrontEnd::ShowPleaseWait(bool) {}

}  // namespace haulmark
