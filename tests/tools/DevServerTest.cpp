// The reference transaction and file server, driven as a client would: real
// requests over HTTP and HTTPS, answers checked with the transaction crypto.

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <tinyxml.h>
#include <unistd.h>

#include "server/DownloadUrlTransaction.h"
#include "server/TxnCrypto.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace haulmark::test {
namespace {

// Every request carries this handshake id, and answers are expected to echo it; the handshake-case
// fault returns it as "0A1B2C3D".
constexpr const char* kHandshakeId = "0a1b2c3d";
constexpr const char* kOfferId = "5e6f7a8b-1c2d-4e3f-8a9b-0c1d2e3f4a5b";
// Only this download has a Location and two Resources. The case test also sends it in upper case
// to show that ids match without regard to case.
constexpr const char* kFullDownload = "9c3a8e11-5b2f-4c6d-8e7a-1f2b3c4d5e6f";
// TestScenario gives this id an Error 39 only, and the next two ids PadTo 16383 and PadTo 100.
// kUnknownDownload is in no Download element, so the server answers it with Error 40.
constexpr const char* kWithdrawnDownload = "00000000-0000-4000-8000-000000000039";
constexpr const char* kPaddedDownload = "00000000-0000-4000-8000-000000016383";
constexpr const char* kPadTooSmallDownload = "00000000-0000-4000-8000-000000000100";
constexpr const char* kUnknownDownload = "ffffffff-0000-4000-8000-000000000000";

// The fixed modification time of the served files, and how HTTP dates it.
constexpr time_t kFileTime = 1620284889;
// This must stay the HTTP form of kFileTime. Last-Modified and If-Range are compared against this
// text, while the files get kFileTime through utimes.
constexpr const char* kFileDate = "Thu, 06 May 2021 07:08:09 GMT";
// The size of Setup Tool.exe. The range cases' numbers, such as "bytes 950-999/1000", are worked
// from it.
constexpr size_t kFileSize = 1000;
// Written to secret.txt one level above the served folder; no reply in the refusal tests may
// contain it.
constexpr const char* kSecret = "outside the served folder";

// Valid only for a single digit. For example, n = 3 gives "00000000-0000-4000-8000-0000000f0003".
std::string FaultDownloadId(int n) { return "00000000-0000-4000-8000-0000000f000" + std::to_string(n); }

// Order matters. TestScenario gives FaultDownloadId(n) the Fault kFaults[n], and
// EachFaultBreaksTheOneThingItNames asserts that its case n names the same fault.
const char* const kFaults[] = {"other-handshake", "handshake-case", "outer-signature",
                               "inner-signature", "not-xml",        "html-500"};

std::string TestScenario()
{
    std::string xml = "<Scenario>"
                      "<Download Id=\"" + std::string(kFullDownload) + "\">"
                      "<Location URL=\"{https}/files/Setup%20Tool.exe\"/>"
                      "<Resource Type=\"Banner\" URL=\"{https}/files/banner.bmp\"/>"
                      "<Resource Type=\"Watermark\" URL=\"{http}/files/mark.bmp\"/>"
                      "</Download>"
                      "<Download Id=\"" + std::string(kWithdrawnDownload) + "\">"
                      "<Error ID=\"39\">withdrawn</Error></Download>"
                      "<Download Id=\"" + std::string(kPaddedDownload) + "\" PadTo=\"16383\">"
                      "<Location URL=\"{http}/files/a.bin\"/></Download>"
                      "<Download Id=\"" + std::string(kPadTooSmallDownload) + "\" PadTo=\"100\">"
                      "<Location URL=\"{http}/files/a.bin\"/></Download>";
    // Six fault downloads, all with the same plain-HTTP Location, so a fault changes only the
    // envelope and never the content summary.
    for (int n = 0; n < 6; ++n)
        xml += "<Download Id=\"" + FaultDownloadId(n) + "\" Fault=\"" + kFaults[n] +
               "\"><Location URL=\"{http}/files/a.bin\"/></Download>";
    return xml + "</Scenario>";
}

// ---- Requests, built as the client builds them -------------------------

std::string Print(const TiXmlNode& node)
{
    // Writes through TinyXML's operator<<. Requests are signed over this printed text, and
    // OpenAnswer reprints parsed content the same way to check the server's inner signature.
    std::ostringstream printed;
    printed << node;
    return printed.str();
}

std::string TextOf(const TiXmlElement* element)
{
    // A null element and an element without text both give "".
    const char* text = element ? element->GetText() : nullptr;
    return text ? text : "";
}

TiXmlElement TextElement(const char* name, const std::string& text)
{
    TiXmlElement element(name);
    element.InsertEndChild(TiXmlText(text));
    return element;
}

// Changes a digest past the 16 characters that key the cipher.
std::string Altered(std::string digest)
{
    // Needs a digest of more than 20 characters. The character there always changes: 'A' becomes
    // 'B', anything else becomes 'A'. Because the change lies past the key characters, the sealed
    // text still opens, and only the signature check fails.
    digest[20] = digest[20] == 'A' ? 'B' : 'A';
    return digest;
}

// Each value spoils one part. The two signature kinds alter a Sig; the No... kinds drop an
// attribute.
enum class Tamper { None, OuterSignature, InnerSignature, NoDownloadId, NoOfferId, NoHandshakeId };

std::string InnerRequest(const std::string& downloadId, Tamper tamper)
{
    TiXmlElement request("DownloadUrlRequest");
    request.SetAttribute("Version", "1.0");
    // The server needs both attributes; dropping either is answered with result bad-inner.
    if (tamper != Tamper::NoDownloadId)
        request.SetAttribute("DownloadId", downloadId);
    if (tamper != Tamper::NoOfferId)
        request.SetAttribute("OfferId", kOfferId);
    TiXmlElement content("Content");
    content.InsertEndChild(request);
    // Signed before Content is moved into Txn, over the Content element alone as printed; the Sig
    // then sits beside it.
    const std::string signature = TxnDigest(Print(content));
    TiXmlElement txn("Txn");
    txn.SetAttribute("Version", "1.0");
    txn.InsertEndChild(content);
    txn.InsertEndChild(TextElement("Sig", tamper == Tamper::InnerSignature ? Altered(signature) : signature));
    TiXmlDocument document;
    document.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", ""));
    // The comment lies outside Content, so the inner Sig does not cover it; only the outer digest,
    // taken over the whole printed document, does.
    document.InsertEndChild(TiXmlComment(" Download URL Request Template "));
    document.InsertEndChild(txn);
    return Print(document);
}

std::string Envelope(const std::string& inner, Tamper tamper = Tamper::None,
                     const std::string& handshakeId = kHandshakeId)
{
    // The digest of the whole inner document is passed to TxnSeal and also sent as the outer Sig.
    // With Tamper::OuterSignature only the Sig copy is altered, so the content is still sealed
    // with the true digest.
    const std::string digest = TxnDigest(inner);
    TiXmlElement txn("Txn");
    txn.SetAttribute("Version", "1.0");
    // With the attribute dropped, the request is refused as bad-envelope.
    if (tamper != Tamper::NoHandshakeId)
        txn.SetAttribute("HandshakeId", handshakeId);
    txn.InsertEndChild(TextElement("Content", TxnSeal(inner, digest)));
    txn.InsertEndChild(TextElement("Sig", tamper == Tamper::OuterSignature ? Altered(digest) : digest));
    TiXmlDocument document;
    document.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", ""));
    document.InsertEndChild(txn);
    return Print(document);
}

std::string RequestBody(const std::string& downloadId, Tamper tamper = Tamper::None)
{
    // One Tamper value goes to both builders, and each acts only on the kinds it checks. For
    // example, NoHandshakeId leaves the inner request whole.
    return Envelope(InnerRequest(downloadId, tamper), tamper);
}

// ---- HTTP with libcurl ---------------------------------------------------

struct HttpCall {
    // GET, HEAD and POST are handled directly; any other method is sent as a custom request. An
    // empty caFile leaves libcurl's default certificate authorities.
    std::string method = "GET";
    std::string url;
    std::string body;
    std::vector<std::string> headers;
    std::string caFile;
};

struct HttpReply {
    long status = 0;
    std::string body;
    // Lookups must use lower-case names to match, as CollectHeader folds them.
    std::map<std::string, std::string> headers;  // names in lower case
    std::string Header(const std::string& name) const
    {
        const auto found = headers.find(name);
        return found == headers.end() ? "" : found->second;
    }
};

// Returning the full count tells libcurl that every byte was taken; a smaller value would abort
// the transfer.
size_t CollectBody(char* data, size_t size, size_t count, void* reply)
{
    static_cast<HttpReply*>(reply)->body.append(data, size * count);
    return size * count;
}

size_t CollectHeader(char* data, size_t size, size_t count, void* reply)
{
    // The status line and the blank end line have no colon and are skipped. "X: a\r\n" gives start
    // 3 and end 3, so the value is "a". "X:\r\n" gives start 2 and end 1, so the value is "".
    const std::string line(data, size * count);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        const size_t start = line.find_first_not_of(" \t", colon + 1);
        const size_t end = line.find_last_not_of("\r\n");
        // A header that comes twice keeps its later value.
        static_cast<HttpReply*>(reply)->headers[name] = start <= end ? line.substr(start, end - start + 1) : "";
    }
    return size * count;
}

