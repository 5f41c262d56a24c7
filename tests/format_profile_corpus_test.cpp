// format-profile end to end on the real templates: every one extracts, the schema holds, and the
// requirements the schools wrote into their comments arrive where a person reading them expects.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/process.hpp"
#include "core/docxutils/comment_cats.hpp"
#include "core/docxutils/comments.hpp"
#include "support/corpus.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;

// Runs format-profile as a separate process and checks the JSON it prints. One test puts every
// template through check_schema, which pins the keys, their order, the value types and the links
// between the sections. Others compare single values with what the comments of particular
// templates say, or make sure that comments on content yield no format values. The last two cover
// -o, the usage text and inputs that must be refused. Where a test asks what the comments alone
// give, it calls docxutils directly, because the tool's profile also draws on styles and
// paragraphs.
process::Result run_profile(const std::vector<std::string>& args, const std::optional<fs::path>& cwd = std::nullopt) {
  std::vector<std::string> argv = {testing::tool_path("format-profile").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  process::Options opts;
  opts.timeout = std::chrono::milliseconds(120000);
  opts.cwd = cwd;
  return process::run(argv, opts);
}

// Keeps the order of the object, so comparing the result with a list checks the order of the keys
// as well as their names.
std::vector<std::string> keys(const Json& obj) {
  std::vector<std::string> out;
  for (auto it = obj.begin(); it != obj.end(); ++it) out.push_back(it.key());
  return out;
}

// One line without indent and with non-ASCII kept, so a nested value can be compared as text, key
// order and number form included.
std::string dump(const Json& j) { return json::dumps(j, std::nullopt, false, false); }

Json profile_of(const fs::path& tmpl) {
  auto r = run_profile({tmpl.string()});
  EXPECT_EQ(r.exit_code, 0) << tmpl << ": " << r.err;
  return json::loads(r.out);
}

// The categories that the structural-page reader may add from the template's own paragraphs.
const std::set<std::string> kParagraphCats = {
    "reference_heading", "reference",   "abstract_title",    "abstract",    "keywords_title",
    "keywords",          "en_abstract_title", "en_abstract", "en_keywords_title", "en_keywords",
    "ack_title",         "ack",         "appendix_title",    "appendix"};

// An empty object passes: what is checked is that each value present is a string.
void expect_text_map(const Json& m, const std::string& where) {
  ASSERT_TRUE(m.is_object()) << where;
  for (auto it = m.begin(); it != m.end(); ++it) EXPECT_TRUE(it.value().is_string()) << where << "." << it.key();
}

// Takes the raw output beside the parsed profile, since indent and line breaks are lost in
// parsing. A failed ASSERT leaves this function alone, and the caller goes on with the next
// template.
void check_schema(const Json& p, const fs::path& tmpl, const std::string& out_text) {
  const std::string where = tmpl.filename().string();
  EXPECT_EQ(keys(p), (std::vector<std::string>{"source", "headings", "headingStyles", "body", "levels", "page",
                                               "tables", "refExample", "spec", "comment_count"}))
      << where;
  // Two-space indent, non-ASCII kept, insertion order, one final line break.
  EXPECT_EQ(out_text, json::dumps(p, 2, false, false) + "\n") << where;
  EXPECT_EQ(p["source"], tmpl.filename().string());

  ASSERT_TRUE(p["headings"].is_object());
  for (auto it = p["headings"].begin(); it != p["headings"].end(); ++it) {
    EXPECT_TRUE(it.key() == "1" || it.key() == "2" || it.key() == "3") << where;
    const std::vector<std::string> legacy = {"styleId", "name", "font", "size", "firstLineChars", "line"};
    auto k = keys(it.value());
    // Must stop here if keys are too few: std::equal below reads as many elements from k as legacy
    // has. Further keys may follow these six.
    ASSERT_GE(k.size(), legacy.size());
    EXPECT_TRUE(std::equal(legacy.begin(), legacy.end(), k.begin())) << where;
    for (const auto& key : legacy) EXPECT_TRUE(it.value()[key].is_string()) << where;
  }
  ASSERT_TRUE(p["headingStyles"].is_object());
  for (auto it = p["headingStyles"].begin(); it != p["headingStyles"].end(); ++it) {
    const Json& a = it.value();
    EXPECT_TRUE(a["level"].is_number_integer()) << where;
    // The level is held twice, as the key and as a number, and the two must agree: "2" goes with
    // 2.
    EXPECT_EQ(std::to_string(a["level"].get<int>()), it.key());
    for (const char* key : {"styleId", "name", "font", "size", "xml"}) EXPECT_TRUE(a[key].is_string()) << where;
    // rfind with position 0 can match at the very start only, so this is a prefix test.
    EXPECT_EQ(a["xml"].get<std::string>().rfind("<w:style", 0), 0u) << where;
  }
  EXPECT_TRUE(p["body"].is_null() || (p["body"].is_object() && p["body"]["styleId"].is_string())) << where;

  const Json& levels = p["levels"];
  ASSERT_TRUE(levels.is_object());
  auto lk = keys(levels);
  // Needed before the slice below, which would run past the end with fewer than four keys. The
  // four levels come first, and the comment categories may follow them.
  ASSERT_GE(lk.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lk.begin(), lk.begin() + 4), (std::vector<std::string>{"1", "2", "3", "body"}));
  for (auto it = levels.begin(); it != levels.end(); ++it) EXPECT_TRUE(it.value().is_object()) << where << it.key();

  // This page section holds strings; the numbers, such as top_cm 2.5, are in spec.page.
  expect_text_map(p["page"], where + ".page");
  EXPECT_EQ(keys(p["tables"]), (std::vector<std::string>{"threeLine", "note"}));
  // Three states: null is allowed beside true and false.
  EXPECT_TRUE(p["tables"]["threeLine"].is_boolean() || p["tables"]["threeLine"].is_null());
  EXPECT_TRUE(p["tables"]["note"].is_string());
  ASSERT_TRUE(p["refExample"].is_array());
  EXPECT_LE(p["refExample"].size(), 8u);
  for (const auto& s : p["refExample"]) EXPECT_TRUE(s.is_string() && s.get<std::string>().rfind("[", 0) == 0);

  // A template that lets headings set together drop their gap says so in a key of its own (true
  // where present); the rest is the fixed schema.
  Json spec = p["spec"];
  // Erased from the copy, so that the comparison with the fixed key list below holds for templates
  // with and without it, while p stays whole.
  if (spec.contains("adjacent_headings_no_gap")) {
    EXPECT_EQ(spec["adjacent_headings_no_gap"], true) << where;
    spec.erase("adjacent_headings_no_gap");
  }
  EXPECT_EQ(keys(spec),
            (std::vector<std::string>{"authoritative_source", "comment_count", "note", "page", "cats", "h1", "h2",
                                      "h3", "body", "abstract", "abstract_title", "keywords", "toc", "reference",
                                      "reference_heading", "figure", "table", "footnote", "title", "conclusion",
                                      "ack", "ack_title", "appendix", "appendix_title", "en_abstract",
                                      "en_keywords"}))
      << where;
  EXPECT_EQ(spec["authoritative_source"], "comments");
  EXPECT_TRUE(spec["page"].is_null() || spec["page"].is_object());
  ASSERT_TRUE(spec["cats"].is_object());
  // The first five keys describe the spec itself, so the categories begin at index 5 with h1. Each
  // is a second way to reach the entry in cats, or null if cats has none; a key added before h1
  // would shift this start.
  for (size_t i = 5; i < keys(spec).size(); ++i) {
    const std::string key = keys(spec)[i];
    if (spec["cats"].contains(key))
      EXPECT_EQ(spec[key], spec["cats"][key]) << where << key;
    else
      EXPECT_TRUE(spec[key].is_null()) << where << key;
  }
  // Every category also appears in levels under its own name, so levels can hold both "1" and
  // "h1": the first is the level's format, the second the bare category.
  for (auto it = spec["cats"].begin(); it != spec["cats"].end(); ++it) {
    if (it.key() != "body") {  // body is merged with the style's
      EXPECT_EQ(levels[it.key()], it.value()) << where << it.key();
    }
    // A category without a single value must be left out, not written as an empty object.
    EXPECT_FALSE(it.value().empty()) << where << it.key();
  }

  EXPECT_TRUE(p["comment_count"].is_number_integer());
  EXPECT_EQ(p["comment_count"], spec["comment_count"]);
  // The tool's count is compared with one taken straight from the template, so comments lost on
  // the way to the profile show up here.
  EXPECT_EQ(p["comment_count"].get<size_t>(), docxutils::comments(tmpl).size()) << where;
}

