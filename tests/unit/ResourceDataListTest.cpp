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
    EXPECT_TRUE(list.Add(3, "SECOND", "two"));
    EXPECT_EQ(list.ToXml(), "<ResourceData><Resource Name=\"FIRST\" ID=\"3\"><![CDATA[one]]></Resource></ResourceData>");
}

TEST(ResourceDataList, EmptyListPrintsNothing)
{
    EXPECT_EQ(ResourceDataList().ToXml(), "");
}

TEST(ResourceDataList, ReadsBackWhatItPrints)
{
    ResourceDataList list;
    const std::string awkward = "<xml attr=\"1\">&amp; stays</xml>\n  two  spaces ";
    list.Add(7, "IDR_DIGITAL_LICENSE_XML", awkward);
    list.Add(3, "IDR_SERIAL_NUMBER", " ");
    const ResourceDataList read(list.ToXml());
    ASSERT_EQ(read.Entries().size(), 2u);
    EXPECT_EQ(read.Entries().at(7).value, awkward);
    EXPECT_EQ(read.Entries().at(7).name, "IDR_DIGITAL_LICENSE_XML");
    EXPECT_EQ(read.Entries().at(3).value, " ");
    EXPECT_EQ(read.ToXml(), list.ToXml());
}

TEST(ResourceDataList, ReadingTakesAnyChildElementAndDefaults)
{
    const ResourceDataList read(
        "<Whatever>"
        "<Item Name=\"A\" ID=\"5\">plain text</Item>"
        "<Item Name=\"NoId\">first without id</Item>"
        "<Item Name=\"NoIdAgain\">discarded</Item>"
        "<Empty ID=\"9\"/>"
        "</Whatever>");
    ASSERT_EQ(read.Entries().size(), 3u);
    EXPECT_EQ(read.Entries().at(5).value, "plain text");
    EXPECT_EQ(read.Entries().at(0).name, "NoId");
    EXPECT_EQ(read.Entries().at(0).value, "first without id");
    EXPECT_EQ(read.Entries().at(9).name, "");
    EXPECT_EQ(read.Entries().at(9).value, "");
}

TEST(ResourceDataList, TextThatDoesNotParseGivesAnEmptyList)
{
    for (const char* text : {"", "not xml", "<ResourceData><Resource ID=\"1\">", "<!-- only a comment -->"})
        EXPECT_TRUE(ResourceDataList(text).Empty()) << text;
}

TEST(ResourceDataList, SetReplacesOrAdds)
{
    ResourceDataList list;
    list.Add(1, "IDR_PRODUCT_NAME", "Setup.exe");
    list.Set(30, "PayloadCRC", "123");
    list.Set(30, "PayloadCRC", "456");
    EXPECT_EQ(list.Entries().at(30).value, "456");
    EXPECT_EQ(list.Entries().size(), 2u);
}

}  // namespace
}  // namespace haulmark
