/*
 * Tests the ELF resource support end to end: ResourceUpdate stamps entries into a .rsrc section by
 * a rewriting or an in-place commit, and ResourceImage reads them back. readelf, objcopy and
 * pyelftools must also agree on the section's bytes, type and flags. The files come from a built
 * printer program, from hand-built ELF32 and ELF64 images with chosen sections, and from an image
 * without section headers. Damaged variants must fail at Begin, leaving the file and folder as
 * they were. Under strace, injected errors and kills at each write or sync step of an in-place
 * commit must leave either the old program or the new one.
 */
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <elf.h>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ElfResources.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace haulmark {
namespace {

using test::CopyExecutable;
using test::FileSize;
using test::ModeOf;
using test::PatternBytes;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// ---- Files to work on ------------------------------------------------------

struct TestSection {
    std::string name;
    // Defaults to ordinary file-backed contents with flags 0, so the section is not loaded into
    // memory.
    uint32_t type = SHT_PROGBITS;
    uint64_t flags = 0;
    std::string data;
};

template <typename T>
void Append(std::string& bytes, const T& value)
{
    // Appends the value's in-memory bytes, so the images are little-endian, as their headers
    // declare, only on a little-endian host.
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// Rounds the size up to the next multiple of 8 with zero bytes: 13 becomes 16, and 16 stays 16.
void PadTo8(std::string& bytes) { bytes.resize((bytes.size() + 7) / 8 * 8, '\0'); }

// A small ELF file of no code: the null section, the given sections, then
// the section-name table.
template <typename Ehdr, typename Shdr>
std::string BuildElf(unsigned char elfClass, uint16_t machine, const std::vector<TestSection>& sections)
{
    // The name table starts with one zero byte, so offset 0 is the empty name that the null
    // section header uses.
    std::string names(1, '\0');
    std::string file(sizeof(Ehdr), '\0');
    // Index 0 is the all-zero null section header that ELF requires.
    std::vector<Shdr> headers(1);
    auto add = [&](const std::string& name, uint32_t type, uint64_t flags, const std::string& data) {
        PadTo8(file);
        Shdr header{};
        // The name's offset is the table's current end, where the name is appended below.
        header.sh_name = static_cast<uint32_t>(names.size());
        header.sh_type = type;
        header.sh_flags = flags;
        // Data starts right after the padding, so each section begins on an 8-byte boundary even
        // though sh_addralign claims 1.
        header.sh_offset = file.size();
        header.sh_size = data.size();
        header.sh_addralign = 1;
        headers.push_back(header);
        names += name + '\0';
        file += data;
    };
    for (const TestSection& section : sections)
        add(section.name, section.type, section.flags, section.data);
    const std::string tableName = ".shstrtab";
    // The name table is added last, so its own name must be part of the contents it stores. Its
    // index is headers.size() - 1, which e_shstrndx records.
    add(tableName, SHT_STRTAB, 0, names + tableName + '\0');
    // Pads so that the section header table, appended next, starts 8-aligned at the offset e_shoff
    // records.
    PadTo8(file);

    // The header is filled in last because e_shoff and the counts depend on everything appended
    // before it. It then overwrites the zero placeholder reserved at the file's start.
    Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = elfClass;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_machine = machine;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof(Ehdr);
    header.e_shoff = file.size();
    header.e_shentsize = sizeof(Shdr);
    header.e_shnum = static_cast<uint16_t>(headers.size());
    header.e_shstrndx = static_cast<uint16_t>(headers.size() - 1);
    for (const Shdr& section : headers)
        Append(file, section);
    std::memcpy(file.data(), &header, sizeof header);
    return file;
}

std::string Elf64(const std::vector<TestSection>& sections)
{
    return BuildElf<Elf64_Ehdr, Elf64_Shdr>(ELFCLASS64, EM_X86_64, sections);
}

std::string Elf32(const std::vector<TestSection>& sections)
{
    return BuildElf<Elf32_Ehdr, Elf32_Shdr>(ELFCLASS32, EM_386, sections);
}

// What a section-stripping tool leaves: a header, a program header and a
// segment over the whole file, no section header table.
std::string SectionlessElf64()
{
    // 200 pattern bytes after the headers, standing for the segment's contents.
    const std::string code = PatternBytes(200, 3);
    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof header;
    // The program header table follows the ELF header directly. e_shoff and e_shnum stay 0, so
    // there is no section table at all.
    header.e_phoff = sizeof header;
    header.e_phentsize = sizeof(Elf64_Phdr);
    header.e_phnum = 1;
    Elf64_Phdr segment{};
    segment.p_type = PT_LOAD;
    segment.p_flags = PF_R;
    segment.p_vaddr = segment.p_paddr = 0x400000;
    // p_offset is 0, so the single segment covers the ELF header, its own program header and the
    // 200 bytes: the whole file.
    segment.p_filesz = segment.p_memsz = sizeof header + sizeof segment + code.size();
    segment.p_align = 0x1000;
    std::string file;
    Append(file, header);
    Append(file, segment);
    return file + code;
}

void CopyFile(const std::string& from, const std::string& to, mode_t mode)
{
    WriteFileBytes(to, ReadFileBytes(from));
    // Sets the given mode so the copy can be run and the tests can check that stamping keeps the
    // mode.
    ASSERT_EQ(::chmod(to.c_str(), mode), 0);
}

// Counts the folder's entries other than "." and "..", or 0 if it cannot be opened. Used to show
// no temporary file was left beside the stamped one.
size_t EntriesIn(const std::string& folder)
{
    size_t count = 0;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir))
            count += std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0;
        ::closedir(dir);
    }
    return count;
}

// ---- Readers that are not ours -----------------------------------------------

