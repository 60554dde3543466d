/*
 * Turns control state and dialog data into the text lines that both front ends show.
 * ScreenLineName and ScreenLineValue map a control id to its line. OneLine flattens line breaks
 * and WithoutMnemonics strips access-key marks. The remaining functions compose the message-box,
 * error, proxy and Save-As texts.
 */
#include "ui/ScreenLines.h"

#include "platform/FileSystem.h"

namespace haulmark {

const char* ScreenLineName(int id)
{
    switch (id) {
    case Control::ProductName:
        return "Download";
    case Control::Size:
        return "Size";
    case Control::Target:
        return "Download to";
    case Control::Status:
        return "Status";
    case Control::MainButton:
        return "Button";
    case Control::IdleOnly:
        return "Idle";
    default:
        // Controls without a line yield null, which Refresh takes as nothing to write.
        return nullptr;
    }
}

std::string ScreenLineValue(int id, const ScreenItem& item)
{
    switch (id) {
    case Control::MainButton:
        return WithoutMnemonics(OneLine(item.text)) + (item.enabled ? "" : " (disabled)");
    case Control::Target:
        return OneLine(item.text) + (item.readOnly ? " (read-only)" : "");
    case Control::IdleOnly:
        // Visibility wins over the check state: a hidden, checked box reads "hidden".
        return !item.shown ? "hidden" : item.checked ? "on" : "off";
    default:
        return OneLine(item.text);
    }
}

std::string OneLine(const std::string& text)
{
    std::string line;
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        // The \r of a \r\n pair is skipped so the pair gives one separator: "a\r\nb" becomes "a /
        // b", while "a\n\nb" becomes "a /  / b".
        if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
            continue;
        if (c == '\n' || c == '\r')
            line += " / ";
        else
            line += c;
    }
    return line;
}

std::string WithoutMnemonics(const std::string& label)
{
    std::string shown;
    for (size_t at = 0; at < label.size(); ++at) {
        if (label[at] == '&') {
            // A doubled "&" keeps one "&"; a lone one, even at the end, disappears. "Save &&
            // &Exit" reads "Save & Exit".
            if (at + 1 < label.size() && label[at + 1] == '&')
                shown += label[++at];
            continue;
        }
        shown += label[at];
    }
    return shown;
}

bool OnlyOk(unsigned type)
{
    const unsigned buttons = type & Box::ButtonsMask;
    // Only these three combinations count as questions; any other button value is treated as OK
    // alone.
    return buttons != Box::YesNoCancel && buttons != Box::YesNo && buttons != Box::OkCancel;
}

std::string MessageBoxLine(const std::string& text, const std::string& caption, bool onlyOk)
{
    return std::string(onlyOk ? "Message: " : "Question: ") + OneLine(caption) + ": " + OneLine(text);
}

std::vector<std::string> ErrorDialogLines(const ErrorReport& report)
{
    return {"Caption: " + OneLine(report.caption), "Error: " + OneLine(report.headline),
            "Details: " + OneLine(report.body)};
}

std::vector<std::string> ProxyDialogLines(const ProxyDialogData& data)
{
    return {"Proxy settings: " + OneLine(data.text), ProxyLine(data)};
}

std::string ProxyLine(const ProxyDialogData& data)
{
    if (!data.useProxy)
        return "Proxy: off";
    // Only host, port and a non-empty user appear in the line.
    return "Proxy: on " + data.host + " " + data.port + (data.user.empty() ? "" : " " + data.user);
}

std::string ProxyCaption(const ProxyDialogData& data)
{
    return data.caption.empty() ? kProxyCaption : data.caption;
}

std::string TooLongText(size_t limit)
{
    return "Please enter no more than " + std::to_string(limit) + " characters.";
}

std::string ReplaceQuestion(const std::string& path)
{
    return path + " already exists.\nDo you want to replace it?";
}

bool AddDefaultExtension(std::string& path, const std::string& extension)
{
    // A dot anywhere in the file-name part counts as an extension, so "notes." gets none added.
    if (extension.empty() || FileNameOf(path).find('.') != std::string::npos)
        return false;
    path += "." + extension;
    return true;
}

}  // namespace haulmark
