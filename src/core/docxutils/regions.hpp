#pragma once
// Front matter, body and back matter: the first chapter heading and the reference heading, the
// chapter-keyword lines that stand in a cluster (a hand-typed contents list), the cover paragraphs,
// and the body-range test. Checker and fixer both take them from here, so they name the same
// heading and the same body.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/regex.hpp"
#include "core/docxutils/captions.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/nodes.hpp"
#include "core/docxutils/package.hpp"

namespace dorvane::docxutils {

// A chapter-title candidate at the start of a text.
inline constexpr const char* CHAP_CAND = "^第[一二三四五六七八九十百千\\d]+[章篇编节]";
const re::Regex& chap_cand_re();
// Chapter candidates this close to another (in paragraph indices) are a list, not headings.
inline constexpr int K_CLUSTER = 3;

struct Regions {
  std::optional<size_t> first_chap, ref_start;
  bool first_chap_fallback = false;  // no chapter heading: first_chap is the first content paragraph
};

// Paragraph idx lies in the body: after the first chapter heading, before the reference heading.
bool in_body_region(size_t idx, std::optional<size_t> first_chap, std::optional<size_t> ref_start);

// A line that can head the reference section: a reference keyword as a short line (a sentence
// that begins with the word is body text), or the bare heading words behind a chapter-like number
// (「7.参考文献：」, 「第七章 参考文献」). Contents entries, which carry a page number or a leader
// (「参考文献45」, 「7.参考文献-----5」), and TOC residue are none.
bool is_reference_heading_line(std::string_view text);

// A short title of the pages after the reference list: acknowledgements, appendices, the author's
// publications and résumé (「致谢」, 「附录A 问卷」, 「攻读硕士学位期间发表的论文」, 「8.致谢」).
// Declarations count among them, wherever they stand.
bool is_back_matter_title(std::string_view text);

// A title that ends the reference list: a back-matter title, a declaration or another title of
// the front pages, or a structural title (is_structural_title) that stands as a title line. A
// lead-in (「参考文献的数量：」, 「参考文献著录项目：」) or a sentence that starts with the word goes on
// with the section.
bool ends_reference_list(std::string_view text);

// A text that reads as a reference entry whatever its indent: a leading entry number in brackets
// (「[1]」, 「［12］」) or a document-type mark (「[J]」, 「[M]」, 「［EB/OL］」).
bool reads_as_reference_entry(std::string_view text);

// Fed the texts of a reference section's paragraphs in order, tells which are notes rather than
// entries: a remark in braces (「｛注意：…」 up to the paragraph that closes it with 「｝」), a remark
// wholly in parentheses (「（10 ~ 20篇）」) and a line led by 注/注意/说明. Checker and fixer pass
// them over. reference_list also takes a line the template marks by colour for one.
struct ReferenceNotes {
  bool in_braces = false;
  // The next paragraph's text (an empty one changes nothing and is no note).
  bool next(std::string_view text);
};

// The title of a declaration or authorisation page (「原创性声明」, 「学位论文使用授权说明」,
// 「北京大学学位论文原创性声明和使用授权说明」): a short line, no sentence.
bool is_declaration_title(std::string_view text);

// A title of a page only the front matter has (摘要, 目录, 图目录, a declaration), not a contents
// line that names one: the chapters start after the last of them, so a cover title or those
// pages' titles in a heading style are no chapter.
bool is_front_page_title(std::string_view stripped_text);

// Index of the paragraph that opens the reference section, or nullopt: among the reference heading
// lines outside contents records and tables, the first that a run of entries follows; a later
// one inside that list (「References」 over its English half) is a group label of it. A heading
// with nothing under it (a typed contents line) is passed over when another exists. Without
// entries under any, the last before the back matter. Checker, fixer, reformatter and profile all
// take the reference start from here.
std::optional<size_t> find_ref_start(const std::vector<Paragraph>& paras);

// A group label inside a reference list, by its form: a label word (「中文文献」, 「专著」, 「期刊：」),
// such a word behind a group number (「（一）专著」, 「二、英文文献」) or in brackets (「【期刊】」).
bool is_reference_group_label(std::string_view trimmed_text);

// What a paragraph inside the reference list is: a line of an entry (its first line or a wrapped
// one), a group label (「References」, 「英文文献」, a heading of level 2 or lower), or an
// instruction the template puts there for the author (「备注：……（正式论文删除此行）」, or a line
// whose every run shows a colour and that reads as no entry: no 「[n]」, no type mark, no year, no
// address, no item of a Word-numbered list).
enum class RefLine { entry, label, note };

// The reference list under its heading: it ends at the back matter (致谢, 附录, 攻读……, 作者简介,
// declarations), at a new chapter, or at the end of the document. Checker, fixer, reformatter and
// profile walk these lines, so they see the same entries.
struct ReferenceList {
  size_t heading = 0;
  size_t end = 0;  // the paragraph that ends the list, or the number of records
  // Every paragraph between heading and end with text, outside tables and contents records.
  std::vector<std::pair<size_t, RefLine>> lines;
  std::vector<size_t> entries() const;
};
// `fmt`, when given, tells heading styles by their outline level (without it by the style id) and
// the colours and list numbering styles give (without it only the paragraph's own).
ReferenceList reference_list(const std::vector<Paragraph>& paras, size_t heading, const DocFormat* fmt = nullptr);

// Contents lines (TOC residue, TOC styles, TOC fields) and empty paragraphs: never a region start.
// `rec`, when given, is p's record: one without a field instruction holds no contents field.
bool _region_skip(pugi::xml_node p, const std::string& stripped_text, const StylesMap& styles_map,
                  const std::set<std::string>& heading_sids, const Paragraph* rec = nullptr);

// `records` are the records of exactly paras_list, in order (those of the loaded thesis).
bool records_align(const std::vector<pugi::xml_node>& paras_list, const std::vector<Paragraph>* records);

// The stripped text of each of paras_list: the records' text when `records` are the records of
// exactly these paragraphs, in order (those of the loaded thesis), else read from the tree.
std::vector<std::string> stripped_texts(const std::vector<pugi::xml_node>& paras_list,
                                        const std::vector<Paragraph>* records);

// The level a profile's heading map gives a paragraph style (style id -> 1..9): a template may keep
// its chapters in 「heading 6」 and its third level in 「heading 1」.
using StyleLevels = std::map<std::string, int>;

// The heading level of a paragraph, one rule for checker and fixer: the level `levels` maps its
// style to, else heading_level.
std::optional<int> mapped_heading_level(const DocFormat& fmt, const Paragraph& p, std::string_view stripped_text,
                                        bool styled_chapters, const StyleLevels* levels);
// The same for a paragraph of the tree as it stands (its own w:pStyle).
std::optional<int> mapped_heading_level(const DocFormat& fmt, pugi::xml_node p, std::string_view stripped_text,
                                        bool styled_chapters, const StyleLevels* levels);

// Regions over every w:p of the tree (paras_list, in document order); the reference heading is the
// one find_ref_start names among the tree's records: `records` when the caller has them (read with
// styles_map from the tree as it stands), else read here. The first chapter is the first level-1
// heading after the last front-matter title (a cover title 「博士研究生学位论文」 in Heading 1
// included), its level read through `levels` where the profile maps styles to levels.
Regions find_regions(const std::vector<pugi::xml_node>& paras_list, const NodeSet& tbl_ps,
                     const StylesMap& styles_map, const std::set<std::string>& heading_sids,
                     const DocFormat* fmt = nullptr, const std::vector<Paragraph>* records = nullptr,
                     const StyleLevels* levels = nullptr);
// The same over the records of a tree (every w:p in order).
Regions find_regions(const std::vector<Paragraph>& records, const DocFormat& fmt,
                     const StyleLevels* levels = nullptr, const std::set<std::string>& heading_sids = {});

// The tables that want a caption, outermost first in document order: those of the body region
// (in_body_region by their first paragraph) with more than one row. A table inside another is part
// of it; the front pages' tables (a cover form, a declaration's signature table, a symbol table),
// those after the reference list (a list of reviewers, an appendix's 「表A-1」) and a one-row layout
// table (an equation with its number 「(2.1)」, pictures side by side, a framed box) want none.
// `records` are every w:p of the tree in order, `regions` found over them.
std::vector<pugi::xml_node> tables_wanting_caption(const std::vector<Paragraph>& records, const Regions& regions);

// What checker and fixer read of a thesis before they judge or change it, in one call so that
// both act on the same document: its chapters by outline level or text, the contents' bookmarks,
// the regions, the reference list's entries and end, the clustered chapter lines and the caption
// targets.
struct DocumentReading {
  bool styled_chapters = false;
  std::set<std::string> contents_bookmarks;
  Regions regions;
  std::vector<size_t> ref_entries;
  std::optional<size_t> ref_end;  // the paragraph that ends the list, when one does
  std::set<size_t> demoted;
  CaptionTargets cap_targets;
};
// `root`: the main document part's root; `paras_list` every w:p below it in order; `records` those
// read from it (they need not align).
DocumentReading read_document(pugi::xml_node root, const std::vector<pugi::xml_node>& paras_list, const std::vector<Paragraph>& records,
                              const NodeSet& tbl_ps, const StylesMap& styles_map, const DocFormat& fmt,
                              const std::set<std::string>& heading_sids, const StyleLevels* levels);

// A page of the front or back matter under its own title (摘要, Abstract, 关键词, 致谢, 附录) and
// the paragraphs its requirement formats: those after the title up to the next title, the body or
// another page (contents, résumé, declarations), without the title block under an abstract's
// title, list items, pictures, contents lines and tables. Keyword and appendix titles carry no
// text here. Checker and fixer take the pages from here, so they judge the same paragraphs.
struct StructuralSection {
  size_t title;
  std::string cat;  // as classify_structural_title names it
  std::vector<size_t> text;
};
// `texts` are the stripped texts of `paras` (every w:p in order), `wanted` the categories the
// profile has a requirement for; a front page stands before first_chap, a back page after ref_start.
std::vector<StructuralSection> structural_sections(const std::vector<pugi::xml_node>& paras,
                                                   const std::vector<std::string>& texts, const NodeSet& tbl_ps,
                                                   const StylesMap* styles_map, const DocFormat& fmt,
                                                   std::optional<size_t> first_chap, std::optional<size_t> ref_start,
                                                   const std::function<bool(const std::string&)>& wanted);

// The candidates (ascending indices) that stand within K_CLUSTER of another candidate.
std::set<size_t> clustered(const std::vector<size_t>& candidates);

// The chapter-keyword lines (CHAP_CAND) outside contents records, and those of them that stand in
// a cluster: checker and fixer skip the same 第X章 lines. `records`, when they align with
// paras_list, tell the contents records.
struct ChapterCluster {
  std::vector<size_t> chap_idx;
  std::set<size_t> demote;
};
ChapterCluster chapter_cluster(const std::vector<pugi::xml_node>& paras_list,
                               const std::vector<Paragraph>* records = nullptr);

NodeSet cover_paras(const std::vector<pugi::xml_node>& paras_list, std::optional<size_t> first_chap);

// Paragraphs below a w:tbl.
NodeSet table_paragraphs(pugi::xml_node root);
// The same from the records when they align with paras_list, every w:p of root in order.
NodeSet table_paragraphs(pugi::xml_node root, const std::vector<pugi::xml_node>& paras_list,
                         const std::vector<Paragraph>* records);

// Paragraph `idx` of the tree is one whose punctuation the fix normalises: prose of the body
// region, outside tables, pictures, contents, structural titles, headings and captions, and no
// code, signature or equation-number line (with `fmt`).
bool _punct_target(pugi::xml_node p, size_t idx, std::optional<size_t> first_chap, std::optional<size_t> ref_start,
                   const NodeSet& tbl_ps, const CaptionTargets& cap_targets, const StylesMap* styles_map,
                   const std::set<std::string>* heading_sids, const DocFormat* fmt = nullptr);
// The same with the paragraph's stripped text already at hand.
bool _punct_target(pugi::xml_node p, std::string_view stripped_text, size_t idx, std::optional<size_t> first_chap,
                   std::optional<size_t> ref_start, const NodeSet& tbl_ps, const CaptionTargets& cap_targets,
                   const StylesMap* styles_map, const std::set<std::string>* heading_sids, const DocFormat* fmt);

// Those paragraphs of an unfixed tree, found as the fix finds them: the check promises as
// auto-fixable only what the fix will write there. heading_sids: the profile's heading style ids;
// `records`, when given, those of root's tree as it stands.
NodeSet punctuation_targets(pugi::xml_node root, const StylesMap& styles_map, const DocFormat& fmt,
                            const std::set<std::string>& heading_sids,
                            const std::vector<Paragraph>* records = nullptr);

}  // namespace dorvane::docxutils