struct CommandResult {
    int status = -1;
    std::string output;
};

CommandResult RunTool(const std::vector<std::string>& argv, const TempDir& dir)
{
    static int runs = 0;
    // Each run gets its own numbered log, and the counter is shared by every test. The log is
    // removed after reading so that EntriesIn counts stay unchanged.
    const std::string log = dir.File("run-" + std::to_string(++runs) + ".log");
    CommandResult result;
    result.status = test::RunCommand(argv, log);
    result.output = ReadFileBytes(log);
    ::unlink(log.c_str());
    return result;
}

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// readelf must read the headers without complaint and list the section as
// PROGBITS with no flags at all (in particular not A, allocated).
void ExpectReadelfListsSection(const std::string& file, const std::string& section, const TempDir& work)
{
    // -W keeps each section on one line, which the column parsing below relies on.
    const CommandResult run = RunTool({"readelf", "-W", "-h", "-l", "-S", file}, work);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Warning"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Error"), std::string::npos) << run.output;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        // Section lines begin with "[ n]"; the columns follow the bracket.
        const size_t bracket = line.find(']');
        // The spaces around ".rsrc" keep longer names that contain it from matching.
        if (bracket == std::string::npos || line.find(" .rsrc ") == std::string::npos)
            continue;
        // Name Type Address Off Size ES [Flg] Lk Inf Al
        const std::vector<std::string> words = Words(line.substr(bracket + 1));
        ASSERT_GE(words.size(), 9u) << line;
        EXPECT_EQ(words[1], "PROGBITS") << line;
        // The fifth column is the size in hex, which must equal the serialized section's size.
        EXPECT_EQ(std::stoull(words[4], nullptr, 16), section.size()) << line;
        // With an empty Flg column there are exactly 9 words. Any flag letter adds a tenth.
        EXPECT_EQ(words.size(), 9u) << "flags shown: " << line;
        return;
    }
    ADD_FAILURE() << "readelf lists no .rsrc section:\n" << run.output;
}

void ExpectObjcopyDumps(const std::string& file, const std::string& section, const TempDir& work)
{
    const std::string dump = work.File("objcopy.dump");
    const std::string discard = work.File("objcopy.out");
    // objcopy needs an output file; only the dumped section matters, and both are removed
    // afterwards.
    const CommandResult run = RunTool({"objcopy", "--dump-section", ".rsrc=" + dump, file, discard}, work);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(ReadFileBytes(dump) == section) << "objcopy dumps other bytes";
    ::unlink(dump.c_str());
    ::unlink(discard.c_str());
}

// Writes the .rsrc bytes to the second argument and prints the section's type and flags.
constexpr char kPyelftoolsDump[] = R"(
import sys
from elftools.elf.elffile import ELFFile
with open(sys.argv[1], 'rb') as f:
    section = ELFFile(f).get_section_by_name('.rsrc')
    with open(sys.argv[2], 'wb') as out:
        out.write(section.data())
    print(section['sh_type'], section['sh_flags'])
)";

void ExpectPyelftoolsReads(const std::string& file, const std::string& section, const TempDir& work)
{
    const std::string dump = work.File("pyelftools.dump");
    // Debian's interpreter, the one that imports Debian's python3-pyelftools.
    const CommandResult run = RunTool({"/usr/bin/python3", "-c", kPyelftoolsDump, file, dump}, work);
    ASSERT_EQ(run.status, 0) << run.output;
    // pyelftools prints the type by name and flags as a number, so the line means an unallocated
    // PROGBITS section.
    EXPECT_EQ(run.output, "SHT_PROGBITS 0\n");
    EXPECT_TRUE(ReadFileBytes(dump) == section) << "pyelftools reads other bytes";
    ::unlink(dump.c_str());
}

void ExpectOtherReadersSee(const std::string& file, const std::vector<ResourceEntry>& entries)
{
    TempDir work;
    // The expected bytes come from the same serializer the stamp uses.
    const std::string section = SerializeResourceSection(entries);
    ExpectReadelfListsSection(file, section, work);
    ExpectObjcopyDumps(file, section, work);
    ExpectPyelftoolsReads(file, section, work);
}

// ---- Our side ------------------------------------------------------------------

enum class CommitKind { Rewrite, InPlace };

// Begins, writes every entry, then commits by the chosen kind. It returns true only if all of that
// succeeds and the update is closed afterwards. A failing Write returns false without adding a
// message.
bool Stamp(const std::string& path, const std::vector<ResourceEntry>& writes, CommitKind kind = CommitKind::Rewrite)
{
    ResourceUpdate update;
    if (!update.Begin(path)) {
        ADD_FAILURE() << update.Error();
        return false;
    }
    for (const ResourceEntry& entry : writes)
        if (!update.Write(entry.type, entry.id, entry.data, entry.language))
            return false;
    if (!(kind == CommitKind::InPlace ? update.CommitInPlace() : update.Commit())) {
        ADD_FAILURE() << update.Error();
        return false;
    }
    return !update.IsOpen();
}

// Entries as a later Begin finds them: sorted, later writes replacing earlier.
std::vector<ResourceEntry> Expected(const std::vector<ResourceEntry>& written)
{
    std::vector<ResourceEntry> entries;
    ParseResourceSection(SerializeResourceSection(written), entries);
    return entries;
}

void ExpectWeRead(const std::string& path, const std::vector<ResourceEntry>& entries)
{
    ResourceImage image;
    ASSERT_TRUE(image.LoadFile(path));
    ASSERT_EQ(image.Entries().size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(image.Entries()[i].type, entries[i].type);
        EXPECT_EQ(image.Entries()[i].id, entries[i].id);
        EXPECT_EQ(image.Entries()[i].language, entries[i].language);
        EXPECT_TRUE(image.Entries()[i].data == entries[i].data) << "entry " << i;
    }
}

