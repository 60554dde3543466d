#include <gtest/gtest.h>

#include "xml/XmlText.h"

namespace haulmark::test {
namespace {

std::string Nested(size_t depth)
{
    std::string text;
    for (size_t i = 0; i < depth; ++i)
        text += "<a>";
    for (size_t i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

TEST(XmlText, ParsesWhatTheProgramWritesAndRefusesWhatNestsTooDeep)
{
    const struct {
        const char* name;
        std::string text;
        bool parses;
    } cases[] = {
        {"settings", "<?xml version=\"1.0\" ?><USER_SETTINGS><PRODUCT Id=\"1\"><DOWNLOAD Dir=\"/x\" /></PRODUCT>"
                     "</USER_SETTINGS>", true},
        {"as deep as allowed", Nested(kMaxXmlDepth), true},
        {"one level deeper", Nested(kMaxXmlDepth + 1), false},
        {"sixty thousand levels", Nested(60000), false},
        // Markup inside comments, CDATA and attribute values does not nest.
        {"markup that is text", "<R a=\"<b><c><d>\"><!-- <e><f> --><![CDATA[<g><h>]]></R>", true},
        {"not XML", "plain text", false},
        // A document that ends inside a UTF-8 sequence: no read past its end
        // (AddressSanitizer watches the test).
        {"cut inside a UTF-8 sequence", std::string("<?xml><R L=\"") + char(0xC5), false},
        {"cut after a lead byte of four", std::string("<R>") + char(0xF0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TiXmlDocument document;
        EXPECT_EQ(ParseXmlText(document, c.text), c.parses);
    }
}

TEST(XmlText, DepthCountsOpenElementsOnly)
{
    EXPECT_EQ(XmlNestingDepth("<a><b/><c></c></a>", 10), 2u);
    EXPECT_EQ(XmlNestingDepth("<a x='/>'><b>", 10), 2u);
    EXPECT_EQ(XmlNestingDepth("<?xml version=\"1.0\"?><!DOCTYPE a><a/>", 10), 0u);
    // Counting stops once the limit is passed.
    EXPECT_EQ(XmlNestingDepth(Nested(1000), 5), 6u);
}

}  // namespace
}  // namespace haulmark::test
