// haulmark-stamp on a small real Windows program: the stamped copy as readers
// that are not ours list it, as the tool dumps it, and, under Wine, as the
// program reads it with the system's resource calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "common/PeImage.h"
#include "payload/PayloadFile.h"
#include "platform/LittleEndian.h"
#include "tools/StampFixture.h"

namespace haulmark::test {
namespace {

// Each resource item as pefile sees it, "type/name/language size sha256",
// then whether the checksum is what Windows computes (or zero).
const char* const kPefileListing = R"(
import hashlib, sys, pefile
pe = pefile.PE(sys.argv[1])
def key(entry):
    return str(entry.name) if entry.name is not None else str(entry.id)
for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    for name in kind.directory.entries:
        for language in name.directory.entries:
            data = pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size)
            print('%s/%s/%#x %d %s' % (key(kind), key(name), language.id, len(data), hashlib.sha256(data).hexdigest()))
checksum = pe.OPTIONAL_HEADER.CheckSum
print('checksum', 'ok' if checksum in (0, pe.generate_checksum()) else 'wrong')
)";

// Runs kPefileListing through the Python interpreter and maps the first word of each line to the
// rest of that line. getline keeps the leading blank, which is why expected values such as " ok"
// and " 1 " start with a space; the checksum line is stored under the key "checksum".
std::map<std::string, std::string> PefileItems(const std::string& path)
{
    const CommandResult listing = RunCapturing({HAULMARK_PYTHON3, "-c", kPefileListing, path});
    EXPECT_EQ(listing.status, 0) << listing.err;
    std::map<std::string, std::string> items;
    std::istringstream lines(listing.out);
    for (std::string key, rest; lines >> key && std::getline(lines, rest);)
        items[key] = rest;
    return items;
}

// A fresh copy of the small Windows test program in dir, made with CopyExecutable, returned as the
// copy's path.
std::string CopyOfWindowsProgram(const TempDir& dir, const std::string& name)
{
    return CopyExecutable(HAULMARK_WINDOWS_PRINTER, dir.File(name));
}

// Copies the Windows program, writes config beside it as name.xml, and runs the tool's write
// command with a banner bitmap as item 5 and an icon group as item 1. A failed run is reported,
// but the path is still returned.
std::string StampedWindowsProgram(const TempDir& dir, const std::string& name, const std::string& config)
{
    const std::string program = CopyOfWindowsProgram(dir, name);
    WriteFileBytes(dir.File(name + ".xml"), config);
    const CommandResult result = Stamp({"write", program, dir.File(name + ".xml"), "--bitmap",
                                        "5=" + DataFile("banner.bmp"), "--icon-group", "1=" + DataFile("icon.ico")});
    EXPECT_EQ(result.status, 0) << result.err;
    return program;
}

CommandResult RunUnderWine(const std::vector<std::string>& argv)
{
    // The Wine launcher comes first, followed by the program and its arguments unchanged.
    std::vector<std::string> command{HAULMARK_WINE_RUN};
    command.insert(command.end(), argv.begin(), argv.end());
    CommandResult result = RunCapturing(command);
    // The Windows C library writes text lines with CR LF.
    result.out.erase(std::remove(result.out.begin(), result.out.end(), '\r'), result.out.end());
    return result;
}

TEST(PeStamp, ReadersNotOursListTheStampedItemsAndKeepTheOthers)
{
    TempDir dir;
    const std::string original = CopyOfWindowsProgram(dir, "original.exe");
    const std::string stamped = StampedWindowsProgram(dir, "stamped.exe", FullConfiguration());

    // Both listings come from the same outside reader, so the items the program already had can be
    // compared by size and hash.
    const auto before = PefileItems(original);
    const auto after = PefileItems(stamped);
    EXPECT_EQ(after.at("checksum"), " ok");
    // What the program brought (dialog, string table, version, manifest, a
    // named item, items of another language) is there byte for byte.
    for (const char* kept : {"5/100/0x1009", "6/38/0x1009", "16/1/0x1009", "24/1/0x1009", "10/KEPTDATA/0x1009",
                             "6/44/0x409", "2/5/0x409"}) {
        // The ASSERT stops the loop before before.at() would throw on an item the original lacks.
        // An item missing after stamping compares as empty text rather than throwing.
        ASSERT_EQ(before.count(kept), 1u) << kept;
        EXPECT_EQ(after.count(kept) ? after.at(kept) : "", before.at(kept)) << kept;
    }
    // The stamp's items, in language 0x1009: 17 blocks, the banner, the icon
    // group and the images it lists.
    for (const char* added : {"6/1/0x1009", "6/3/0x1009", "6/7/0x1009", "6/13/0x1009", "6/31/0x1009",
                              "2/5/0x1009", "14/1/0x1009", "3/1/0x1009", "3/2/0x1009"})
        EXPECT_EQ(after.count(added), 1u) << added;
    EXPECT_EQ(after.at("6/13/0x1009").substr(0, 3), " 1 ");  // an empty value is one blank

    // objdump must read the stamped file with nothing on stderr, find the resource directory, and
    // list both ID 0x1f and the language entry 0x409 of the items the program brought in that
    // language.
    const CommandResult objdump = RunCapturing({HAULMARK_MINGW_OBJDUMP, "-p", stamped});
    ASSERT_EQ(objdump.status, 0) << objdump.err;
    EXPECT_EQ(objdump.err, "");
    EXPECT_NE(objdump.out.find("Resource Directory [.rsrc]"), std::string::npos) << objdump.out;
    EXPECT_NE(objdump.out.find("Entry: ID: 0x00001f, Value:"), std::string::npos) << objdump.out;  // block 31
    EXPECT_NE(objdump.out.find("Entry: ID: 0x000409, Value:"), std::string::npos) << objdump.out;
}