// A difference in length counts as that many differing bytes, plus each differing position in the
// common part: "abc" against "abd!" gives 1 + 1 = 2.
size_t DifferingBytes(const std::string& a, const std::string& b)
{
    size_t count = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        count += a[i] != b[i];
    return count;
}

// ---- A real program, stamped -------------------------------------------------

TEST(ElfResources, StampedProgramStillRunsAndReadsItsResources)
{
    TempDir dir;
    const std::string program = dir.File("printer");
    // A program that prints its entry count and its string 1.
    CopyFile(HAULMARK_RESOURCE_PRINTER, program, 0750);
    CommandResult run = RunTool({program}, dir);
    ASSERT_EQ(run.status, 0);
    // The unstamped copy has no .rsrc section, so there are no entries and no string 1.
    EXPECT_EQ(run.output, "entries 0\nstring 1 missing\n");

    std::vector<ResourceEntry> written = {
        {kRtString, 1, kResourceLanguage, "configuration v1"},
        {kRtBitmap, 1, kResourceLanguage, PatternBytes(1000, 2)},
        {kRtGroupIcon, 1, kResourceLanguage, PatternBytes(20, 3)},
    };
    ASSERT_TRUE(Stamp(program, written));
    ExpectOtherReadersSee(program, Expected(written));
    ExpectWeRead(program, Expected(written));
    // The rewriting commit keeps the file's mode.
    EXPECT_EQ(ModeOf(program), 0750u);
    run = RunTool({program}, dir);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "entries 3\nstring 1: configuration v1\n");

    // A bigger section: earlier entries stay, the new one is added, and the
    // file grows by what the section grew (give or take alignment).
    const long long sizeBefore = FileSize(program);
    const size_t sectionBefore = SerializeResourceSection(written).size();
    const ResourceEntry large = {kRtString, 2, kResourceLanguage, PatternBytes(70000, 4)};
    ASSERT_TRUE(Stamp(program, {large}));
    written.push_back(large);
    // The section grows here, so the size_t difference does not underflow before the cast.
    const long long growth = static_cast<long long>(SerializeResourceSection(written).size() - sectionBefore);
    // The file may grow up to 8 bytes more or less than the section, from the 8-byte alignment.
    EXPECT_NEAR(FileSize(program) - sizeBefore, growth, 8);
    ExpectOtherReadersSee(program, Expected(written));
    run = RunTool({program}, dir);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "entries 4\nstring 1: configuration v1\n");

    // The same size again: rewritten in place, one byte differs.
    const std::string before = ReadFileBytes(program);
    // "configuration v2" has the same length as "v1", so the serialized section keeps its size and
    // differs in just the last character.
    const ResourceEntry edited = {kRtString, 1, kResourceLanguage, "configuration v2"};
    ASSERT_TRUE(Stamp(program, {edited}));
    // Pushed after the old id-1 entry; Expected keeps the later one.
    written.push_back(edited);
    EXPECT_EQ(FileSize(program), static_cast<long long>(before.size()));
    EXPECT_EQ(DifferingBytes(before, ReadFileBytes(program)), 1u);
    ExpectOtherReadersSee(program, Expected(written));
    EXPECT_EQ(ModeOf(program), 0750u);
    run = RunTool({program}, dir);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "entries 4\nstring 1: configuration v2\n");
}

TEST(ElfResources, CommitDropsAnAppendedOverlay)
{
    const std::string overlay = PatternBytes(4096, 7);
    const ResourceEntry entry = {kRtString, 1, kResourceLanguage, "after overlay"};
    // First with no .rsrc section, so a new one is added, then with one already stamped, which is
    // rewritten where it is.
    for (const bool sectionExists : {false, true}) {
        SCOPED_TRACE(sectionExists ? "rewritten in place" : "new section");
        TempDir dir;
        const std::string program = dir.File("printer");
        CopyFile(HAULMARK_RESOURCE_PRINTER, program, 0755);
        if (sectionExists) {
            ASSERT_TRUE(Stamp(program, {{kRtString, 1, kResourceLanguage, "prior overlay"}}));
        }
        const long long sizeWithoutOverlay = FileSize(program);
        WriteFileBytes(program, ReadFileBytes(program) + overlay);

        ASSERT_TRUE(Stamp(program, {entry}));
        const std::string stamped = ReadFileBytes(program);
        // The overlay's first 64 bytes appear nowhere in the file, so it was dropped, not moved.
        EXPECT_EQ(stamped.find(overlay.substr(0, 64)), std::string::npos);
        if (sectionExists) {
            // "prior overlay" and "after overlay" are both 13 bytes, so the section keeps its size
            // and the file ends where it did before the overlay.
            EXPECT_EQ(FileSize(program), sizeWithoutOverlay);
        }
        ExpectOtherReadersSee(program, {entry});
        const CommandResult run = RunTool({program}, dir);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, "entries 1\nstring 1: after overlay\n");
    }
}

// ---- Other kinds of ELF file -------------------------------------------------