TEST(FormatProfileCorpus, EveryTemplateExtractsWithTheSchema) {
  auto dir = testing::corpus_dir();
  if (!dir || !fs::is_directory(*dir / "templates")) GTEST_SKIP() << "corpus absent (set DORVANE_CORPUS)";
  std::vector<fs::path> all;
  for (const auto& e : fs::directory_iterator(*dir / "templates")) {
    const auto ext = e.path().extension();
    if (ext == ".docx" || ext == ".dotx" || ext == ".dotm" || ext == ".docm") all.push_back(e.path());
  }
  std::sort(all.begin(), all.end());
  // With the folder present, finding no template is a failure; otherwise the loop below would pass
  // without checking anything.
  ASSERT_FALSE(all.empty());
  for (const auto& tmpl : all) {
    auto r = run_profile({tmpl.string()});
    ASSERT_EQ(r.exit_code, 0) << tmpl << ": " << r.err;
    EXPECT_EQ(r.err, "");
    check_schema(json::loads(r.out), tmpl, r.out);
  }
}

TEST(FormatProfileCorpus, DlnuCommentRequirements) {
  DORVANE_CORPUS_FILE_OR_SKIP(tmpl, "templates/dlnu-professional-master-template-comments.docx");
  const Json p = profile_of(tmpl);
  const Json& cats = p["spec"]["cats"];
  // The numbers and values in this test belong to this very template file; if it is replaced in
  // the corpus, they have to be read from its comments again.
  EXPECT_EQ(p["comment_count"], 39);
  for (const char* cat : {"h1", "h2", "h3", "body", "abstract", "keywords", "en_abstract", "en_keywords",
                          "reference", "reference_heading", "figure", "table", "footnote"})
    EXPECT_TRUE(cats.contains(cat)) << cat;

  // 「一级标题：中文字体为黑体，西文字体为Times New Roman，三号，大纲级别1级，居中对齐，首行无缩进 …」
  const Json& h1 = cats["h1"];
  EXPECT_EQ(h1["zh_font"], "黑体");
  EXPECT_EQ(h1["en_font"], "Times New Roman");
  EXPECT_EQ(h1["size"], "三号");
  // Sizes in sz are half-points: 三号 is 16 pt, which gives 32.
  EXPECT_EQ(h1["sz"], 32);
  // Outline levels count from 1 here, and body text has 0. In WordprocessingML w:outlineLvl starts
  // at 0 for the first level, so the two must not be mixed.
  EXPECT_EQ(h1["outline_level"], 1);
  EXPECT_EQ(h1["align"], "center");
  EXPECT_EQ(h1["indent_type"], "none");
  EXPECT_EQ(h1["page_break_before"], true);  // 另起一页
  // 「二级标题：…黑体…四号，大纲级别2级，左对齐」, 「三级标题：…四号，大纲级别3级」
  EXPECT_EQ(cats["h2"]["zh_font"], "黑体");
  EXPECT_EQ(cats["h2"]["size"], "四号");
  EXPECT_EQ(cats["h2"]["outline_level"], 2);
  EXPECT_EQ(cats["h2"]["align"], "left");
  EXPECT_EQ(cats["h3"]["size"], "四号");
  EXPECT_EQ(cats["h3"]["outline_level"], 3);
  // 「正文：中文字体为宋体，西文字体为Times New Roman，小四号，…两端对齐，首行缩进2字符」
  for (const Json* body : {&cats["body"], &p["levels"]["body"]}) {
    // Checked in both places because the body level is merged with the template's style, and the
    // values from the comment must come through that merge.
    EXPECT_EQ((*body)["zh_font"], "宋体");
    EXPECT_EQ((*body)["en_font"], "Times New Roman");
    // The comment writes 小四号; the profile keeps the size name without 号.
    EXPECT_EQ((*body)["size"], "小四");
    EXPECT_EQ((*body)["indent_type"], "first");
    EXPECT_EQ((*body)["indent_chars"], 2);
    EXPECT_EQ((*body)["align"], "both");
    EXPECT_EQ((*body)["outline_level"], 0);
  }
  // 「参考文献内容：…宋体…五号…编号1-9悬挂缩进0.6厘米编号10-99悬挂缩进0.74厘米编号100以上悬挂缩进0.9厘米」
  EXPECT_EQ(cats["reference"]["zh_font"], "宋体");
  EXPECT_EQ(cats["reference"]["size"], "五号");
  // The tiers go by the number of digits in the entry's number: 1-9 has one digit, 10-99 two, 100
  // and above three. Entry [12] therefore takes the second tier, 0.74 cm.
  EXPECT_EQ(dump(cats["reference"]["hanging_tiers"]),
            R"([{"digits": 1, "cm": 0.6}, {"digits": 2, "cm": 0.74}, {"digits": 3, "cm": 0.9}])");
  EXPECT_EQ(cats["reference_heading"]["zh_font"], "黑体");
  EXPECT_EQ(cats["reference_heading"]["size"], "三号");
  EXPECT_EQ(cats["reference_heading"]["align"], "center");
  EXPECT_EQ(cats["footnote"]["size"], "小五");
  EXPECT_EQ(cats["figure"]["size"], "五号");
  EXPECT_EQ(cats["table"]["align"], "center");
  // No heading style is in use for level 1, so the level is the comment itself.
  EXPECT_EQ(p["levels"]["1"]["size"], "三号");
  EXPECT_EQ(p["levels"]["1"]["zh_font"], "黑体");
  // 「段前和段后1.5行，多倍行距1.25」 and the margins 「左边距2.5厘米…」 are read.
  EXPECT_EQ(p["levels"]["1"]["before_lines"], 1.5);
  EXPECT_EQ(p["levels"]["1"]["line_rule"], "auto");
  // With the rule auto, line spacing is counted in 240ths of a line, so a multiple of 1.25 gives
  // 1.25 × 240 = 300.
  EXPECT_EQ(p["levels"]["1"]["line_val"], 300);
  EXPECT_EQ(p["levels"]["body"]["line_val"], 300);
  EXPECT_EQ(p["levels"]["body"]["before_lines"], 0);
  // The spacing before is already given in lines, as 0, so no second value in points may stand
  // beside it.
  EXPECT_FALSE(p["levels"]["body"].contains("before_pt"));
  EXPECT_EQ(dump(p["spec"]["page"]),
            R"({"top_cm": 2.5, "bottom_cm": 2.5, "left_cm": 2.5, "right_cm": 2.5, "header_cm": 1.5, "footer_cm": 1.75, "paper": "A4"})");
}