TEST(PeStamp, DumpPrintsWhatTheElfProgramsDumpPrintsForTheSamePurchase)
{
    TempDir dir;
    const std::string windows = StampedWindowsProgram(dir, "windows.exe", FullConfiguration());
    const std::string elf = StampedProgram(dir, "elf", FullConfiguration());
    const CommandResult windowsDump = Stamp({"dump", windows});
    ASSERT_EQ(windowsDump.status, 0) << windowsDump.err;
    // The Windows and ELF programs stamped from the same configuration dump to identical text, so
    // the dump does not depend on the file format.
    EXPECT_EQ(windowsDump.out, Stamp({"dump", elf}).out);
    EXPECT_NE(windowsDump.out.find("<![CDATA[SN-1234-5678]]>"), std::string::npos) << windowsDump.out;

    // What dump prints, write takes back; a second stamp of a stamped program
    // replaces its items where they are and changes nothing else.
    WriteFileBytes(dir.File("dumped.xml"), windowsDump.out);
    const std::string restamped = dir.File("restamped.exe");
    CopyExecutable(windows, restamped);
    ASSERT_EQ(Stamp({"write", restamped, dir.File("dumped.xml"), "--bitmap", "5=" + DataFile("banner.bmp"),
                     "--icon-group", "1=" + DataFile("icon.ico")})
                  .status,
              0);
    // Writing the dumped text back onto a copy of the stamped program gives a file identical to
    // it, byte for byte.
    EXPECT_EQ(ReadFileBytes(restamped), ReadFileBytes(windows));
}

TEST(PeStamp, WrapPutsThePayloadWhereTheDescriptorSays)
{
    TempDir dir;
    const std::string stub = CopyOfWindowsProgram(dir, "stub.exe");
    const std::string payload = PatternBytes(200000, 3);
    WriteFileBytes(dir.File("payload.bin"), payload);
    const CommandResult wrap = Stamp({"wrap", stub, dir.File("payload.bin"), dir.File("out.exe")});
    ASSERT_EQ(wrap.status, 0) << wrap.err;

    const CommandResult dump = Stamp({"dump", dir.File("out.exe")});
    ASSERT_EQ(dump.status, 0) << dump.err;
    // Block 25 is taken from the dump as the CDATA content between its opening and the next "]]>".
    const std::string open = "ID=\"25\"><![CDATA[", close = "]]>";
    const size_t at = dump.out.find(open);
    ASSERT_NE(at, std::string::npos) << dump.out;
    const std::string text = dump.out.substr(at + open.size(), dump.out.find(close, at) - at - open.size());
    PayloadDescriptor descriptor;
    ASSERT_TRUE(PayloadDescriptor::Decode(text, descriptor)) << text;
    EXPECT_EQ(descriptor.payloadSize, payload.size());
    // The output is the stub followed by the payload, so its size is stubSize plus the payload's
    // length.
    EXPECT_EQ(FileSize(dir.File("out.exe")), descriptor.stubSize + payload.size());
    ASSERT_EQ(PayloadFile().ExtractPayload(dir.File("out.exe"), text, dir.File("taken")), PayloadResult::Ok);
    EXPECT_EQ(ReadFileBytes(dir.File("taken")), payload);
    // The wrapped output still carries a checksum that pefile accepts.
    EXPECT_EQ(PefileItems(dir.File("out.exe")).at("checksum"), " ok");
}