TEST(ElfResources, OtherElfShapesGetASectionOtherReadersAgreeWith)
{
    const std::string comment = "kept comment bytes";
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"ELF64 without resources", Elf64({{".comment", SHT_PROGBITS, 0, comment}})},
        {"ELF32 without resources", Elf32({{".comment", SHT_PROGBITS, 0, comment}})},
        {"ELF32 with resources",
         Elf32({{".rsrc", SHT_PROGBITS, 0, SerializeResourceSection({{kRtString, 9, kResourceLanguage, "old"}})},
                {".comment", SHT_PROGBITS, 0, comment}})},
        {"ELF64 without section headers", SectionlessElf64()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("file");
        WriteFileBytes(path, c.file);
        std::vector<ResourceEntry> written;
        ResourceImage image;
        ASSERT_TRUE(image.LoadFile(path));
        // Starts from what the file already holds: the "old" entry in the ELF32 case with
        // resources, and nothing elsewhere.
        written = image.Entries();

        // 10 bytes, then 5000, so the second stamp must grow the section the first one made.
        for (size_t size : {10, 5000}) {
            const ResourceEntry entry = {kRtString, 1, kResourceLanguage, PatternBytes(size, 5)};
            ASSERT_TRUE(Stamp(path, {entry}));
            written.push_back(entry);
            ExpectOtherReadersSee(path, Expected(written));
            ExpectWeRead(path, Expected(written));
        }
        // Files with a .comment section must keep its bytes. The file without section headers must
        // keep every byte after the ELF header.
        if (c.file.find(comment) != std::string::npos) {
            TempDir work;
            const CommandResult run =
                RunTool({"objcopy", "--dump-section", ".comment=" + work.File("c"), path, work.File("o")}, work);
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_EQ(ReadFileBytes(work.File("c")), comment);
        } else {
            // The segment's bytes stay where they were.
            EXPECT_EQ(ReadFileBytes(path).substr(sizeof(Elf64_Ehdr), c.file.size() - sizeof(Elf64_Ehdr)),
                      c.file.substr(sizeof(Elf64_Ehdr)));
        }
    }
}

TEST(ElfResources, SectionOfTheSameSizeIsRewrittenWhereItIs)
{
    // Here the section lies before other content, not at the end.
    const std::vector<ResourceEntry> old = {{kRtString, 1, kResourceLanguage, "aaaa"}};
    const std::string file = Elf64({{".rsrc", SHT_PROGBITS, 0, SerializeResourceSection(old)},
                                    {".comment", SHT_PROGBITS, 0, PatternBytes(300, 9)}});
    TempDir dir;
    const std::string path = dir.File("file");
    WriteFileBytes(path, file);
    const std::vector<ResourceEntry> edited = {{kRtString, 1, kResourceLanguage, "bbbb"}};
    ASSERT_TRUE(Stamp(path, edited));
    // "aaaa" becomes "bbbb", so exactly those 4 data bytes change and the .comment after the
    // section stays in place.
    EXPECT_EQ(DifferingBytes(file, ReadFileBytes(path)), 4u);
    ExpectOtherReadersSee(path, edited);
}

constexpr char kPyelftoolsNames[] = R"(
import sys
from elftools.elf.elffile import ELFFile
with open(sys.argv[1], 'rb') as f:
    print('|'.join(section.name for section in ELFFile(f).iter_sections()))
)";

std::string SectionNamesOf(const std::string& file, const TempDir& work)
{
    const CommandResult run = RunTool({"/usr/bin/python3", "-c", kPyelftoolsNames, file}, work);
    EXPECT_EQ(run.status, 0) << run.output;
    // Only the first output line: the names joined by '|', the null section giving an empty first
    // field.
    return run.output.substr(0, run.output.find('\n'));
}

void ChangeSection64(std::string& file, size_t index, const std::function<void(Elf64_Shdr&)>& change)
{
    // Copies the header and the section header out by memcpy, applies the change and writes the
    // section header back. The caller's file thus stays a plain byte string.
    Elf64_Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    Elf64_Shdr section;
    std::memcpy(&section, file.data() + header.e_shoff + index * sizeof section, sizeof section);
    change(section);
    std::memcpy(file.data() + header.e_shoff + index * sizeof section, &section, sizeof section);
}

// A name table the new name cannot simply be appended to is written anew:
// the name goes to the new section alone, and every other section keeps the
// name it had.
TEST(ElfResources, NameTablesThatCannotTakeANameAsTheyAreAreWrittenAnew)
{
    // Sections: null, .text, .comment, the name table.
    const std::string valid = Elf64({{".text", SHT_PROGBITS, 0, PatternBytes(64, 4)},
                                     {".comment", SHT_PROGBITS, 0, "comment"}});
    const struct {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* namesAfter;
    } cases[] = {
        {"empty name table", [](std::string& f) { ChangeSection64(f, 3, [](Elf64_Shdr& s) { s.sh_size = 0; }); },
         "||||.rsrc"},
        {"name table of one byte that is not zero",
         [](std::string& f) {
             // One byte that is not zero has no terminator, so no name in it can be read.
             ChangeSection64(f, 3, [&](Elf64_Shdr& s) {
                 s.sh_size = 1;
                 f[s.sh_offset] = 'X';
             });
         },
         "||||.rsrc"},
        {"name at the end of the name table",
         [](std::string& f) {
             // Points .comment's name one byte past the table's end. It reads as empty, while the
             // other sections keep their names.
             uint64_t tableSize = 0;
             ChangeSection64(f, 3, [&](Elf64_Shdr& s) { tableSize = s.sh_size; });
             ChangeSection64(f, 2, [&](Elf64_Shdr& s) { s.sh_name = uint32_t(tableSize); });
         },
         "|.text||.shstrtab|.rsrc"},
        {"name table that does not start with a zero byte",
         [](std::string& f) { ChangeSection64(f, 3, [&](Elf64_Shdr& s) { f[s.sh_offset] = 'X'; }); },
         "X.text|.text|.comment|.shstrtab|.rsrc"},
    };
    const std::vector<ResourceEntry> entries = {{kRtString, 1, kResourceLanguage, "stamped"}};
    for (const auto& c : cases) {
        for (const CommitKind kind : {CommitKind::Rewrite, CommitKind::InPlace}) {
            SCOPED_TRACE(std::string(c.name) + (kind == CommitKind::InPlace ? ", in place" : ", rewritten"));
            TempDir dir;
            const std::string path = dir.File("file");
            std::string file = valid;
            c.damage(file);
            WriteFileBytes(path, file);
            ASSERT_TRUE(Stamp(path, entries, kind));
            EXPECT_EQ(SectionNamesOf(path, dir), c.namesAfter);
            ExpectOtherReadersSee(path, entries);
            ExpectWeRead(path, entries);
            // Stamped again, it keeps one resource section.
            ASSERT_TRUE(Stamp(path, entries, kind));
            EXPECT_EQ(SectionNamesOf(path, dir), c.namesAfter);
        }
    }
}

