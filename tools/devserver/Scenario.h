#pragma once

// The scenario file tells the development server how to answer each
// download id:
//
//   <Scenario>
//     <Download Id="9c3a8e11-5b2f-4c6d-8e7a-1f2b3c4d5e6f">
//       <Location URL="{https}/files/Setup%20Tool.exe"/>
//       <Resource Type="Banner" URL="{https}/files/banner.bmp"/>
//       <Resource Type="Watermark" URL="{http}/files/mark.bmp"/>
//     </Download>
//     <Download Id="0d4e5f60-0000-4000-8000-000000000002">
//       <Error ID="39">withdrawn</Error>
//     </Download>
//     <Download Id="0d4e5f60-0000-4000-8000-000000000003" Fault="inner-signature" PadTo="16383">
//       <Location URL="{http}/files/a.bin"/>
//     </Download>
//   </Scenario>
//
// Download
//   Id      required; matched without regard to letter case; unique.
//   Fault   optional; the answer is deliberately wrong in one way:
//             other-handshake   another HandshakeId (its last digit changed)
//             handshake-case    the request's HandshakeId in upper case (no
//                               change to an id without letters)
//             outer-signature   the envelope's Sig altered
//             inner-signature   the inner answer's Sig altered
//             not-xml           a plain-text body
//             html-500          HTTP 500 with an HTML page
//           Every fault but html-500 answers HTTP 200. An altered Sig keeps
//           the characters that key the cipher, so the content still
//           deciphers and only comparing digests catches the change.
//   PadTo   optional; the XML answer is padded to exactly this many bytes
//           (at most 64 MiB) with a comment right after the declaration. An
//           answer that is already too long for it gets HTTP 500 instead.
//           Not with not-xml or html-500.
// Children of Download, any of them, in any order:
//   Location [URL="..."]            at most one; without URL the answer has an empty Location
//   Resource Type="..." URL="..."   any number, answered in file order
//   Error ID="n">text</Error>       at most one; ID is an integer
// In every URL, "{http}" and "{https}" stand for http://127.0.0.1:PORT and
// https://127.0.0.1:PORT of the running server; a scenario may use only the
// schemes the server listens on.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace haulmark::devserver {

enum class Fault { None, OtherHandshake, HandshakeCase, OuterSignature, InnerSignature, NotXml, Html500 };

// The name a scenario file gives the fault ("" for None).
const char* FaultName(Fault fault);

struct ResourceLink {
    std::string type;
    std::string url;
};

struct ErrorReply {
    int id = 0;
    std::string text;
};

struct DownloadScenario {
    std::string id;
    std::optional<std::string> location;
    bool locationWithoutUrl = false;  // <Location/>: the element, but no URL
    std::vector<ResourceLink> resources;
    std::optional<ErrorReply> error;
    Fault fault = Fault::None;
    size_t padTo = 0;  // 0: not padded
};

constexpr size_t kMaxPadTo = size_t(64) << 20;
constexpr const char* kHttpPlaceholder = "{http}";
constexpr const char* kHttpsPlaceholder = "{https}";

class Scenario {
public:
    // Reads a scenario document; on failure error names the line and the fault.
    bool Parse(const std::string& text, std::string& error);

    const DownloadScenario* Find(const std::string& downloadId) const;
    bool UsesPlaceholder(const std::string& placeholder) const;
    // Puts the running server's addresses into every URL.
    void ExpandPlaceholders(const std::string& httpBase, const std::string& httpsBase);

private:
    std::vector<DownloadScenario> downloads_;
};

}  // namespace haulmark::devserver
