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
#include "core/docxutils/reference_list.hpp"

namespace dorvane::docxutils {

// Chapter candidates this close to another (in paragraph indices), with no prose between them,
// are a typed contents list, not headings.
inline constexpr int K_CLUSTER = 3;

struct Regions {
  std::optional<size_t> first_chap, ref_start;
  // The back matter's first title (back_matter_kind, at level 1) after the first chapter and before
  // the reference heading (致谢, an appendix or the author's publications before the list), or
  // anywhere after it without a list, or after chapters that follow the last list: the body ends
  // there, and the page is the back matter's.
  std::optional<size_t> back_start;
  // Chapters follow the last list (typed once, under the first chapter): that list ends its
  // chapter, not the body.
  bool body_past_lists = false;
  bool first_chap_fallback = false;  // no chapter heading: first_chap is the first content paragraph
  // Every reference list (reference_lists), in the indices of the paragraphs the regions were found
  // over and in document order: those chapters end with, the one under ref_start (ref_lists[main_list])
  // and those of the back pages after it.
  std::vector<ReferenceList> ref_lists;
  size_t main_list = 0;
};

// Paragraph idx lies in the body: after the first chapter heading, before the reference heading
// and the back matter's first title (back_start), and in no list a chapter ends with.
bool in_body_region(size_t idx, const Regions& r);
// Where the body ends: the back matter's first title (back_start), else the reference heading
// unless chapters follow the last list; none when the body runs to the document's end.
std::optional<size_t> body_end(const Regions& r);
// Paragraph idx is the heading or a line of a reference list, up to the paragraph that ends it.
bool in_reference_list(size_t idx, const Regions& r);

// A title of a page only the front matter has (摘要, 目录, 图目录, a declaration), not a contents
// line that names one: the chapters start after the last of them, so a cover title or those
// pages' titles in a heading style are no chapter.
bool is_front_page_title(std::string_view stripped_text);


// Contents lines (TOC residue, TOC styles, TOC fields) and empty paragraphs: never a region start.
// `rec` is p's record: one without a field instruction holds no contents field.
bool _region_skip(pugi::xml_node p, std::string_view stripped_text, const StylesMap& styles_map,
                  const std::set<std::string>& heading_sids, const Paragraph& rec);

// Regions over `records`, every w:p of one tree in order (or records without a tree): the
// reference lists and the reference heading as reference_lists finds them with `heads` (over
// `records`), the first chapter as the first chapter's title (ParagraphHeadings::chapter_title)
// after the last front-matter title that is no front or structural page's title (a cover title
// 「博士研究生学位论文」 in Heading 1 included). Only the reading (read_thesis) calls it.
Regions find_regions(const NodeSet& tbl_ps, const StylesMap& styles_map, const std::set<std::string>& heading_sids,
                     const DocFormat& fmt, const std::vector<Paragraph>& records, const ParagraphHeadings& heads);

// The tables that want a caption, outermost first in document order: those of the body region
// (in_body_region by their first paragraph) with more than one row. A table inside another is part
// of it; the front pages' tables (a cover form, a declaration's signature table, a symbol table),
// those after the reference list (a list of reviewers, an appendix's 「表A-1」) and a one-row layout
// table (an equation with its number 「(2.1)」, pictures side by side, a framed box) want none.
// `records` are every w:p of the tree in order, `regions` found over them.
std::vector<pugi::xml_node> tables_wanting_caption(const std::vector<Paragraph>& records, const Regions& regions);

// A page of the front or back matter under its own title (摘要, Abstract, 关键词, 致谢, 附录, the
// author's publications, a résumé) and the paragraphs its requirement formats: those after the
// title up to the next title, the body or another page (contents, declarations), without the title
// block under an abstract's title, list items, pictures, contents lines and tables. An appendix's
// title is also one by its label and name (「附录A  博士期间工作成果」) or in a style the template
// names for it (「附录标题 1」). Keyword and appendix titles carry no text here. The reading holds
// them (Reading::pages): checker, fixer and the structure check judge the same pages, each by its
// own kind's rule.
struct StructuralSection {
  size_t title;
  // As classify_structural_title names it, or a back page's kind by back_page_kind.
  std::string cat;
  std::vector<size_t> text;   // what the page's requirement formats
  std::vector<size_t> items;  // its list items: its words too, formatted as their list's
};
// The kind of a back page that classify_structural_title does not name, by back_matter_kind:
// 「publications」 (攻读学位期间发表的论文, 在学期间的研究成果), 「resume」 (个人简历, 作者简介), else 「back」
// (后记, a declaration); none for a text that is no back page's title or is an appendix's.
std::optional<std::string> back_page_kind(std::string_view stripped_text);
// Over `records` (every w:p in order), read by their words (ParagraphHeadings::words); a front page
// stands before first_chap, a back page after ref_start or from back_start (Regions::back_start)
// on. Only the reading calls it.
std::vector<StructuralSection> structural_sections(const std::vector<Paragraph>& records,
                                                   const ParagraphHeadings& heads, const NodeSet& tbl_ps,
                                                   const StylesMap& styles_map, const DocFormat& fmt,
                                                   std::optional<size_t> first_chap, std::optional<size_t> ref_start,
                                                   std::optional<size_t> back_start);

// The chapter-keyword lines (chapter_label_end) outside contents records, and those of them that
// stand in a cluster, a typed contents list: each within K_CLUSTER of the next with no prose
// between them, and not one chapter line with its sections under it; a run of lines in a title's
// look counts only where its chapter numbers stand again further on. Checker and fixer skip the
// same 第X章 lines. `records` are every w:p of one tree in order (or records without a tree). What
// stands between two candidates and no contents list holds breaks their run: a heading the
// document declares (`declared`, by paragraph index), a section break, a table's cell under lines
// outside tables.
struct ChapterCluster {
  std::vector<size_t> chap_idx;
  std::set<size_t> demote;
};
// `titled` tells a line set apart from the body's look (by paragraph index): a run of such lines
// whose numbers no later line repeats holds the chapters themselves.
ChapterCluster chapter_cluster(const std::vector<Paragraph>& records, const std::function<bool(size_t)>& declared,
                               const std::function<bool(size_t)>& titled = {});

NodeSet cover_paras(const std::vector<pugi::xml_node>& paras_list, std::optional<size_t> first_chap);

// Paragraphs below a w:tbl.
NodeSet table_paragraphs(pugi::xml_node root);

struct Reading;
// Paragraph `idx` of the reading, p as the tree now holds it, is one whose punctuation the fix
// normalises: prose of the body region, outside tables, pictures, contents, structural titles, the
// reading's titles and captions, and no code, signature or equation-number line nor a line that
// reads as a reference entry, whatever region holds it.
bool _punct_target(pugi::xml_node p, size_t idx, const Reading& rd);

// Those paragraphs of an unfixed tree, found as the fix finds them: the check promises as
// auto-fixable only what the fix will write there.
NodeSet punctuation_targets(const Reading& rd);

}  // namespace dorvane::docxutils
