#include <gtest/gtest.h>

#include <algorithm>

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
        {"references, instructions and a quoted '>' in the declaration",
         "<?xml version=\">\" ?><R a=\"&#x41;\">&#65;<?pi x?><1 x></R>", true},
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

// Deepest element nesting in what TinyXML built, partly built documents too.
size_t BuiltDepth(const TiXmlNode& node)
{
    size_t deepest = 0;
    for (const TiXmlNode* child = node.FirstChild(); child; child = child->NextSibling())
        deepest = std::max(deepest, BuiltDepth(*child) + (child->ToElement() ? 1 : 0));
    return deepest;
}

// Where TinyXML reads on as markup what a simple scan takes for a comment,
// an instruction or a quoted value (or the other way round), the depth
// counted must still reach the depth TinyXML builds: deeper documents of
// the same kind would overflow its recursion.
TEST(XmlText, DepthReachesWhatTinyXmlBuilds)
{
    std::string opens;
    for (size_t i = 0; i < kMaxXmlDepth + 8; ++i)
        opens += "<a>";
    const std::string cutLead(1, char(0xE0));
    const struct {
        const char* name;
        std::string text;
        TiXmlEncoding encoding;
    } cases[] = {
        {"an instruction other than a declaration ends at '>'", "<?x>" + opens, TIXML_DEFAULT_ENCODING},
        {"a '<' before a digit ends at '>'", "<r><1 q=\">" + opens, TIXML_DEFAULT_ENCODING},
        {"a declaration ends at a '>' in an unknown value", "<?xml q=\">" + opens, TIXML_DEFAULT_ENCODING},
        {"but not at one in its encoding's value", "<?xml version='>' encoding='<!--' ?>" + opens,
         TIXML_DEFAULT_ENCODING},
        {"a reference runs to the next ';'", "<r>&#x<!--x41;" + opens, TIXML_DEFAULT_ENCODING},
        {"in a quoted value too", "<r a=\"&#\"><!--#65;\">" + opens, TIXML_DEFAULT_ENCODING},
        {"a cut UTF-8 sequence takes the markup after it", "<?xml version='1.0'?><r>" + cutLead + "<!--" + opens,
         TIXML_DEFAULT_ENCODING},
        {"with a byte order mark", "\xEF\xBB\xBF<r>" + cutLead + "<!--" + opens, TIXML_DEFAULT_ENCODING},
        {"in a quoted value too, read as UTF-8", "<r a='" + cutLead + "'></r>'>" + opens, TIXML_ENCODING_UTF8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string padded = c.text;
        padded.append(8, '\0');
        TiXmlDocument built;
        built.Parse(padded.c_str(), nullptr, c.encoding);
        const size_t reached = BuiltDepth(built);
        ASSERT_GT(reached, kMaxXmlDepth);
        EXPECT_GE(XmlNestingDepth(c.text, 10 * kMaxXmlDepth, c.encoding), reached);
        TiXmlDocument document;
        EXPECT_FALSE(ParseXmlText(document, c.text, kMaxXmlDepth, c.encoding));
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