// ---- Failures ------------------------------------------------------------------

void ExpectBeginFailsAndLeavesFile(const std::string& path, const std::string& name)
{
    // After a failed Begin, the update is closed, has an error message, and refuses Write and
    // Commit. The file's bytes are unchanged.
    const std::string before = ReadFileBytes(path);
    ResourceUpdate update;
    EXPECT_FALSE(update.Begin(path)) << name;
    EXPECT_FALSE(update.IsOpen()) << name;
    EXPECT_FALSE(update.Error().empty()) << name;
    EXPECT_FALSE(update.Write(kRtString, 1, "x")) << name;
    EXPECT_FALSE(update.Commit()) << name;
    EXPECT_TRUE(ReadFileBytes(path) == before) << name;
}

TEST(ElfResources, FilesThatAreNotElfFailAtBeginAndStayUnchanged)
{
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"text", "#!/bin/sh\necho hello\n"},
        {"empty", ""},
        {"magic only", "\x7f" "ELF"},
        {"big-endian ELF", [] {
             std::string file = Elf64({});
             // An otherwise valid image that declares big-endian data must be refused.
             file[EI_DATA] = ELFDATA2MSB;
             return file;
         }()},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.File("file");
        WriteFileBytes(path, c.bytes);
        ExpectBeginFailsAndLeavesFile(path, c.name);
        // Only the file itself may remain in the folder.
        EXPECT_EQ(EntriesIn(dir.path()), 1u) << c.name << ": a temporary file was left";
        ResourceImage image;
        EXPECT_FALSE(image.LoadFile(path)) << c.name;
        EXPECT_FALSE(image.IsLoaded()) << c.name;
    }
}

TEST(ElfResources, MissingFilesAndFoldersFail)
{
    TempDir dir;
    ResourceUpdate update;
    EXPECT_FALSE(update.Begin(dir.File("missing")));
    // A path that is a folder fails as well.
    EXPECT_FALSE(update.Begin(dir.path()));
    ResourceImage image;
    EXPECT_FALSE(image.LoadFile(dir.File("missing")));
    EXPECT_FALSE(image.LoadFile(dir.path()));
    EXPECT_FALSE(image.IsLoaded());
}

TEST(ElfResources, ProgramWithoutTheSectionHasNoResources)
{
    ResourceImage image;
    ASSERT_TRUE(image.LoadFile(HAULMARK_RESOURCE_PRINTER));
    EXPECT_TRUE(image.IsLoaded());
    EXPECT_TRUE(image.Entries().empty());
    std::string data = "untouched";
    // Find returns false when nothing matches and leaves the output string as it was.
    EXPECT_FALSE(image.Find(kRtString, 1, data));
    EXPECT_EQ(data, "untouched");
}

TEST(ElfResources, OwnModuleLoads)
{
    // The test program itself carries no resources, but is read as ELF.
    ResourceImage image;
    // Reads the running test program itself.
    ASSERT_TRUE(image.LoadOwnModule());
    EXPECT_TRUE(image.Entries().empty());
}

