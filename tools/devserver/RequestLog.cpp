/*
 * Turns one request's LogEntry into a single-line JSON object and appends it to the log. The write
 * happens under a mutex and is flushed after each line, so lines from different threads do not
 * mix. JsonString keeps well-formed UTF-8 as it is and escapes every other byte on its own, so the
 * line is valid JSON whatever bytes the request held.
 */
#include "devserver/RequestLog.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace haulmark::devserver {

namespace {

// Length of the well-formed UTF-8 sequence of several bytes at text[at],
// or 0 when there is none.
size_t Utf8SequenceLength(const std::string& text, size_t at)
{
    // The lead byte gives the length, the smallest code point that length may carry, and the
    // lead's payload bits.
    const auto byteAt = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byteAt(at);
    size_t length = 0;
    uint32_t smallest = 0, point = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, smallest = 0x80, point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, smallest = 0x800, point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, smallest = 0x10000, point = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byteAt(at + i) & 0xC0) != 0x80)
            return 0;
        point = point << 6 | (byteAt(at + i) & 0x3F);
    }
    const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
    // smallest rejects overlong forms: C0 80 decodes to 0, which is below 0x80, so both bytes are
    // escaped. Surrogates and points above 0x10FFFF are rejected as well.
    return point < smallest || point > 0x10FFFF || surrogate ? 0 : length;
}

void AppendEscaped(std::string& out, unsigned char c)
{
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default: {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        out += escaped;
    }
    }
}

void AppendField(std::string& line, const char* key, const std::string& value)
{
    // More than the opening "{" means a field is already there, so a comma comes first; the first
    // field gets none.
    line += line.size() > 1 ? ",\"" : "\"";
    line += key;
    line += "\":";
    line += value;
}

}  // namespace

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            if (const size_t length = Utf8SequenceLength(text, at)) {
                out.append(text, at, length);
                at += length;
                continue;
            }
            AppendEscaped(out, c);
        } else if (c < 0x20 || c == '"' || c == '\\' || c == 0x7F) {
            AppendEscaped(out, c);
        } else {
            out += char(c);
        }
        ++at;
    }
    return out + "\"";
}

std::string IsoUtcTime(std::time_t time)
{
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

std::string FormatLogLine(const LogEntry& entry)
{
    std::string line = "{";
    AppendField(line, "time", JsonString(IsoUtcTime(entry.time)));
    AppendField(line, "method", JsonString(entry.method));
    AppendField(line, "path", JsonString(entry.path));
    AppendField(line, "query", JsonString(entry.query));
    AppendField(line, "status", std::to_string(entry.status));
    AppendField(line, "range", JsonString(entry.range));
    AppendField(line, "userAgent", JsonString(entry.userAgent));
    AppendField(line, "acceptLanguage", JsonString(entry.acceptLanguage));
    AppendField(line, "contentType", JsonString(entry.contentType));
    AppendField(line, "downloadId", JsonString(entry.downloadId));
    AppendField(line, "handshakeId", JsonString(entry.handshakeId));
    AppendField(line, "result", JsonString(entry.result));
    return line + "}";
}

// Standard output is left open; only a file opened by Open is closed.
RequestLog::~RequestLog()
{
    if (file_ != stdout)
        std::fclose(file_);
}

// The new file opens before the old one closes, so a failed Open leaves the current log in use.
bool RequestLog::Open(const std::string& path, std::string& error)
{
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    if (file_ != stdout)
        std::fclose(file_);
    file_ = file;
    return true;
}

void RequestLog::Write(const LogEntry& entry)
{
    const std::string line = FormatLogLine(entry) + "\n";
    // The line is formatted before the lock, to keep the lock short. A single fwrite of the whole
    // line under the lock keeps lines from different threads whole.
    std::lock_guard<std::mutex> lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
}

}  // namespace haulmark::devserver