TEST(FormatProfileCorpus, ScuCommentRequirements) {
  DORVANE_CORPUS_FILE_OR_SKIP(tmpl, "templates/scu-software-college-template-comments.docx");
  const Json p = profile_of(tmpl);
  const Json& cats = p["spec"]["cats"];
  EXPECT_EQ(p["comment_count"], 44);
  for (const char* cat : {"h1", "abstract", "keywords", "reference"}) EXPECT_TRUE(cats.contains(cat)) << cat;
  // 「1级标题  小3号 标宋黑体。…居中。每个一级标题需新起一页。」
  EXPECT_EQ(cats["h1"]["zh_font"], "黑体");
  EXPECT_EQ(cats["h1"]["align"], "center");
  EXPECT_EQ(cats["h1"]["page_break_before"], true);
  EXPECT_EQ(p["levels"]["1"]["zh_font"], "黑体");
  EXPECT_EQ(p["levels"]["1"]["align"], "center");
  EXPECT_EQ(p["headingStyles"]["1"]["font"], "黑体");
  // The entry for level 1 takes its font from the comment quoted above, and this flag marks it as
  // such.
  EXPECT_EQ(p["headingStyles"]["1"]["from_comment"], true);
  // 「[摘要] 楷体 5号字」, 「关键词名称需要加粗…楷体5号字」
  EXPECT_EQ(cats["abstract"]["zh_font"], "楷体");
  EXPECT_EQ(cats["keywords"]["zh_font"], "楷体");
  // 「关键词名称需要加粗后面的关键词不需要加粗」: the label is bold, the words after it are not.
  EXPECT_FALSE(cats["keywords"].contains("bold"));
  ASSERT_TRUE(cats.contains("keywords_label"));
  // keywords_label is not among the fixed keys of spec, so it has to be looked up in cats.
  EXPECT_EQ(cats["keywords_label"]["bold"], true);
  // 「“附录”用四号黑体字。附录文字的字级用5号字。」: the clause on the appendix text has the last word.
  EXPECT_EQ(cats["appendix"]["size"], "五号");
  // 「一级标题用小3号字，…；二级标题用4号字，字体选用4号宋体加粗（或黑体）」: the level-2 bold stays
  // with level 2.
  EXPECT_FALSE(cats["h1"].contains("bold"));
  EXPECT_EQ(cats["h2"]["bold"], true);
  // The bracketed alternative 黑体 is not taken; the font named first stands.
  EXPECT_EQ(cats["h2"]["zh_font"], "宋体");
  // The comment writes the size with a digit, 小3号, and the profile gives it as 小三.
  EXPECT_EQ(cats["h1"]["size"], "小三");
}