TEST(PeStamp, DamagedOrFullWindowsProgramsAreRefusedAndLeftAsTheyWere)
{
    TempDir dir;
    const std::string good = ReadFileBytes(HAULMARK_WINDOWS_PRINTER);
    // The PE header offset is built from the low two bytes of the little-endian e_lfanew field at
    // 0x3C.
    const uint32_t pe = uint32_t(uint8_t(good[0x3C])) | uint32_t(uint8_t(good[0x3D])) << 8;
    struct Case {
        const char* what;
        size_t offset;
        std::string bytes;
        const char* message;
        bool readable = false;  // dump reads it; only a write is refused
    };
    // The section count sits 6 bytes into the PE header and the optional header size 20 bytes in.
    // The section table starts 24 bytes in, after the signature and file header, and each entry is
    // 40 bytes.
    const uint16_t sections = LoadLe16(good, pe + 6), optionalSize = LoadLe16(good, pe + 20);
    const size_t tableEnd = pe + 24 + optionalSize + sections * 40;
    // Each case overwrites bytes at one offset. The first writes text 8 bytes past the section
    // table, so no header can be added but the file stays readable. The others zero the section
    // count, change the optional header's magic, set the file alignment to 0x301, or move the
    // resource directory's address far past every section.
    const std::vector<Case> cases = {
        {"no room for another section header", tableEnd + 8, "bound imports", "no room for another section", true},
        {"no sections", pe + 6, std::string(2, '\0'), "section count"},
        {"optional header of no known kind", pe + 24, std::string("\x0b\x02\x00", 1) + "\x07", "unknown kind"},
        {"file alignment not a power of two", pe + 24 + 36, std::string("\x01\x03\0\0", 4), "power of two"},
        {"resource directory outside the sections", pe + 24 + 96 + 16, std::string("\0\0\0\x7f", 4), "outside"},
    };
    // A minimal configuration with block 1 only, enough for write to reach the file checks.
    WriteFileBytes(dir.File("config.xml"), "<ResourceData><Resource ID=\"1\">x</Resource></ResourceData>");
    for (const Case& c : cases) {
        std::string damaged = good;
        damaged.replace(c.offset, c.bytes.size(), c.bytes);
        const std::string path = dir.File("damaged.exe");
        WriteFileBytes(path, damaged);
        // Each damaged file goes through both write and dump; in the first case dump succeeds
        // because only adding a section is impossible.
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"write", path, dir.File("config.xml")}, {"dump", path}}) {
            const CommandResult result = Stamp(command);
            if (c.readable && command[0] == "dump") {
                EXPECT_EQ(result.status, 0) << c.what << ": " << result.err;
                continue;
            }
            // A refusal is exit status 2 with its reason on exactly one stderr line.
            EXPECT_EQ(result.status, 2) << c.what;
            EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << ": " << result.err;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        }
        // Neither command changed the damaged file.
        EXPECT_EQ(ReadFileBytes(path), damaged) << c.what;
    }
}

std::string WithSignature(const std::string& program)
{
    // Pads the program to a multiple of 8 bytes (a 1001-byte file gets 7 zeros, so at is 1008) and
    // appends a 16-byte blob ending in the marker "signatur".
    std::string signed_ = program + std::string((8 - program.size() % 8) % 8, '\0');
    const uint32_t at = uint32_t(signed_.size());
    signed_ += std::string("\x10\0\0\0\0\x02\x02\0signatur", 16);
    const uint32_t pe = LoadLe32(program, 0x3C);
    // The security entry is data directory 4, 8 bytes per entry after the 96-byte fixed part of a
    // PE32 optional header; it is pointed at the blob's file offset with size 16.
    const size_t security = pe + 24 + 96 + 4 * 8;
    std::string entry;
    AppendLe32(entry, at);
    AppendLe32(entry, 16);
    return signed_.replace(security, 8, entry);
}

