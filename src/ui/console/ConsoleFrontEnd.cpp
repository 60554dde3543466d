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
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

#include "app/Strings.h"
#include "platform/FileSystem.h"
#include "ui/ScreenLines.h"
#include "ui/console/ProgressLine.h"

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

// The line of input that starts at start, without its line break or a
// carriage return before it; next is set just past it. A last line without
// its line break counts only when unended is true (the input has ended).
bool LineFrom(const std::string& input, size_t start, bool unended, std::string& line, size_t& next)
{
    size_t end = input.find('\n', start);
    if (end != std::string::npos)
        next = end + 1;
    else if (unended && start < input.size())
        next = end = input.size();
    else
        return false;
    line = input.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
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

// The columns a terminal's echo of typed text takes at most: control
// characters show as "^X", a tab up to eight, anything not ASCII two.
size_t EchoColumns(const std::string& typed)
{
    size_t columns = 0;
    for (char c : typed) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\n')
            break;
        columns += c == '\t' ? 8 : byte < 0x20 || byte == 0x7F ? 2 : byte < 0x80 ? 1 : 2;
    }
    return columns;
}

bool AllDigits(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Sets flag for the life of the object, then puts back what it was.
class FlagWhile {
public:
    explicit FlagWhile(bool& flag) : flag_(flag), before_(std::exchange(flag, true)) {}
    ~FlagWhile() { flag_ = before_; }
    FlagWhile(const FlagWhile&) = delete;
    FlagWhile& operator=(const FlagWhile&) = delete;

private:
    bool& flag_;
    const bool before_;
};

}  // namespace

ConsoleFrontEnd::ConsoleFrontEnd(int input, std::FILE* output)
    : QueuedFrontEnd([this] { Wake(); }),
      input_(input),
      output_(output),
      terminal_(TerminalScreen::Drawable(output) ? std::make_unique<TerminalScreen>(output) : nullptr),
      wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (wakeFd_ < 0)
        throw std::runtime_error("the terminal front end cannot make its wake-up event");
}

ConsoleFrontEnd::~ConsoleFrontEnd()
{
    if (terminal_)
        terminal_->KeepBottom();
    std::fflush(output_);
    ::close(wakeFd_);
}

// ---- The main window ------------------------------------------------------

