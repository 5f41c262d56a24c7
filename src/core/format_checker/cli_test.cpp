#include <gtest/gtest.h>

#include <sstream>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "core/format_checker/cli.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::format_checker {
namespace {

using testing::para;

std::string run(const std::vector<std::string>& args, int* rc = nullptr) {
  std::ostringstream out, err;
  std::vector<std::string> argv = {"format-checker"};
  argv.insert(argv.end(), args.begin(), args.end());
  const int r = main(argv, out, err);
  if (rc) *rc = r;
  return out.str();
}

std::filesystem::path small_thesis(const std::string& name) {
  return testing::DocxBuilder()
      .body(para("第一章 绪论", "Heading1", "", R"(<w:rFonts w:eastAsia="宋体"/><w:sz w:val="21"/>)"))
      .body(para("本文研究了某问题。", "", R"(<w:ind w:firstLineChars="200"/>)"))
      .sect_pr(R"(<w:sectPr><w:pgMar w:top="1701" w:bottom="1440"/></w:sectPr>)")
      .write(testing::scratch_dir("ckr_cli") / name);
}

TEST(CheckerCli, UsageAndMissingValues) {
  int rc = 0;
  const std::string u = run({}, &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(u, std::string(USAGE) + "\n");
  EXPECT_TRUE(text::starts_with(u, "\n文档格式自动校验脚本"));
  EXPECT_TRUE(text::ends_with(u, " 10. 图/表题编号与表格数匹配\n\n"));
  EXPECT_THROW(run({"a.docx", "--profile"}), Error);
}

TEST(CheckerCli, ReportWithoutProfileLineByLine) {
  const auto path = small_thesis("a.docx");
  const std::string report = run({files::to_utf8(path)});
  const auto lines = text::split(report, "\n");
  ASSERT_GT(lines.size(), 20u);
  EXPECT_EQ(lines[0], "# 论文格式校验报告：a.docx");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "> ⚠️ 本报告为【通用规范体检】——未提供学校/单位格式模板，仅按学术通用红线检查。");
  EXPECT_EQ(lines[5], "");
  const std::vector<std::string> want_stats = {
      "- 中文字体分布：`宋体`×1",
      "- 字号分布：五号×1",
      "- 首行缩进：未设置×1、2 字符×1",
      "- 页边距：上 3.0cm ｜ 下 2.54cm",
  };
  for (const auto& w : want_stats) EXPECT_NE(std::find(lines.begin(), lines.end(), w), lines.end()) << w;
  EXPECT_EQ(lines.back(), "");  // printing adds one line end to the report
  EXPECT_EQ(lines[lines.size() - 2], "> ✨ 格式已达标，无需修正。") << report;
  EXPECT_EQ(lines[lines.size() - 3], "> 报告由 Dorvane · 格式校验脚本生成（仅诊断不修改文档）。");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "✅ 无（相关维度已符合模板要求）。"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "✅ 无。"), lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "- 严重程度分布："), lines.end());
  EXPECT_NE(report.find("## 三、结构页检查（只读诊断，不自动修改）\n\n- ℹ️ **[info]** 未在前30段"), std::string::npos);
}

TEST(CheckerCli, EmptyAndBomProfiles) {
  const auto path = small_thesis("b.docx");
  const auto dir = testing::scratch_dir("ckr_cli");
  files::atomic_write(dir / "empty.json", "{}");
  files::atomic_write(dir / "bom.json", "\xEF\xBB\xBF{\"source\": \"模板.docx\"}");
  const std::string t = files::to_utf8(path);
  const std::string r = run({t, "--profile", files::to_utf8(dir / "empty.json")});
  EXPECT_NE(r.find("【通用规范体检】"), std::string::npos);
  Json j = json::loads(run({t, "--profile", files::to_utf8(dir / "empty.json"), "--json"}));
  EXPECT_TRUE(j["template_driven"].get<bool>());
  EXPECT_FALSE(j.contains("spec_headings"));
  j = json::loads(run({t, "--json", "--profile", files::to_utf8(dir / "bom.json")}));
  EXPECT_TRUE(j["template_driven"].get<bool>());
  EXPECT_TRUE(j.contains("spec_headings"));
}

// A profile file that is no profile stops the run with the reason: a null once ran as if no
// profile had been given, and the report then spoke of the general rules.
TEST(CheckerCli, ProfileFilesThatAreNoProfile) {
  const auto path = small_thesis("np.docx");
  const auto dir = testing::scratch_dir("ckr_cli");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"null", "格式画像文件的内容不是 JSON 对象："},
      {"[1]", "格式画像文件的内容不是 JSON 对象："},
      {"{\"source\": \"\xE9\"}", "格式画像文件不是 UTF-8 文本："},
      {"", "格式画像文件是空的："},
  };
  const std::string report = files::to_utf8(dir / "never.md");
  for (const auto& [content, want] : cases) {
    SCOPED_TRACE(content);
    files::atomic_write(dir / "p.json", content);
    for (const bool as_json : {false, true}) {
      std::vector<std::string> args = {files::to_utf8(path), "--profile", files::to_utf8(dir / "p.json")};
      if (as_json) args.push_back("--json");
      else args.insert(args.end(), {"-o", report});
      try {
        run(args);
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find(want + files::to_utf8(dir / "p.json")), std::string::npos) << e.what();
      }
    }
  }
  EXPECT_FALSE(std::filesystem::exists(report));
}