// What follows the sections: the COFF symbol table moves along with them; a
// signature (it could not verify any more) and other appended bytes go.
TEST(PeStamp, WhatFollowsTheSectionsIsKeptOnlyWhenTheProgramNeedsIt)
{
    TempDir dir;
    const std::string stripped = ReadFileBytes(HAULMARK_WINDOWS_PRINTER);
    struct Case {
        const char* what;
        std::string program;
        const char* goneMarker;
    };
    // A program built with symbols, one with trailing overlay text and one with an appended
    // signature; goneMarker is the text that must be absent after stamping, and there is none for
    // the symbols case.
    const std::vector<Case> cases = {
        {"symbols", ReadFileBytes(HAULMARK_WINDOWS_PRINTER_SYMBOLS), nullptr},
        {"overlay", stripped + "APPENDED-OVERLAY", "APPENDED-OVERLAY"},
        {"signature", WithSignature(stripped), "signatur"},
    };
    WriteFileBytes(dir.File("config.xml"), "<ResourceData><Resource ID=\"1\">x</Resource></ResourceData>");
    for (const Case& c : cases) {
        const std::string path = dir.File(std::string(c.what) + ".exe");
        WriteFileBytes(path, c.program);
        const CommandResult write = Stamp({"write", path, dir.File("config.xml")});
        ASSERT_EQ(write.status, 0) << c.what << ": " << write.err;
        const std::string stamped = ReadFileBytes(path);
        if (c.goneMarker) {
            EXPECT_EQ(stamped.find(c.goneMarker), std::string::npos) << c.what;
        }
        tool::PeImage image;
        ASSERT_TRUE(image.Parse(stamped)) << c.what << ": " << image.Error();
        // In every case stamping leaves the security directory empty.
        EXPECT_EQ(image.Directory(tool::PeImage::kSecurityDirectory).rva, 0u) << c.what;
        // Without a symbol table, the stamped file ends exactly where its content ends, so nothing
        // was appended after the sections.
        if (!image.SymbolTable()) {
            EXPECT_EQ(uint64_t(stamped.size()), image.ContentEnd()) << c.what;
        }
        EXPECT_EQ(PefileItems(path).at("checksum"), " ok") << c.what;
        const CommandResult symbols = RunCapturing({HAULMARK_MINGW_OBJDUMP, "-t", "-h", path});
        ASSERT_EQ(symbols.status, 0) << symbols.err;
        // objdump lists _main and .debug exactly when the parser reports a symbol table, so
        // symbols survive only where the program needs them.
        EXPECT_EQ(symbols.out.find("_main") != std::string::npos, image.SymbolTable() != 0) << c.what;
        EXPECT_EQ(symbols.out.find(".debug") != std::string::npos, image.SymbolTable() != 0) << c.what;
    }
}

TEST(PeStampWine, StampedCopyRunsAndFindsItsValues)
{
    TempDir dir;
    const std::string stamped = StampedWindowsProgram(dir, "stamped.exe", FullConfiguration());
    // Asks the stamped program under Wine for blocks 1, 3, 13, 28 and 2. It prints each found
    // value in brackets and "missing" for block 2, then a string it carries itself, which shows
    // that the stamp kept it.
    const CommandResult run = RunUnderWine({stamped, "1", "3", "13", "28", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "block 1: [Setup Tool.exe]\n"
              "block 3: [SN-1234-5678]\n"
              "block 13: [ ]\n"
              "block 28: [Retail & Sons]\n"
              "block 2: missing\n"
              "string 600: [kept string]\n");
}

TEST(PeStampWine, DumpReadsWhatTheSystemsResourceUpdateWrote)
{
    TempDir dir;
    // A marker followed by 6000 bytes, so the appended data can be found at the end of the file
    // after the system's update.
    const std::string overlay = "APPENDED-" + std::string(6000, 'o');
    for (const char* kind : {"plain", "stamped", "with overlay"}) {
        // Only the "stamped" kind starts as a stamped copy; the other two start from the plain
        // program.
        const bool stampedFirst = std::string(kind) == "stamped";
        const std::string program = stampedFirst ? StampedWindowsProgram(dir, "stamped.exe", FullConfiguration())
                                                 : CopyOfWindowsProgram(dir, std::string(kind) + ".exe");
        if (std::string(kind) == "with overlay")
            WriteFileBytes(program, ReadFileBytes(program) + overlay);
        // The Windows writer program sets blocks 1, 9, 26 and 8 through the system's update calls,
        // with 5000 bytes for block 8.
        const CommandResult write = RunUnderWine(
            {HAULMARK_WINDOWS_WRITER, program, "1", "From Windows", "9", "1,234", "26", "a b", "8", std::string(5000, 'Q')});
        ASSERT_EQ(write.status, 0) << write.err;
        // The system's update grows the resource section, moves what follows
        // it and keeps appended bytes at the new end of the file.
        const std::string written = ReadFileBytes(program);
        if (std::string(kind) == "with overlay") {
            EXPECT_EQ(written.substr(written.size() - overlay.size()), overlay);
        }
        const CommandResult dump = Stamp({"dump", program});
        ASSERT_EQ(dump.status, 0) << dump.err;
        for (const char* expected : {"ID=\"1\"><![CDATA[From Windows]]>", "ID=\"9\"><![CDATA[1,234]]>",
                                     "ID=\"26\"><![CDATA[a b]]>"})
            EXPECT_NE(dump.out.find(expected), std::string::npos) << expected << " in " << dump.out;
        // The serial number from the earlier stamp survives the system's update only in the case
        // that was stamped first.
        EXPECT_EQ(dump.out.find("SN-1234-5678") != std::string::npos, stampedFirst) << dump.out;
        // And it still runs with what both wrote.
        const CommandResult run = RunUnderWine({program, "1", "3"});
        // Only the first output line is checked: block 1 now holds the value the system wrote.
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "block 1: [From Windows]") << run.out << run.err;
    }
}

}  // namespace
}  // namespace haulmark::test