HttpReply Perform(const HttpCall& call)
{
    HttpReply reply;
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const std::string& header : call.headers)
        headers = curl_slist_append(headers, header.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);  // "/files/../x" goes out as written
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply);
    if (!call.caFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, call.caFile.c_str());
    if (call.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (call.method == "POST") {
        // libcurl reads POSTFIELDS from call.body without copying it, so call must outlive
        // curl_easy_perform, and it does. The explicit size lets any bytes through, including a 2
        // MiB body.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(call.body.size()));
    } else if (call.method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.c_str());
    }
    // status stays 0 when the transfer fails, for example on a refused connection or a certificate
    // that does not verify, so tests see 0 rather than an HTTP code.
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

// ---- Answers, opened as the client opens them -----------------------------

// The DownloadUrlResponse's children, one a line: "Location URL",
// "Resource TYPE URL", "Error ID TEXT".
std::string Summary(const TiXmlElement* response)
{
    std::string summary;
    // Only element children count. Each line starts with the element's name, so an unexpected
    // child shows up as its bare name. An Error with ID 39 and text "withdrawn" gives "Error 39
    // withdrawn\n".
    for (const TiXmlElement* child = response ? response->FirstChildElement() : nullptr; child;
         child = child->NextSiblingElement()) {
        const auto attribute = [child](const char* name) {
            const char* value = child->Attribute(name);
            return std::string(value ? value : "");
        };
        summary += child->ValueStr();
        if (child->ValueStr() == "Location")
            summary += " " + attribute("URL");
        else if (child->ValueStr() == "Resource")
            summary += " " + attribute("Type") + " " + attribute("URL");
        else if (child->ValueStr() == "Error")
            summary += " " + attribute("ID") + " " + TextOf(child);
        summary += "\n";
    }
    return summary;
}

// When envelope is false, every other field keeps its default.
struct OpenedAnswer {
    bool envelope = false;  // a Txn document with Content and Sig
    std::string version;
    std::string handshakeId;
    bool outerSignatureMatches = false;
    bool innerSignatureMatches = false;
    std::string inner;
    std::string summary;
};

OpenedAnswer OpenAnswer(const std::string& body)
{
    OpenedAnswer opened;
    TiXmlDocument outer;
    outer.Parse(body.c_str());
    const TiXmlElement* txn = outer.RootElement();
    const TiXmlElement* content = txn ? txn->FirstChildElement("Content") : nullptr;
    const TiXmlElement* sig = txn ? txn->FirstChildElement("Sig") : nullptr;
    // Anything but a parsed Txn root with both Content and Sig is not an envelope. The plain-text
    // and HTML faults and every refusal land here.
    if (outer.Error() || !txn || txn->ValueStr() != "Txn" || !content || !sig)
        return opened;
    opened.envelope = true;
    opened.version = txn->Attribute("Version") ? txn->Attribute("Version") : "";
    opened.handshakeId = txn->Attribute("HandshakeId") ? txn->Attribute("HandshakeId") : "";
    // Unsealed with the Sig as given. outerSignatureMatches then tells whether that text digests
    // back to the same Sig.
    opened.inner = TxnUnseal(TextOf(content), TextOf(sig));
    opened.outerSignatureMatches = TxnDigest(opened.inner) == TextOf(sig);
    TiXmlDocument inner;
    inner.Parse(opened.inner.c_str());
    const TiXmlElement* innerTxn = inner.RootElement();
    const TiXmlElement* innerContent = innerTxn ? innerTxn->FirstChildElement("Content") : nullptr;
    // With no inner Content, as when the unsealed text is not XML, innerSignatureMatches stays
    // false and summary stays empty.
    if (!innerContent)
        return opened;
    // Reprints the parsed inner Content and digests it. It matches only when the server printed
    // Content the way Print does; PrintsTheAnswerCompactlyInTheAgreedShape pins that form.
    opened.innerSignatureMatches = TxnDigest(Print(*innerContent)) == TextOf(innerTxn->FirstChildElement("Sig"));
    opened.summary = Summary(innerContent->FirstChildElement("DownloadUrlResponse"));
    return opened;
}

