#pragma once
// Text rules that decide from a paragraph's text (or a style's name) alone what it is: a numbered
// heading, table-of-contents residue, body text wearing a heading style, the reference heading, a
// structural-page title, a body-text style name. Every tool calls these same functions so that the
// checker's report and the fixer's changes agree on what a heading is. An absent text is passed as
// the empty text. Pure; any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvane::docxutils {

// (level 1..4 or absent, confidence).
struct HeadingGuess {
  std::optional<int> level;
  double confidence = 0.0;
  bool operator==(const HeadingGuess&) const = default;
};

inline const std::vector<std::string> REFERENCE_KEYWORDS = {
    "参考文献", "参考资料", "引用文献", "references", "reference", "bibliography", "bibliographies"};
inline const std::vector<std::string> STRUCTURAL_KEYWORDS = {
    "结论",         "致谢",          "附录",            "参考文献",       "目录",
    "摘要",         "abstract",      "references",      "reference",      "bibliography",
    "conclusion",   "acknowledgement", "acknowledgments", "acknowledgment", "appendix",
    "appendices",   "contents",      "summary"};
inline const std::vector<std::string> BODY_STYLE_NAMES = {
    "正文", "正文文本", "normal", "body text", "bodytext", "body", "standard",
    "default paragraph font", "text body"};

HeadingGuess detect_heading(std::string_view text);
// The written-out number of a chapter or of one of its parts: 第 and a number in Chinese numerals
// or digits before 章, 篇, 编 or 节 (「第3章」, 「第十二章」, 「第１章」, 「第二篇」, 「第一编」, 「第2节」).
// The one pattern of such a label: the rules below read it, and the longer patterns that hold one
// (a contents line, a numbered reference or back-matter title) are built from it.
inline constexpr std::string_view CHAPTER_LABEL = R"(第[一二三四五六七八九十百千\d]+[章篇编节])";
// Where the written-out label (CHAPTER_LABEL) the stripped text opens with ends; none without one.
std::optional<size_t> chapter_label_end(std::string_view stripped_text);
// The text opens with a chapter's number: a written-out label of a chapter or part (章, 篇, 编; a
// section's 节 is none) or 「Chapter 2」. detect_heading reads a chapter's title by it (level 1
// where no comma follows the number and no second chapter label stands in the line),
// heading_level keeps such a title a chapter where the chapters are known from their styles, and
// a reference list ends at one.
bool opens_with_chapter_number(std::string_view text);
// The numeral of the chapter number the text opens with (「3」 of 「第3章」 and 「Chapter 3」, 「十二」 of
// 「第十二章」); none for a part's number (「第二篇」) or no number.
std::optional<std::string> chapter_numeral(std::string_view text);
// A chapter's title by its words: it opens with its chapter number and detect_heading takes it for
// a heading of level 1 (「第3章，本章……」 and 「第3章与第4章的关系」 are sentences).
bool is_numbered_chapter_title(std::string_view text);
// Residue of a TOC field or bookmark (typically from a converted .doc); never a heading.
bool is_toc_residue(std::string_view text);
// The text's first character is a digit of any script (what a regex \d takes) or 第: the start of
// every numbered-heading pattern, tested before running one.
bool _starts_numbered(std::string_view text);
// Plainly a sentence: the text ends in 「。！？；」, or in 「.!?;」 right after a letter. The one guess
// from its words that overrules a heading the document declares.
bool reads_as_sentence(std::string_view text);
// A paragraph taken for a heading by its words that reads as body text: a sentence, a numbered
// list item 「1.可以……」, or wider than thirty Chinese characters (text::columns; a 第X章 title is
// never too long, and only a phrase of prose after its number makes it body).
bool _looks_like_body_despite_heading_style(std::string_view text);
// The text, trimmed, lower-cased and without white space, equals or begins with a keyword
// (normalised the same way).
bool _kw_hit(std::string_view text, const std::vector<std::string>& keywords);
bool is_reference_heading(std::string_view text);
bool is_structural_title(std::string_view text);
bool is_body_style_name(std::string_view name);
// A title that only the pages before the body carry: a declaration, 摘要/Abstract, a contents list
// (目录, 图目录, 表目录, 插图清单), a list of symbols or terms, the cover's title (「博士研究生学位论文」,
// 「本科毕业设计（论文）」). Numbered texts and appendices are none. The one test of a front-matter
// title: no chapter starts at one.
bool is_front_only_title(std::string_view text);
// What a line is to a declaration page (originality, authorisation, an integrity pledge): the one
// test of such a page, for the front-matter titles, the back matter after a reference list and
// the check that looks for the page.
enum class DeclarationLine : unsigned char {
  none,
  // The page's title: a short line, no sentence (a colon may close it), that ends in its word
  // (「原创性声明」, 「版权声明：」, 「学位论文使用授权说明」, 「诚信承诺书」, a part number may follow) or holds
  // one of the pages' common titles (「独创性声明和关于论文使用授权的说明」); no contents line.
  title,
  // The pledge that opens its text: 「本人郑重声明：……」, 「本人承诺……」 (a paragraph, not a chapter).
  pledge,
  // Any other line that names such a page by a common title (「……的原创性声明……」).
  mention,
};
DeclarationLine declaration_line(std::string_view text);
// declaration_line(text) == DeclarationLine::title.
bool is_declaration_title(std::string_view text);
// A line of an abstract page's title block, set centred between the abstract's title and its text
// (the thesis title, the major, the author and adviser line): a short centred line that is no
// sentence. `jc` is the paragraph's alignment as w:jc spells it. Neither the abstract's
// requirement nor its sample is such a line.
bool is_title_block_line(std::string_view text, std::string_view jc);
// A keyword line: 「关键词：…」, 「关键字：…」, 「【关键词】…」, 「[主题词] …」, 「Key words: …」 with words after the label
// (white space and case aside; either label takes either colon).
bool is_keywords_line(std::string_view text);
// A keyword line as one in the body must read: its label takes the colon of its own script (「关键词：」,
// 「Key words:」) and its words hold no full stop 「。」 (the front matter's keyword lines need no such
// proof: a stray 。 or colon there is the student's slip).
bool is_body_keywords_line(std::string_view text);
// The bytes of a keyword line's label with the blanks around it (「【关键词】：」, 「Key words: 」), 0
// where the text opens with none.
size_t keywords_label_end(std::string_view text);
// A keyword line whose label is in Latin letters (「Key words:」, 「【Keywords】:」).
bool is_english_keywords_line(std::string_view text);
// "abstract", "keywords", "en_keywords", "en_abstract", "ack", "appendix" or absent. Callers walking
// a document pass seen_en_abstract once an earlier title was "en_abstract".
std::optional<std::string> classify_structural_title(std::string_view text,
                                                     bool seen_en_abstract = false);

}  // namespace dorvane::docxutils
