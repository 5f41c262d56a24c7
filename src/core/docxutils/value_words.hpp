#pragma once
// Formatting values in the words a thesis advisor uses: 「三号」「1.25 倍」「固定值 20 磅」「居中」
// 「段前 0.5 行」「首行缩进 2 字符」. Every text a person reads (change records, Word comments, the
// check report, the workbooks, the window) names a value through these, so one value reads the
// same everywhere; the raw WordprocessingML values stay where machines read them (JSON, the tree).
// Pure functions of their arguments.
#include <optional>
#include <string>
#include <string_view>

namespace dorvane::docxutils {

// A size in half-points: its Chinese name where one is exactly that size (「小四」 for 24), else
// points (「13 磅」, 「10.5 磅」).
std::string size_words(long long half_points);

// Line spacing from w:lineRule and w:line: 「1.5 倍」 for auto 360, 「单倍」 for auto 240,
// 「固定值 20 磅」 for exact 400, 「最小值 12 磅」 for atLeast 240 (a multiple to `decimals` places at
// most). A rule Word does not know is shown as it stands.
std::string line_words(std::string_view rule, long long value, int decimals = 2);

// An alignment (w:jc, or a profile's align word): 「居中」「左对齐」「右对齐」「两端对齐」「分散对齐」;
// "start"/"end" read as left/right. Anything else is shown as it stands.
std::string align_words(std::string_view jc);

// Paragraph spacing: in lines where `lines_hundredths` is set (「0.5 行」), else in points from
// twips (「6 磅」); nothing at all is 「0」.
std::string spacing_words(std::optional<long long> lines_hundredths, long long twips);

// A length in twips in characters of `char_twips` (the text's size in twips: half-points × 10) where
// that is known, else in points: 「2 字符」, 「21 磅」; zero is 「0」.
std::string chars_words(long long twips, long long char_twips);

// The first-line indent as Word shows it (a hanging indent negative), in characters of the text:
// 「首行缩进 2 字符」, 「悬挂缩进 2 字符」, 「无缩进」.
std::string first_line_words(long long first_twips, long long char_twips);

// Points: 「20 磅」, 「10.5 磅」.
std::string points_words(double points);
// Centimetres: 「2.5 厘米」, 「3.17 厘米」 (`decimals` at most).
std::string cm_words(double cm, int decimals = 2);

// A page margin's side (w:pgMar's attribute name: "top", "left", "header", "gutter", …) by its name:
// 「上」「左」「页眉」「装订线」; anything else as it stands.
std::string margin_side_words(std::string_view side);

// A font list as Word stores it (「宋体;SimSun」) by the name a reader knows, its first.
std::string font_words(std::string_view fonts);

}  // namespace dorvane::docxutils
