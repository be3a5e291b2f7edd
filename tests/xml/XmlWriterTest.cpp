/*
 * Tests the XML writer of Mirrow::ptree: how it escapes text, writes the special keys
 * (`<xmlattr>`, `<xmlcomment>`, `<xmltext>`, `<xmlcdata>`, and keys starting with `?` or `!`) and
 * indents nested elements. A round trip through read_xml is compared by the text of write_dump.
 * Further cases cover the dump's own layout and trees far deeper than the reader accepts. Each
 * check renders a tree with Write and compares the text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>

#include "xml/XmlParser.h"

namespace {
namespace QEM_UNITY_ID {

namespace {

// The declaration the writer puts first; the third row shows a `?xml` child of the tree written in
// its place.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Renders the whole tree through write_xml and returns the text, so each expectation is a plain
// string comparison.
std::string Write(const Mirrow::ptree& tree) {
    std::ostringstream out;
    Mirrow::write_xml(out, tree);
    return out.str();
}

}  // namespace

TEST(XmlWriter, WritesElementsAttributesAndSpecialKeys) {
    struct Row {
        void (*build)(Mirrow::ptree&);
        std::string xml;
    };
    // Each row builds a fresh tree and gives the exact text write_xml must produce for it.
    const Row rows[] = {
        {[](Mirrow::ptree& t) {
             t.put("a", "x&y<");
             t.put("a/<xmlattr>/v", "say \"hi\" 'n' <&>");
         },
         kDeclaration + "<a v=\"say &quot;hi&quot; &apos;n&apos; &lt;&amp;&gt;\">x&amp;y&lt;</a>\n"},
        {[](Mirrow::ptree& t) {
             t.put("r/x/y", "1");
             t.add("r/z", "");
             // Putting `r` after its children gives `r` a value, which is written after the
             // children as `tail`, with no indentation.
             t.put("r", "tail");
         },
         kDeclaration + "<r>\n <x>\n  <y>1</y>\n </x>\n <z/>\ntail</r>\n"},
        {[](Mirrow::ptree& t) {
             t.put("?xml/<xmlattr>/version", "1.0");
             t.put("!DOCTYPE", " r");
             t.put("r/<xmlcomment>", " c ");
             t.put("r/<xmltext>", "a<b");
             t.put("r/<xmlcdata>", "<raw>");
             t.put("r/?pi", "");
             // An empty `<xmlattr>` adds no attributes, but it still makes `r` open and close on
             // lines of their own.
             t.put("r/<xmlattr>", "");
         },
         "<?xml version=\"1.0\" ?>\n<!DOCTYPE r>\n<r>\n<!-- c -->\na&lt;b<![CDATA[<raw>]]>\n <?pi ?>\n</r>\n"},
        {[](Mirrow::ptree& t) { t.put("", "root value is not written"); }, kDeclaration},
        // a second "<xmlattr>" counts as content but is not written
        {[](Mirrow::ptree& t) {
             t.put("a/<xmlattr>/k", "1");
             // Written as `<a k="1">` followed by a separate `</a>` line, not as the self-closing
             // `<a k="1"/>` that a lone attribute would give.
             t.add("a/<xmlattr>", "");
         },
         kDeclaration + "<a k=\"1\">\n</a>\n"},
    };
    for (const Row& r : rows) {
        Mirrow::ptree tree;
        r.build(tree);
        EXPECT_EQ(Write(tree), r.xml);
    }
}

// An element at depth d is indented d % 48 spaces: `e1` gets one space, `e48` none, `e49` one
// again, and the close of `e47` gets 47.
TEST(XmlWriter, IndentsOneSpacePerLevelModulo48) {
    Mirrow::ptree tree;
    std::string path = "e0";
    for (int i = 1; i < 50; ++i) path += "/e" + std::to_string(i);
    tree.put(path, "v");
    const std::string xml = Write(tree);
    EXPECT_NE(xml.find("\n <e1>\n"), std::string::npos);
    EXPECT_NE(xml.find("\n<e48>\n"), std::string::npos);
    EXPECT_NE(xml.find("\n <e49>v</e49>\n"), std::string::npos);
    EXPECT_NE(xml.find("\n" + std::string(47, ' ') + "</e47>\n"), std::string::npos);
}

// Escaped attribute characters, a duplicate key, an indexed path and non-ASCII bytes must all
// survive writing and reading back; the two trees are compared through their dumps.
TEST(XmlWriter, ReadBackGivesTheSameTree) {
    Mirrow::ptree tree;
    tree.put("doc/<xmlattr>/id", "a\"&'<>");
    tree.put("doc/item", "one & two");
    tree.add("doc/item", "<three>");
    tree.put("doc/item[2]/<xmlattr>/n", "2");
    tree.put("other", "\xE9\x01");
    std::istringstream in(Write(tree));
    Mirrow::ptree back;
    Mirrow::read_xml(in, back);
    std::ostringstream a, b;
    Mirrow::write_dump(a, tree, 0);
    Mirrow::write_dump(b, back, 0);
    EXPECT_EQ(b.str(), a.str());
}

// Starting at level 1, each level adds two spaces. A node with children writes its key, a tab, its
// value, a tab and ` {`, and its children are closed by `}` at its own indentation.
TEST(XmlWriter, DumpsWithTabsAndBraces) {
    Mirrow::ptree tree;
    tree.put("a/b", "1");
    tree.put("a", "v");
    tree.add("c", "2");
    std::ostringstream out;
    Mirrow::write_dump(out, tree, 1);
    EXPECT_EQ(out.str(), "  a\tv\t {\n    b\t1\n  }\n  c\t2\n");
}

// Trees built from long paths are far deeper than the reader allows;
// writing, dumping and deleting them must not recurse.
TEST(XmlWriter, VeryDeepTreesAreWrittenAndDeleted) {
    // The declaration and the leaf each take one line, and every one of the depth - 1 enclosing
    // elements opens and closes on a line of its own: 2 + 2(depth - 1) = 2 * depth newlines.
    for (const int depth : {100000, 3000}) {
        std::string path = "n";
        for (int i = 1; i < depth; ++i) path += "/n";
        auto tree = std::make_unique<Mirrow::ptree>();
        tree->put(path, "leaf");
        std::ostringstream xml;
        Mirrow::write_xml(xml, *tree);
        const std::string text = xml.str();
        EXPECT_NE(text.find("<n>leaf</n>"), std::string::npos);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2 * depth);
        // The dump's indentation counts levels modulo 48, as the XML's
        // does: it grows with the tree, not with the square of its depth.
        std::ostringstream dump;
        Mirrow::write_dump(dump, *tree, 0);
        // The leaf lies at level depth - 1; for depth 3000 that is 2999 % 48 = 23, so it is
        // indented 46 spaces.
        EXPECT_NE(dump.str().find("\n" + std::string(2 * ((depth - 1) % 48), ' ') + "n\tleaf\n"), std::string::npos);
        // Every line's indentation stays under 2 * 48 spaces, so the dump's size is bounded
        // linearly in the depth.
        EXPECT_LT(dump.str().size(), static_cast<size_t>(depth) * 2 * (2 * 47 + 5));
        // Destroys the deep tree inside the loop, so that deletion of each depth is part of the
        // test.
        tree.reset();
    }
}

}  // namespace QEM_UNITY_ID
}  // namespace