TEST(CheckerCli, JsonShapeWithProfile) {
  const auto path = small_thesis("c.docx");
  const auto dir = testing::scratch_dir("ckr_cli");
  files::atomic_write(dir / "p.json",
                      R"({"source":"t.docx","comment_count":5,"headingStyles":{"1":"Heading1"},
                          "spec":{"page":{"top_cm":2.5}},"levels":{}})");
  const std::string out = run({files::to_utf8(path), "--json", "--profile", files::to_utf8(dir / "p.json")});
  const Json j = json::loads(out);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"file", "table_count", "image_count", "para_count", "margins",
                                            "heading_builtin", "heading_custom", "font_count", "sz_count",
                                            "template_driven", "issues", "issue_count", "severity_counts",
                                            "structural_pages", "spec_comment_count", "spec_headings"}));
  EXPECT_EQ(j["spec_comment_count"], 5);
  EXPECT_EQ(j["spec_headings"]["1"], (Json{{"font", nullptr}, {"size", nullptr}, {"outline", nullptr}}));
  EXPECT_EQ(j["issues"][0]["msg"], "页边距上边应为 2.5cm（批注要求），当前约 3.0cm，不符。");
  EXPECT_NE(out.find("\n  \"file\": "), std::string::npos);
  EXPECT_NE(out.find("中"), std::string::npos);  // no \u escapes
}

TEST(CheckerCli, OutputFile) {
  const auto path = small_thesis("d.docx");
  const auto dir = testing::scratch_dir("ckr_cli");
  const std::string o = files::to_utf8(dir / "报告 1.md");
  EXPECT_EQ(run({files::to_utf8(path), "-o", o}), "已写入 " + o + "\n");
  const std::string text = files::read_file(dir / "报告 1.md");
  EXPECT_TRUE(text::starts_with(text, "# 论文格式校验报告：d.docx\n"));
  EXPECT_FALSE(text::ends_with(text, "\n"));
  try {
    run({files::to_utf8(path), "-o", files::to_utf8(path)});
    FAIL();
  } catch (const Error& e) {
    EXPECT_TRUE(text::starts_with(e.what(), "输出文件不能与输入文件相同"));
  }
}

TEST(CheckerCli, MarginCm) {
  EXPECT_EQ(margin_cm("1440"), "2.54cm");
  EXPECT_EQ(margin_cm("1701"), "3.0cm");
  EXPECT_EQ(margin_cm("1417"), "2.5cm");
  EXPECT_EQ(margin_cm("1800"), "3.17cm");
  EXPECT_EQ(margin_cm("abc"), "abc");
}

TEST(CollectManualItems, FailureIsEmptyAndTagged) {
  std::ostringstream err;
  EXPECT_TRUE(collect_manual_items("/nonexistent/x.docx", Json(), &err).empty());
  EXPECT_TRUE(text::starts_with(err.str(), "[手动处理项检查跳过] "));
  EXPECT_THROW(_diagnose("/nonexistent/x.docx", Json()), Error);
}

TEST(Diagnose, ProfileReplacesGenericChecks) {
  const auto path = testing::DocxBuilder()
                        .body(para("第一章 绪论", "", "", R"(<w:rFonts w:eastAsia="宋体"/>)"))
                        .body(para("正文一", "", "", R"(<w:rFonts w:eastAsia="黑体"/>)"))
                        .body(para("正文二", "", "", R"(<w:rFonts w:eastAsia="楷体"/>)"))
                        .sect_pr(R"(<w:sectPr><w:pgMar w:top="2000" w:bottom="1000"/></w:sectPr>)")
                        .write(testing::scratch_dir("ckr_cli") / "e.docx");
  auto has = [](const Diagnosis& d, const char* word) {
    return std::any_of(d.all.begin(), d.all.end(), [&](const Issue& i) { return text::contains(i.msg, word); });
  };
  const Diagnosis plain = _diagnose(path, Json());
  EXPECT_TRUE(has(plain, "页边距上下不对称"));
  EXPECT_TRUE(has(plain, "楷体"));
  const Diagnosis templ = _diagnose(path, Json{{"levels", {{"body", {{"zh_font", "宋体"}}}}}});
  EXPECT_FALSE(has(templ, "页边距上下不对称"));
  EXPECT_TRUE(has(templ, "正文中文字体应为 宋体（模板）"));
  EXPECT_EQ(_diagnose(path, Json::object()).all, plain.all);
  EXPECT_EQ(templ.structural.size(), plain.structural.size());
}

}  // namespace
}  // namespace dorvane::format_checker
