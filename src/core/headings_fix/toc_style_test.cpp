/*
 * Checks style lookup, contents detection, style setting and heading style resolution on small XML
 * fragments and hand-built style maps. Each fragment is wrapped by frag, which offers a node to
 * pass in and, through str(), the markup to compare afterwards. Two helpers build the shared
 * inputs: a styles map from id and name pairs, and the runs of one complete complex field. The
 * expected values also pin down precedence, such as residue text over the heading exemption and a
 * matching style name over a matching id.
 */
#include "core/headings_fix/toc_style.hpp"

#include <gtest/gtest.h>

#include "core/headings_fix/fix_test_util.hpp"

namespace dorvane::headings_fix {
namespace {

using testutil::frag;

// A null name leaves the record without a name, which differs from an id that has no record at
// all. Pairs are put in as listed; order matters to the resolver when two names fit the same
// level.
docxutils::StylesMap styles(std::initializer_list<std::pair<const char*, const char*>> items) {
  docxutils::StylesMap m;
  for (const auto& [id, name] : items) {
    docxutils::StyleRecord r;
    if (name) r.name = name;
    m.put(std::string(id), r);
  }
  return m;
}

// Builds begin, instruction, separator, a result run "1" and end. The instruction is pasted in
// unescaped, so it must already be valid XML text: quotes may stay, but a bare ampersand or
// less-than sign would break the fragment.
std::string field(const std::string& instr) {
  return R"(<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve">)" + instr +
         R"(</w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>1</w:t></w:r>)"
         R"(<w:r><w:fldChar w:fldCharType="end"/></w:r>)";
}

TEST(CurStyleId, OnlyTheParagraphsOwnPStyle) {
  EXPECT_EQ(_cur_style_id(frag(R"(<w:p><w:pPr><w:pStyle w:val="2"/></w:pPr></w:p>)").node), "2");
  EXPECT_EQ(_cur_style_id(frag(R"(<w:p><w:pPr><w:jc w:val="left"/></w:pPr></w:p>)").node), std::nullopt);
  // A w:pStyle without w:val gives nullopt, not an empty string.
  EXPECT_EQ(_cur_style_id(frag(R"(<w:p><w:pPr><w:pStyle/></w:pPr></w:p>)").node), std::nullopt);
  // Here w:pStyle sits inside w:rPr, one level too deep, and the lookup follows direct children
  // only.
  EXPECT_EQ(_cur_style_id(frag(R"(<w:p><w:pPr><w:rPr><w:pStyle w:val="x"/></w:rPr></w:pPr></w:p>)").node), std::nullopt);
  EXPECT_EQ(_cur_style_id(frag("<w:p/>").node), std::nullopt);
}

// The spaces inside w:t survive, which shows that no trimming happens: the blank before "绪论" is
// the end of the first w:t. Text inside w:hyperlink counts, while the instruction text "PAGE" does
// not.
TEST(TextOf, WtTextOnly) {
  EXPECT_EQ(_text_of(frag(R"(<w:p><w:r><w:t xml:space="preserve"> 第1章 </w:t><w:tab/><w:instrText>PAGE</w:instrText></w:r>)"
                          R"(<w:hyperlink><w:r><w:t>绪论</w:t></w:r></w:hyperlink><w:r><w:t/></w:r></w:p>)")
                         .node),
            " 第1章 绪论");
  EXPECT_EQ(_text_of(frag("<w:p><w:r><w:br/></w:r></w:p>").node), "");
}

TEST(IsTocStyle, ByNameWithTheHeadingExemption) {
  const auto m = styles({{"21", "toc 1"}, {"22", "TOC 2"}, {"23", "目录 1"}, {"24", "Table of Contents"},
                         {"25", "TOC Heading"}, {"26", "toc1"}, {"27", "Heading 1"}, {"28", "tocHeading"},
                         {"29", "toc标题"}, {"30", "toc"}, {"31", nullptr}});
  for (const char* id : {"21", "22", "23", "24", "25", "30"}) EXPECT_TRUE(_is_toc_style(std::string(id), &m)) << id;
  // Ids 26, 28 and 29 have a word character right after "toc", so the word boundary fails; 31 has
  // no name. "TOC1" is not in the map, which shows that an id that looks like a contents style
  // counts for nothing.
  for (const char* id : {"26", "27", "28", "29", "31", "TOC1", ""}) EXPECT_FALSE(_is_toc_style(std::string(id), &m)) << id;
  EXPECT_FALSE(_is_toc_style(std::nullopt, &m));
  EXPECT_FALSE(_is_toc_style(std::string("21"), nullptr));
  // Only the listed id is exempt: 21 stops counting as a contents style, while 22 still does.
  const std::set<std::string> heading{"21"};
  EXPECT_FALSE(_is_toc_style(std::string("21"), &m, &heading));
  EXPECT_TRUE(_is_toc_style(std::string("22"), &m, &heading));
}

TEST(ParaHasTocField, ContentsFieldsOnly) {
  struct Case {
    std::string body;
    bool want;
  };
  // "protocol" and "stock" contain the letters "toc" inside a word, so they guard the anchoring at
  // the start of the instruction, and "TOCX" guards the word boundary after it. The web link fails
  // because a HYPERLINK needs an \l switch pointing at a _Toc bookmark. The fldSimple row writes
  // its quotes as entities because the instruction is an attribute value there.
  const Case cases[] = {
      {field(R"( TOC \o "1-3" \h \z \u )"), true},
      {field(R"( toc \h \z \u )"), true},
      {field(R"( PAGEREF _Toc123456 \h )"), true},
      {field(R"( HYPERLINK \l "_Toc123456" )"), true},
      {R"(<w:fldSimple w:instr=" TOC \o &quot;1-3&quot; "><w:r><w:t>x</w:t></w:r></w:fldSimple>)", true},
      {field(" PAGE "), false},
      {field(R"( PAGEREF _Ref123 \h )"), false},
      {field(R"( HYPERLINK "http://example.com/toc" )"), false},
      {field(" MACROBUTTON protocol "), false},
      {field(" DOCPROPERTY stock "), false},
      {field(" TOCX "), false},
      {"<w:r><w:t>TOC</w:t></w:r>", false},
      {"", false},
      // One instruction split over several runs is judged whole.
      {R"(<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText> PAGE</w:instrText></w:r>)"
       R"(<w:r><w:instrText>REF _Toc1 \h </w:instrText></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r>)",
       true},
      // A field nested in another one.
      {R"(<w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText> IF </w:instrText></w:r>)" +
           field(R"( PAGEREF _Toc9 )") + R"(<w:r><w:fldChar w:fldCharType="end"/></w:r>)",
       true},
      // The instruction of a field that began in an earlier paragraph.
      {R"(<w:r><w:instrText> TOC \o "1-3" </w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r>)", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_para_has_toc_field(frag("<w:p>" + c.body + "</w:p>").node), c.want) << c.body;
  }
}

TEST(IsTocPara, ResidueStyleOrField) {
  const auto m = styles({{"H1", "heading 1"}, {"T1", "toc 1"}});
  // T1 is named "toc 1" yet listed as a heading style, so the two checks on "绪论" below differ only
  // in the last argument: with the set the paragraph is left out, with nullptr it counts.
  const std::set<std::string> heading{"H1", "T1"};
  // Residue decides even for a profile heading style.
  EXPECT_TRUE(_is_toc_para(frag(R"(<w:p><w:pPr><w:pStyle w:val="H1"/></w:pPr><w:r><w:t>1 绪论1</w:t></w:r></w:p>)").node,
                           &m, &heading));
  EXPECT_FALSE(_is_toc_para(frag(R"(<w:p><w:pPr><w:pStyle w:val="T1"/></w:pPr><w:r><w:t>绪论</w:t></w:r></w:p>)").node,
                            &m, &heading));
  EXPECT_TRUE(_is_toc_para(frag(R"(<w:p><w:pPr><w:pStyle w:val="T1"/></w:pPr><w:r><w:t>绪论</w:t></w:r></w:p>)").node,
                           &m, nullptr));
  EXPECT_TRUE(_is_toc_para(frag("<w:p>" + field(" PAGEREF _Toc1 \\h ") + "</w:p>").node, &m, &heading));
  EXPECT_FALSE(_is_toc_para(frag("<w:p><w:r><w:t>第1章 绪论</w:t></w:r></w:p>").node, &m, &heading));
}

TEST(SetStyle, CreatesOrUpdatesPStyleFirst) {
  auto a = frag("<w:p><w:r><w:t>x</w:t></w:r></w:p>");
  _set_style(FixContext{}, a.node, "Heading1");
  EXPECT_EQ(a.str(), R"(<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t>x</w:t></w:r></w:p>)");
  // With w:pPr present but no w:pStyle, the new element must land before w:jc, not after it.
  auto b = frag(R"(<w:p><w:pPr><w:jc w:val="left"/></w:pPr></w:p>)");
  _set_style(FixContext{}, b.node, "2");
  EXPECT_EQ(b.str(), R"(<w:p><w:pPr><w:pStyle w:val="2"/><w:jc w:val="left"/></w:pPr></w:p>)");
  // An existing w:pStyle is updated in place: it stays behind w:keepNext and keeps its extra
  // attribute.
  auto c = frag(R"(<w:p><w:pPr><w:keepNext/><w:pStyle w:val="a" w:x="1"/></w:pPr></w:p>)");
  _set_style(FixContext{}, c.node, "Normal");
  EXPECT_EQ(c.str(), R"(<w:p><w:pPr><w:keepNext/><w:pStyle w:val="Normal" w:x="1"/></w:pPr></w:p>)");
  // With modify off not even an empty w:pPr may appear, so the markup must come back unchanged.
  FixContext off;
  off.modify = false;
  auto d = frag("<w:p><w:r><w:t>x</w:t></w:r></w:p>");
  _set_style(off, d.node, "Heading1");
  EXPECT_EQ(d.str(), "<w:p><w:r><w:t>x</w:t></w:r></w:p>");
}

TEST(ResolveHeadingStyle, WantedIdOrTheFirstStyleNamedForTheLevel) {
  // Both "a1" and "b2" fit level 2, and "a1" wins by coming first. "t2" is a contents style, "d4"
  // has a trailing word, and "e5" writes its number as a Chinese numeral, so none of these fits a
  // level.
  const auto m = styles({{"t2", "toc 2"}, {"a1", "2级标题"}, {"b2", "Heading 2"}, {"c3", " Heading 1 "},
                         {"d4", "heading 2 char"}, {"e5", "二级标题"}, {"f6", "标题3"}});
  EXPECT_EQ(_resolve_heading_style(std::string("X"), &m, Json(2)), "a1");
  EXPECT_EQ(_resolve_heading_style(std::string("X"), &m, Json(2.0)), "a1");
  // The fraction is cut, not rounded: rounding would look for level 3 and return "f6".
  EXPECT_EQ(_resolve_heading_style(std::string("X"), &m, Json(2.7)), "a1");
  EXPECT_EQ(_resolve_heading_style(std::string("X"), &m, Json("2")), "a1");
  EXPECT_EQ(_resolve_heading_style(std::string("X"), &m, Json(1)), "c3");
  EXPECT_EQ(_resolve_heading_style(std::string("X"), &m, Json(3)), "f6");
  EXPECT_EQ(_resolve_heading_style(std::string("X"), &m, Json(4)), "X");
  EXPECT_EQ(_resolve_heading_style(std::string("t2"), &m, Json(2)), "t2");  // defined: kept
  EXPECT_EQ(_resolve_heading_style(std::string(""), &m, Json(2)), "");
  EXPECT_EQ(_resolve_heading_style(std::nullopt, &m, Json(2)), std::nullopt);
  EXPECT_EQ(_resolve_heading_style(std::string("X"), nullptr, Json(2)), "X");
  // Both names hold a level 2 wording next to a contents word, so neither is taken and the
  // undefined target comes back.
  const auto toc_named = styles({{"z", "toc heading 2"}, {"y", "目录2级标题"}});
  EXPECT_EQ(_resolve_heading_style(std::string("X"), &toc_named, Json(2)), "X");
}

// With the template style's name: the thesis's style of that name wins over the same id, and an id
// the thesis uses for another style is never taken.
TEST(ResolveHeadingStyle, TemplateStyleByNameNeverOverAnotherStyle) {
  // "4-1" is defined so that the numbering has to skip a taken id and reach "4-2". The name of "k"
  // matches none of the level 3 wordings, so its row can only be answered by the name comparison;
  // by level, "3" would be returned.
  const auto m = styles({{"1", "heading 1"}, {"2", "heading 2"}, {"3", "heading 3"}, {"4", "heading 4"},
                         {"4-1", "x"}, {"k", "论文三级标题"}});
  struct Case {
    const char* target;
    const char* name;
    int lvl;
    const char* want;
  } cases[] = {
      {"4", "heading 3", 3, "3"},        // the thesis's heading 3, not its heading 4 of the template's id
      {"3", " Heading 2 ", 2, "2"},      // names compared trimmed and lower-cased
      {"k", "论文三级标题", 3, "k"},      // same id, same name
      {"9", "heading 3", 3, "3"},        // the name finds the style whatever id the template used
      {"4", "自定义三级", 3, "3"},        // no style of that name: the level's name
      {"4", "自定义五级", 5, "4-2"},      // nothing for the level and id 4 taken: a free id
      {"z", "自定义五级", 5, "z"},        // a free id is the template's own
  };
  for (const Case& c : cases)
    EXPECT_EQ(_resolve_heading_style(std::string(c.target), &m, Json(c.lvl), c.name), c.want) << c.target << " " << c.name;
}

}  // namespace
}  // namespace dorvane::headings_fix