TEST(FormatProfileCorpus, ContentRulesGiveNoFormatValues) {
  // Comments that state what to write, not how it looks, must not become format requirements.
  DORVANE_CORPUS_FILE_OR_SKIP(xjtu, "templates/xjtu-phd-master-template-2022.dotm");
  // Reads the comments without the tool, because the profile made below may gain categories from
  // the template's paragraphs, and those would hide what the comments gave.
  const auto xjtu_bundle = docxutils::extract_comment_specs(docxutils::comments(xjtu));
  // The count shows that the comments were read, so the empty cats below means that they state no
  // format, not that they were not found.
  EXPECT_EQ(xjtu_bundle["count"], 38);
  EXPECT_EQ(dump(xjtu_bundle["cats"]), "{}");
  EXPECT_TRUE(xjtu_bundle["page"].is_null());
  const Json p = profile_of(xjtu);
  EXPECT_TRUE(p["spec"]["page"].is_null());
  for (auto it = p["spec"]["cats"].begin(); it != p["spec"]["cats"].end(); ++it) {
    // Categories drawn from paragraphs are allowed here, but none of the three keys below may
    // appear in them, as they would have to come from a comment.
    EXPECT_TRUE(kParagraphCats.count(it.key())) << it.key();
    for (const char* comment_only : {"size", "outline_level", "page_break_before"})
      EXPECT_FALSE(it.value().contains(comment_only)) << it.key();
  }
  // The level keys stay in place with empty objects, as the schema requires, even when nothing is
  // known about them.
  for (const char* level : {"1", "2", "3"}) EXPECT_EQ(dump(p["levels"][level]), "{}") << level;
  EXPECT_EQ(dump(p["headingStyles"]), "{}");

  // buaa: only 「表的编号与表题应置于表上方的居中位置」 states a format, the caption's alignment.
  DORVANE_CORPUS_FILE_OR_SKIP(buaa, "templates/buaa-master-phd-template.docm");
  const auto buaa_bundle = docxutils::extract_comment_specs(docxutils::comments(buaa));
  EXPECT_EQ(buaa_bundle["count"], 32);
  EXPECT_TRUE(buaa_bundle["page"].is_null());
  EXPECT_EQ(dump(buaa_bundle["cats"]["table"]), R"({"align": "center"})");
  // Other categories may appear as well, but with nothing except an alignment.
  for (auto it = buaa_bundle["cats"].begin(); it != buaa_bundle["cats"].end(); ++it)
    EXPECT_EQ(keys(it.value()), std::vector<std::string>{"align"}) << it.key();
  EXPECT_EQ(profile_of(buaa)["comment_count"], 32);
}

