/*
 * Unit tests for the binary resource section. SerializeResourceSection writes an eight-byte magic,
 * a little-endian entry count, a table of 20-byte entries (type, id, language, offset, size), then
 * the data. ParseResourceSection reads it back, and FindResourceEntry looks up entries in the
 * parsed list. The helpers below build and read the little-endian words by hand, so the expected
 * bytes do not depend on the code under test. The tests cover the exact layout, sorting and
 * removal of duplicates, alignment of the data, the choice of language on lookup, and each kind of
 * damage the parser must reject.
 */
#include <gtest/gtest.h>

#include "platform/ResourceSection.h"
#include "support/TempDir.h"

namespace haulmark {
namespace {

// Writes the lowest byte first: 1 gives bytes 01 00 00 00.
std::string U32(uint32_t value)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>(value >> (8 * i)));
    return bytes;
}

// Starts from the highest byte and shifts each earlier result up by eight bits, so bytes 20 00 00
// 00 give 32.
uint32_t U32At(const std::string& bytes, size_t offset)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
    return value;
}

// One table entry, with its fields in the order the section stores them.
std::string Entry(uint32_t type, uint32_t id, uint32_t language, uint32_t offset, uint32_t size)
{
    return U32(type) + U32(id) + U32(language) + U32(offset) + U32(size);
}

TEST(ResourceSection, OneEntryIsLaidOutByteForByte)
{
    // The header is 12 bytes and one entry is 20, so the single entry's data starts at 32. The
    // expected language bytes require kResourceLanguage to be 0x1009.
    const std::string expected = std::string("HMRSRC01") + U32(1) + Entry(kRtString, 1, 0x1009, 32, 3) + "abc";
    EXPECT_EQ(SerializeResourceSection({{kRtString, 1, kResourceLanguage, "abc"}}), expected);
    // No entries gives only the header, with a count of 0.
    EXPECT_EQ(SerializeResourceSection({}), std::string("HMRSRC01") + U32(0));
}

TEST(ResourceSection, WritesSortedUniqueAlignedEntriesThatReadBack)
{
    const std::vector<ResourceEntry> written = {
        {kRtGroupIcon, 1, 0x1009, "group"},
        {kRtString, 2, 0x1009, "x"},
        {kRtString, 1, 0x1009, "first"},
        {kRtBitmap, 7, 0x0409, test::PatternBytes(301)},
        {kRtString, 1, 0x1009, "second"},  // same key: the later one wins
        {kRtString, 1, 0x0409, ""},
        {kRtBitmap, 7, 0x0009, "abcde"},
    };
    const std::string section = SerializeResourceSection(written);
    std::vector<ResourceEntry> read;
    ASSERT_TRUE(ParseResourceSection(section, read));

    // Sorted by type, then id, then language, which puts the bitmaps first and the group icon
    // last. Of the two 0x1009 strings with id 1 only "second" is kept, so seven written entries
    // become six.
    const struct {
        uint32_t type, id, language;
        std::string data;
    } expected[] = {
        {kRtBitmap, 7, 0x0009, "abcde"},         {kRtBitmap, 7, 0x0409, test::PatternBytes(301)},
        {kRtString, 1, 0x0409, ""},              {kRtString, 1, 0x1009, "second"},
        {kRtString, 2, 0x1009, "x"},             {kRtGroupIcon, 1, 0x1009, "group"},
    };
    ASSERT_EQ(read.size(), std::size(expected));
    // The count word at byte 8 also says six, so duplicates are dropped when writing, not only
    // when reading.
    ASSERT_EQ(U32At(section, 8), std::size(expected));
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].type, expected[i].type) << i;
        EXPECT_EQ(read[i].id, expected[i].id) << i;
        EXPECT_EQ(read[i].language, expected[i].language) << i;
        EXPECT_EQ(read[i].data, expected[i].data) << i;
        // The offset field sits 12 bytes into each 20-byte entry, after type, id and language, and
        // the table starts at byte 12.
        const uint32_t offset = U32At(section, 12 + 20 * i + 12);
        // Each data block starts on a four-byte boundary, so padding follows data whose size is
        // not a multiple of four, such as the 5-byte and 301-byte bitmaps.
        EXPECT_EQ(offset % 4, 0u) << i;
        // Data lies past the whole table, here at or after 12 + 20 × 6 = 132.
        EXPECT_GE(offset, 12 + 20 * read.size()) << i;
    }
    // Serialising what was read gives the same bytes.
    EXPECT_EQ(SerializeResourceSection(read), section);
}