// ---- The log ----------------------------------------------------------------

// A flat JSON object of strings and integers, fields in their order; empty
// when the text is not one.
class FlatJson {
public:
    // Fields come back in source order, with duplicates kept. Any failure anywhere gives an empty
    // list, never a partial one.
    static std::vector<std::pair<std::string, std::string>> Parse(const std::string& text)
    {
        FlatJson parser(text);
        std::vector<std::pair<std::string, std::string>> fields;
        return parser.Object(fields) ? fields : decltype(fields)();
    }

private:
    explicit FlatJson(const std::string& text) : text_(text) {}

    bool Eat(char c)
    {
        if (at_ < text_.size() && text_[at_] == c)
            return ++at_, true;
        return false;
    }

    // '{', then one or more "key":value pairs split by ',', then '}' ending the text. No
    // whitespace is allowed, "{}" fails, and a value is a string when it starts with '"', else a
    // run of digits.
    bool Object(std::vector<std::pair<std::string, std::string>>& fields)
    {
        if (!Eat('{'))
            return false;
        do {
            std::string key, value;
            // At the end of the text, text_[at_] reads the string's terminating '\0' rather than
            // '"', so Integer runs and fails with no digits.
            if (!String(key) || !Eat(':') || !(text_[at_] == '"' ? String(value) : Integer(value)))
                return false;
            fields.emplace_back(key, value);
        } while (Eat(','));
        // Any text after the closing brace rejects the whole line.
        return Eat('}') && at_ == text_.size();
    }

    bool Integer(std::string& out)
    {
        // Digits only: no sign, fraction or exponent, so "-5" fails. The value is kept as its
        // digit text, so status 200 becomes "200".
        while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_])))
            out += text_[at_++];
        return !out.empty();
    }

    bool String(std::string& out)
    {
        if (!Eat('"'))
            return false;
        // Raw bytes below 0x20 are rejected, and a string without its closing quote fails.
        while (at_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[at_++]);
            if (c == '"')
                return true;
            if (c < 0x20)
                return false;
            if (c != '\\') {
                out += char(c);
            } else if (!Escape(out)) {
                return false;
            }
        }
        return false;
    }

    bool Escape(std::string& out)
    {
        if (at_ >= text_.size())
            return false;
        const char c = text_[at_++];
        // The two strings are index-aligned: the escape letter at position i means the character
        // at position i.
        const std::string simple = "\"\\/bfnrt", meaning = "\"\\/\b\f\n\r\t";
        if (simple.find(c) != std::string::npos)
            return out += meaning[simple.find(c)], true;
        if (c != 'u' || at_ + 4 > text_.size())
            return false;
        const std::string hex = text_.substr(at_, 4);
        if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        at_ += 4;
        const unsigned code = unsigned(std::stoul(hex, nullptr, 16));
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | code >> 6);
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xE0 | code >> 12);
            out += char(0x80 | (code >> 6 & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
        return true;
    }

    // A reference to the caller's text, so the parser must not outlive it; Parse keeps the parser
    // local.
    const std::string& text_;
    size_t at_ = 0;
};

// True when text is shape with every 9 standing for a digit.
bool HasShape(const std::string& text, const std::string& shape)
{
    // Sizes must be equal. The shape "99:99" matches "07:08", but not "7:08" or "07-08".
    return text.size() == shape.size() &&
           std::equal(text.begin(), text.end(), shape.begin(), [](char c, char wanted) {
               return wanted == '9' ? std::isdigit(static_cast<unsigned char>(c)) != 0 : c == wanted;
           });
}

using LogFields = std::map<std::string, std::string>;

LogFields FieldsOf(const std::string& line)
{
    // The map keeps the first of any duplicate keys. A line that is not a flat object gives an
    // empty map.
    const auto fields = FlatJson::Parse(line);
    return LogFields(fields.begin(), fields.end());
}

