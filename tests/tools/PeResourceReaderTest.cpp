// Our reader and writer of Windows programs' resources, on a small real
// program: what the writer builds reads back the same, and damaged resource
// trees are refused with a reason rather than followed.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "common/PeResourceFile.h"
#include "platform/LittleEndian.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace haulmark::test {
namespace {

using tool::PeImage;
using tool::PeResourceFile;
using tool::PeResourceItem;

auto KeyOf(const PeResourceItem& item)
{
    return std::make_tuple(item.type.named, item.type.id, item.type.name, item.name.named, item.name.id,
                           item.name.name, item.language, item.codePage, item.data);
}

std::vector<PeResourceItem> Sorted(std::vector<PeResourceItem> items)
{
    std::sort(items.begin(), items.end(),
              [](const PeResourceItem& a, const PeResourceItem& b) { return KeyOf(a) < KeyOf(b); });
    return items;
}

bool SameItems(const std::vector<PeResourceItem>& a, const std::vector<PeResourceItem>& b)
{
    const auto left = Sorted(a), right = Sorted(b);
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](const PeResourceItem& x, const PeResourceItem& y) { return KeyOf(x) == KeyOf(y); });
}

void ExpectWriterBuildsWhatReadsBack(const std::string& path, bool wide);

// The program with a PE32+ optional header (ImageBase and the stack and heap
// sizes 64-bit, no BaseOfData): no longer runnable, but laid out as a 64-bit
// program is, for the reader and writer.
std::string AsPe32Plus(const std::string& program)
{
    const size_t fileHeader = LoadLe32(program, 0x3C) + 4, optional = fileHeader + 20;
    const size_t optionalSize = LoadLe16(program, fileHeader + 16), sections = LoadLe16(program, fileHeader + 2);
    const auto widened = [&](size_t at) {
        std::string wide;
        AppendLe64(wide, LoadLe32(program, optional + at));
        return wide;
    };
    std::string header = program.substr(optional, 24);
    header[0] = 0x0b, header[1] = 0x02;
    header += widened(28) + program.substr(optional + 32, 40);
    for (size_t at : {72, 76, 80, 84})
        header += widened(at);
    header += program.substr(optional + 88, optionalSize - 88) + program.substr(optional + optionalSize, sections * 40);
    std::string out = program;
    out[fileHeader] = char(0x64), out[fileHeader + 1] = char(0x86);
    out[fileHeader + 16] = char((optionalSize + 16) & 0xff);
    return out.replace(optional, header.size(), header);
}

TEST(PeResources, WhatTheWriterBuildsReadsBackAndStampsAgainInPlace)
{
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "PE32+" : "PE32");
        TempDir dir;
        const std::string program = ReadFileBytes(HAULMARK_WINDOWS_PRINTER);
        const std::string path = dir.File("program.exe");
        WriteFileBytes(path, wide ? AsPe32Plus(program) : program);
        ExpectWriterBuildsWhatReadsBack(path, wide);
    }
}

