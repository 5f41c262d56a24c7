// A program listing in a thesis, in any language, is the student's text to the last blank: the
// profile takes no sample from it, the check finds no body fault in it, and neither the fix nor
// the reference rewrite changes a character or the look of any of its lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "base/text.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/format_checker/diagnose.hpp"
#include "core/format_profile/extract.hpp"
#include "core/headings_fix/fix.hpp"
#include "core/ref_reformat/writeback.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using testing::para;
using testing::style;

const std::string kStyles =
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/>)"
    R"(<w:rPr><w:sz w:val="21"/></w:rPr></w:style>)" +
    style("Heading1", "heading 1", R"(<w:outlineLvl w:val="0"/>)");
const std::string kProse = R"(<w:sz w:val="24"/>)";
const std::string kCode = R"(<w:rFonts w:ascii="Times New Roman" w:eastAsia="宋体"/><w:sz w:val="18"/>)";

const Json kProfile = Json::parse(R"({
  "levels": {"body": {"zh_font": "宋体", "sz": 24, "size": "小四", "indent_chars": 2},
             "reference": {"zh_font": "宋体", "sz": 21, "size": "五号"}}})");

struct Layout {
  const char* name;
  std::vector<std::string> code;
};

// The listings as theses print them: indented by blanks, Chinese in strings and comments.
const Layout kLayouts[] = {
    {"vue",
     {"<template>", "  <div class=\"notice\">", "    <el-input", "     v-model=\"searchModel.noticeTitle\"",
      "     placeholder=\"请输入公告标题,关键词\"", "     clearable", "    />",
      "    <el-button type=\"primary\" @click=\"search\">查询</el-button>", "    <el-pagination",
      "     @current-change=\"handleCurrentChange\"", "   :total=\"searchModel.total\"", "    >", "    </el-pagination>",
      "  </div>", "</template>"}},
    {"sql-shell",
     {"CREATE TABLE `notice` (", "  `id` int(11) NOT NULL AUTO_INCREMENT,",
      "  `title` varchar(100) NOT NULL COMMENT '标题,名称',", "  PRIMARY KEY (`id`)", ");",
      "SELECT id, title FROM notice WHERE status = 1", "npm install element-ui --save", "$ docker run -d -p 8080:80 nginx"}},
    {"python-config",
     {"def getNextUrl(self):", "    global pageNum #设置全局变量页数", "    pageNum +=1",
      "    if self.hostNo == HOST_SCCNN_IMG:", "        url = 'so.sccnn.com/search/%s/%d.html' %(self.title, pageNum)",
      "    print(\"创建文件夹,成功\")", "    return url", "server:", "  port: 8080",
      "spring.datasource.url=jdbc:mysql://localhost:3306/db"}},
    {"java",
     {"public class NoticeController {", "    @Autowired", "    private NoticeService noticeService;",
      "    String name = \"张三,李四\";", "    return noticeService.page(query);", "}"}},
};

const std::vector<std::string> kBodyProse = {"本章介绍系统的实现，前端采用Vue框架，后端采用Spring Boot框架。",
                                             "页面的核心代码如下：", "以上代码实现了公告的查询与分页显示功能。"};

fs::path write_layout(const Layout& l, const fs::path& dir) {
  std::string body = para("第一章 系统实现", "Heading1") + para(kBodyProse[0], "", "", kProse) +
                     para(kBodyProse[1], "", "", kProse);
  for (const std::string& c : l.code) body += para(c, "", "", kCode);
  body += para(kBodyProse[2], "", "", kProse) + para("参考文献", "Heading1") +
          para("[1] 作者甲. 题名第1章第1条[J]. 某学报, 2010, 3(2): 1-9.") + para("致谢", "Heading1") +
          para("感谢导师的指导。", "", "", kProse);
  return testing::DocxBuilder().styles(kStyles).body(body).write(dir / (std::string(l.name) + ".docx"));
}

// Each code line's paragraph, as XML, in a document's order.
std::vector<std::string> code_paragraphs(const fs::path& path, const Layout& l) {
  docxutils::Thesis t = docxutils::load_thesis(path);
  std::vector<std::string> out;
  for (const auto& p : t.paras)
    for (const std::string& c : l.code)
      if (p.text == c) out.push_back(xml::serialize_node(p.elem));
  return out;
}

TEST(Listings, EveryToolLeavesEveryCodeLineAsWritten) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    const fs::path dir = testing::scratch_dir(std::string("listing-") + l.name);
    const fs::path src = write_layout(l, dir);
    const std::vector<std::string> written = code_paragraphs(src, l);
    ASSERT_EQ(written.size(), l.code.size());

    // Profile: the body's size is the prose's, though the listing has more lines at its own size.
    EXPECT_EQ(format_profile::extract(src)["levels"]["body"].value("sz", 0), 24);

    // Check: no finding names a code line.
    {
      docxutils::Thesis t = docxutils::load_thesis(src);
      for (const auto& i : format_checker::_diagnose(t, kProfile).all)
        for (pugi::xml_node p : i.paras)
          EXPECT_THAT(l.code, ::testing::Not(::testing::Contains(docxutils::para_text(p)))) << i.msg;
    }

    // Fix: no record for a code line, and each keeps its text and look; the prose is fixed.
    {
      docxutils::Thesis t = docxutils::load_thesis(src);
      Json profile = kProfile;
      std::ostringstream err;
      const fs::path fixed = dir / "fixed.docx";
      const auto res = headings_fix::fix(t, src, fixed, profile,
                                         headings_fix::FixContext{.modify = true, .add_comments = false, .author = ""}, err);
      bool prose_fixed = false;
      for (const auto& c : res.applied) {
        if (!c._para) continue;
        const std::string txt = docxutils::para_text(c._para);
        EXPECT_THAT(l.code, ::testing::Not(::testing::Contains(txt))) << c.kind;
        prose_fixed = prose_fixed || (c.kind == "body" && txt == kBodyProse[0]);
      }
      EXPECT_TRUE(prose_fixed);
      EXPECT_EQ(code_paragraphs(fixed, l), written);
    }

    // Reference rewrite: the listing is outside the list.
    {
      std::ostringstream out, err;
      const fs::path rewritten = dir / "refs.docx";
      ASSERT_EQ(ref_reformat::main({"ref-reformat", src.string(), "-o", rewritten.string()}, out, err), 0) << out.str();
      EXPECT_EQ(code_paragraphs(rewritten, l), written);
    }
  }
}

}  // namespace
}  // namespace dorvane