// The parsed log line whose field has that value, once the server wrote it.
LogFields LogLineWhere(const DevServer& server, const std::string& key, const std::string& value)
{
    // Polls up to 500 times at 10 ms, about five seconds, because the line may be written after
    // the reply has arrived. If it never is, the empty map's ["result"] yields "" and the
    // expectation fails instead of crashing.
    for (int attempt = 0; attempt < 500; ++attempt) {
        for (const std::string& line : server.LogLines()) {
            LogFields fields = FieldsOf(line);
            if (fields.count(key) && fields[key] == value)
                return fields;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// ---- The server the transaction and file tests share ----------------------

struct SharedServer {
    // Declared before server, so destruction stops the server before its folder is removed.
    TempDir dir;
    TestCertificate tls;
    DevServer server;
    std::string files;
    // Seed 7. The whole-file and range cases compare bodies against this exact string.
    std::string fileBytes = PatternBytes(kFileSize, 7);
    bool started = false;

    SharedServer()
    {
        files = dir.File("files");
        ::mkdir(files.c_str(), 0755);
        ::mkdir((files + "/sub").c_str(), 0755);
        // A name with a space, so the %20 in request paths must be decoded to reach it.
        WriteFileBytes(files + "/Setup Tool.exe", fileBytes);
        WriteFileBytes(files + "/sub/inner.bin", "inner");
        WriteFileBytes(files + "/empty.bin", "");
        // secret.txt sits beside files, reachable only by climbing out of it or through link-out
        // (../secret.txt); link-in points at a file inside.
        WriteFileBytes(dir.File("secret.txt"), kSecret);
        ::symlink("../secret.txt", (files + "/link-out").c_str());
        ::symlink("Setup Tool.exe", (files + "/link-in").c_str());
        // Both access and modification times are set to kFileTime, only for these two files, so
        // their Last-Modified equals kFileDate.
        const timeval times[2] = {{kFileTime, 0}, {kFileTime, 0}};
        for (const char* name : {"/Setup Tool.exe", "/empty.bin"})
            ::utimes((files + name).c_str(), times);
        ::mkdir(dir.File("tls").c_str(), 0700);
        tls = MakeTestCertificate(dir.File("tls"));
        // The outcome is kept, not asserted; each test's SetUp fails with a message when the start
        // failed.
        started = server.Start(TestScenario(), files, &tls);
    }

    std::string Url(bool overTls, const std::string& pathAndQuery) const
    {
        return overTls ? server.HttpsUrl(pathAndQuery) : server.HttpUrl(pathAndQuery);
    }

    HttpReply Post(bool overTls, const std::string& body, const std::string& pathAndQuery = "/webclient.aspx?id=5003",
                   const std::vector<std::string>& headers = {}) const
    {
        // Over HTTPS the test certificate is the only trusted authority, so curl verifies the
        // server against it; plain HTTP gets none.
        HttpCall call{"POST", Url(overTls, pathAndQuery), body, headers, overTls ? tls.certificate : ""};
        // Appended after the caller's headers, so every POST carries it.
        call.headers.push_back("Content-Type: text/xml");
        return Perform(call);
    }

    HttpReply Get(const std::string& method, const std::string& path,
                  const std::vector<std::string>& headers = {}) const
    {
        // Always plain HTTP, with no body.
        return Perform(HttpCall{method, server.HttpUrl(path), "", headers, ""});
    }
};

class SharedServerTest : public ::testing::Test {
protected:
    // gtest runs this once per derived suite. DevServerTransaction and DevServerFiles each get
    // their own SharedServer in the shared static, created when the suite starts and reset when it
    // ends.
    static void SetUpTestSuite() { shared_ = std::make_unique<SharedServer>(); }
    static void TearDownTestSuite() { shared_.reset(); }
    void SetUp() override { ASSERT_TRUE(shared_->started) << "haulmark-devserver did not start"; }

    static std::unique_ptr<SharedServer> shared_;
};

std::unique_ptr<SharedServer> SharedServerTest::shared_;

class DevServerTransaction : public SharedServerTest {};
class DevServerFiles : public SharedServerTest {};

// ---- Transactions ------------------------------------------------------------

TEST_F(DevServerTransaction, AnswersEachDownloadFromTheScenarioOverHttpAndHttps)
{
    // The scenario's {https} and {http} should come back as these bases.
    const std::string https = "https://127.0.0.1:" + std::to_string(shared_->server.httpsPort());
    const std::string http = "http://127.0.0.1:" + std::to_string(shared_->server.httpPort());
    const struct {
        const char* name;
        std::string downloadId;
        std::string summary;
    } cases[] = {
        {"location and resources in order", kFullDownload,
         "Location " + https + "/files/Setup%20Tool.exe\n" + "Resource Banner " + https + "/files/banner.bmp\n" +
             "Resource Watermark " + http + "/files/mark.bmp\n"},
        {"id in other letter case", "9C3A8E11-5B2F-4C6D-8E7A-1F2B3C4D5E6F",
         "Location " + https + "/files/Setup%20Tool.exe\n" + "Resource Banner " + https + "/files/banner.bmp\n" +
             "Resource Watermark " + http + "/files/mark.bmp\n"},
        {"error only", kWithdrawnDownload, "Error 39 withdrawn\n"},
        {"unknown download", kUnknownDownload, "Error 40 unknown download\n"},
    };
    // Each case is sent twice, over plain HTTP and over TLS, and must be answered alike.
    for (const bool overTls : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (overTls ? " over HTTPS" : " over HTTP"));
            // Goes to the default path /webclient.aspx?id=5003.
            const HttpReply reply = shared_->Post(overTls, RequestBody(c.downloadId));
            EXPECT_EQ(reply.status, 200) << reply.body;
            // An exact match, so a charset suffix would fail it.
            EXPECT_EQ(reply.Header("content-type"), "text/xml");
            const OpenedAnswer answer = OpenAnswer(reply.body);
            ASSERT_TRUE(answer.envelope) << reply.body;
            EXPECT_EQ(answer.version, "1.0");
            EXPECT_EQ(answer.handshakeId, kHandshakeId);
            EXPECT_TRUE(answer.outerSignatureMatches);
            EXPECT_TRUE(answer.innerSignatureMatches) << answer.inner;
            EXPECT_EQ(answer.summary, c.summary);
        }
    }
}

// The program's own transaction client, end to end: what it sends passes
// the checks and what it reads is the scenario.
TEST_F(DevServerTransaction, AnswersTheProgramsOwnClient)
{
    const std::string https = "https://127.0.0.1:" + std::to_string(shared_->server.httpsPort());
    const struct {
        const char* downloadId;
        std::string location;
        std::string banner;
        int errorId;
        const char* error;
    } cases[] = {
        {kFullDownload, https + "/files/Setup%20Tool.exe", https + "/files/banner.bmp", 0, ""},
        {kWithdrawnDownload, "", "", 39, "withdrawn"},
        {kPaddedDownload, shared_->server.HttpUrl("/files/a.bin"), "", 0, ""},
        {kUnknownDownload, "", "", 40, "unknown download"},
    };
    // The client is given the plain-HTTP address, yet the Location keeps the https scheme from the
    // scenario. The padded case shows the client reads a 16383-byte answer too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.downloadId);
        DownloadUrlTransaction transaction;
        transaction.SetServerUrl(shared_->server.HttpUrl("/webclient.aspx"));
        transaction.SetVersionAndDownloadId("1.0", c.downloadId);
        transaction.SetOfferId(kOfferId);
        std::string payload;
        // The address has no id query, and the server refuses requests without one as bad-query,
        // so Ok here shows that the client's own request passes.
        ASSERT_EQ(transaction.Execute(payload), TxnResult::Ok);
        const DownloadUrlReply reply(payload);
        ASSERT_FALSE(reply.IsEmpty());
        EXPECT_EQ(reply.LocationUrl(), c.location);
        EXPECT_EQ(reply.BannerUrl(), c.banner);
        int errorId = 0;
        EXPECT_EQ(reply.Error(errorId), c.error);
        EXPECT_EQ(errorId, c.errorId);
    }
}

TEST_F(DevServerTransaction, PrintsTheAnswerCompactlyInTheAgreedShape)
{
    const HttpReply reply = shared_->Post(false, RequestBody(kWithdrawnDownload));
    // Compact: the declaration, then the outer Txn with Version before HandshakeId, with no
    // whitespace between them.
    const std::string prefix = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"
                               "<Txn Version=\"1.0\" HandshakeId=\"0a1b2c3d\"><Content>";
    EXPECT_EQ(reply.body.compare(0, prefix.size(), prefix), 0) << reply.body;
    const OpenedAnswer answer = OpenAnswer(reply.body);
    const std::string content = "<Content><DownloadUrlResponse><Error ID=\"39\">withdrawn</Error>"
                                "</DownloadUrlResponse></Content>";
    // The inner document has no declaration and no attributes on Txn, and its Sig is the digest of
    // exactly the printed Content.
    EXPECT_EQ(answer.inner, "<Txn>" + content + "<Sig>" + TxnDigest(content) + "</Sig></Txn>");
}