void ExpectWriterBuildsWhatReadsBack(const std::string& path, bool wide)
{
    PeResourceFile file;
    ASSERT_TRUE(file.Load(path)) << file.Error();
    const std::vector<PeResourceItem> original = file.Items();
    ASSERT_TRUE(std::any_of(original.begin(), original.end(), [](const PeResourceItem& i) { return i.name.named; }));

    file.Write(6, 1, "a value", 0x1009);
    file.Write(6, 1, "replaced", 0x1009);  // the last write of an item wins
    file.Write(2, 5, std::string(70000, 'b'), 0x1009);
    file.Write(6, 31, std::string("\0\xff", 2), 0x1009);
    ASSERT_TRUE(file.Save(path)) << file.Error();
    const std::string once = ReadFileBytes(path);

    PeResourceFile reread;
    ASSERT_TRUE(reread.Load(path)) << reread.Error();
    EXPECT_TRUE(SameItems(reread.Items(), file.Items()));
    EXPECT_EQ(reread.Items().size(), original.size() + 3);  // the 0x409 items stay beside the new ones
    const auto block = std::find_if(reread.Items().begin(), reread.Items().end(), [](const PeResourceItem& i) {
        return !i.type.named && i.type.id == 6 && i.name.id == 1 && i.language == 0x1009;
    });
    ASSERT_NE(block, reread.Items().end());
    EXPECT_EQ(block->data, "replaced");

    // The resource section is now last: a second stamp rebuilds it where it
    // is, and the same items give the same file.
    ASSERT_TRUE(reread.Save(path)) << reread.Error();
    EXPECT_EQ(ReadFileBytes(path), once);
    PeImage image;
    ASSERT_TRUE(image.Parse(once));
    EXPECT_EQ(image.Sections().back().name, ".rsrc");
    EXPECT_EQ(image.Directory(PeImage::kResourceDirectory).rva, image.Sections().back().virtualAddress);
    EXPECT_EQ(image.Is64(), wide);
    // A reader that is not ours agrees.
    const CommandResult pefile = RunCapturing(
        {HAULMARK_PYTHON3, "-c",
         "import sys, pefile\n"
         "pe = pefile.PE(sys.argv[1])\n"
         "print(pe.OPTIONAL_HEADER.Magic, sum(len(n.directory.entries) for t in pe.DIRECTORY_ENTRY_RESOURCE.entries"
         " for n in t.directory.entries))\n",
         path});
    EXPECT_EQ(pefile.out, (wide ? "523 " : "267 ") + std::to_string(reread.Items().size()) + "\n") << pefile.err;
}

// The file offset of the resource tree's root, and of the entries on the
// path to the first item: type entry, name entry, language entry.
struct TreePath {
    size_t root = 0, typeEntry = 0, nameEntry = 0, languageEntry = 0;
};

TreePath FirstItemPath(const std::string& bytes)
{
    PeImage image;
    EXPECT_TRUE(image.Parse(bytes));
    TreePath path;
    EXPECT_TRUE(image.RvaToOffset(image.Directory(PeImage::kResourceDirectory).rva, 16, path.root));
    path.typeEntry = path.root + 16;
    path.nameEntry = path.root + (LoadLe32(bytes, path.typeEntry + 4) & 0x7fffffff) + 16;
    path.languageEntry = path.root + (LoadLe32(bytes, path.nameEntry + 4) & 0x7fffffff) + 16;
    return path;
}

TEST(PeResources, DamagedTreesAreRefusedWithTheirReason)
{
    TempDir dir;
    const std::string good = ReadFileBytes(HAULMARK_WINDOWS_PRINTER);
    const TreePath tree = FirstItemPath(good);
    const size_t dataEntry = tree.root + LoadLe32(good, tree.languageEntry + 4);
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"a type pointing back at the root", tree.typeEntry + 4, 0x80000000u, "reaches one directory twice"},
        {"a directory past the section", tree.typeEntry + 4, 0xfffffff0u, "directory outside its section"},
        {"a fourth level", tree.languageEntry + 4, 0x80000000u, "deeper than type, name and language"},
        {"data on the name level", tree.nameEntry + 4, 0x10u, "data above the language level"},
        {"data larger than its section", dataEntry + 4, 0x7fffffffu, "data outside the file's sections"},
        {"data at an address no section holds", dataEntry, 0xfff00000u, "data outside the file's sections"},
        {"a name past the section", tree.typeEntry, 0xfffffff0u, "name outside its section"},
        {"a directory with more entries than its section holds", tree.root + 12, 0xffffffffu,
         "entries run outside its section"},
    };
    for (const Case& c : cases) {
        std::string damaged = good;
        for (int shift = 0; shift < 32; shift += 8)
            damaged[c.offset + size_t(shift / 8)] = char((c.value >> shift) & 0xff);
        WriteFileBytes(dir.File("damaged.exe"), damaged);
        PeResourceFile file;
        EXPECT_FALSE(file.Load(dir.File("damaged.exe"))) << c.what;
        EXPECT_NE(file.Error().find(c.reason), std::string::npos) << c.what << ": " << file.Error();
    }
}

}  // namespace
}  // namespace haulmark::test
