#include "core/docxutils/code_lines.hpp"

#include <gtest/gtest.h>

#include "support/docx_fixture.hpp"

namespace dorvane::docxutils {
namespace {

// Lines of listings as theses print them, and the prose that must not be taken for code.
TEST(CodeLines, ByShapeWhateverTheLanguage) {
  struct Case {
    const char* text;
    bool indented;
    bool code;
  };
  const Case cases[] = {
      // Markup: a tag left open over lines, its attributes on lines of their own, text between tags.
      {"<el-input", true, true},
      {"v-model=\"searchModel.noticeTitle\"", true, true},
      {":total=\"searchModel.total\"", true, true},
      {"@click=\"handleSearch\"", true, true},
      {"placeholder=\"请输入公告标题\"", true, true},
      {"clearable", true, true},
      {"/>", true, true},
      {"<el-button type=\"primary\" @click=\"search\">查询</el-button>", false, true},
      {"</template>", false, true},
      {"<!-- 搜索栏 -->", false, true},
      // A tag continued from the line above: its end, its text and the closing tag.
      {"></el-input>", true, true},
      {">重置</el-button", true, true},
      {"/></el-form-item>", false, true},
      // SQL.
      {"SELECT id, title FROM notice WHERE status = 1", false, true},
      {"CREATE TABLE `notice` (", false, true},
      {"`title` varchar(100) NOT NULL COMMENT '标题',", true, true},
      {"id INT PRIMARY KEY AUTO_INCREMENT,", true, true},
      {"-- 公告表", false, true},
      // Shell.
      {"npm install element-ui --save", false, true},
      {"$ docker run -d -p 8080:80 nginx", false, true},
      {"cd /usr/local/nginx", false, true},
      // Python.
      {"def getNextUrl(self):", true, true},
      {"from bs4 import BeautifulSoup", false, true},
      {"else:", true, true},
      {"if not Exists: #判断是否存在文件夹", true, true},
      {"self.radSel = 0#设置单选按钮初值", true, true},
      {"#设置滑动条", false, true},
      {"global pageNum #设置全局变量页数", true, true},
      {"items = []", true, true},
      // Configuration.
      {"spring.datasource.url=jdbc:mysql://localhost:3306/db", false, true},
      {"server:", false, true},
      {"port: 8080", true, true},
      {"[mysqld]", false, true},
      {"\"name\": \"dorvane\",", true, true},
      // Java.
      {"private String noticeTitle;", true, true},
      {"return noticeService.page(query);", true, true},
      {"}", false, true},
      // Prose: Chinese, English, references, captions, formulas in text, lists.
      {"本系统前端采用Vue框架，后端采用Spring Boot框架。", false, false},
      {"如 \"getName()\" 所示，方法返回姓名。", false, false},
      {"当 a<b 时，取较小者作为结果。", false, false},
      {"<数据库原理>一书介绍了关系模型。", false, false},
      {"The function f(x) returns the value of x.", true, false},
      {"The system is built on Vue and Spring Boot.", true, false},
      {"Keywords: thesis, format, template", false, false},
      {"[1] Smith J, Wang L. Deep learning for text[J]. Journal of AI, 2020, 12(3): 45-50.", false, false},
      {"Fig. 2 Architecture of the system", false, false},
      {"3#楼结构分析", false, false},
      {"本文研究了C#语言的特性。", false, false},
      {"International cooperation (2019) is new.", true, false},
      {"In this paper", true, false},
      {">50岁的患者占多数。", false, false},
      // A sentence is prose whatever notation it holds; a line that reads as neither keeps the guard.
      {"The results show that x = 5 and f(x) is monotone on the whole interval.", false, false},
      {"We set alpha = 0.5 and call train(model) for ten epochs in every run.", true, false},
      {"loss = criterion(output, target)", true, true},
      {"Result: y = f(x) + g(x)", false, true},
  };
  for (const Case& c : cases) {
    bool asked = false;
    const bool got = reads_as_code(c.text, [&] {
      asked = true;
      return c.indented;
    });
    EXPECT_EQ(got, c.code) << c.text;
    // The indent is read only where the text leaves it open.
    if (!c.indented) EXPECT_TRUE(!asked || !got) << c.text;
  }
  // Without the indent known, a lone word is no code.
  EXPECT_FALSE(reads_as_code("clearable"));
}

TEST(CodeLines, IndentTypedAsBlanks) {
  using testing::kWordNamespaces;
  struct Case {
    const char* xml;
    bool indented;
  };
  const Case cases[] = {
      {"<w:r><w:t xml:space=\"preserve\">    &lt;el-input</w:t></w:r>", true},
      {"<w:r><w:t xml:space=\"preserve\"> </w:t></w:r><w:r><w:t xml:space=\"preserve\"> x</w:t></w:r>", true},
      {"<w:r><w:tab/><w:t>x</w:t></w:r>", true},
      {"<w:r><w:t xml:space=\"preserve\"> x</w:t></w:r>", false},
      {"<w:r><w:t>x  y</w:t></w:r>", false},
      {"<w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"420\"/></w:tabs></w:pPr><w:r><w:t>x</w:t></w:r>", false},
  };
  for (const Case& c : cases) {
    const xml::Document d = xml::parse(std::string("<w:p ") + kWordNamespaces + ">" + c.xml + "</w:p>", "p");
    EXPECT_EQ(starts_indented(d.root()), c.indented) << c.xml;
  }
}

}  // namespace
}  // namespace dorvane::docxutils