TEST_F(DevServerTransaction, EachFaultBreaksTheOneThingItNames)
{
    enum class Handshake { Same, UpperCase, Other, NotAnEnvelope };
    const struct {
        const char* fault;
        long status;
        const char* contentType;
        Handshake handshake;
        bool outerSignature;
        bool innerSignature;
    } cases[] = {
        {"other-handshake", 200, "text/xml", Handshake::Other, true, true},
        {"handshake-case", 200, "text/xml", Handshake::UpperCase, true, true},
        {"outer-signature", 200, "text/xml", Handshake::Same, false, true},
        {"inner-signature", 200, "text/xml", Handshake::Same, true, false},
        {"not-xml", 200, "text/plain", Handshake::NotAnEnvelope, false, false},
        {"html-500", 500, "text/html", Handshake::NotAnEnvelope, false, false},
    };
    for (size_t n = 0; n < std::size(cases); ++n) {
        const auto& c = cases[n];
        SCOPED_TRACE(c.fault);
        // Keeps case n in step with kFaults[n], which TestScenario gave to FaultDownloadId(n).
        ASSERT_STREQ(kFaults[n], c.fault);
        // A User-Agent unique to the case, so its log line can be found later.
        const std::string agent = "User-Agent: fault-" + std::string(c.fault);
        const HttpReply reply = shared_->Post(false, RequestBody(FaultDownloadId(int(n))), "/webclient.aspx?id=5003",
                                              {agent});
        EXPECT_EQ(reply.status, c.status);
        // rfind(..., 0) == 0 is a prefix test, so a charset after the type still passes.
        EXPECT_EQ(reply.Header("content-type").rfind(c.contentType, 0), 0u) << reply.Header("content-type");
        const OpenedAnswer answer = OpenAnswer(reply.body);
        EXPECT_EQ(answer.envelope, c.handshake != Handshake::NotAnEnvelope) << reply.body;
        EXPECT_EQ(answer.outerSignatureMatches, c.outerSignature);
        EXPECT_EQ(answer.innerSignatureMatches, c.innerSignature);
        if (c.handshake == Handshake::Same) {
            EXPECT_EQ(answer.handshakeId, kHandshakeId);
        } else if (c.handshake == Handshake::UpperCase) {
            EXPECT_EQ(answer.handshakeId, "0A1B2C3D");
        } else if (c.handshake == Handshake::Other) {
            EXPECT_NE(answer.handshakeId, kHandshakeId);
            // Another id, but of the same eight characters.
            EXPECT_EQ(answer.handshakeId.size(), 8u);
        }
        if (c.handshake != Handshake::NotAnEnvelope) {
            // The content itself is still the scenario's.
            EXPECT_EQ(answer.summary, "Location " + shared_->server.HttpUrl("/files/a.bin") + "\n");
        }
        if (std::string(c.fault) == "html-500") {
            EXPECT_NE(reply.body.find("<html>"), std::string::npos);
        }
        // substr(12) drops "User-Agent: ", leaving the value the log records.
        EXPECT_EQ(LogLineWhere(shared_->server, "userAgent", agent.substr(12))["result"],
                  "fault:" + std::string(c.fault));
    }
}

TEST_F(DevServerTransaction, PadsTheAnswerToExactlyTheSizeAsked)
{
    const HttpReply padded = shared_->Post(false, RequestBody(kPaddedDownload));
    EXPECT_EQ(padded.status, 200);
    // The whole body is exactly 16383 bytes, and Content-Length agrees.
    EXPECT_EQ(padded.body.size(), 16383u);
    EXPECT_EQ(padded.Header("content-length"), "16383");
    // The declaration is followed at once by a comment.
    EXPECT_EQ(padded.body.find("<?xml version=\"1.0\" encoding=\"UTF-8\" ?><!--"), 0u);
    const OpenedAnswer answer = OpenAnswer(padded.body);
    EXPECT_TRUE(answer.envelope);
    EXPECT_EQ(answer.handshakeId, kHandshakeId);
    EXPECT_TRUE(answer.outerSignatureMatches);
    EXPECT_TRUE(answer.innerSignatureMatches);
    EXPECT_EQ(answer.summary, "Location " + shared_->server.HttpUrl("/files/a.bin") + "\n");

    // Too small a size cannot be met: the server says so rather than send
    // an answer of another size.
    const HttpReply tooSmall = shared_->Post(false, RequestBody(kPadTooSmallDownload));
    // The server refuses with 500 rather than send an answer of another size.
    EXPECT_EQ(tooSmall.status, 500);
    EXPECT_NE(tooSmall.body.find("PadTo 100 is too small"), std::string::npos) << tooSmall.body;
}

TEST_F(DevServerTransaction, RefusesRequestsThatFailACheck)
{
    const std::string good = RequestBody(kFullDownload);
    const struct {
        const char* name;
        std::string body;
        std::string query;
        const char* result;
    } cases[] = {
        {"outer signature altered", RequestBody(kFullDownload, Tamper::OuterSignature), "?id=5003",
         "bad-outer-signature"},
        {"inner signature altered", RequestBody(kFullDownload, Tamper::InnerSignature), "?id=5003",
         "bad-inner-signature"},
        {"no DownloadId", RequestBody(kFullDownload, Tamper::NoDownloadId), "?id=5003", "bad-inner"},
        {"no OfferId", RequestBody(kFullDownload, Tamper::NoOfferId), "?id=5003", "bad-inner"},
        {"no HandshakeId", RequestBody(kFullDownload, Tamper::NoHandshakeId), "?id=5003", "bad-envelope"},
        {"sealed text not XML", Envelope("not a document"), "?id=5003", "bad-inner"},
        {"not XML", "<html><body>hello", "?id=5003", "bad-envelope"},
        {"empty", "", "?id=5003", "bad-envelope"},
        {"no query", good, "", "bad-query"},
        {"another type id", good, "?id=5004", "bad-query"},
    };
    for (size_t n = 0; n < std::size(cases); ++n) {
        const auto& c = cases[n];
        SCOPED_TRACE(c.name);
        // A distinct path per case, so LogLineWhere finds this case's line; the log records the
        // path without its query.
        const std::string path = "/refused-" + std::to_string(n);
        const HttpReply reply = shared_->Post(false, c.body, path + c.query);
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.Header("content-type"), "text/plain");
        EXPECT_FALSE(OpenAnswer(reply.body).envelope);
        EXPECT_EQ(LogLineWhere(shared_->server, "path", path)["result"], c.result);
    }
    // The same request unspoiled is answered.
    EXPECT_EQ(shared_->Post(false, good).status, 200);
}