// A small ELF64 file with a valid resource section (index 1) and a name table
// (index 3), damaged in one way per case.
TEST(ElfResources, DamagedElfFilesFailCleanly)
{
    const std::vector<ResourceEntry> entries = {{kRtString, 1, kResourceLanguage, "resource"}};
    const std::string valid = Elf64({{".rsrc", SHT_PROGBITS, 0, SerializeResourceSection(entries)},
                                     {".comment", SHT_PROGBITS, 0, "comment"}});
    auto header = [](std::string& file, const std::function<void(Elf64_Ehdr&)>& change) {
        Elf64_Ehdr h;
        std::memcpy(&h, file.data(), sizeof h);
        change(h);
        std::memcpy(file.data(), &h, sizeof h);
    };
    const auto section = ChangeSection64;
    const struct {
        const char* name;
        std::function<void(std::string&)> damage;
        // begins says whether Begin, and so a stamp, should succeed on the damaged file.
        int loadedEntries;  // -1: LoadFile fails
        bool begins;
    } cases[] = {
        {"header cut short", [](std::string& f) { f.resize(40); }, -1, false},
        {"unknown class", [](std::string& f) { f[EI_CLASS] = 7; }, -1, false},
        {"section table beyond the end",
         [&](std::string& f) { header(f, [&](Elf64_Ehdr& h) { h.e_shoff = f.size(); }); }, -1, false},
        {"section table offset wraps around",
         [&](std::string& f) { header(f, [](Elf64_Ehdr& h) { h.e_shoff = ~uint64_t{0} - 8; }); }, -1, false},
        {"section count beyond the end",
         [&](std::string& f) { header(f, [](Elf64_Ehdr& h) { h.e_shnum = 0xfeff; }); }, -1, false},
        {"wrong section header size",
         [&](std::string& f) { header(f, [](Elf64_Ehdr& h) { h.e_shentsize = 40; }); }, -1, false},
        {"extended section numbering",
         [&](std::string& f) { header(f, [](Elf64_Ehdr& h) { h.e_shnum = 0; }); }, -1, false},
        {"name table index beyond the table",
         [&](std::string& f) { header(f, [](Elf64_Ehdr& h) { h.e_shstrndx = 40; }); }, -1, false},
        {"program header table beyond the end",
         [&](std::string& f) {
             header(f, [&](Elf64_Ehdr& h) {
                 // The table starts 8 bytes before the end but needs 56 bytes for one Elf64_Phdr.
                 h.e_phoff = f.size() - 8;
                 h.e_phnum = 1;
                 h.e_phentsize = sizeof(Elf64_Phdr);
             });
         },
         -1, false},
        {"name table not a string table",
         [&](std::string& f) { section(f, 3, [](Elf64_Shdr& s) { s.sh_type = SHT_PROGBITS; }); }, -1, false},
        {"resource section beyond the end",
         [&](std::string& f) { section(f, 1, [&](Elf64_Shdr& s) { s.sh_offset = f.size(); }); }, -1, false},
        {"resource section size wraps around",
         [&](std::string& f) { section(f, 1, [](Elf64_Shdr& s) { s.sh_size = ~uint64_t{0} - 4; }); }, -1, false},
        {"resource contents damaged",
         [&](std::string& f) { section(f, 1, [&](Elf64_Shdr& s) { f[s.sh_offset] = 'X'; }); }, 0, false},
        {"resource section without contents",
         [&](std::string& f) { section(f, 1, [](Elf64_Shdr& s) { s.sh_type = SHT_NOBITS; }); }, 0, false},
        {"resource section loaded with the program",
         [&](std::string& f) { section(f, 1, [](Elf64_Shdr& s) { s.sh_flags = SHF_ALLOC; }); }, 1, false},
        // The name cannot be read, so there is no resource section to keep.
        {"section name beyond the name table",
         [&](std::string& f) { section(f, 1, [](Elf64_Shdr& s) { s.sh_name = 0xffffff; }); }, 0, true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.File("file");
        std::string file = valid;
        c.damage(file);
        WriteFileBytes(path, file);

        ResourceImage image;
        // LoadFile must succeed exactly when the case expects entries, zero included.
        EXPECT_EQ(image.LoadFile(path), c.loadedEntries >= 0) << c.name;
        if (c.loadedEntries >= 0) {
            EXPECT_EQ(image.Entries().size(), static_cast<size_t>(c.loadedEntries)) << c.name;
        }
        if (c.begins) {
            ASSERT_TRUE(Stamp(path, entries)) << c.name;
            ExpectWeRead(path, entries);
        } else {
            ExpectBeginFailsAndLeavesFile(path, c.name);
        }
        EXPECT_EQ(EntriesIn(dir.path()), 1u) << c.name << ": a temporary file was left";
    }
}

TEST(ElfResources, CommitFailsWhenTheFileChangedAfterBegin)
{
    for (const CommitKind kind : {CommitKind::Rewrite, CommitKind::InPlace}) {
        SCOPED_TRACE(kind == CommitKind::InPlace ? "in place" : "rewritten");
        TempDir dir;
        const std::string path = dir.File("file");
        WriteFileBytes(path, Elf64({}));
        ResourceUpdate update;
        ASSERT_TRUE(update.Begin(path));
        ASSERT_TRUE(update.Write(kRtString, 1, "lost?"));
        // Grows the file after Begin, standing for a change by another writer.
        const std::string changed = ReadFileBytes(path) + "appended by someone else";
        WriteFileBytes(path, changed);

        EXPECT_FALSE(kind == CommitKind::InPlace ? update.CommitInPlace() : update.Commit());
        EXPECT_FALSE(update.Error().empty());
        // The commit reports FileChanged, closes the update, and keeps the other writer's bytes,
        // with no temporary file left.
        EXPECT_EQ(update.FailureKind(), ResourceUpdate::Failure::FileChanged);
        EXPECT_FALSE(update.IsOpen());
        EXPECT_EQ(ReadFileBytes(path), changed);
        EXPECT_EQ(EntriesIn(dir.path()), 1u);
    }
}

TEST(ElfResources, ResourcesTooLargeToReadAreNeitherReadNorWritten)
{
    // The data alone is kMaxResourceSectionSize bytes, so its serialized section exceeds the
    // limit.
    const ResourceEntry huge = {kRtBitmap, 1, kResourceLanguage, PatternBytes(kMaxResourceSectionSize, 3)};
    TempDir dir;
    const std::string path = dir.File("file");
    WriteFileBytes(path, Elf64({{".comment", SHT_PROGBITS, 0, "comment"}}));
    const std::string before = ReadFileBytes(path);
    for (const CommitKind kind : {CommitKind::Rewrite, CommitKind::InPlace}) {
        ResourceUpdate update;
        ASSERT_TRUE(update.Begin(path));
        ASSERT_TRUE(update.Write(huge.type, huge.id, huge.data));
        EXPECT_FALSE(kind == CommitKind::InPlace ? update.CommitInPlace() : update.Commit());
        // Both commit kinds refuse with UnsuitableFile and leave the file as it was.
        EXPECT_EQ(update.FailureKind(), ResourceUpdate::Failure::UnsuitableFile);
        EXPECT_TRUE(ReadFileBytes(path) == before);
    }

    // A file that claims such a section anyway: read as damaged, not updated.
    WriteFileBytes(path, Elf64({{".rsrc", SHT_PROGBITS, 0, SerializeResourceSection({huge})}}));
    ResourceImage image;
    // The file loads but reads as having no entries, and Begin refuses it.
    ASSERT_TRUE(image.LoadFile(path));
    EXPECT_TRUE(image.Entries().empty());
    ExpectBeginFailsAndLeavesFile(path, "too large");
}

TEST(ElfResources, UpdateThroughALinkReplacesTheTargetAndKeepsTheLink)
{
    TempDir dir;
    const std::string target = dir.File("target");
    const std::string link = dir.File("link");
    WriteFileBytes(target, Elf64({}));
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::vector<ResourceEntry> entries = {{kRtString, 1, kResourceLanguage, "via link"}};
    // Stamped by the link's path.
    ASSERT_TRUE(Stamp(link, entries));

    struct stat info {};
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    // lstat shows the link is still a link, and the target holds the entries.
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ExpectWeRead(target, entries);
}

TEST(ElfResources, CommitWithoutBeginFails)
{
    ResourceUpdate update;
    // Without Begin, the update is closed, and Write and Commit both fail.
    EXPECT_FALSE(update.IsOpen());
    EXPECT_FALSE(update.Write(kRtString, 1, "x"));
    EXPECT_FALSE(update.Commit());
}

// ---- In-place commits ------------------------------------------------------------

struct HeaderField {
    // Byte offset and width of a header field.
    size_t offset;
    size_t size;
};

// The ELF header fields that locate the section header table and the names.
std::vector<HeaderField> SectionTableFields(bool is64)
{
    // e_shoff is 8 bytes in ELF64 and 4 in ELF32; the other three fields are 2 bytes in both.
    if (is64)
        return {{offsetof(Elf64_Ehdr, e_shoff), 8}, {offsetof(Elf64_Ehdr, e_shentsize), 2},
                {offsetof(Elf64_Ehdr, e_shnum), 2}, {offsetof(Elf64_Ehdr, e_shstrndx), 2}};
    return {{offsetof(Elf32_Ehdr, e_shoff), 4}, {offsetof(Elf32_Ehdr, e_shentsize), 2},
            {offsetof(Elf32_Ehdr, e_shnum), 2}, {offsetof(Elf32_Ehdr, e_shstrndx), 2}};
}

// Every byte of before is still where it was in after, but for the header
// fields that point at the new section header table.
void ExpectOnlyHeaderFieldsChanged(const std::string& before, const std::string& after)
{
    // An in-place commit only appends, so the new file is never shorter than the old one.
    ASSERT_GE(after.size(), before.size());
    // The class byte picks which header layout's fields may change.
    const std::vector<HeaderField> fields = SectionTableFields(before[EI_CLASS] == ELFCLASS64);
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i])
            continue;
        bool inField = false;
        for (const HeaderField& field : fields)
            inField = inField || (i >= field.offset && i < field.offset + field.size);
        ASSERT_TRUE(inField) << "byte " << i << " of the old file changed";
    }
}

