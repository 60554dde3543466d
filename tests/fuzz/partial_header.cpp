// The header a stopped download leaves at the end of its partial file: the
// bytes as the tail alone, and as a whole partial file read as a resume
// reads it.
#include "FuzzSupport.h"
#include "download/PartialFile.h"

using namespace haulmark;

namespace {

bool SameInfo(const TransferInfo& a, const TransferInfo& b)
{
    return a.rangeSupport == b.rangeSupport && a.totalSize == b.totalSize && a.bytesDone == b.bytesDone &&
           a.serverFileTime == b.serverFileTime;
}

// What is read, written again, reads back the same.
void CheckTail(const std::string& tail)
{
    TransferInfo info;
    std::string finalPath, url;
    if (!ParsePartialFileTail(tail, info, finalPath, url))
        return;
    FUZZ_CHECK(finalPath.find('\0') == std::string::npos && url.find('\0') == std::string::npos);
    TransferInfo again;
    std::string finalPathAgain, urlAgain;
    FUZZ_CHECK(ParsePartialFileTail(PartialFileTail(finalPath, url, info), again, finalPathAgain, urlAgain));
    FUZZ_CHECK(SameInfo(info, again) && finalPathAgain == finalPath && urlAgain == url);
}

// A header read from a file begins where its payload ends.
void CheckFile(const std::string& bytes)
{
    const std::string path = fuzz::ScratchFile("product.QZR");
    fuzz::WriteBytes(path, bytes);
    PartialFile partial;
    FUZZ_CHECK(partial.file().Open(path, File::Mode::ReadOnly));
    TransferInfo info;
    std::string finalPath, url;
    if (!partial.ReadHeader(info, finalPath, url))
        return;
    FUZZ_CHECK(info.bytesDone < bytes.size());
    TransferInfo fromTail;
    std::string finalPathFromTail, urlFromTail;
    FUZZ_CHECK(ParsePartialFileTail(bytes.substr(info.bytesDone), fromTail, finalPathFromTail, urlFromTail));
    FUZZ_CHECK(SameInfo(info, fromTail) && finalPath == finalPathFromTail && url == urlFromTail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes = fuzz::Bytes(data, size);
    CheckTail(bytes);
    CheckFile(bytes);
    return 0;
}