TEST(FormatProfileCorpus, WritesWithDashOAndPrintsUsage) {
  DORVANE_CORPUS_FILE_OR_SKIP(tmpl, "templates/scu-software-college-template-comments.docx");
  const fs::path dir = testing::scratch_dir("fp-corpus");
  auto printed = run_profile({tmpl.string()});
  ASSERT_EQ(printed.exit_code, 0);
  auto r = run_profile({tmpl.string(), "-o", "p.json"}, dir);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "已写出格式画像 -> p.json\n");
  // The file has no final line break, while the printed profile ends with one; apart from that the
  // two are the same.
  EXPECT_EQ(files::read_file(dir / "p.json") + "\n", printed.out);

  auto usage = run_profile({});
  EXPECT_EQ(usage.exit_code, 1);
  EXPECT_EQ(usage.out, "用法: format-profile 模板.docx [-o profile.json]\n");
  // A trailing -o without a name gives the usage text instead of falling back to printing the
  // profile.
  auto dangling = run_profile({tmpl.string(), "-o"}, dir);
  EXPECT_EQ(dangling.exit_code, 1);
  EXPECT_EQ(dangling.out, "用法: format-profile 模板.docx [-o profile.json]\n");
}

TEST(FormatProfileCorpus, BadInputsFailCleanly) {
  DORVANE_CORPUS_FILE_OR_SKIP(lock, "edge/word-owner-lockfile.docx");
  const fs::path dir = testing::scratch_dir("fp-bad");
  auto r = run_profile({lock.string(), "-o", (dir / "p.json").string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("错误：", 0), 0u) << r.err;
  // A refused input must not leave an empty or partial profile behind.
  EXPECT_FALSE(fs::exists(dir / "p.json"));

  // The output may never be the template itself.
  DORVANE_CORPUS_FILE_OR_SKIP(tmpl, "templates/pku-phd-template.docx");
  // The test writes over a copy, so the corpus file stays whole even if the refusal fails. The
  // name has Chinese characters and a space, which must pass through the command line as one
  // argument.
  const fs::path copy = dir / "模板 副本.docx";
  fs::copy_file(tmpl, copy);
  const std::string before = files::read_file(copy);
  auto same = run_profile({copy.string(), "-o", copy.string()});
  EXPECT_EQ(same.exit_code, 1);
  EXPECT_TRUE(same.err.starts_with("错误：输出文件不能与输入文件相同：")) << same.err;
  EXPECT_EQ(files::read_file(copy), before);

  DORVANE_CORPUS_FILE_OR_SKIP(empty, "edge/empty-body.docx");
  auto e = run_profile({empty.string()});
  EXPECT_EQ(e.exit_code, 0) << e.err;
  // A document with an empty body has to meet the same schema, with null or empty values where it
  // allows them, so code reading a profile can count on the fixed keys.
  check_schema(json::loads(e.out), empty, e.out);
}

}  // namespace
}  // namespace dorvane
