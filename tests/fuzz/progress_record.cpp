// The small record beside a running download's partial file, which tells a
// resume after a crash how far the file holds received bytes.
#include "FuzzSupport.h"
#include "download/ProgressRecord.h"

using namespace haulmark;

namespace {

bool SameRecord(const ProgressRecord& a, const ProgressRecord& b)
{
    return a.written == b.written && a.synced == b.synced && a.info.rangeSupport == b.info.rangeSupport &&
           a.info.totalSize == b.info.totalSize && a.info.bytesDone == b.info.bytesDone &&
           a.info.serverFileTime == b.info.serverFileTime && a.finalPath == b.finalPath && a.url == b.url;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes = fuzz::Bytes(data, size);
    ProgressRecord record;
    const bool parsed = ParseProgressRecord(bytes, record);
    if (parsed) {
        FUZZ_CHECK(record.synced.bytes <= record.written.bytes);
        FUZZ_CHECK(record.info.bytesDone == record.written.bytes);
        ProgressRecord again;
        FUZZ_CHECK(ParseProgressRecord(ProgressRecordBytes(record), again));
        FUZZ_CHECK(SameRecord(record, again));
    }

    // The same bytes as the file a resume reads.
    const std::string path = ProgressRecordPath(fuzz::ScratchFile("product.QZR"));
    fuzz::WriteBytes(path, bytes);
    ProgressRecord fromFile;
    FUZZ_CHECK(ReadProgressRecord(path, fromFile) == parsed);
    if (parsed)
        FUZZ_CHECK(SameRecord(record, fromFile));
    return 0;
}