std::string ProgramWithResources(const TempDir& dir)
{
    const std::string program = dir.File("printer");
    CopyFile(HAULMARK_RESOURCE_PRINTER, program, 0755);
    // Two entries, so the printer later reports "entries 2".
    EXPECT_TRUE(Stamp(program, {{kRtString, 1, kResourceLanguage, "old"}, {kRtBitmap, 5, kResourceLanguage, "bits"}}));
    return program;
}

std::string ProgramWithOverlay(const TempDir& dir)
{
    const std::string program = dir.File("printer");
    CopyFile(HAULMARK_RESOURCE_PRINTER, program, 0755);
    // 100000 bytes appended after the ELF content form the overlay.
    WriteFileBytes(program, ReadFileBytes(program) + PatternBytes(100000, 8));
    return program;
}

TEST(ElfResourcesInPlace, KeepEveryByteAndAppendWhatOtherReadersAgreeWith)
{
    const struct {
        const char* name;
        std::function<std::string(const TempDir&)> make;
        bool runs;
    } cases[] = {
        {"program without resources",
         [](const TempDir& dir) { return CopyExecutable(HAULMARK_RESOURCE_PRINTER, dir.File("printer")); }, true},
        {"program with resources", ProgramWithResources, true},
        {"program with an overlay", ProgramWithOverlay, true},
        {"ELF32 without resources",
         [](const TempDir& dir) {
             WriteFileBytes(dir.File("file"), Elf32({{".comment", SHT_PROGBITS, 0, "comment"}}));
             return dir.File("file");
         },
         false},
        {"ELF64 without section headers",
         [](const TempDir& dir) {
             WriteFileBytes(dir.File("file"), SectionlessElf64());
             return dir.File("file");
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = c.make(dir);
        ResourceImage image;
        ASSERT_TRUE(image.LoadFile(path));
        // Starts from what the file already holds, so Expected includes earlier entries.
        std::vector<ResourceEntry> written = image.Entries();
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0);

        // Twice: the second commit finds the first one's table and section.
        for (const std::string& text : {std::string("new"), std::string("newer, and longer")}) {
            const std::string old = ReadFileBytes(path);
            const std::vector<ResourceEntry> writes = {{kRtString, 1, kResourceLanguage, text},
                                                       {kRtIcon, 2, kResourceLanguage, PatternBytes(3000, 6)}};
            ASSERT_TRUE(Stamp(path, writes, CommitKind::InPlace));
            written.insert(written.end(), writes.begin(), writes.end());
            // Every old byte, the previous section included, stays put except the header's section
            // table fields.
            ExpectOnlyHeaderFieldsChanged(old, ReadFileBytes(path));
            ExpectOtherReadersSee(path, Expected(written));
            ExpectWeRead(path, Expected(written));
            if (c.runs) {
                const CommandResult run = RunTool({path}, dir);
                EXPECT_EQ(run.status, 0);
                const std::string entries = std::to_string(Expected(written).size());
                // The count comes from Expected, since id 1 and the icon replace the earlier ones
                // of the same type and id.
                EXPECT_EQ(run.output, "entries " + entries + "\nstring 1: " + text + "\n");
            }
        }
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        // Same inode: the in-place commit writes into the file rather than replacing it with a new
        // one.
        EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced, not changed";
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(EntriesIn(dir.path()), 1u);
    }
}

TEST(ElfResourcesInPlace, ThirtyTwoBitFilesThatCannotAddressTheEndStayAsTheyAre)
{
    TempDir dir;
    const std::string path = dir.File("file");
    const std::string elf = Elf32({{".comment", SHT_PROGBITS, 0, "comment"}});
    WriteFileBytes(path, elf);
    // 2^32 bytes: the file's end cannot be expressed in ELF32's 4-byte e_shoff.
    ASSERT_EQ(::truncate(path.c_str(), off_t{1} << 32), 0);  // sparse: no disk used
    ResourceUpdate update;
    ASSERT_TRUE(update.Begin(path)) << update.Error();
    // The bytes after the ELF content count as an overlay.
    EXPECT_TRUE(update.HasOverlay());
    ASSERT_TRUE(update.Write(kRtString, 1, "x"));
    EXPECT_FALSE(update.CommitInPlace());
    // The commit refuses with UnsuitableFile, and the size and first bytes stay as they were.
    EXPECT_EQ(update.FailureKind(), ResourceUpdate::Failure::UnsuitableFile);
    EXPECT_EQ(FileSize(path), 1LL << 32);
    std::string start(elf.size(), '\0');
    File file;  // the first bytes only: the file is 4 GiB
    ASSERT_TRUE(file.Open(path, File::Mode::ReadOnly));
    ASSERT_TRUE(file.ReadExact(start.data(), start.size()));
    EXPECT_TRUE(start == elf);
}

// The commit's system calls, in order: pwrite64 of the appended range,
// sync_file_range of it, pwrite64 of the ELF header, sync_file_range of it.
struct CommitStep {
    const char* syscall;
    int occurrence;
};
// occurrence picks which call of that system call a step is, counting from 1.
constexpr CommitStep kCommitSteps[] = {
    {"pwrite64", 1}, {"sync_file_range", 1}, {"pwrite64", 2}, {"sync_file_range", 2}};

// Runs the stamper under strace, following child processes and discarding the trace. Only pwrite64
// and sync_file_range are traced, and the given fault is injected into them.
test::CommandResult StampUnderStrace(const std::string& path, const std::string& text, const std::string& inject)
{
    // LeakSanitizer cannot run under ptrace: a sanitized build would end in its error.
    return test::RunCapturing({"strace", "-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                               "trace=pwrite64,sync_file_range", "-e", "inject=" + inject, HAULMARK_RESOURCE_STAMPER,
                               path, text});
}

TEST(ElfResourcesInPlace, AFailureAtAnyStepLeavesTheFileByteForByteAsItWas)
{
    for (const CommitStep& step : kCommitSteps) {
        for (const char* error : {"EIO", "ENOSPC"}) {
            const std::string inject =
                std::string(step.syscall) + ":error=" + error + ":when=" + std::to_string(step.occurrence);
            SCOPED_TRACE(inject);
            TempDir dir;
            const std::string program = ProgramWithOverlay(dir);
            const std::string before = ReadFileBytes(program);
            const test::CommandResult run = StampUnderStrace(program, "new", inject);
            EXPECT_EQ(run.status, 1) << run.out << run.err;
            // The stamper exits with 1 and prints the errno: 5 for EIO and 28 for ENOSPC on Linux.
            EXPECT_NE(run.out.find(std::string("errno ") + (error[1] == 'I' ? "5" : "28")), std::string::npos)
                << run.out;
            EXPECT_TRUE(ReadFileBytes(program) == before);
        }
    }
}

TEST(ElfResourcesInPlace, AKillAtAnyStepLeavesTheOldProgramOrTheNewOne)
{
    const struct {
        const char* inject;  // empty: not killed
        bool stamped;
    } cases[] = {
        {"pwrite64:signal=KILL:when=1", false},
        {"sync_file_range:signal=KILL:when=1", false},
        {"pwrite64:signal=KILL:when=2", false},
        {"sync_file_range:signal=KILL:when=2", true},
        {"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.inject ? c.inject : "not killed");
        TempDir dir;
        const std::string program = ProgramWithResources(dir);
        const std::string before = ReadFileBytes(program);
        const test::CommandResult run = *c.inject ? StampUnderStrace(program, "new", c.inject)
                                            : test::RunCapturing({HAULMARK_RESOURCE_STAMPER, program, "new"});
        // RunCapturing is expected to report -1 for a killed process.
        EXPECT_EQ(run.status, *c.inject ? -1 : 0) << run.out << run.err;

        const std::string after = ReadFileBytes(program);
        // Whatever step was hit, the old bytes are unchanged except the header's section table
        // fields, and readelf reads the result without warnings.
        ExpectOnlyHeaderFieldsChanged(before, after);
        const CommandResult readelf = RunTool({"readelf", "-W", "-h", "-S", program}, dir);
        EXPECT_EQ(readelf.status, 0);
        EXPECT_EQ(readelf.output.find("Warning"), std::string::npos) << readelf.output;
        const CommandResult printed = RunTool({program}, dir);
        EXPECT_EQ(printed.status, 0);
        EXPECT_EQ(printed.output, c.stamped ? "entries 2\nstring 1: new\n" : "entries 2\nstring 1: old\n");
        if (!c.stamped) {
            // What recovery does: cut the file back to the size it had.
            EXPECT_TRUE(after.substr(0, before.size()) == before);
        }
    }
}

}  // namespace
}  // namespace haulmark
