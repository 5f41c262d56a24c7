#include "base/xml.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "base/error.hpp"
#include "base/zip.hpp"
#include "support/corpus.hpp"

namespace dorvane::xml {
namespace {

using ::testing::HasSubstr;

const std::string W = ns::W;
const std::string MC = ns::MC;
const std::string W14 = "http://schemas.microsoft.com/office/word/2010/wordml";
const std::string W15 = "http://schemas.microsoft.com/office/word/2012/wordml";
const std::string WPS = "http://schemas.microsoft.com/office/word/2010/wordprocessingShape";
const std::string STRICT_W = "http://purl.oclc.org/ooxml/wordprocessingml/main";
const std::string A = ns::A;
const std::string PIC = ns::PIC;

// ---- an independent reading of what a tree means: every name as {uri}local ----

std::optional<std::string> resolve(pugi::xml_node n, const std::string& prefix) {
  if (prefix == "xml") return std::string(ns::XML);
  std::string an = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
  for (; n; n = n.parent()) {
    if (n.type() != pugi::node_element) continue;
    if (auto a = n.attribute(an.c_str())) {
      if (!*a.value()) return std::nullopt;
      return std::string(a.value());
    }
  }
  return std::nullopt;
}

std::string expanded(pugi::xml_node scope, const std::string& qname, bool is_attr) {
  size_t c = qname.find(':');
  std::string prefix = c == std::string::npos ? "" : qname.substr(0, c);
  std::string local = c == std::string::npos ? qname : qname.substr(c + 1);
  if (is_attr && prefix.empty()) return local;
  auto uri = resolve(scope, prefix);
  return "{" + uri.value_or(prefix.empty() ? "" : "UNBOUND:" + prefix) + "}" + local;
}

std::string resolve_tokens(pugi::xml_node scope, const std::string& v, bool qualified) {
  std::string out;
  std::istringstream is(v);
  std::string tok;
  while (is >> tok) {
    std::string prefix = tok, rest;
    if (qualified) {
      size_t c = tok.find(':');
      prefix = tok.substr(0, c);
      rest = tok.substr(c);
    }
    out += "{" + resolve(scope, prefix).value_or("?" + prefix) + "}" + rest + " ";
  }
  return out;
}

// One line per element in document order: its expanded name, then its attributes (the
// namespace declarations as the set of URIs they bind, mc token lists resolved).
std::string meaning(pugi::xml_node root) {
  std::string out;
  std::vector<pugi::xml_node> stack{root};
  while (!stack.empty()) {
    pugi::xml_node n = stack.back();
    stack.pop_back();
    std::string elem = expanded(n, n.name(), false);
    std::vector<std::string> attrs, decls;
    for (auto a : n.attributes()) {
      std::string name = a.name();
      if (name == "xmlns" || name.rfind("xmlns:", 0) == 0) {
        if (*a.value()) decls.push_back(a.value());  // xmlns="" binds nothing
        continue;
      }
      std::string ex = expanded(n, name, true);
      std::string v = a.value();
      if (ex == "{" + MC + "}Ignorable" || (elem == "{" + MC + "}Choice" && ex == "Requires")) {
        v = resolve_tokens(n, v, false);
      } else if (ex == "{" + MC + "}ProcessContent") {
        v = resolve_tokens(n, v, true);
      }
      attrs.push_back(ex + "=" + v);
    }
    std::sort(attrs.begin(), attrs.end());
    std::sort(decls.begin(), decls.end());
    decls.erase(std::unique(decls.begin(), decls.end()), decls.end());
    out += elem;
    for (auto& a : attrs) out += " " + a;
    out += " |";
    for (auto& d : decls) out += " " + d;
    out += "\n";
    std::vector<pugi::xml_node> kids;
    for (auto c : n.children()) {
      if (c.type() == pugi::node_element) kids.push_back(c);
    }
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  return out;
}

std::string raw_meaning(const std::string& text) {
  pugi::xml_document d;
  EXPECT_TRUE(d.load_string(text.c_str(), pugi::parse_default | pugi::parse_ws_pcdata)) << text;
  return meaning(d.document_element());
}

std::string round_trip(const std::string& text) { return serialize_node(parse(text, "test.xml").root()); }

TEST(XmlNamespaces, CanonicalisesPrefixesAndKeepsMeaning) {
  struct Case {
    const char* label;
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"usual prefixes stay as they are",
       "<w:document xmlns:w=\"" + W + "\" xmlns:mc=\"" + MC + "\" xmlns:w14=\"" + W14 +
           "\" mc:Ignorable=\"w14\"><w:body><w:p w14:paraId=\"1\"/></w:body></w:document>",
       "<w:document xmlns:w=\"" + W + "\" xmlns:mc=\"" + MC + "\" xmlns:w14=\"" + W14 +
           "\" mc:Ignorable=\"w14\"><w:body><w:p w14:paraId=\"1\"/></w:body></w:document>"},
      {"ns0 for the main namespace",
       "<ns0:document xmlns:ns0=\"" + W + "\"><ns0:body><ns0:p ns0:rsidR=\"00A1\"/></ns0:body></ns0:document>",
       "<w:document xmlns:w=\"" + W + "\"><w:body><w:p w:rsidR=\"00A1\"/></w:body></w:document>"},
      {"w bound elsewhere, the main namespace under another prefix",
       "<x1:document xmlns:x1=\"" + W + "\" xmlns:w=\"urn:other\"><w:foo w:a=\"1\"/><x1:p x1:b=\"2\"/></x1:document>",
       "<w:document xmlns:w=\"" + W + "\" xmlns:ns1=\"urn:other\"><ns1:foo ns1:a=\"1\"/><w:p w:b=\"2\"/></w:document>"},
      {"main namespace as the default",
       "<document xmlns=\"" + W + "\" xmlns:r=\"" + ns::R +
           "\"><body><p r:id=\"rId1\" plain=\"1\"/></body></document>",
       "<w:document xmlns:w=\"" + W + "\" xmlns:r=\"" + ns::R +
           "\"><w:body><w:p r:id=\"rId1\" plain=\"1\"/></w:body></w:document>"},
      {"mc:Ignorable tokens follow their prefixes (Word 2007's ve prefix)",
       "<ns0:document xmlns:ns0=\"" + W + "\" xmlns:ve=\"" + MC + "\" xmlns:ns5=\"" + W14 + "\" xmlns:o15=\"" + W15 +
           "\" ve:Ignorable=\"ns5  o15 zz\"><ns0:body/></ns0:document>",
       "<w:document xmlns:w=\"" + W + "\" xmlns:mc=\"" + MC + "\" xmlns:w14=\"" + W14 + "\" xmlns:w15=\"" + W15 +
           "\" mc:Ignorable=\"w14 w15 zz\"><w:body/></w:document>"},
      {"mc:Choice/@Requires and mc:ProcessContent",
       "<k:r xmlns:k=\"" + W + "\" xmlns:m2=\"" + MC + "\" xmlns:s=\"" + WPS +
           "\" m2:ProcessContent=\"k:body s:*\"><m2:AlternateContent><m2:Choice Requires=\"s\"><s:wsp/></m2:Choice>"
           "<m2:Fallback/></m2:AlternateContent></k:r>",
       "<w:r xmlns:w=\"" + W + "\" xmlns:mc=\"" + MC + "\" xmlns:wps=\"" + WPS +
           "\" mc:ProcessContent=\"w:body wps:*\"><mc:AlternateContent><mc:Choice Requires=\"wps\"><wps:wsp/>"
           "</mc:Choice><mc:Fallback/></mc:AlternateContent></w:r>"},
      {"every root declaration survives, used or not",
       "<x:document xmlns:x=\"" + W + "\" xmlns:foo=\"urn:foo\" xmlns:q=\"" + W15 + "\"><x:body/></x:document>",
       "<w:document xmlns:w=\"" + W + "\" xmlns:foo=\"urn:foo\" xmlns:w15=\"" + W15 + "\"><w:body/></w:document>"},
      {"two prefixes of one namespace on one element merge",
       "<a0:document xmlns:a0=\"" + W + "\" xmlns:w=\"" + W + "\"><a0:body/><w:body/></a0:document>",
       "<w:document xmlns:w=\"" + W + "\"><w:body/><w:body/></w:document>"},
      {"a nested declaration of a usual prefix for another namespace",
       "<w:document xmlns:w=\"" + W + "\"><w:body><a:x xmlns:a=\"urn:not-drawing\" a:y=\"1\"><w:p/></a:x></w:body></w:document>",
       "<w:document xmlns:w=\"" + W + "\"><w:body><ns1:x xmlns:ns1=\"urn:not-drawing\" ns1:y=\"1\"><w:p/></ns1:x>"
       "</w:body></w:document>"},
      {"a fresh prefix avoids the document's own ns1",
       "<w:d xmlns:w=\"urn:a\" xmlns:ns1=\"urn:b\" xmlns:ns0=\"" + W + "\"><w:x/><ns1:y/><ns0:z/></w:d>",
       "<ns2:d xmlns:ns2=\"urn:a\" xmlns:ns1=\"urn:b\" xmlns:w=\"" + W + "\"><ns2:x/><ns1:y/><w:z/></ns2:d>"},
      {"package namespace prefixed: becomes the default",
       "<ct:Types xmlns:ct=\"" + std::string(ns::CT) + "\"><ct:Default Extension=\"xml\" ContentType=\"a/b\"/></ct:Types>",
       "<Types xmlns=\"" + std::string(ns::CT) + "\"><Default Extension=\"xml\" ContentType=\"a/b\"/></Types>"},
      {"package namespace already the default",
       "<Relationships xmlns=\"" + std::string(ns::REL) + "\"><Relationship Id=\"rId1\" Target=\"a.xml\"/></Relationships>",
       "<Relationships xmlns=\"" + std::string(ns::REL) + "\"><Relationship Id=\"rId1\" Target=\"a.xml\"/></Relationships>"},
      {"an element in no namespace below a new default is undeclared",
       "<ct:Types xmlns:ct=\"" + std::string(ns::CT) + "\"><Foo/><ct:Default/></ct:Types>",
       "<Types xmlns=\"" + std::string(ns::CT) + "\"><Foo xmlns=\"\"/><Default/></Types>"},
      {"an attribute in a package namespace keeps a prefix",
       "<p:Relationships xmlns:p=\"" + std::string(ns::REL) + "\" p:extra=\"1\"/>",
       "<Relationships xmlns=\"" + std::string(ns::REL) + "\" p:extra=\"1\" xmlns:p=\"" + std::string(ns::REL) + "\"/>"},
      {"an unknown default namespace and an unknown prefix stay",
       "<doc xmlns=\"urn:u\" xmlns:k=\"urn:k\"><k:a k:b=\"1\"/><c/></doc>",
       "<doc xmlns=\"urn:u\" xmlns:k=\"urn:k\"><k:a k:b=\"1\"/><c/></doc>"},
      {"strict documents are not read as transitional",
       "<w:document xmlns:w=\"" + STRICT_W + "\"><w:body/></w:document>",
       "<ns1:document xmlns:ns1=\"" + STRICT_W + "\"><ns1:body/></ns1:document>"},
      {"xml:space is fixed",
       "<q:t xmlns:q=\"" + W + "\" xml:space=\"preserve\"> </q:t>",
       "<w:t xmlns:w=\"" + W + "\" xml:space=\"preserve\"> </w:t>"},
      // Declarations below the root, as Word writes for every drawing: a scope opens at the
      // element and closes where the walk leaves it, however many levels it climbs at once.
      {"a drawing's usual prefixes declared below the root stay",
       "<w:document xmlns:w=\"" + W + "\"><w:body><w:p><w:r><w:drawing><a:graphic xmlns:a=\"" + A +
           "\"><a:graphicData><pic:pic xmlns:pic=\"" + PIC + "\"><pic:blipFill><a:blip r:embed=\"rId5\" xmlns:r=\"" +
           ns::R + "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></w:drawing></w:r></w:p></w:body></w:document>",
       "<w:document xmlns:w=\"" + W + "\"><w:body><w:p><w:r><w:drawing><a:graphic xmlns:a=\"" + A +
           "\"><a:graphicData><pic:pic xmlns:pic=\"" + PIC + "\"><pic:blipFill><a:blip r:embed=\"rId5\" xmlns:r=\"" +
           ns::R + "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></w:drawing></w:r></w:p></w:body></w:document>"},
      {"a known namespace under another prefix below the root: renamed in its scope only",
       "<w:document xmlns:w=\"" + W + "\"><w:body><w:r><x:graphic xmlns:x=\"" + A +
           "\"><x:g x:v=\"1\"/></x:graphic><x:after/>t<w:t>x</w:t></w:r><x:later x:v=\"2\"/></w:body></w:document>",
       "<w:document xmlns:w=\"" + W + "\"><w:body><w:r><a:graphic xmlns:a=\"" + A +
           "\"><a:g a:v=\"1\"/></a:graphic><x:after/>t<w:t>x</w:t></w:r><x:later x:v=\"2\"/></w:body></w:document>"},
      {"a scope closes when the walk climbs several levels at once",
       "<w:d xmlns:w=\"" + W + "\"><w:a><w:b><k:x xmlns:k=\"" + W +
           "\"><k:y><k:z/></k:y></k:x></w:b></w:a>text<k:z/></w:d>",
       "<w:d xmlns:w=\"" + W + "\"><w:a><w:b><w:x xmlns:w=\"" + W +
           "\"><w:y><w:z/></w:y></w:x></w:b></w:a>text<k:z/></w:d>"},
      {"a scope ends at its element: the next sibling does not see it",
       "<w:d xmlns:w=\"" + W + "\"><w:a><w:b><k:x xmlns:k=\"urn:k\"><k:y/></k:x><k:x/></w:b></w:a>"
           "<a:z xmlns:a=\"urn:not-drawing\"/><a:z/></w:d>",
       "<w:d xmlns:w=\"" + W + "\"><w:a><w:b><k:x xmlns:k=\"urn:k\"><k:y/></k:x><k:x/></w:b></w:a>"
           "<ns1:z xmlns:ns1=\"urn:not-drawing\"/><a:z/></w:d>"},
      {"the default namespace declared again below the root",
       "<w:document xmlns:w=\"" + W + "\"><w:body><p xmlns=\"" + W + "\"><r/></p><p/></w:body></w:document>",
       "<w:document xmlns:w=\"" + W + "\"><w:body><w:p xmlns:w=\"" + W + "\"><w:r/></w:p><p/></w:body></w:document>"},
      {"a default namespace replaced below the root",
       "<document xmlns=\"" + W + "\"><body><p xmlns=\"urn:other\"><q/></p><p/></body></document>",
       "<w:document xmlns:w=\"" + W + "\"><w:body><p xmlns=\"urn:other\"><q/></p><w:p/></w:body></w:document>"},
      {"a prefix bound to a known namespace only for an attribute, on one element",
       "<w:d xmlns:w=\"" + W + "\"><w:p p:v=\"1\" xmlns:p=\"" + W + "\"/><w:p p:v=\"2\"/></w:d>",
       "<w:d xmlns:w=\"" + W + "\"><w:p w:v=\"1\" xmlns:w=\"" + W + "\"/><w:p p:v=\"2\"/></w:d>"},
      {"a usual prefix bound to another namespace below the root",
       "<w:d xmlns:w=\"" + W + "\"><w:p xmlns:w=\"urn:other\"><w:x/></w:p><w:p/></w:d>",
       "<w:d xmlns:w=\"" + W + "\"><ns1:p xmlns:ns1=\"urn:other\"><ns1:x/></ns1:p><w:p/></w:d>"},
      {"mc under another prefix below the root, its Ignorable tokens with it",
       "<w:d xmlns:w=\"" + W + "\" xmlns:mc=\"" + MC + "\"><w:p xmlns:m2=\"" + MC +
           "\" m2:Ignorable=\"w\"><m2:AlternateContent/></w:p></w:d>",
       "<w:d xmlns:w=\"" + W + "\" xmlns:mc=\"" + MC + "\"><w:p xmlns:mc=\"" + MC +
           "\" mc:Ignorable=\"w\"><mc:AlternateContent/></w:p></w:d>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string got = round_trip(c.in);
    EXPECT_EQ(got, c.out);
    EXPECT_EQ(raw_meaning(got), raw_meaning(c.in));
    EXPECT_EQ(round_trip(got), got) << "canonical output is a fixed point";
  }
}

// Hundreds of declarations on one element, of every kind the renaming treats apart: reserved
// prefixes that take fresh ns names (beside a document ns name they must avoid), many document
// prefixes of the main namespace (one declaration stays), prefixes of unknown namespaces, and
// elements and attributes below that use each.
TEST(XmlNamespaces, ManyDeclarationsOnOneElementKeepTheirMeaning) {
  std::string decls, uses;
  for (int i = 0; i < 300; ++i) {
    const std::string k = std::to_string(i);
    decls += " xmlns:xmlq" + k + "=\"urn:r" + k + "\" xmlns:m" + k + "=\"" + W + "\" xmlns:u" + k + "=\"urn:u" + k + "\"";
    uses += "<xmlq" + k + ":e m" + k + ":a=\"" + k + "\" u" + k + ":b=\"" + k + "\"/>";
  }
  const std::string in = "<w:document xmlns:w=\"" + W + "\"><w:body><w:p xmlns:ns2=\"urn:own\"" +
                         decls + "><ns2:x/><w:y/>" + uses + "</w:p></w:body></w:document>";
  const std::string got = round_trip(in);
  EXPECT_EQ(raw_meaning(got), raw_meaning(in));
  EXPECT_EQ(round_trip(got), got) << "canonical output is a fixed point";
  Document d = parse(in, "test.xml");
  pugi::xml_node p = d.root().first_child().first_child();
  size_t declarations = 0;
  for (pugi::xml_attribute a : p.attributes()) declarations += std::string_view(a.name()).starts_with("xmlns");
  // ns2, 300 fresh names for the reserved prefixes, the main namespace once (as w) and the 300 u
  // prefixes.
  EXPECT_EQ(declarations, 602u);
  EXPECT_EQ(lookup_namespace(p, "w"), std::optional<std::string>(W));
  EXPECT_EQ(lookup_namespace(p, "ns2"), std::optional<std::string>("urn:own"));
}

TEST(XmlNamespaces, CodeFindsCanonicalNamesWhateverTheDocumentUsed) {
  Document d = parse("<ns0:document xmlns:ns0=\"" + W + "\"><ns0:body><ns0:p/><ns0:p/></ns0:body></ns0:document>", "d");
  EXPECT_STREQ(d.root().name(), "w:document");
  EXPECT_EQ(descendants(d.root(), "w:p").size(), 2u);
  EXPECT_EQ(lookup_namespace(child(d.root(), "w:body"), "w"), W);

  Document strict = parse("<w:document xmlns:w=\"" + STRICT_W + "\"><w:body/></w:document>", "d");
  EXPECT_FALSE(child(strict.root(), "w:body"));
}

TEST(XmlNamespaces, KnownPrefixes) {
  EXPECT_EQ(known_prefix(W), "w");
  EXPECT_EQ(known_prefix(ns::CT), "");
  EXPECT_EQ(known_prefix(ns::REL), "");
  EXPECT_EQ(known_prefix("http://schemas.microsoft.com/office/word/2020/wordml/sdtdatahash"), "w16sdtdh");
  EXPECT_EQ(known_prefix("urn:schemas-microsoft-com:office:word"), "w10");
  EXPECT_EQ(known_prefix(STRICT_W), std::nullopt);
  EXPECT_EQ(known_prefix("urn:nothing"), std::nullopt);
}

TEST(XmlParse, KeepsWhitespaceOnlyText) {
  Document d = parse("<w:r xmlns:w=\"" + W + "\"><w:t xml:space=\"preserve\"> </w:t><w:t>\n</w:t></w:r>", "d");
  auto ts = children(d.root(), "w:t");
  ASSERT_EQ(ts.size(), 2u);
  EXPECT_EQ(node_text(ts[0]), " ");
  EXPECT_EQ(node_text(ts[1]), "\n");
  EXPECT_THAT(serialize_node(d.root()), HasSubstr("<w:t xml:space=\"preserve\"> </w:t>"));
}

TEST(XmlParse, RejectsBadInputWithTheNameAndReason) {
  struct Case {
    const char* label;
    std::string in;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"stray byte", "<a>\xff</a>", "不是有效的 UTF-8 文本"},
      {"overlong", "<a>\xC0\xAF</a>", "不是有效的 UTF-8 文本"},
      {"surrogate", "<a>\xED\xA0\x80</a>", "不是有效的 UTF-8 文本"},
      {"truncated at the end", "<a/>\xE4\xB8", "不是有效的 UTF-8 文本"},
      {"GBK bytes", "<a>\xD6\xD0\xCE\xC4</a>", "不是有效的 UTF-8 文本"},
      {"UTF-16", std::string("\xFF\xFE<\0a\0/\0>\0", 10), "不是有效的 UTF-8 文本"},
      {"mismatched tags", "<a><b></a>", "不是有效的 XML"},
      {"unclosed", "<a><b>", "不是有效的 XML"},
      {"empty", "", "没有根元素"},
      {"text only", "hello", "没有根元素"},
      {"two roots", "<a/><b/>", "根元素不止一个"},
      {"raw control character", "<a>\x01</a>", "U+0001"},
      {"reference to a control character", "<a>&#1;</a>", "U+0001"},
      {"reference in an attribute", "<a b=\"&#x1F;\"/>", "U+001F"},
      {"noncharacter", "<a>\xEF\xBF\xBE</a>", "U+FFFE"},
      {"prefix declared twice", "<a xmlns:p=\"urn:1\" xmlns:p=\"urn:2\"/>", "重复声明"},
      {"attribute twice after renaming",
       "<ns0:a xmlns:ns0=\"" + W + "\" xmlns:w=\"" + W + "\" ns0:v=\"1\" w:v=\"2\"/>", "重复"},
      {"attribute twice", "<a><b><c v=\"1\" u=\"0\" v=\"2\"/></b></a>", "属性 v 出现了不止一次"},
      {"attribute twice among many", [] {
         std::string a = "<a><b/><c";
         for (int i = 0; i < 40; ++i) a += " x" + std::to_string(i) + "=\"1\"";
         return a + " x7=\"2\"/></a>";
       }(), "属性 x7 出现了不止一次"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      parse(c.in, "word/document.xml");
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr("word/document.xml"));
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
    }
  }
}

// The renaming and the search for an attribute given twice share one walk; which error a part
// gets must not depend on that: any renaming error first, then the first element in document
// order whose attribute names (after the renaming) repeat.
TEST(XmlParse, WhichErrorComesFirst) {
  struct Case {
    const char* label;
    std::string in;
    std::string message;
  };
  const std::string bad = "p.xml 不是有效的 XML：";
  auto many = [](const std::string& tail) {
    std::string a = "<r><c";
    for (int i = 0; i < 15; ++i) a += " u" + std::to_string(i) + "=\"1\"";
    return a + tail + "/></r>";
  };
  const std::vector<Case> cases = {
      {"a repeated attribute, then a prefix declared twice further on",
       "<r><a v=\"1\" v=\"2\"/><p:x xmlns:p=\"urn:1\" xmlns:p=\"urn:2\"/></r>",
       bad + "元素 <p:x> 重复声明了命名空间前缀 \"p\""},
      {"two names of one attribute after renaming below the root, a plain repeat after it",
       "<r xmlns:w=\"" + W + "\"><x:a xmlns:x=\"" + W + "\" x:v=\"1\" w:v=\"2\"/><b u=\"1\" u=\"2\"/></r>",
       bad + "元素 <w:a> 的属性 w:v 重复"},
      {"a plain repeat first, a renaming repeat in a drawing after it",
       "<w:d xmlns:w=\"" + W + "\"><w:r w:v=\"1\" w:v=\"2\"/><w:p><k:g xmlns:k=\"" + A + "\"><k:h k:x=\"1\" a:x=\"2\" xmlns:a=\"" +
           A + "\"/></k:g></w:p></w:d>",
       bad + "元素 <a:h> 的属性 a:x 重复"},
      {"after a scope below the root, the first of two repeats",
       "<w:d xmlns:w=\"" + W + "\"><w:p><a:g xmlns:a=\"" + A + "\" a:x=\"1\"/></w:p><w:r w:v=\"1\" w:v=\"2\"/>"
           "<w:r w:u=\"1\" w:u=\"2\"/></w:d>",
       bad + "元素 w:r 的属性 w:v 出现了不止一次"},
      {"on the root itself", "<r a=\"1\" a=\"2\"><s b=\"1\" b=\"2\"/></r>", bad + "元素 r 的属性 a 出现了不止一次"},
      {"a short list names the first name repeated", "<r><c z=\"1\" b=\"1\" z=\"2\" b=\"2\"/></r>",
       bad + "元素 c 的属性 z 出现了不止一次"},
      {"a long list names the least name repeated", many(" z=\"1\" b=\"1\" z=\"2\" b=\"2\""),
       bad + "元素 c 的属性 b 出现了不止一次"},
      {"sixteen names are a short list", many(" z=\"1\""), ""},
      {"sixteen names with a repeat", many(" u3=\"2\""), bad + "元素 c 的属性 u3 出现了不止一次"},
      {"a name that is another's prefix is no repeat", "<r><c ab=\"1\" a=\"2\" abc=\"3\"/></r>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      parse(c.in, "p.xml");
      EXPECT_EQ(c.message, "") << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

// The byte scans pass over sixteen plain bytes at a time, then one character at a time up to the
// next plain byte: each character is judged alike at every alignment, and an error names its byte.
TEST(XmlParse, EachCharacterIsJudgedAtEveryOffset) {
  struct Case {
    std::string bytes;
    const char* error;  // what parse says (its byte offset is checked too), nullptr: accepted
    std::string written;  // what serialising the same text set by code writes
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"\xE4\xB8\xAD", nullptr, "\xE4\xB8\xAD"},
      {"\xE0\xA0\x80", nullptr, "\xE0\xA0\x80"},  // U+0800, the least three-byte character
      {"\xED\x9F\xBF", nullptr, "\xED\x9F\xBF"},  // U+D7FF, below the surrogates
      {"\xEE\x80\x80", nullptr, "\xEE\x80\x80"},  // U+E000, above them
      {"\xEF\xBF\xBD", nullptr, "\xEF\xBF\xBD"},
      {"\xC2\x80", nullptr, "\xC2\x80"},
      {"\xF0\x9F\x98\x80", nullptr, "\xF0\x9F\x98\x80"},
      {"\xF4\x8F\xBF\xBF", nullptr, "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      {"\t\n", nullptr, "\t\n"},
      {"\x7F", nullptr, "\x7F"},
      {"\xE0\x9F\xBF", "不是有效的 UTF-8 文本", fffd + fffd + fffd},  // overlong
      {"\xED\xA0\x80", "不是有效的 UTF-8 文本", fffd + fffd + fffd},  // surrogate
      {"\xF4\x90\x80\x80", "不是有效的 UTF-8 文本", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
      {"\xC1\xBF", "不是有效的 UTF-8 文本", fffd + fffd},
      {"\x80", "不是有效的 UTF-8 文本", fffd},
      {"\xE4\xB8", "不是有效的 UTF-8 文本", fffd + fffd},  // cut short by the plain byte after it
      {"\xEF\xBF\xBE", "XML 不允许的字符 U+FFFE", ""},
      {"\xEF\xBF\xBF", "XML 不允许的字符 U+FFFF", ""},
      {"\x01", "XML 不允许的字符 U+0001", ""},
      {"\x0B", "XML 不允许的字符 U+000B", ""},  // between the allowed \t\n and \r
      {"\x1F", "XML 不允许的字符 U+001F", ""},
      {"\xFF" + std::string(20, 'm') + "\x02", "不是有效的 UTF-8 文本", fffd + std::string(20, 'm')},
  };
  for (const Case& c : cases) {
    for (size_t pad = 0; pad < 40; ++pad) {
      SCOPED_TRACE(::testing::Message() << "pad " << pad << ", " << c.bytes.size() << " bytes from \\x" << std::hex
                                        << int(static_cast<unsigned char>(c.bytes[0])));
      const std::string before(pad, 'x'), after(17, 'y');
      const std::string text = before + c.bytes + after;
      if (!c.error) {
        EXPECT_NO_THROW(parse("<a>" + text + "</a>", "d"));
      } else {
        try {
          parse("<a>" + text + "</a>", "d");
          ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
          EXPECT_THAT(e.what(), HasSubstr(c.error));
          EXPECT_THAT(e.what(), HasSubstr("第 " + std::to_string(3 + pad) + " 字节"));
        }
      }
      Document d = make("a", {});
      d.root().text().set(text.c_str());
      EXPECT_EQ(serialize_node(d.root()), "<a>" + before + c.written + after + "</a>");
    }
  }
}

// The byte scans skip eight plain bytes at a time: what they must see is seen at every alignment.
TEST(XmlParse, BadCharactersAreFoundAtEveryOffset) {
  for (const std::string bad : {"\x01", "&#1;", "\xff", "\xEF\xBF\xBE", "\xE4\xB8"}) {
    for (size_t pad = 0; pad < 18; ++pad) {
      SCOPED_TRACE(::testing::Message() << "pad " << pad << " bad " << bad.size() << " bytes");
      const std::string text = std::string(pad, 'x') + bad + std::string(17 - pad, 'y');
      EXPECT_THROW(parse("<a>" + text + "</a>", "d"), Error);
      EXPECT_NO_THROW(parse("<a>" + std::string(pad, 'x') + "&amp;&#x4E2D;" + std::string(17 - pad, 'y') + "</a>", "d"));

      Document d = make("a", {});
      d.root().text().set(("\t" + std::string(pad, 'x') + "\x02" + std::string(17 - pad, 'y')).c_str());
      EXPECT_EQ(serialize_node(d.root()), "<a>\t" + std::string(pad, 'x') + std::string(17 - pad, 'y') + "</a>");
    }
  }
}

TEST(XmlParse, AcceptsWhatIsWellFormed) {
  // A BOM, a declaration, references to allowed characters, and "&#1;" inside a comment.
  Document d = parse("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a b=\"&#9;&#x4E2D;\"><!-- &#1; -->"
                     "\xE4\xB8\xAD\xF0\x9F\x98\x80</a>",
                     "d");
  EXPECT_EQ(attr(d.root(), "b"), "\t中");
  EXPECT_EQ(node_text(d.root()), "中😀");
}

// Parsing in place must give the tree and the errors a copying parse gives, and the tree must
// survive the document being moved (a short text lives inside the string object itself).
TEST(XmlParse, InPlaceParseEqualsCopyingParse) {
  const std::vector<std::string> good = {
      "<a/>",
      "\xEF\xBB\xBF<?xml version=\"1.0\"?><x:a xmlns:x=\"" + W + "\" b=\"&#9;&amp;\"><!--c-->t&lt;<x:t> </x:t></x:a>",
  };
  for (const std::string& in : good) {
    const std::string want = serialize_node(parse(in, "d").root());
    Document moved = parse_owning(std::string(in), "d", nullptr);
    Document d = std::move(moved);
    EXPECT_EQ(serialize_node(d.root()), want) << in;
  }
  for (const std::string bad : {"<a>", "<a></b>", "\xEF\xBB\xBF<a>\xC3</a>", "<a/><b/>", ""}) {
    std::string copying, in_place;
    try { parse(bad, "d"); } catch (const Error& e) { copying = e.what(); }
    try { parse_owning(std::string(bad), "d", nullptr); } catch (const Error& e) { in_place = e.what(); }
    EXPECT_FALSE(copying.empty()) << bad;
    EXPECT_EQ(in_place, copying) << bad;
  }
}

// The limits count a part as it is parsed, by the canonical name: a paragraph under another
// prefix counts and an element of another namespace under the usual one does not. Each paragraph
// counts once where it stands: in a text box at any depth, else in a table at any nesting, else
// outside both; both branches of alternate content count.
TEST(XmlParse, CountsEachThingOnceWhereItStands) {
  const std::string mc = " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";
  auto doc = [&](const std::string& body) {
    return "<w:document xmlns:w=\"" + W + "\"" + mc + "><w:body>" + body + "</w:body></w:document>";
  };
  auto paras = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "<w:p/>";
    return s;
  };
  // A text box as Word writes it: the drawing and its fallback, each with its own copy.
  auto box = [&](const std::string& choice, const std::string& fallback) {
    return "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:txbxContent>" + choice +
           "</w:txbxContent></mc:Choice><mc:Fallback><w:txbxContent>" + fallback +
           "</w:txbxContent></mc:Fallback></mc:AlternateContent></w:r></w:p>";
  };
  auto cell = [](const std::string& inner) { return "<w:tbl><w:tr><w:tc>" + inner + "</w:tc></w:tr></w:tbl>"; };
  const struct {
    std::string name, xml;
    size_t paragraphs, in_cells, in_text_boxes, runs;
  } cases[] = {
      {"another prefix", "<x:p xmlns:x=\"" + W + "\"/>", 1, 0, 0, 0},
      {"other namespaces", "<x:document xmlns:x=\"" + W + "\"><x:body><x:p/>" + cell("<x:p><x:r/></x:p>") +
       "<y:p xmlns:y=\"urn:other\"/><w:p xmlns:w=\"urn:other\"/><x:pPr/></x:body></x:document>", 1, 1, 0, 1},
      {"no paragraphs", "<a/>", 0, 0, 0, 0},
      {"a box's two copies", doc("<w:p/>" + box(paras(2), paras(2)) + "<w:p/>"), 3, 0, 4, 1},
      {"a fallback holding more", doc(box(paras(1), paras(4))), 1, 0, 5, 1},
      {"a box inside a box, once", doc(box(paras(1) + box(paras(2), paras(2)), paras(1))), 1, 0, 7, 2},
      {"a box in a cell is a box", doc(cell(box(paras(2), paras(2))) + "<w:p/>"), 1, 1, 4, 1},
      {"nested cells are cells", doc("<w:p/>" + cell("<w:p/>" + cell(cell("<w:p/>")) + "<w:p/>") + "<w:p/>"), 2, 3, 0, 0},
      {"a framed data table", doc(cell(cell(paras(6)) + "<w:p/>") + "<w:p/>" + cell("<w:p/>")), 1, 8, 0, 0},
      {"a table in a box", doc(box(cell(paras(2)), cell(paras(2)))), 1, 0, 4, 1},
      {"body-level alternate content, both branches",
       doc("<mc:AlternateContent><mc:Choice Requires=\"wps\"><w:p><w:r/></w:p></mc:Choice><mc:Fallback><w:p><w:r/></w:p>"
           "</mc:Fallback></mc:AlternateContent><w:p/>"),
       3, 0, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Document d = parse_owning(std::string(c.xml), "d", "w:p");
    // A tree counted again after the parse (a copy before it is written) comes to the same.
    for (const Counted& n : {d.counts(), count_elements(d.root(), "w:p")}) {
      EXPECT_EQ(n.paragraphs, c.paragraphs);
      EXPECT_EQ(n.in_cells, c.in_cells);
      EXPECT_EQ(n.in_text_boxes, c.in_text_boxes);
      EXPECT_EQ(n.runs, c.runs);
      EXPECT_EQ(n.named, c.paragraphs + c.in_cells + c.in_text_boxes);
    }
    EXPECT_EQ(parse_owning(std::string(c.xml), "d", nullptr).counts().elements, 0u);
  }

  // Sections, fields (a simple one, and a complex one by its begin mark), every element, and the
  // text's bytes, white space included.
  const std::string more = doc(
      "<w:p><w:pPr><w:sectPr/></w:pPr><w:r><w:t>ab</w:t><w:t>c</w:t></w:r></w:p>"
      "<w:p><w:fldSimple w:instr=\"PAGE\"><w:r><w:t>1</w:t></w:r></w:fldSimple>"
      "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> SEQ </w:instrText></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>"
      "<w:sectPr/> ");
  const Document d = parse_owning(std::string(more), "d", "w:p");
  for (const Counted& n : {d.counts(), count_elements(d.root(), "w:p")}) {
    EXPECT_EQ(n.sections, 2u);
    EXPECT_EQ(n.fields, 2u);
    EXPECT_EQ(n.runs, 6u);
    EXPECT_EQ(n.elements, 21u);
    EXPECT_EQ(n.text_bytes, 10u);
  }
}

// A part written in pieces is the text written whole, whatever falls on a piece's edge: a
// character of several bytes, or a reference to one XML forbids (which is dropped).
TEST(XmlWrite, APartInPiecesIsThePartWhole) {
  for (size_t shift = 0; shift < 8; ++shift) {
    Document d = make("w:document", {{"w", W}});
    pugi::xml_node body = d.root().append_child("w:body");
    std::string text(shift, 'a');
    for (int i = 0; i < 120000; ++i) text += i % 7 == 0 ? "\x01" : i % 3 == 0 ? "\xF0\x9F\x98\x80" : "中&";
    body.append_child("w:t").text().set(text.c_str());
    const std::string whole = to_part_text(d, true);
    std::string pieces;
    size_t calls = 0;
    write_part_text(d.root(), true, [&](std::string_view s) {
      pieces += s;
      ++calls;
    });
    EXPECT_TRUE(pieces == whole) << shift;
    EXPECT_GT(calls, 3u);
    EXPECT_EQ(whole.find("&#"), std::string::npos);
  }
}

// Word opens no part with a DOCTYPE, and the entities it declares would come out as visible text.
TEST(XmlParse, ADoctypeIsRefusedAndNoEntityIsExpanded) {
  for (const std::string in : {"<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY x \"boom\">]>\n<a>&x;</a>",
                               "<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>", "<!-- c --><!DOCTYPE a><a/>"}) {
    SCOPED_TRACE(in);
    for (bool in_place : {false, true}) {
      try {
        in_place ? parse_owning(std::string(in), "word/document.xml", nullptr) : parse(in, "word/document.xml");
        ADD_FAILURE() << "a DOCTYPE was taken";
      } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "word/document.xml 含有文档类型声明（<!DOCTYPE …>），Word 文档的部件不允许这样的声明，文件可能被篡改");
      }
    }
  }
  // Without one an unknown reference is left as its text, never looked up.
  EXPECT_EQ(to_part_text(parse("<a>&x;</a>", "d")), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<a>&amp;x;</a>");
}

TEST(XmlSerialize, EscapesAndStaysWellFormed) {
  Document d = make("w:document", {{"w", W}});
  pugi::xml_node t = d.root().append_child("w:t");
  t.text().set("a<b>&c \"q\" 中\r\n");
  set_attr(t, "w:val", "x\"<&>\t\n'中");
  // Characters XML 1.0 cannot carry, set by code: dropped; a stray byte: U+FFFD.
  pugi::xml_node bad = d.root().append_child("w:bad");
  bad.text().set("a\x01" "b\x1F" "c\xEF\xBF\xBF" "d\xFF" "e");
  set_attr(bad, "v", "\x02ok");

  std::string s = serialize_node(d.root());
  EXPECT_EQ(s, "<w:document xmlns:w=\"" + W +
                   "\"><w:t w:val=\"x&quot;&lt;&amp;>&#09;&#10;'中\">a&lt;b&gt;&amp;c \"q\" 中\r\n</w:t>"
                   "<w:bad v=\"ok\">abcd\xEF\xBF\xBD" "e</w:bad></w:document>");
  Document again = parse(s, "again");
  EXPECT_EQ(attr(child(again.root(), "w:t"), "w:val"), "x\"<&>\t\n'中");

  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
  EXPECT_EQ(to_part_text(d, false), decl + s);
  EXPECT_EQ(to_part_text(d.root(), true), decl + "\n" + s);
}

std::string nested(const std::string& prefix, size_t depth) {
  std::string s = "<" + prefix + ":d xmlns:" + prefix + "=\"" + W + "\">";
  for (size_t i = 0; i < depth; ++i) s += "<" + prefix + ":x>";
  s += "<" + prefix + ":leaf/>";
  for (size_t i = 0; i < depth; ++i) s += "</" + prefix + ":x>";
  return s + "</" + prefix + ":d>";
}

TEST(XmlTree, DeepNestingNeedsNoStack) {
  const size_t depth = 100000;
  // "k" takes the renaming path through every level, "w" the fast one.
  for (const char* prefix : {"w", "k"}) {
    SCOPED_TRACE(prefix);
    Document d = parse(nested(prefix, depth), "deep.xml");
    EXPECT_EQ(descendants(d.root(), "w:x").size(), depth);
    EXPECT_TRUE(has_descendant(d.root(), "w:leaf"));
    size_t seen = 0;
    walk(d.root(), [&](pugi::xml_node) {
      ++seen;
      return true;
    });
    EXPECT_EQ(seen, depth + 1);
    EXPECT_EQ(serialize_node(d.root()), nested("w", depth));
  }
}

// Thousands of scopes open at once, closed together when the walk climbs out of them.
TEST(XmlTree, NestedDeclarationsCloseTogether) {
  const size_t depth = 3000;
  std::string in = "<w:d xmlns:w=\"" + W + "\">", out = in;
  for (size_t i = 0; i < depth; ++i) {
    in += "<k:x xmlns:k=\"" + W + "\">";
    out += "<w:x xmlns:w=\"" + W + (i + 1 < depth ? "\">" : "\"/>");
  }
  for (size_t i = 0; i < depth; ++i) {
    in += "</k:x>";
    if (i > 0) out += "</w:x>";
  }
  in += "<k:after/></w:d>";
  out += "<k:after/></w:d>";
  EXPECT_EQ(round_trip(in), out);
}

// Trees of every size made and freed out of order, from several threads at once: the tree
// memory hands out blocks, huge single values and returns them, and nothing is mixed up.
TEST(XmlTree, TreesOfEverySizeLiveAndDieInAnyOrder) {
  use_tree_memory();  // the sanitizer build has not installed it
  auto part = [](size_t runs, char c, size_t value_len) {
    std::string x = "<w:p xmlns:w=\"" + W + "\" w:v=\"" + std::string(value_len, c) + "\">";
    for (size_t i = 0; i < runs; ++i) x += "<w:r><w:t>" + std::string(1, c) + "</w:t></w:r>";
    return x + "</w:p>";
  };
  auto work = [&](char c) {
    std::vector<std::pair<std::string, Document>> live;
    for (size_t round = 0; round < 4; ++round) {
      // Small trees, one beyond a block, and a value of several MiB that gets a mapping of its own.
      for (auto [runs, len] : {std::pair<size_t, size_t>{3, 10}, {40000, 5}, {2, size_t(3) << 20}}) {
        std::string x = part(runs, c, len);
        live.emplace_back(x, parse(x, "p.xml"));
      }
      live.erase(live.begin() + static_cast<long>(round % live.size()));  // free one from the middle
      for (const auto& [x, d] : live) ASSERT_EQ(serialize_node(d.root()), x);
    }
  };
  std::vector<std::thread> threads;
  for (char c : {'a', 'b', 'c'}) threads.emplace_back(work, c);
  for (auto& t : threads) t.join();
}

TEST(XmlTree, WalkSkipsSubtreesAndSearchesInDocumentOrder) {
  Document d = parse("<r><a id=\"1\"><b id=\"2\"/></a><b id=\"3\"><a id=\"4\"/></b><a id=\"5\"/></r>", "d");
  std::vector<std::string> seen;
  walk(d.root(), [&](pugi::xml_node n) {
    seen.push_back(*attr(n, "id"));
    return std::strcmp(n.name(), "b") != 0;  // do not enter b
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3", "5"}));
  std::vector<std::string> as;
  for (auto n : descendants(d.root(), "a")) as.push_back(*attr(n, "id"));
  EXPECT_EQ(as, (std::vector<std::string>{"1", "4", "5"}));
  EXPECT_EQ(attr(first_descendant(d.root(), "b"), "id"), "2");
  EXPECT_EQ(children(d.root(), "a").size(), 2u);
  EXPECT_EQ(attr(child(d.root(), "b"), "id"), "3");
  EXPECT_FALSE(child(d.root(), "zz"));
  EXPECT_FALSE(first_descendant(d.root(), "r")) << "the node itself is not its descendant";
  EXPECT_FALSE(child(d.root(), "ab"));
}

// scan_elements emulates the skip that walk_elements makes by stepping: both must visit the same
// elements in the same order, whatever the visitor answers, on text, nested skips and a stop.
TEST(XmlTree, ScanVisitsWhatTheWalkVisits) {
  Document d = parse("<r><a id=\"1\">x<b id=\"2\"><a id=\"3\"/>y</b><c id=\"4\"/></a>z"
                     "<b id=\"5\"><b id=\"6\"><a id=\"7\"/></b></b><a id=\"8\"><c id=\"9\"/></a>"
                     "<c id=\"10\"/></r>",
                     "d");
  using Rule = std::function<Visit(pugi::xml_node)>;
  auto named = [](pugi::xml_node n, const char* nm) { return std::strcmp(n.name(), nm) == 0; };
  const std::pair<const char*, Rule> rules[] = {
      {"descend", [](pugi::xml_node) { return Visit::descend; }},
      {"skip b", [&](pugi::xml_node n) { return named(n, "b") ? Visit::skip : Visit::descend; }},
      {"skip a", [&](pugi::xml_node n) { return named(n, "a") ? Visit::skip : Visit::descend; }},
      {"skip the leaves c", [&](pugi::xml_node n) { return named(n, "c") ? Visit::skip : Visit::descend; }},
      {"stop at 7", [](pugi::xml_node n) { return *attr(n, "id") == "7" ? Visit::stop : Visit::descend; }},
      {"skip b, stop at 9",
       [&](pugi::xml_node n) {
         if (*attr(n, "id") == "9") return Visit::stop;
         return named(n, "b") ? Visit::skip : Visit::descend;
       }},
  };
  for (const auto& r : rules) {
    const char* what = r.first;
    const Rule& rule = r.second;  // clang 14 lets no lambda capture a structured binding
    std::vector<std::string> walked, scanned;
    walk_elements(d.root(), [&](pugi::xml_node n) { return walked.push_back(*attr(n, "id")), rule(n); });
    scan_elements(d.root(), [&](pugi::xml_node n) { return scanned.push_back(*attr(n, "id")), rule(n); });
    EXPECT_EQ(scanned, walked) << what;
  }
  std::vector<std::string> below_a;
  scan_elements(child(d.root(), "a"), [&](pugi::xml_node n) { return below_a.push_back(*attr(n, "id")), Visit::descend; });
  EXPECT_EQ(below_a, (std::vector<std::string>{"2", "3", "4"})) << "only the subtree, not the node itself";
  int none = 0;
  scan_elements(pugi::xml_node(), [&](pugi::xml_node) { return ++none, Visit::descend; });
  EXPECT_EQ(none, 0);
}

// The searches by name hand the name to pugixml's own lookups where they can: they must find
// what a search step by step finds, on nodes of every kind (a processing instruction and an
// element without a name, made by code, as well) and for names of every length.
TEST(XmlTree, SearchesByNameFindWhatAStepByStepSearchFinds) {
  const std::string long_name = "w:" + std::string(61, 'L');  // 63 bytes; one more does not fit
  std::vector<std::string> names = {"w:p", "w:pPr", "w:r", "w:rFonts", "w:sectPr", "w:instrText", "mc:AlternateContent",
                                    "abcdefghijklmnop", "abcdefghijklmnopq", long_name, long_name + "M", "a"};
  std::string x = "<w:d xmlns:w=\"" + W + "\" xmlns:mc=\"" + MC + "\">";
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& n = names[i];
    x += "<" + n + " " + (n == "a" ? "w:v" : n) + "=\"" + std::to_string(i) + "\" b=\"x\">t<![CDATA[c]]><" + n + "/></" + n + ">";
  }
  Document d = parse(x + "</w:d>", "d");
  pugi::xml_node root = d.root();
  // Nodes of other kinds with an element's name, and an element without one.
  root.prepend_child(pugi::node_pi).set_name("w:p");
  root.append_child(pugi::node_pi).set_name("w:r");
  first_descendant(root, "w:r").prepend_child(pugi::node_pi).set_name("w:r");
  root.append_child(pugi::node_element);
  root.append_child(pugi::node_comment).set_value("w:p");
  root.append_child("w:p").append_attribute("").set_value("nameless");

  auto same = [](const char* name, std::string_view q) { return std::string_view(name) == q; };
  auto step_children = [&](pugi::xml_node p, std::string_view q) {
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node c = p.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element && same(c.name(), q)) out.push_back(c);
    return out;
  };
  auto step_descendants = [&](pugi::xml_node top, std::string_view q) {
    std::vector<pugi::xml_node> out;
    walk_elements(top, [&](pugi::xml_node n) {
      if (same(n.name(), q)) out.push_back(n);
      return Visit::descend;
    });
    return out;
  };
  auto step_attr = [&](pugi::xml_node n, std::string_view q) -> std::optional<std::string> {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
      if (same(a.name(), q)) return std::string(a.value());
    return std::nullopt;
  };
  std::vector<std::string> queries = names;
  for (const std::string& n : names) {
    queries.push_back(n.substr(0, n.size() - 1));
    queries.push_back(n + "x");
  }
  for (const char* q : {"", "b", "w:d", "zz", "w", "w:", "w:v"}) queries.push_back(q);
  queries.push_back(std::string("zz\0w", 4));  // a NUL in the name: the search step by step
  std::vector<pugi::xml_node> scopes = step_descendants(root, "w:p");
  scopes.push_back(root);
  scopes.push_back(pugi::xml_node());
  for (const std::string& q : queries) {
    SCOPED_TRACE("\"" + q + "\"");
    for (pugi::xml_node s : scopes) {
      const auto kids = step_children(s, q);
      EXPECT_EQ(children(s, q), kids);
      EXPECT_EQ(child(s, q), kids.empty() ? pugi::xml_node() : kids.front());
      const auto below = step_descendants(s, q);
      EXPECT_EQ(descendants(s, q), below);
      EXPECT_EQ(first_descendant(s, q), below.empty() ? pugi::xml_node() : below.front());
      EXPECT_EQ(has_descendant(s, q), !below.empty());
      if (q.find('\0') == std::string::npos)
        EXPECT_EQ(child(s, q.c_str()), kids.empty() ? pugi::xml_node() : kids.front());
    }
    for (pugi::xml_node n : step_descendants(root, names.front())) {
      EXPECT_EQ(attr(n, q), step_attr(n, q));
      EXPECT_EQ(attr_view(n, q), step_attr(n, q));
    }
    for (const std::string& n : names) {
      for (pugi::xml_node e : step_children(root, n)) {
        EXPECT_EQ(attr(e, q), step_attr(e, q));
        auto v = attr_view(e, q);
        EXPECT_EQ(v ? std::optional<std::string>(std::string(*v)) : std::nullopt, step_attr(e, q));
        if (q.find('\0') != std::string::npos) continue;
        // A name given as a C string finds the same.
        EXPECT_EQ(attr(e, q.c_str()), step_attr(e, q));
        auto cv = attr_view(e, q.c_str());
        EXPECT_EQ(cv ? std::optional<std::string>(std::string(*cv)) : std::nullopt, step_attr(e, q));
        auto set = step_attr(e, q);
        EXPECT_EQ(attr_nonempty(e, q.c_str()), set && !set->empty() ? set : std::nullopt);
        EXPECT_EQ(attr_nonempty(e, q.c_str()), attr_nonempty(e, std::string_view(q)));
      }
    }
  }
  // set_attr changes the attribute it finds, else adds one.
  for (const std::string& n : names) {
    pugi::xml_node e = child(root, n);
    const size_t before = std::distance(e.attributes_begin(), e.attributes_end());
    set_attr(e, "b", "y");
    set_attr(e, n + "x", "new");
    EXPECT_EQ(step_attr(e, "b"), "y");
    EXPECT_EQ(step_attr(e, n + "x"), "new");
    EXPECT_EQ(static_cast<size_t>(std::distance(e.attributes_begin(), e.attributes_end())), before + 1);
    set_attr(e, "b", std::string_view("v\0w", 3));  // stored as a C string
    EXPECT_EQ(step_attr(e, "b"), "v");
    set_attr(e, "b", "");
    EXPECT_EQ(step_attr(e, "b"), "");
  }
}

TEST(XmlTree, Attributes) {
  Document d = parse("<r a=\"\" b=\"1\"/>", "d");
  EXPECT_EQ(attr(d.root(), "a"), "");
  EXPECT_EQ(attr_nonempty(d.root(), "a"), std::nullopt);
  EXPECT_EQ(attr_nonempty(d.root(), "b"), "1");
  EXPECT_EQ(attr(d.root(), "c"), std::nullopt);
  set_attr(d.root(), "b", "2");
  set_attr(d.root(), "w:c", "3");
  EXPECT_EQ(serialize_node(d.root()), "<r a=\"\" b=\"2\" w:c=\"3\"/>");
}

TEST(XmlTree, NodeTextJoinsOwnTextAndCdata) {
  Document d = parse("<r>a<![CDATA[<b>]]><x>not mine</x>c</r>", "d");
  EXPECT_EQ(node_text(d.root()), "a<b>c");
}

std::string child_names(pugi::xml_node n) {
  std::string s;
  for (auto c : n.children()) {
    if (c.type() == pugi::node_element) s += std::string(s.empty() ? "" : " ") + c.name();
  }
  return s;
}

TEST(XmlTree, InsertInSchemaOrder) {
  const std::vector<std::string_view> order = {"w:pStyle", "w:keepNext", "w:spacing", "w:ind", "w:jc", "w:rPr"};
  struct Case {
    const char* before;
    const char* insert;
    const char* after;
  };
  const std::vector<Case> cases = {
      {"", "w:ind", "w:ind"},
      {"w:pStyle w:jc", "w:ind", "w:pStyle w:ind w:jc"},
      {"w:jc", "w:pStyle", "w:pStyle w:jc"},
      {"w:pStyle w:spacing", "w:rPr", "w:pStyle w:spacing w:rPr"},
      {"w:ind w:ind", "w:ind", "w:ind w:ind w:ind"},
      {"w:pStyle w14:ext", "w:jc", "w:pStyle w:jc w14:ext"},  // unknown names come after the known
      {"w:pStyle w14:ext", "w15:other", "w:pStyle w14:ext w15:other"},
      {"w:rPr w:pStyle", "w:jc", "w:jc w:rPr w:pStyle"},  // out of order: before the first successor
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " + " + c.insert);
    Document d = make("w:pPr", {{"w", W}});
    std::istringstream is(c.before);
    std::string name;
    while (is >> name) d.root().append_child(name.c_str());
    pugi::xml_node added = insert_in_order(d.root(), c.insert, order);
    EXPECT_STREQ(added.name(), c.insert);
    EXPECT_EQ(child_names(d.root()), c.after);

    Document d2 = make("w:pPr", {{"w", W}});
    std::istringstream is2(c.before);
    while (is2 >> name) d2.root().append_child(name.c_str());
    Document src = make(c.insert);
    src.root().append_attribute("w:val").set_value("x");
    pugi::xml_node copied = insert_copy_in_order(d2.root(), src.root(), order);
    EXPECT_EQ(attr(copied, "w:val"), "x");
    EXPECT_EQ(child_names(d2.root()), c.after);
  }
}

TEST(XmlTree, InsertAtIndexAndChildIndex) {
  Document d = parse("<r> <a/> <b/> </r>", "d");  // white space between the elements counts for nothing
  insert_child_at(d.root(), "first", 0);
  insert_child_at(d.root(), "mid", 2);
  insert_child_at(d.root(), "last", 99);
  EXPECT_EQ(child_names(d.root()), "first a mid b last");
  EXPECT_EQ(child_index(child(d.root(), "first")), 0u);
  EXPECT_EQ(child_index(child(d.root(), "mid")), 2u);
  EXPECT_EQ(child_index(child(d.root(), "last")), 4u);
}

TEST(XmlTree, LookupNamespace) {
  Document d = parse("<r xmlns=\"urn:d\" xmlns:p=\"urn:p\"><s xmlns=\"\"><t/></s></r>", "d");
  pugi::xml_node t = first_descendant(d.root(), "t");
  EXPECT_EQ(lookup_namespace(t, "p"), "urn:p");
  EXPECT_EQ(lookup_namespace(t, ""), std::nullopt);
  EXPECT_EQ(lookup_namespace(d.root(), ""), "urn:d");
  EXPECT_EQ(lookup_namespace(t, "xml"), std::string(ns::XML));
  EXPECT_EQ(lookup_namespace(t, "q"), std::nullopt);
}

TEST(XmlTree, MakeDeclaresNamespaces) {
  Document d = make("Types", {{"", ns::CT}});
  EXPECT_EQ(to_part_text(d), std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types xmlns=\"") +
                                 ns::CT + "\"/>");
  Document moved = std::move(d);
  EXPECT_STREQ(moved.root().name(), "Types");
}

// Word's own parts already use the usual prefixes: loading and writing them changes no name.
TEST(XmlCorpus, RealPartsKeepTheirMeaning) {
  for (const char* rel : {"theses/swjtu-2023-full.docx", "templates/dlnu-professional-master-template-comments.docx"}) {
    DORVANE_CORPUS_FILE_OR_SKIP(path, rel);
    SCOPED_TRACE(rel);
    zip::Reader z(path);
    size_t parts = 0;
    for (const std::string& name : z.names()) {
      if (!(name.size() > 4 && (name.ends_with(".xml") || name.ends_with(".rels")))) continue;
      SCOPED_TRACE(name);
      std::string bytes = z.read(name);
      Document d = parse(bytes, name);
      std::string out = serialize_node(d.root());
      EXPECT_EQ(raw_meaning(out), raw_meaning(bytes));
      ++parts;
    }
    EXPECT_GT(parts, 5u);
  }
}

}  // namespace
}  // namespace dorvane::xml
