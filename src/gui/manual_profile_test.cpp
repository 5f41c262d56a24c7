/*
 * Checks the form from its rows to the stored file: keys and order, collecting of entries,
 * fingerprints, parsing of numbers, the built profile and the remembered form. Most profile checks
 * compare whole JSON texts, so a missing key, an extra key, a changed order or 20 instead of 20.0
 * makes them fail. Several cases feed the profile builder values that manual_form_values would
 * have dropped, to show that the builder copes with them by itself. Only the last test writes to
 * disk, inside a scratch folder.
 */
#include "gui/manual_profile.hpp"

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "support/corpus.hpp"

namespace dorvane::gui {
namespace {

Json J(const char* text) { return json::loads(text); }
// Uses the same writer options as write_manual_config, with keys unsorted, so expected texts must
// list keys in the order they were inserted.
std::string dump(const Json& v) { return json::dumps(v, std::nullopt, false, false); }

// A fragment without outer braces, to be joined into a whole expected document. These styles don't
// depend on the form.
const char* const HEADING_STYLES =
    R"("headingStyles": {"1": {"styleId": "Heading1", "name": "标题 1"}, "2": {"styleId": "Heading2", "name": "标题 2"}, )"
    R"("3": {"styleId": "Heading3", "name": "标题 3"}})";

// The 59 keys are 1 global, 3 x 9 for the headings and 31 for the rest; with 11 sections that
// makes 70 rows.
TEST(ManualForm, RowsSectionsAndKeysInFormOrder) {
  const auto& rows = _MANUAL_FORM();
  ASSERT_EQ(rows.size(), 70u);
  std::vector<std::string> sections, keys;
  for (const auto& r : rows) {
    if (r.is_section()) {
      sections.push_back(r.label);
      EXPECT_FALSE(r.kind || r.hint);
    } else {
      keys.push_back(*r.key);
    }
  }
  EXPECT_EQ(sections, (std::vector<std::string>{"全局默认（留空=通用规范）", "① 一级标题", "② 二级标题", "③ 三级标题", "正文",
                                                "摘要·标题", "摘要·正文", "参考文献（引用格式默认 GB/T 7714 顺序编码制）",
                                                "参考文献·标题", "参考文献·条目", "页面边距（留空用通用规范 2.5 厘米）"}));
  // The keys are spelled out instead of being taken from the form. _build_manual_profile looks up
  // these same strings, so renaming one in the form alone would lose its value without an error;
  // here it shows.
  std::vector<std::string> want{"global_en_font"};
  for (const char* lv : {"1", "2", "3"}) {
    for (const char* f : {"zh_font", "en_font", "size", "align", "bold", "before", "after", "line_type", "line_val"}) {
      want.push_back(std::string(lv) + "_" + f);
    }
  }
  for (const char* k : {"body_zh_font", "body_en_font", "body_size", "body_align", "body_line_type", "body_line_val",
                        "body_indent", "abs_t_zh_font", "abs_t_en_font", "abs_t_size", "abs_zh_font", "abs_en_font",
                        "abs_size", "abs_line_type", "abs_line_val", "ref_use_default", "ref_t_zh_font",
                        "ref_t_en_font", "ref_t_size", "ref_i_zh_font", "ref_i_en_font", "ref_i_size",
                        "ref_i_line_type", "ref_i_line_val", "ref_i_hanging_1", "ref_i_hanging_2", "ref_i_hanging_3",
                        "page_top", "page_bottom", "page_left", "page_right"}) {
    want.push_back(k);
  }
  EXPECT_EQ(keys, want);
  // Kinds and hints where they differ from the field code.
  EXPECT_EQ(*rows[1].kind, "en_font");
  // Row 0 is the global section and row 2 the first heading's, so rows 3 to 6 are that heading's
  // two fonts, size and alignment.
  EXPECT_EQ(rows[1].label, "英文字体（默认 Times New Roman）");
  EXPECT_EQ(*rows[5].hint, "如 小二");
  // An empty hint is still present, unlike a section row's, which has no value.
  EXPECT_EQ(*rows[6].hint, "");  // align has none
  // Section rows have no key and so never match. An unknown key gives a blank row.
  const auto find = [&](const std::string& key) {
    for (const auto& r : rows) {
      if (r.key == key) return r;
    }
    return FormRow{};
  };
  // The two titles share one row builder and differ only in the size hint passed to it.
  EXPECT_EQ(*find("ref_t_size").hint, "如 小四");
  EXPECT_EQ(*find("abs_t_size").hint, "如 小二");
  EXPECT_EQ(*find("ref_i_hanging_2").kind, "num");
  EXPECT_EQ(find("ref_i_hanging_2").label, "10-99 条·悬挂缩进");
  EXPECT_EQ(*find("page_left").hint, "厘米");
  EXPECT_EQ(manual_type_tag("ref_default"), "bool");
  EXPECT_EQ(manual_type_tag("en_font"), "combo_edit");
  EXPECT_EQ(manual_type_tag("line_type"), "combo");
  EXPECT_EQ(manual_type_tag("num"), "text");
}

// Whitespace alone counts as empty, so 3_zh_font disappears, and so does the unticked 2_bold.
// "abc" for a spacing is kept, since this step doesn't check numbers; _m_num drops it when the
// profile is built.
TEST(ManualFormValues, TrimmedTextsTickedBoxesAndTheGbtSwitch) {
  std::vector<ManualEntry> entries{
      {"global_en_font", "combo_edit", " Times New Roman ", false},
      {"1_zh_font", "combo_edit", "  黑体 ", false},
      {"1_bold", "bool", "", true},
      {"2_bold", "bool", "", false},
      {"2_before", "text", "abc", false},
      {"3_zh_font", "combo_edit", "   ", false},
      {"ref_use_default", "bool", "", false},
      {"ref_t_zh_font", "combo_edit", "宋体", false},
      {"ref_i_hanging_1", "text", "2", false},
  };
  EXPECT_EQ(dump(manual_form_values(entries)),
            R"({"global_en_font": "Times New Roman", "1_zh_font": "黑体", "1_bold": true, "2_before": "abc", )"
            R"("ref_t_zh_font": "宋体", "ref_i_hanging_1": "2"})");
  // Entry 6 is the default box. Ticking it removes the filled ref_t_ and ref_i_ entries but keeps
  // the box's own key.
  entries[6].ticked = true;
  EXPECT_EQ(dump(manual_form_values(entries)),
            R"({"global_en_font": "Times New Roman", "1_zh_font": "黑体", "1_bold": true, "2_before": "abc", )"
            R"("ref_use_default": true})");
}

// The digests are fixed texts because they become part of a file name: any change in sorting,
// spacing or escaping of the JSON would make the same entries name another file.
TEST(ManualFingerprint, SortedCompactJsonWithoutTheRememberMark) {
  EXPECT_EQ(manual_values_fingerprint(J(R"({"global_en_font": "Times New Roman"})")), "0e3ae6627c");
  EXPECT_EQ(manual_values_fingerprint(J(R"({"global_en_font": "Times New Roman", "_remember": true})")), "0e3ae6627c");
  EXPECT_EQ(manual_values_fingerprint(Json::object()), "bf21a9e8fb");
  // Order does not count; quotes, line breaks, controls and CJK are written as the JSON text says.
  Json v = Json::object();
  // Inserted in the order ref_use_default, b_zh, a, but hashed sorted as a, b_zh, ref_use_default.
  v["ref_use_default"] = true;
  v["b_zh"] = "黑体";
  v["a"] = "x\"\n\\\x01";
  EXPECT_EQ(manual_values_fingerprint(v), "0fdef386d3");
  EXPECT_EQ(manual_profile_file(v), files::temp_root() / "zuk_manual_profile_0fdef386d3.json");
}

TEST(ManualNumbers, FiniteAndNotNegative) {
  // The fifth text has full-width digits and must read as 2.5. The last two are JSON numbers and
  // need no parsing.
  const Json ok_cases = J(R"(["20", " 2.5 ", "0", "1e1", "２.５", 3, 4.5])");
  const double want[] = {20, 2.5, 0, 10, 2.5, 3, 4.5};
  for (std::size_t i = 0; i < ok_cases.size(); ++i) EXPECT_EQ(_m_num(&ok_cases[i]), want[i]) << ok_cases[i];
  // "1e999" is too large for a double, "2,5" has a comma where a point is needed, and true must
  // not pass as 1.
  const Json bad = J(R"(["", "abc", "-6", "inf", "nan", "1e999", "2,5", true, null, [1]])");
  for (const auto& v : bad) EXPECT_EQ(_m_num(&v), std::nullopt) << v;
  EXPECT_EQ(_m_num(nullptr), std::nullopt);

  // 小四号 is close to a size name but matches only in part, so it is tried as a number and fails.
  // "2000" is a number outside the usable range.
  const Json sizes = J(R"(["五号", "12", "小初", "10.3", "abc", "0", "-5", "2000", "小四号", ""])");
  using Sz = std::optional<std::pair<long long, std::string>>;
  // 五号 is 10.5 points and gives 21 half-points. "10.3" gives 20.6, cut to 20, and keeps its text.
  const Sz want_sz[] = {Sz{{21, "五号"}}, Sz{{24, "12"}}, Sz{{72, "小初"}}, Sz{{20, "10.3"}}, std::nullopt,
                        std::nullopt,     std::nullopt,   std::nullopt,     std::nullopt,     std::nullopt};
  for (std::size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(_m_sz(&sizes[i]), want_sz[i]) << sizes[i];

  // The values beside the first two types must have no effect. A multiple of 2 gives the same pair
  // as the double spacing type, 2 x 240 = 480.
  const std::tuple<const char*, const char*, const char*> lines[] = {
      {"单倍行距", "9", R"(["single", 240])"}, {"1.5倍行距", "20", R"(["auto", 360])"},
      {"2倍行距", "", R"(["auto", 480])"},    {"固定值(磅)", "20", R"(["exact", 20.0])"},
      {"最小值(磅)", "12.5", R"(["atLeast", 12.5])"}, {"固定值(磅)", "", "null"},
      {"固定值(磅)", "-3", "null"},          {"多倍行距(倍)", "2", R"(["auto", 480])"},
  };
  for (const auto& [type, value, want_line] : lines) {
    const Json t(type), v(value);
    // An empty value goes in as a null pointer, which is what the profile builder passes for a key
    // the form left out.
    const auto got = _m_line(&t, std::string(value).empty() ? nullptr : &v);
    EXPECT_EQ(got ? dump(Json::array({got->first, got->second})) : "null", want_line) << type << " " << value;
  }
}

// An empty form still yields a reference entry, the headings' styles and the fixed header keys,
// but no other level.
TEST(ManualProfile, EmptyFormAndTheGlobalLatinFont) {
  EXPECT_EQ(dump(_build_manual_profile(Json::object())),
            std::string(R"({"source": "手动填写格式", "manual": true, "comment_count": 0, )") + HEADING_STYLES +
                R"(, "levels": {"reference": {"style": "gb7714", "format": "sequential"}}})");
  // One global font is enough to bring all eight levels into the profile. The reference entry then
  // carries the font as well as its style and format.
  const Json only_global = _build_manual_profile(J(R"({"global_en_font": "Times New Roman"})"));
  const std::string tnr = R"({"en_font": "Times New Roman"})";
  EXPECT_EQ(dump(only_global["levels"]),
            R"({"1": )" + tnr + R"(, "2": )" + tnr + R"(, "3": )" + tnr + R"(, "body": )" + tnr +
                R"(, "abstract_title": )" + tnr + R"(, "abstract": )" + tnr + R"(, "reference_heading": )" + tnr +
                R"(, "reference": {"en_font": "Times New Roman", "style": "gb7714", "format": "sequential"}})");
  EXPECT_FALSE(only_global.contains("spec"));
  // The ticked box wins over both the global font and a title font that was passed in anyway.
  const Json with_default = _build_manual_profile(J(R"({"global_en_font": "Times New Roman", "ref_use_default": true,
                                                       "ref_t_zh_font": "黑体"})"));
  EXPECT_EQ(dump(with_default["levels"]["reference"]), R"({"style": "gb7714", "format": "sequential"})");
  EXPECT_FALSE(with_default["levels"].contains("reference_heading"));
}

TEST(ManualProfile, EveryFieldKind) {
  // The raw string needs the delimiter J because type names such as 固定值(磅) put a closing bracket
  // right before a quote, which would end a plain raw string.
  const Json p = _build_manual_profile(J(R"J({
      "global_en_font": "Calibri", "1_en_font": "Arial", "1_zh_font": "黑体", "1_size": "五号", "1_align": "居中",
      "1_bold": true, "1_before": "0", "1_after": "-6", "1_line_type": "固定值(磅)", "1_line_val": "20",
      "2_size": "12", "2_before": "abc", "2_line_type": "1.5倍行距", "2_line_val": "20", "2_align": "靠左",
      "3_size": "abc", "3_line_type": "固定值(磅)",
      "body_zh_font": "宋体", "body_indent": "2", "body_line_type": "最小值(磅)", "body_line_val": "inf",
      "abs_size": "小四", "abs_line_type": "单倍行距",
      "ref_i_hanging_2": "3", "ref_i_hanging_3": "4.5", "ref_i_line_type": "2倍行距",
      "page_left": "3", "page_top": "２.５", "page_right": "-1", "page_bottom": "nan", "_remember": true})J"));
  const Json& lv = p["levels"];
  // 1_before "0" is kept as 0.0, while 1_after "-6" is dropped because it is negative. The level's
  // own Arial replaces the global Calibri.
  EXPECT_EQ(dump(lv["1"]), R"({"zh_font": "黑体", "en_font": "Arial", "sz": 21, "size": "五号", "align": "center", )"
                           R"("bold": true, "before_pt": 0.0, "line_rule": "exact", "line_val": 20.0})");
  // "12" points gives 24 half-points. The spacing value 20 is ignored by the 1.5 type, and neither
  // 靠左 nor "abc" leaves a key.
  EXPECT_EQ(dump(lv["2"]), R"({"en_font": "Calibri", "sz": 24, "size": "12", "line_rule": "auto", "line_val": 360})");
  // A fixed spacing without a number loses its rule as well, so only the global font remains.
  EXPECT_EQ(dump(lv["3"]), R"({"en_font": "Calibri"})");
  // "inf" parses as a number but isn't finite, so the at-least rule goes with it. The indent is
  // unaffected.
  EXPECT_EQ(dump(lv["body"]), R"({"zh_font": "宋体", "en_font": "Calibri", "indent_chars": 2.0, "indent_type": "first"})");
  EXPECT_EQ(dump(lv["abstract"]),
            R"({"en_font": "Calibri", "sz": 24, "size": "小四", "line_rule": "single", "line_val": 240})");
  // The first tier was left empty, so the list starts at digits 2. The style and format come last
  // because they are added once the entry is known to hold something.
  EXPECT_EQ(dump(lv["reference"]),
            R"({"en_font": "Calibri", "line_rule": "auto", "line_val": 480, "hanging_tiers": [{"digits": 2, "chars": 3.0}, )"
            R"({"digits": 3, "chars": 4.5}], "indent_type": "hanging", "style": "gb7714", "format": "sequential"})");
  // Top comes before left although the input has them the other way round: the builder goes
  // through the sides in its own order. Right is negative and bottom undefined, so both are left
  // out.
  EXPECT_EQ(dump(p["spec"]), R"({"page": {"top_cm": 2.5, "left_cm": 3.0}})");
}

// No font, size or indent is set, so the body entry holds line spacing and nothing else, and
// disappears when the spacing is refused. The cases sit on and just beyond the limits: 0.5 and 6
// are accepted, 3.5 and 5 are not.
TEST(ManualProfile, LineSpacingInTheUnitItsTypeNames) {
  struct Case {
    const char *type, *value, *want;  // want: the element dict, "{}" for no line spacing
  };
  const Case cases[] = {
      {"多倍行距(倍)", "1.25", R"({"line_rule": "auto", "line_val": 300})"},
      {"多倍行距(倍)", "0.5", R"({"line_rule": "auto", "line_val": 120})"},
      {"多倍行距(倍)", "3.5", "{}"},
      {"多倍行距(倍)", "", "{}"},
      // A multiple typed as points would lay every line over the last: written nowhere.
      {"固定值(磅)", "1.25", "{}"},
      {"固定值(磅)", "6", R"({"line_rule": "exact", "line_val": 6.0})"},
      {"最小值(磅)", "5", "{}"},
      {"最小值(磅)", "18", R"({"line_rule": "atLeast", "line_val": 18.0})"},
  };
  for (const Case& c : cases) {
    Json values = Json::object();
    values["body_line_type"] = c.type;
    // An empty value leaves the key out, as manual_form_values does for an empty control.
    if (*c.value) values["body_line_val"] = c.value;
    const Json p = _build_manual_profile(values);
    EXPECT_EQ(p["levels"].contains("body") ? dump(p["levels"]["body"]) : "{}", c.want) << c.type << " " << c.value;
  }
  // Ties the type text typed in these cases to the choice list, so they test a text that the form
  // really offers.
  EXPECT_NE(std::find(_MANUAL_LINE_TYPES.begin(), _MANUAL_LINE_TYPES.end(), "多倍行距(倍)"), _MANUAL_LINE_TYPES.end());
}

TEST(ManualConfig, RememberedFormRoundTrip) {
  const auto dir = testing::scratch_dir("manual_config");
  const auto file = dir / "KEMMentor" / "manual_profile.json";
  // Neither the file nor its folder exists yet, so this read gives nothing and the write below has
  // to create the folder.
  EXPECT_EQ(read_manual_config(file), std::nullopt);
  const Json values = J(R"({"global_en_font": "Times New Roman", "1_zh_font": "黑体", "1_bold": true})");
  write_manual_config(file, values);
  EXPECT_EQ(files::read_file(file),
            R"({"values": {"global_en_font": "Times New Roman", "1_zh_font": "黑体", "1_bold": true}, "remember": true})");
  const auto back = read_manual_config(file);
  ASSERT_TRUE(back);
  EXPECT_EQ((*back)["values"], values);
  // The profile must also survive the trip: bold, for one, is recognised only if it comes back as
  // a JSON boolean.
  EXPECT_EQ(dump(_build_manual_profile((*back)["values"])), dump(_build_manual_profile(values)));
  files::atomic_write(file, "{not json");
  EXPECT_EQ(read_manual_config(file), std::nullopt);
  delete_manual_config(file);
  EXPECT_FALSE(std::filesystem::exists(file));
  delete_manual_config(file);  // nothing there: no error
  // Puts a folder at the file's own path, to show that both reading and deleting insist on a
  // regular file.
  std::filesystem::create_directories(file);
  EXPECT_EQ(read_manual_config(file), std::nullopt);
  delete_manual_config(file);  // a folder of that name is not ours to remove
  EXPECT_TRUE(std::filesystem::is_directory(file));
}

}  // namespace
}  // namespace dorvane::gui