// Clients append "?id=5003" to the configured address, which may carry a
// query of its own.
TEST_F(DevServerTransaction, AnswersAnAddressThatCarriesItsOwnQuery)
{
    // Only the text after the last '?' counts as the client's query. "?id=7?id=5003" is accepted;
    // "?shop=7?ids=5003" is refused.
    const struct {
        const char* query;
        long status;
        const char* result;
    } cases[] = {
        {"?shop=7?id=5003", 200, "ok"},
        {"?id=7?id=5003", 200, "ok"},
        {"?a=1&b=2?c=3?id=5003", 200, "ok"},
        {"?shop=7?id=5004", 400, "bad-query"},
        {"?shop=7?ids=5003", 400, "bad-query"},
        {"?shop=7", 400, "bad-query"},
    };
    // Counts across both loops, so all twelve targets differ.
    int path = 0;
    for (const bool overTls : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.query) + (overTls ? " over HTTPS" : " over HTTP"));
            const std::string target = "/own-query-" + std::to_string(++path);
            const HttpReply reply = shared_->Post(overTls, RequestBody(kFullDownload), target + c.query);
            EXPECT_EQ(reply.status, c.status) << reply.body;
            EXPECT_EQ(OpenAnswer(reply.body).envelope, c.status == 200);
            LogFields logged = LogLineWhere(shared_->server, "path", target);
            EXPECT_EQ(logged["result"], c.result);
            // The logged query is everything after the first '?', so the whole configured query is
            // kept.
            EXPECT_EQ(logged["query"], std::string(c.query).substr(1));
        }
    }
}

TEST_F(DevServerTransaction, OtherMethodsAreNotTransactions)
{
    const struct {
        const char* method;
        long status;
    } cases[] = {{"GET", 404}, {"HEAD", 404}, {"DELETE", 405}, {"OPTIONS", 405}};
    for (const auto& c : cases)
        EXPECT_EQ(shared_->Get(c.method, "/webclient.aspx?id=5003").status, c.status) << c.method;
}

TEST_F(DevServerTransaction, RefusesABodyTooLargeForAnEnvelope)
{
    // 2 << 20 is 2097152 bytes of 'x'.
    const HttpReply reply = shared_->Post(false, std::string(2 << 20, 'x'));
    EXPECT_EQ(reply.status, 413);
}

// ---- Files -------------------------------------------------------------------

TEST_F(DevServerFiles, ServesFilesWithDatesAndByteRanges)
{
    const std::string& bytes = shared_->fileBytes;
    // An If-Range date that differs from the file's modification time, so the Range is ignored and
    // the whole file is sent with 200.
    const std::string stale = "If-Range: Wed, 05 May 2021 07:08:09 GMT";
    const struct {
        const char* name;
        const char* method;
        const char* path;
        std::vector<std::string> headers;
        long status;
        std::string body;
        std::string contentRange;
    } cases[] = {
        {"head", "HEAD", "/files/Setup%20Tool.exe", {}, 200, "", ""},
        {"whole", "GET", "/files/Setup%20Tool.exe", {}, 200, bytes, ""},
        {"open range", "GET", "/files/Setup%20Tool.exe", {"Range: bytes=100-"}, 206, bytes.substr(100),
         "bytes 100-999/1000"},
        {"closed range", "GET", "/files/Setup%20Tool.exe", {"Range: bytes=100-199"}, 206, bytes.substr(100, 100),
         "bytes 100-199/1000"},
        {"suffix", "GET", "/files/Setup%20Tool.exe", {"Range: bytes=-50"}, 206, bytes.substr(950),
         "bytes 950-999/1000"},
        {"past the end is cut", "GET", "/files/Setup%20Tool.exe", {"Range: bytes=990-5000"}, 206, bytes.substr(990),
         "bytes 990-999/1000"},
        {"range at the end", "GET", "/files/Setup%20Tool.exe", {"Range: bytes=1000-"}, 416, "", "bytes */1000"},
        {"range far past the end", "GET", "/files/Setup%20Tool.exe", {"Range: bytes=5000-6000"}, 416, "",
         "bytes */1000"},
        {"If-Range that holds", "GET", "/files/Setup%20Tool.exe",
         {"Range: bytes=100-", std::string("If-Range: ") + kFileDate}, 206, bytes.substr(100), "bytes 100-999/1000"},
        {"If-Range of an older date", "GET", "/files/Setup%20Tool.exe", {"Range: bytes=100-", stale}, 200, bytes, ""},
        {"empty file", "GET", "/files/empty.bin", {}, 200, "", ""},
        {"empty file, range", "GET", "/files/empty.bin", {"Range: bytes=0-"}, 416, "", "bytes */0"},
        {"missing", "GET", "/files/missing.bin", {}, 404, "not found\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpReply reply = shared_->Get(c.method, c.path, c.headers);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_TRUE(reply.body == c.body) << "body of " << reply.body.size() << " bytes";
        EXPECT_EQ(reply.Header("content-range"), c.contentRange);
        // These headers are checked only for 200 and 206.
        if (c.status == 200 || c.status == 206) {
            EXPECT_EQ(reply.Header("accept-ranges"), "bytes");
            EXPECT_EQ(reply.Header("last-modified"), kFileDate);
            // HEAD has no body, but its Content-Length is still the whole file's size.
            const size_t length = std::string(c.method) == "HEAD" ? kFileSize : c.body.size();
            EXPECT_EQ(reply.Header("content-length"), std::to_string(length));
        }
    }
}

TEST_F(DevServerFiles, ServesOnlyRegularFilesInsideTheFolder)
{
    // Traversal by "..", by encoded dots and slashes, by a link out of the folder, through a
    // folder itself, or with an encoded NUL is refused. An encoded slash inside the folder and a
    // link that stays inside are served.
    const struct {
        const char* path;
        long status;
        std::string body;
    } cases[] = {
        {"/files/../secret.txt", 403, "refused\n"},
        {"/files/%2e%2e/secret.txt", 403, "refused\n"},
        {"/files/sub/..%2F..%2Fsecret.txt", 403, "refused\n"},
        {"/files/link-out", 403, "refused\n"},
        {"/files/sub", 403, "refused\n"},
        {"/files/sub/", 403, "refused\n"},
        {"/files/empty.bin%00.txt", 403, "refused\n"},
        {"/files/", 404, "not found\n"},
        {"/files/link-in", 200, shared_->fileBytes},
        {"/files/sub/inner.bin", 200, "inner"},
        {"/files/sub%2Finner.bin", 200, "inner"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const HttpReply reply = shared_->Get("GET", c.path);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_TRUE(reply.body == c.body) << reply.body.substr(0, 80);
        // No reply may contain the secret's text, whatever its status.
        EXPECT_EQ(reply.body.find(kSecret), std::string::npos);
    }
    // The refused link is logged as "refused".
    EXPECT_EQ(LogLineWhere(shared_->server, "path", "/files/link-out")["result"], "refused");
}

TEST_F(DevServerFiles, StreamsFilesBeyondFourGibibytes)
{
    // A sparse file: five GiB of which only the last bytes are written.
    constexpr off_t kSize = off_t(5) << 30;
    // Made inside the shared served folder so the running server sees it, and unlinked at the end.
    const std::string name = shared_->files + "/large.bin";
    const std::string tail = "the end of a large file";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // One write at the very end makes the file 5 GiB long; everything before it is a hole that
    // reads as zeros.
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), kSize - off_t(tail.size())), ssize_t(tail.size()));
    ::close(fd);

    const HttpReply head = shared_->Get("HEAD", "/files/large.bin");
    EXPECT_EQ(head.Header("content-length"), std::to_string(kSize));
    // kSize - 100 = 5368709020, past what 32 bits hold.
    const std::string first = std::to_string(kSize - 100);
    const HttpReply end = shared_->Get("GET", "/files/large.bin", {"Range: bytes=" + first + "-"});
    EXPECT_EQ(end.status, 206);
    EXPECT_EQ(end.Header("content-range"),
              "bytes " + first + "-" + std::to_string(kSize - 1) + "/" + std::to_string(kSize));
    // The 23-byte tail is preceded by 77 zero bytes from the hole.
    EXPECT_TRUE(end.body == std::string(100 - tail.size(), '\0') + tail);
    ::unlink(name.c_str());
}

