/*
 * Unit tests for ResourceDataList, a list of entries keyed by numeric id, each with a name and a
 * value. ToXml prints the list as a ResourceData element, and the string constructor parses that
 * text back. The tests fix the exact printed form: ascending ids, values in CDATA, and values
 * holding "]]>" split across sections. They also cover Add keeping the first entry for an id while
 * Set replaces it. On reading, they cover comments, zero bytes, missing ids or names, any element
 * names, and text that does not parse.
 */
#include <gtest/gtest.h>

#include "server/ResourceDataList.h"

namespace haulmark {
namespace {

TEST(ResourceDataList, PrintsEntriesInAscendingIdAsCdata)
{
    ResourceDataList list;
    list.Add(22, "IDR_HOSTNAME", "https://txn.example/t");
    list.Add(1, "IDR_PRODUCT_NAME", "Setup.exe");
    list.Add(17, "IDR_OFFER_ID", "a<b&c>");
    // Ids added as 22, 1, 17 come out as 1, 17, 22, and the '<', '&' and '>' of the offer value
    // stay raw inside the CDATA.
    EXPECT_EQ(list.ToXml(),
              "<ResourceData>"
              "<Resource Name=\"IDR_PRODUCT_NAME\" ID=\"1\"><![CDATA[Setup.exe]]></Resource>"
              "<Resource Name=\"IDR_OFFER_ID\" ID=\"17\"><![CDATA[a<b&c>]]></Resource>"
              "<Resource Name=\"IDR_HOSTNAME\" ID=\"22\"><![CDATA[https://txn.example/t]]></Resource>"
              "</ResourceData>");
}

TEST(ResourceDataList, FirstEntryForAnIdWins)
{
    ResourceDataList list;
    list.Add(3, "FIRST", "one");
    // Add still reports true for a repeated id, yet the printed XML shows the first entry
    // unchanged.
    EXPECT_TRUE(list.Add(3, "SECOND", "two"));
    EXPECT_EQ(list.ToXml(), "<ResourceData><Resource Name=\"FIRST\" ID=\"3\"><![CDATA[one]]></Resource></ResourceData>");
}

TEST(ResourceDataList, EmptyListPrintsNothing)
{
    // No entries gives no ResourceData element at all, not an empty one.
    EXPECT_EQ(ResourceDataList().ToXml(), "");
}

TEST(ResourceDataList, ReadsBackWhatItPrints)
{
    ResourceDataList list;
    // Quotes, an entity that must not be decoded, a newline and leading and trailing spaces all
    // have to survive the round trip.
    const std::string awkward = "<xml attr=\"1\">&amp; stays</xml>\n  two  spaces ";
    list.Add(7, "IDR_DIGITAL_LICENSE_XML", awkward);
    // A single space checks that text made only of whitespace is not trimmed away on reading.
    list.Add(3, "IDR_SERIAL_NUMBER", " ");
    const ResourceDataList read(list.ToXml());
    ASSERT_EQ(read.Entries().size(), 2u);
    EXPECT_EQ(read.Entries().at(7).value, awkward);
    EXPECT_EQ(read.Entries().at(7).name, "IDR_DIGITAL_LICENSE_XML");
    EXPECT_EQ(read.Entries().at(3).value, " ");
    // Printing the parsed list again gives the same XML, so reading and rewriting leaves entries
    // as they were.
    EXPECT_EQ(read.ToXml(), list.ToXml());
}

// A CDATA section ends at the first "]]>": a value holding one is printed in
// several sections, split inside it, and reads back byte for byte.
TEST(ResourceDataList, ValuesHoldingTheCdataEndReadBackWhole)
{
    const std::string values[] = {
        "a]]>b",
        "]]>",
        "]]>]]>",
        "x]]]>y]]>>",
        "]]",
        "<License><![CDATA[terms & <conditions>]]></License>",
        "ends in ]]",
        "]]>starts with the end",
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        ResourceDataList list;
        list.Add(7, "IDR_DIGITAL_LICENSE_XML", value);
        // A second entry after the split value shows the reader keeps its place past the extra
        // sections.
        list.Add(1, "IDR_PRODUCT_NAME", "Setup.exe");
        const ResourceDataList read(list.ToXml());
        ASSERT_EQ(read.Entries().size(), 2u) << list.ToXml();
        EXPECT_EQ(read.Entries().at(7).value, value);
        EXPECT_EQ(read.Entries().at(1).value, "Setup.exe");
    }
    ResourceDataList list;
    list.Add(7, "L", "a]]>b");
    // Worked case: "a]]>b" is cut after "]]", so one section holds "a]]" and the next opens with
    // ">b", and neither section contains "]]>".
    EXPECT_EQ(list.ToXml(), "<ResourceData><Resource Name=\"L\" ID=\"7\"><![CDATA[a]]]]><![CDATA[>b]]></Resource>"
                            "</ResourceData>");
}

TEST(ResourceDataList, AValueIsAllTheTextOfItsElementWithoutComments)
{
    // Text and CDATA pieces of one element are joined in document order, and comments add nothing.
    const ResourceDataList read("<ResourceData>"
                                "<Resource ID=\"1\">12<!--c-->34</Resource>"
                                "<Resource ID=\"2\"><![CDATA[a]]><![CDATA[ b ]]>c</Resource>"
                                "<Resource ID=\"3\"><!--only a comment--></Resource>"
                                "</ResourceData>");
    ASSERT_EQ(read.Entries().size(), 3u);
    EXPECT_EQ(read.Entries().at(1).value, "1234");
    EXPECT_EQ(read.Entries().at(2).value, "a b c");
    EXPECT_EQ(read.Entries().at(3).value, "");
}

// XML cannot carry a zero byte: the value ends before it, and the rest of
// the list still reads.
TEST(ResourceDataList, AZeroByteEndsTheValueNotTheDocument)
{
    ResourceDataList list;
    // The length 12 keeps the zero byte and "after" in the string; the literal alone would stop at
    // the zero.
    list.Add(7, "L", std::string("before\0after", 12));
    list.Add(9, "N", "5");
    const ResourceDataList read(list.ToXml());
    ASSERT_EQ(read.Entries().size(), 2u);
    EXPECT_EQ(read.Entries().at(7).value, "before");
    EXPECT_EQ(read.Entries().at(9).value, "5");
}

TEST(ResourceDataList, ReadingTakesAnyChildElementAndDefaults)
{
    // Root and child names are not checked. A missing ID reads as 0, a missing Name as empty, and
    // a self-closing element as an empty value.
    const ResourceDataList read(
        "<Whatever>"
        "<Item Name=\"A\" ID=\"5\">plain text</Item>"
        "<Item Name=\"NoId\">first without id</Item>"
        "<Item Name=\"NoIdAgain\">discarded</Item>"
        "<Empty ID=\"9\"/>"
        "</Whatever>");
    // Three entries, not four: NoIdAgain also reads as id 0 and is dropped because the first entry
    // for an id is kept.
    ASSERT_EQ(read.Entries().size(), 3u);
    EXPECT_EQ(read.Entries().at(5).value, "plain text");
    EXPECT_EQ(read.Entries().at(0).name, "NoId");
    EXPECT_EQ(read.Entries().at(0).value, "first without id");
    EXPECT_EQ(read.Entries().at(9).name, "");
    EXPECT_EQ(read.Entries().at(9).value, "");
}

TEST(ResourceDataList, TextThatDoesNotParseGivesAnEmptyList)
{
    // Empty text, plain text, unclosed elements and a document with no root element each give an
    // empty list, not a partial one.
    for (const char* text : {"", "not xml", "<ResourceData><Resource ID=\"1\">", "<!-- only a comment -->"})
        EXPECT_TRUE(ResourceDataList(text).Empty()) << text;
}

TEST(ResourceDataList, SetReplacesOrAdds)
{
    ResourceDataList list;
    list.Add(1, "IDR_PRODUCT_NAME", "Setup.exe");
    list.Set(30, "PayloadCRC", "123");
    list.Set(30, "PayloadCRC", "456");
    // Set replaces the value of an existing id, so two entries remain.
    EXPECT_EQ(list.Entries().at(30).value, "456");
    EXPECT_EQ(list.Entries().size(), 2u);
}

}  // namespace
}  // namespace haulmark