int ConsoleFrontEnd::Run(DialogHandlers& dialog)
{
    SetUiThread();
    cancelPressedAtEnd_ = false;
    statusBefore_.clear();
    progressLineStarted_ = false;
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

void ConsoleFrontEnd::EndDialog(int result)
{
    FlagWhile closing(closing_);
    QueuedFrontEnd::EndDialog(result);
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
    if (terminal_) {
        WriteOnTerminal(line);
        return;
    }
    std::fputs(line.c_str(), output_);
    std::fputc('\n', output_);
    std::fflush(output_);
}

void ConsoleFrontEnd::PrintProgress() { WriteLine("Progress: " + std::to_string(shownProgress_)); }

void ConsoleFrontEnd::FlushProgress(bool force)
{
    if (terminal_) {
        DrawProgressLine(force);
        return;
    }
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
    // A terminal gets its progress line below the window's lines, once it waits.
    if (progress_ > 0 && !terminal_) {
        progressPrintedAt_ = Clock::now();
        PrintProgress();
    }
}

// When the progress value held back by the interval is to be printed.
std::optional<ConsoleFrontEnd::Clock::time_point> ConsoleFrontEnd::ProgressDue()
{
    if (terminal_)
        return ProgressLineDue();
    if (!windowShown_ || progress_ == shownProgress_)
        return std::nullopt;
    return progressPrintedAt_ + kProgressInterval;
}

// ---- The terminal's progress line ------------------------------------------

// A status text that only updates the progress line is left to it; every
// other line goes above it.
void ConsoleFrontEnd::WriteOnTerminal(const std::string& line)
{
    static const std::string statusPrefix = std::string(ScreenLineName(Control::Status)) + ": ";
    ReadEchoedInput();
    if (line.compare(0, statusPrefix.size(), statusPrefix) == 0) {
        const std::string status = line.substr(statusPrefix.size());
        if (StatusUpdatesInPlace(status, std::exchange(statusBefore_, status)))
            return;
    }
    terminal_->PrintLine(line);
}

std::string ConsoleFrontEnd::ProgressLineNow()
{
    return ProgressLineText({progress_, At(Control::Size).text, At(Control::Status).text}, terminal_->Columns());
}

// Due at once when the line is away, after the interval when it reads
// differently now; never while the window is down or a question waits, nor
// before there is progress or a status to show.
std::optional<ConsoleFrontEnd::Clock::time_point> ConsoleFrontEnd::ProgressLineDue()
{
    if (!windowShown_ || asking_)
        return std::nullopt;
    progressLineStarted_ = progressLineStarted_ || progress_ > 0 || !At(Control::Status).text.empty();
    if (!progressLineStarted_)
        return std::nullopt;
    if (!terminal_->BottomShown())
        return Clock::now();
    if (terminal_->Bottom() == ProgressLineNow())
        return std::nullopt;
    return progressPrintedAt_ + kRedrawInterval;
}

// The window's close leaves its last progress line above the Closed line.
void ConsoleFrontEnd::DrawProgressLine(bool force)
{
    ReadEchoedInput();
    const auto due = ProgressLineDue();
    const Clock::time_point now = Clock::now();
    if (due && (force || now >= *due)) {
        terminal_->DrawBottom(ProgressLineNow());
        progressPrintedAt_ = now;
        shownProgress_ = progress_;
    }
    if (closing_)
        terminal_->KeepBottom();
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
    // Input first: a line the terminal echoed below the progress line is
    // known before the next draw.
    if (ready > 0 && count == 2 && fds[1].revents != 0)
        ReadInput();
    ApplyQueuedChanges();
    RunTasks(tasks);
    FlushProgress(false);
}

void ConsoleFrontEnd::RunPendingWork(unsigned timeoutMs)
{
    WaitAndHandle(int(std::min<unsigned>(timeoutMs, INT_MAX)), false, Tasks::All);
}

// While the logic waits for network work: input is read too, and a cancel
// command among the lines typed is taken out and reported; the other lines
// wait for the window's loop.
bool ConsoleFrontEnd::RunPendingWorkWatchingCancel(unsigned timeoutMs)
{
    WaitAndHandle(int(std::min<unsigned>(timeoutMs, INT_MAX)), true, Tasks::All);
    return Usable(Control::CancelButton) && TakeCancelCommand();
}

bool ConsoleFrontEnd::TakeCancelCommand()
{
    // Whole lines only: the last one may still be being typed.
    std::string line;
    for (size_t start = 0, next = 0; LineFrom(inputBuffer_, start, false, line, next); start = next) {
        std::string word, rest;
        SplitWord(line, word, rest);
        word = Lower(word);
        if ((word == "2" || word == "cancel") && rest.empty()) {
            inputBuffer_.erase(start, next - start);
            return true;
        }
    }
    return false;
}

// ---- Input ----------------------------------------------------------------

void ConsoleFrontEnd::ReadInput()
{
    char chunk[4096];
    const ssize_t got = ::read(input_, chunk, sizeof chunk);
    if (got > 0) {
        inputBuffer_.append(chunk, size_t(got));
        if (terminal_)
            TakeBackEcho(std::string(chunk, size_t(got)));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN))
        endOfInput_ = true;
}

// Typing on the terminal is echoed where the cursor is: after the progress
// line, and a line break moves the cursor to the next row.
void ConsoleFrontEnd::TakeBackEcho(const std::string& typed)
{
    if (!terminal_->BottomShown() || !InputEchoesOnOutput())
        return;
    const size_t lineBreaks = size_t(std::count(typed.begin(), typed.end(), '\n'));
    terminal_->TypedAfterBottom(EchoColumns(typed), lineBreaks);
}

// Whether the input is the output's terminal, echoing what is typed.
bool ConsoleFrontEnd::InputEchoesOnOutput() const
{
    termios settings{};
    struct stat in {}, out {};
    return ::isatty(input_) == 1 && ::tcgetattr(input_, &settings) == 0 && (settings.c_lflag & ECHO) != 0 &&
           ::fstat(input_, &in) == 0 && ::fstat(::fileno(output_), &out) == 0 && in.st_rdev == out.st_rdev;
}

// A line typed and echoed since the progress line was drawn is read before
// the next draw, which would otherwise land on the echo's row.
void ConsoleFrontEnd::ReadEchoedInput()
{
    if (endOfInput_ || !terminal_->BottomShown() || !InputEchoesOnOutput())
        return;
    pollfd typed{input_, POLLIN, 0};
    if (::poll(&typed, 1, 0) > 0)
        ReadInput();
}

// The next whole line read so far; at the end of the input also a last one
// without its line break.
bool ConsoleFrontEnd::TakeLine(std::string& line)
{
    size_t next = 0;
    if (!LineFrom(inputBuffer_, 0, endOfInput_, line, next))
        return false;
    inputBuffer_.erase(0, next);
    return true;
}

// A line for a question; false at the end of the input. Posted tasks wait
// meanwhile; control changes are shown, and progress too unless on a terminal.
bool ConsoleFrontEnd::AskLine(std::string& line)
{
    // The answer is typed on a line of its own: no progress line below the
    // question until it has come.
    FlagWhile asking(asking_);
    if (terminal_)
        terminal_->EraseBottom();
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
        WriteLine(MessageBoxLine(refusal, Strings::Caption, true));  // the program's own box, as in the window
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