// ---- The log -------------------------------------------------------------------

TEST(DevServerLog, WritesOneJsonLinePerRequestWithStableKeys)
{
    // Its own server, separate from the shared one, so the log holds only these four requests.
    TempDir dir;
    WriteFileBytes(dir.File("Setup Tool.exe"), PatternBytes(kFileSize));
    DevServer server;
    const std::string scenario = "<Scenario><Download Id=\"" + std::string(kFullDownload) +
                                 "\"><Location URL=\"{http}/files/Setup%20Tool.exe\"/></Download></Scenario>";
    // The TempDir itself is the files folder, served under /files/; there is no certificate, so
    // this server is HTTP only.
    ASSERT_TRUE(server.Start(scenario, dir.path()));
    // Quotes, a backslash, a tab and a byte that is not UTF-8: the line must
    // stay valid JSON and give the header back.
    const std::string agent = "Haulmark \"test\" \\ 1.0\t\xe9";
    // Quotes, a backslash, a tab and the non-UTF-8 byte 0xE9 go in the User-Agent, to show they
    // are escaped in the log.
    Perform({"POST", server.HttpUrl("/webclient.aspx?id=5003"), RequestBody(kFullDownload),
             {"User-Agent: " + agent, "Accept-Language: en-US", "Content-Type: text/xml"}, ""});
    // The inner Sig is altered, so this request is logged as bad-inner-signature.
    Perform({"POST", server.HttpUrl("/tampered.aspx?id=5003"), RequestBody(kFullDownload, Tamper::InnerSignature),
             {}, ""});
    // A ranged file request, logged with its Range and result "file".
    Perform({"GET", server.HttpUrl("/files/Setup%20Tool.exe"), "", {"Range: bytes=100-"}, ""});
    // A missing file, logged with 404 and "not-found".
    Perform({"GET", server.HttpUrl("/files/missing.bin"), "", {}, ""});

    // Exactly one line is expected for each of the four requests.
    const std::vector<std::string> lines = server.LogLines(4);
    ASSERT_EQ(lines.size(), 4u);
    // Every line must hold all twelve keys in this order, even where a value is empty.
    const std::vector<std::string> keys = {"time",        "method",         "path",        "query",
                                           "status",      "range",          "userAgent",   "acceptLanguage",
                                           "contentType", "downloadId",     "handshakeId", "result"};
    std::map<std::string, LogFields> byPath;
    for (const std::string& line : lines) {
        const auto fields = FlatJson::Parse(line);
        std::vector<std::string> names;
        for (const auto& field : fields)
            names.push_back(field.first);
        EXPECT_EQ(names, keys) << line;
        const LogFields map(fields.begin(), fields.end());
        // UTC time to the second, with 9 standing for any digit.
        EXPECT_TRUE(HasShape(map.at("time"), "9999-99-99T99:99:99Z")) << map.at("time");
        // The lines are matched by path, since the order in which they were written is not relied
        // on.
        byPath[map.at("path")] = map;
    }
    const LogFields expected[] = {
        {{"method", "POST"}, {"path", "/webclient.aspx"}, {"query", "id=5003"}, {"status", "200"}, {"range", ""},
         {"userAgent", "Haulmark \"test\" \\ 1.0\t\xc3\xa9"}, {"acceptLanguage", "en-US"},
         {"contentType", "text/xml"}, {"downloadId", kFullDownload}, {"handshakeId", kHandshakeId},
         {"result", "ok"}},
        {{"method", "POST"}, {"path", "/tampered.aspx"}, {"status", "400"}, {"downloadId", kFullDownload},
         {"handshakeId", kHandshakeId}, {"result", "bad-inner-signature"}},
        {{"method", "GET"}, {"path", "/files/Setup%20Tool.exe"}, {"query", ""}, {"status", "206"},
         {"range", "bytes=100-"}, {"downloadId", ""}, {"result", "file"}},
        {{"method", "GET"}, {"path", "/files/missing.bin"}, {"status", "404"}, {"result", "not-found"}},
    };
    for (const LogFields& want : expected) {
        SCOPED_TRACE(want.at("path"));
        const LogFields& got = byPath[want.at("path")];
        // An absent key shows as "(missing)" in the failure message instead of throwing from at().
        for (const auto& [key, value] : want)
            EXPECT_EQ(got.count(key) ? got.at(key) : "(missing)", value) << key;
    }
    // The byte that is not UTF-8 is escaped, not copied.
    bool escaped = false;
    for (const std::string& line : lines)
        escaped = escaped || line.find("\\t\\u00e9\"") != std::string::npos;
    EXPECT_TRUE(escaped);
}

// ---- The command line and the process ------------------------------------------