TEST(ResourceSection, LookupPrefersTheWrittenLanguageElseTheFirst)
{
    const std::vector<ResourceEntry> entries = {
        {kRtString, 1, 0x0407, "de"}, {kRtString, 1, 0x0409, "en"}, {kRtString, 1, 0x1009, "en-CA"},
        {kRtString, 2, 0x0409, "en only"}, {kRtString, 2, 0x040c, "fr"}, {kRtBitmap, 1, 0x1009, "bitmap"},
    };
    std::vector<ResourceEntry> sorted;
    ASSERT_TRUE(ParseResourceSection(SerializeResourceSection(entries), sorted));
    // String 1 has three languages and gives the 0x1009 one. String 2 has no 0x1009 entry and
    // gives the first in sorted order, 0x0409 before 0x040c. A missing id or type gives nullptr.
    const struct {
        uint32_t type, id;
        const char* data;  // nullptr: not found
    } cases[] = {
        {kRtString, 1, "en-CA"}, {kRtString, 2, "en only"}, {kRtBitmap, 1, "bitmap"},
        {kRtString, 3, nullptr}, {kRtIcon, 1, nullptr},
    };
    for (const auto& c : cases) {
        const ResourceEntry* found = FindResourceEntry(sorted, c.type, c.id);
        if (!c.data) {
            EXPECT_EQ(found, nullptr) << c.type << "/" << c.id;
            continue;
        }
        ASSERT_NE(found, nullptr) << c.type << "/" << c.id;
        EXPECT_EQ(found->data, c.data);
    }
}

TEST(ResourceSection, DamagedSectionsReadAsFalseWithNoEntries)
{
    const std::string magic = "HMRSRC01";
    // Header 12 plus two entries of 20 puts the data at 52 and 56, and the two sizes of 4 exactly
    // fill the eight data bytes.
    const std::string table2 = Entry(6, 1, 0x1009, 52, 4) + Entry(6, 2, 0x1009, 56, 4);
    const std::string valid = magic + U32(2) + table2 + "abcdwxyz";
    std::vector<ResourceEntry> entries;
    ASSERT_TRUE(ParseResourceSection(valid, entries));
    ASSERT_EQ(entries.size(), 2u);

    // Each case changes one thing from the valid bytes. A count of 0xffffffff makes 20 × count
    // overflow 32 bits. Offset 56 plus size 0xfffffffc wraps to 52. Offset 12 points into the
    // table, and offset 53 is not a multiple of four.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"shorter than the header", magic + "\1\0"},
        {"bad magic", "HMRSRC02" + valid.substr(8)},
        {"count beyond the section", magic + U32(3) + table2 + "abcdwxyz"},
        {"count that overflows the table size", magic + U32(0xffffffff) + table2 + "abcdwxyz"},
        {"data beyond the section", magic + U32(2) + Entry(6, 1, 0x1009, 52, 4) + Entry(6, 2, 0x1009, 56, 5) +
                                        "abcdwxyz"},
        {"offset plus size wraps around", magic + U32(2) + Entry(6, 1, 0x1009, 52, 4) +
                                              Entry(6, 2, 0x1009, 56, 0xfffffffc) + "abcdwxyz"},
        {"offset beyond the section", magic + U32(1) + Entry(6, 1, 0x1009, 0xfffffff0, 0) + "abcd"},
        {"data inside the table", magic + U32(2) + Entry(6, 1, 0x1009, 12, 4) + Entry(6, 2, 0x1009, 56, 4) +
                                      "abcdwxyz"},
        {"misaligned data", magic + U32(2) + Entry(6, 1, 0x1009, 53, 3) + Entry(6, 2, 0x1009, 56, 4) +
                                "abcdwxyz"},
        {"entries out of order", magic + U32(2) + Entry(6, 2, 0x1009, 52, 4) + Entry(6, 1, 0x1009, 56, 4) +
                                     "abcdwxyz"},
        {"repeated entry", magic + U32(2) + Entry(6, 1, 0x1009, 52, 4) + Entry(6, 1, 0x1009, 56, 4) + "abcdwxyz"},
        {"cut short", valid.substr(0, valid.size() - 1)},
    };
    for (const auto& c : cases) {
        // The stale entry shows that a failed parse clears the output instead of leaving old or
        // partial entries.
        entries.assign(1, ResourceEntry{1, 1, 1, "stale"});
        EXPECT_FALSE(ParseResourceSection(c.bytes, entries)) << c.name;
        EXPECT_TRUE(entries.empty()) << c.name;
    }
}

}  // namespace
}  // namespace haulmark
