// fuzz_make_seeds DIR: small packages in DIR/docx and short texts in DIR/text, the starting points
// of the fuzz targets (besides the real documents the run script adds).
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/docx_fixture.hpp"

namespace fs = std::filesystem;
using namespace dorvane::testing;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "用法: fuzz_make_seeds 目录\n";
    return 1;
  }
  const fs::path dir = argv[1];
  fs::create_directories(dir / "docx");
  fs::create_directories(dir / "text");

  const std::string sz24 = R"(<w:sz w:val="24"/>)";
  const std::string fonts = R"(<w:rFonts w:ascii="Times New Roman" w:eastAsia="宋体" w:hAnsi="Times New Roman"/>)";
  const std::string styles = style("Heading1", "heading 1", R"(<w:outlineLvl w:val="0"/>)", "<w:b/>") +
                             style("Heading2", "heading 2", "", "", "paragraph", "Heading1") +
                             style("TOC1", "toc 1") + style("a", "Normal", "", fonts + sz24);
  const std::string table =
      R"(<w:tbl><w:tblPr><w:tblBorders><w:top w:val="single"/><w:left w:val="nil"/>)"
      R"(<w:insideV w:val="single"/></w:tblBorders></w:tblPr><w:tr><w:tc><w:p><w:r><w:t>表格</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)";

  DocxBuilder()
      .body(para("目录", "TOC1"))
      .body(para("第1章 绪论......1", "TOC1"))
      .body(para("第1章 绪论", "Heading1"))
      .body(para("1.1 研究背景", "Heading2"))
      .body(para("正文，含半角标点,和英文. 2020年。", "a", R"(<w:ind w:firstLineChars="200"/>)", fonts + sz24))
      .body(para("图1-1 结构图"))
      .body(table)
      .body(para("表1-1 数据"))
      .body(para("参考文献", "Heading1"))
      .body(para("[1] 张三, 李四. 论文题名[J]. 期刊名, 2020, 12(3): 45-67."))
      .body(para("[2] Smith J. A title[M]. Beijing: Press, 2019."))
      .body(para("[3] 王五. 学位论文[D]. 北京: 某大学, 2018"))
      .styles(styles)
      .comments(comment("0", "学校", {"一级标题：黑体 三号 居中，段前24磅，段后18磅"}) +
                comment("1", "学校", {"页边距：上2.5厘米，下2.5厘米，左3厘米，右3厘米"}))
      .write(dir / "docx" / "thesis.docx");

  DocxBuilder()
      .body(para("一级标题", "", "", R"(<w:commentReference w:id="0"/>)"))
      .body(para("正文要求"))
      .styles(styles)
      .comments(comment("0", "学校", {"正文：宋体 小四，首行缩进2字符，行距固定值20磅"}))
      .write(dir / "docx" / "template.docx");

  DocxBuilder().body(para("正文")).method(Method::store).write(dir / "docx" / "stored.docx");
  DocxBuilder().body("").sect_pr("").write(dir / "docx" / "empty.docx");

  // The hostile classes of the second round in small form (tests/data/hostile holds them too).
  DocxBuilder()
      .body(R"(<w:p><w:pPr><w:pStyle w:val="Heading1" w:val="a"/></w:pPr><w:r><w:t>重复属性</w:t></w:r></w:p>)")
      .write(dir / "docx" / "duplicate_attribute.docx");
  DocxBuilder()
      .document(std::string("<w:styles ") + kWordNamespaces + "><w:body>" + para("正文") + "</w:body></w:styles>")
      .write(dir / "docx" / "root_not_document.docx");
  DocxBuilder()
      .body(para("绪论", "Heading1", "", R"(<w:commentReference w:id="9223372036854775807"/>)"))
      .styles(styles)
      .comments(comment("9223372036854775807", "学校", {"一级标题：黑体 三号"}) + comment("2147483647", "学校", {"正文"}))
      .write(dir / "docx" / "comment_id_max.docx");
  DocxBuilder()
      .body(para("第1章 绪论", "Heading1"))
      .member("[Content_Types].xml",
              R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
              R"(<Default Extension="xml" ContentType="application/xml"/></Types>)")
      .write(dir / "docx" / "lying_content_types.docx");

  const std::vector<std::string> texts = {
      "一级标题：黑体 三号 居中，段前24磅，段后18磅",
      "正文：宋体 小四号，首行缩进2字符，1.5倍行距",
      "页边距：上2.5cm 下2.5cm 左3.0厘米 右3厘米，装订线0.5厘米",
      "第1章 绪论",
      "1.2.3 实验方法",
      "第三章　结论......23",
      "目录 1 引言 ........ 5",
      "这是正文,含有半角标点;以及(括号)和引号\"文字\"!",
      "Abstract: English text, with commas.",
  };
  for (size_t i = 0; i < texts.size(); ++i) {
    std::ofstream(dir / "text" / ("t" + std::to_string(i) + ".txt"), std::ios::binary) << texts[i];
  }
  return 0;
}