TEST(DevServerCommandLine, BadArgumentsGiveOneLineAndStatusTwo)
{
    TempDir dir;
    const std::string scenario = dir.File("scenario.xml");
    // A valid one-download scenario that the cases pass when the scenario is not what they test.
    WriteFileBytes(scenario, "<Scenario><Download Id=\"a\"><Location URL=\"{http}/files/x\"/></Download></Scenario>");
    // Writes xml under name in the folder and returns its path.
    const auto scenarioFile = [&dir](const std::string& name, const std::string& xml) {
        WriteFileBytes(dir.File(name), xml);
        return dir.File(name);
    };
    // Text that is not a certificate, used as both certificate and key.
    const std::string garbage = scenarioFile("garbage.pem", "not a certificate");
    ::mkdir(dir.File("tls").c_str(), 0700);
    const TestCertificate tls = MakeTestCertificate(dir.File("tls"));
    // A path that does not exist, used where a file is required.
    const std::string missing = dir.File("missing");
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {"nothing", {}, "--scenario"},
        {"unknown option", {"--scenario", scenario, "--http-port", "0", "--verbose"}, "unknown option"},
        {"missing value", {"--scenario", scenario, "--http-port"}, "needs a value"},
        {"no port", {"--scenario", scenario}, "--http-port or --https-port"},
        {"port not a number", {"--scenario", scenario, "--http-port", "eighty"}, "port from 0 to 65535"},
        {"port too large", {"--scenario", scenario, "--http-port", "65536"}, "port from 0 to 65535"},
        {"option twice", {"--scenario", scenario, "--http-port", "0", "--http-port", "0"}, "given twice"},
        {"https without certificate", {"--scenario", scenario, "--http-port", "0", "--https-port", "0"},
         "needs --cert and --key"},
        {"certificate without https", {"--scenario", scenario, "--http-port", "0", "--cert", tls.certificate,
                                       "--key", tls.key}, "go with --https-port"},
        {"unreadable certificate", {"--scenario", scenario, "--http-port", "0", "--https-port", "0", "--cert",
                                    missing, "--key", tls.key}, "no such file"},
        {"not a certificate", {"--scenario", scenario, "--http-port", "0", "--https-port", "0", "--cert", garbage,
                               "--key", garbage}, "not a PEM certificate"},
        {"missing scenario", {"--scenario", missing, "--http-port", "0"}, "no such file"},
        {"scenario not XML", {"--scenario", scenarioFile("a.xml", "<Scenario><Download"), "--http-port", "0"},
         "not an XML document"},
        {"unknown fault",
         {"--scenario", scenarioFile("b.xml", "<Scenario><Download Id=\"a\" Fault=\"late\"/></Scenario>"),
          "--http-port", "0"}, "unknown Fault \"late\""},
        {"PadTo not a number",
         {"--scenario", scenarioFile("c.xml", "<Scenario><Download Id=\"a\" PadTo=\"-5\"/></Scenario>"),
          "--http-port", "0"}, "PadTo \"-5\""},
        {"PadTo of a plain-text fault",
         {"--scenario",
          scenarioFile("d.xml", "<Scenario><Download Id=\"a\" Fault=\"not-xml\" PadTo=\"500\"/></Scenario>"),
          "--http-port", "0"}, "cannot pad"},
        {"same id twice",
         {"--scenario", scenarioFile("e.xml", "<Scenario><Download Id=\"a\"/><Download Id=\"A\"/></Scenario>"),
          "--http-port", "0"}, "appears twice"},
        {"misspelt attribute",
         {"--scenario", scenarioFile("f.xml", "<Scenario><Download Id=\"a\" Padto=\"5\"/></Scenario>"),
          "--http-port", "0"}, "unknown attribute Padto"},
        {"{https} without HTTPS", {"--scenario", scenarioFile("g.xml",
                                                              "<Scenario><Download Id=\"a\"><Location "
                                                              "URL=\"{https}/x\"/></Download></Scenario>"),
                                   "--http-port", "0"}, "no --https-port"},
        {"files not a folder", {"--scenario", scenario, "--http-port", "0", "--files", scenario}, "not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // HAULMARK_DEVSERVER names the program under test.
        std::vector<std::string> argv = {HAULMARK_DEVSERVER};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const CommandResult result = RunCapturing(argv);
        // Every bad argument exits with 2 and prints nothing to stdout.
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        // The error is exactly one line, starting with the program's name.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.err.rfind("haulmark-devserver: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    }
}

TEST(DevServerCommandLine, HelpDocumentsOptionsScenarioAndLog)
{
    // --help exits with 0 and names every option, placeholder, fault and log key.
    const CommandResult help = RunCapturing({HAULMARK_DEVSERVER, "--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* word : {"--scenario", "--http-port", "--https-port", "--cert", "--key", "--files", "--log",
                             "--port-file", "{http}", "{https}", "PadTo", "other-handshake", "handshake-case",
                             "outer-signature", "inner-signature", "not-xml", "html-500", "acceptLanguage",
                             "handshakeId", "downloadId", "userAgent", "contentType", "result"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

// The exit status, or -1 when it did not exit by itself within a minute.
int WaitForExit(pid_t pid)
{
    // Polls with WNOHANG every 10 ms, up to 6000 times. On timeout the child is killed and reaped
    // so that it does not linger. An exit by signal also gives -1.
    int status = 0;
    for (int waited = 0; waited < 60000; waited += 10) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

TEST(DevServerProcess, StopsCleanlyOnTermAndInt)
{
    // Each signal gets its own folder, certificate and process.
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        WriteFileBytes(dir.File("scenario.xml"), "<Scenario/>");
        ::mkdir(dir.File("tls").c_str(), 0700);
        const TestCertificate tls = MakeTestCertificate(dir.File("tls"));
        // Started by hand, not as a DevServer, to see how it ends.
        const pid_t pid = SpawnWithOutput({HAULMARK_DEVSERVER, "--scenario", dir.File("scenario.xml"), "--http-port",
                                           "0", "--https-port", "0", "--cert", tls.certificate, "--key", tls.key,
                                           "--port-file", dir.File("ports"), "--log", dir.File("log")},
                                          dir.File("output"));
        ASSERT_GT(pid, 0);
        // The port file appears once the server is listening, so it is polled for up to ten
        // seconds before use.
        for (int waited = 0; !PathExists(dir.File("ports")) && waited < 10000; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string ports = ReadFileBytes(dir.File("ports"));
        int port = 0, tlsPort = 0, length = 0;
        // %n records how much was read, and stays 0 if the format stops early, so the check also
        // proves that the file holds exactly the two lines.
        std::sscanf(ports.c_str(), "http=%d\nhttps=%d\n%n", &port, &tlsPort, &length);
        EXPECT_TRUE(port > 0 && tlsPort > 0 && size_t(length) == ports.size()) << ports;
        // A 404 for a missing file shows the server is answering before the signal is sent.
        EXPECT_EQ(Perform({"GET", "http://127.0.0.1:" + std::to_string(port) + "/files/x", "", {}, ""}).status, 404);
        ::kill(pid, signal);
        // A clean stop on the signal is exit status 0; the server's output is printed when it is
        // not.
        EXPECT_EQ(WaitForExit(pid), 0) << ReadFileBytes(dir.File("output"));
    }
}

}  // namespace
}  // namespace haulmark::test
