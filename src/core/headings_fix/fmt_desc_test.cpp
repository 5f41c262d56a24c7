/*
 * Table-driven checks that pin the exact Chinese wording of change records. One table feeds
 * requirement JSON to the summary of a profile's format; the other feeds paragraph XML to the
 * description of explicit formatting. Each paragraph goes through both entry points, the one that
 * walks the tree and the one that takes a ready run list, so the two cannot drift apart.
 */
#include "core/headings_fix/fmt_desc.hpp"

#include <gtest/gtest.h>

#include "base/xml.hpp"

#include "support/fragment.hpp"

namespace dorvane::headings_fix {
namespace {

using testutil::frag;
using testutil::J;

TEST(FmtSummary, DescribesFontSizeIndentAndExactLine) {
  // An unset font, size or line value drops its entry, as line_val 0 does, while a first-line
  // indent is always reported, with 0 for a missing or null count. Text that is no number also
  // prints as 0.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"zh_font":"黑体","size":"小三","indent_type":"first","indent_chars":2,"line_rule":"exact","line_val":20})",
       "字体黑体 / 字号小三 / 首行缩进2字符 / 固定值20磅"},
      {R"({"indent_type":"first"})", "首行缩进0字符"},
      {R"({"indent_type":"first","indent_chars":null})", "首行缩进0字符"},
      {R"({"indent_type":"first","indent_chars":"1.5"})", "首行缩进1.5字符"},
      {R"({"line_rule":"exact","line_val":0})", "（同模板）"},
      {R"({"line_rule":"exact"})", "（同模板）"},
      {R"({"line_rule":"auto","line_val":360})", "（同模板）"},
      {R"({"line_rule":"atLeast","line_val":20})", "（同模板）"},
      {R"({"line_rule":"exact","line_val":"多"})", "固定值0磅"},
      {R"({"size":"12pt","zh_font":""})", "字号12pt"},
      {R"({"size":10.5})", "字号10.5"},
      {"{}", "（同模板）"},
      {R"({"en_font":"Arial","sz":24,"bold":true,"align":"center","before_pt":6,"after_pt":6,"hanging_cm":1})", "（同模板）"},
  };
  for (const auto& [spec, want] : cases) EXPECT_EQ(_fmt_summary(J(spec)), want) << spec;
}

TEST(CurrentFmt, FirstFontAndSizeThenTheIndent) {
  // Font and size are sought independently, so 楷体 can come from the second run and 14pt from the
  // first. Half-points are halved downwards: 21 gives 10pt. A size of 0 is not printed yet still
  // blocks the later 24, whereas "10.5" is passed over and 28 is used.
  const std::pair<const char*, const char*> cases[] = {
      {R"(<w:p><w:r><w:t>a</w:t></w:r><w:r><w:rPr><w:rFonts w:eastAsia="宋体"/><w:sz w:val="24"/></w:rPr></w:r>)"
       R"(<w:r><w:rPr><w:rFonts w:eastAsia="黑体"/><w:sz w:val="32"/></w:rPr></w:r></w:p>)",
       "字体宋体 / 字号12pt / 无缩进"},
      {"<w:p/>", "无缩进"},
      {R"(<w:p><w:r><w:rPr><w:sz w:val="0"/></w:rPr></w:r><w:r><w:rPr><w:sz w:val="24"/></w:rPr></w:r></w:p>)", "无缩进"},
      {R"(<w:p><w:r><w:rPr><w:sz w:val="21"/></w:rPr></w:r></w:p>)", "字号10pt / 无缩进"},
      {R"(<w:p><w:r><w:rPr><w:sz w:val="10.5"/></w:rPr></w:r><w:r><w:rPr><w:sz w:val="28"/></w:rPr></w:r></w:p>)", "字号14pt / 无缩进"},
      {R"(<w:p><w:r><w:rPr><w:rFonts w:eastAsia=""/><w:sz w:val="28"/></w:rPr></w:r><w:r><w:rPr><w:rFonts w:eastAsia="楷体"/></w:rPr></w:r></w:p>)",
       "字体楷体 / 字号14pt / 无缩进"},
      {R"(<w:p><w:pPr><w:ind w:firstLine="480"/></w:pPr></w:p>)", "无缩进"},
      {R"(<w:p><w:pPr><w:ind w:firstLineChars="200"/></w:pPr></w:p>)", "有缩进"},
      {R"(<w:p><w:pPr><w:ind w:firstLineChars=""/></w:pPr></w:p>)", "无缩进"},
  };
  for (const auto& [p, want] : cases) {
    EXPECT_EQ(_current_fmt(frag(p).node, J("{}")), want) << p;
    // The fragment stays in a named variable because its node and the run list are handles into
    // the document it owns.
    auto f = frag(p);
    EXPECT_EQ(_current_fmt_of(f.node, xml::descendants(f.node, "w:r")), want) << p;
  }
}

}  // namespace
}  // namespace dorvane::headings_fix
