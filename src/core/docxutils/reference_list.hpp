#pragma once
// The reference list: the line that heads it, the titles that end it, what reads as an entry, the
// template's notes and group labels among its lines, and where the list starts. Checker, fixer,
// reformatter and profile all take the list from here, so they see the same entries.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/docxutils/effective.hpp"
#include "core/docxutils/headings.hpp"
#include "core/docxutils/package.hpp"

namespace dorvane::docxutils {

// A contents entry keeps its page number or its leader; the heading itself has neither.
bool carries_page_number(std::string_view t);

// Every run of p that shows text wears a colour a reader tells from the black of the text (a text
// box's lines are its own).
bool every_run_coloured(const DocFormat& f, pugi::xml_node p);

// A line that can head the reference section: a reference keyword as a short line (a sentence
// that begins with the word is body text), or the bare heading words behind a chapter-like number
// (「7.参考文献：」, 「第七章 参考文献」). Contents entries, which carry a page number or a leader
// (「参考文献45」, 「7.参考文献-----5」), and TOC residue are none.
bool is_reference_heading_line(std::string_view text);

// The kind of page a short title of the back matter opens, by its words behind a chapter-like
// number (「8.致谢」): the acknowledgements (致谢, 谢辞, Acknowledgements), an appendix (附录A 问卷,
// Appendix), the author's publications (攻读硕士学位期间发表的论文, 在学期间的研究成果), a résumé
// (个人简历, 作者简介), another back page (后记, a declaration, wherever it stands). None for a
// contents line or a sentence. The one word list of the back matter: the lists' ends, the regions
// and the reading's pages ask it.
enum class BackKind : unsigned char { ack, appendix, publications, resume, other };
std::optional<BackKind> back_matter_kind(std::string_view text);
// back_matter_kind(text) names a kind.
bool is_back_matter_title(std::string_view text);
// The end, in bytes, of the label an appendix's title opens with: 附录 and a letter or a number of
// one or two digits or a Chinese numeral (「附录A」, 「附录 2」, 「附录一」), then no letter or digit
// (a numeral: a break or the end; 「附录一些数据」 is a sentence). None for any other text.
std::optional<size_t> appendix_label_end(std::string_view stripped_text);

// A title that ends the reference list: a back-matter title, a declaration or another title of
// the front pages, or a structural title (is_structural_title) that stands as a title line. A
// lead-in (「参考文献的数量：」, 「参考文献著录项目：」) or a sentence that starts with the word goes on
// with the section.
bool ends_reference_list(std::string_view text);

// The signs by which a text reads as a reference entry, wherever it stands and whatever its indent:
// its marks, a leading entry number in brackets (「[1]」, 「［12］」) or a document-type mark (「[J]」,
// 「[M]」, 「［EB/OL］」); or its parts, a publication year, a full stop between an entry's parts
// (「王五. 书名. 北京: 出版社」) or an address (a wrapped entry's link). Marks make an entry of any
// line; parts only of one that something else already places in a list (Word's numbering), since
// a sentence may hold a year too.
struct EntrySigns {
  bool marks = false;
  bool parts = false;
  // The whole shape of an entry without marks: author. title. source, a year and pages or a place
  // (「张三，李四. 论文题目一. 某学报，2020，12(3)：45-50.」). Rare enough in prose to keep a line's
  // punctuation as written wherever a reading has put it.
  bool shape = false;
};
EntrySigns reference_entry_signs(std::string_view text);
// The text reads as an entry by its marks.
bool reads_as_reference_entry(std::string_view text);
// The text reads as an entry by its marks or its whole shape: a line whose punctuation no pass
// changes and no check counts, whatever region holds it.
bool keeps_entry_punctuation(std::string_view text);

// How a line opens an entry of a reference list: by the number typed at its start (「[3]」, 「［12］」;
// the label's bytes in the stripped text and its number, none where it is too long to read), or as
// an item Word shows a number for (shows_list_number; never without `fmt`). None for any other
// line. The one rule of an entry's first line: the lists, their labels and the joins ask it.
struct EntryOpener {
  bool typed = false;
  size_t label_end = 0;
  std::optional<long long> number;
};
std::optional<EntryOpener> entry_opener(const Paragraph& p, std::string_view stripped_text, const DocFormat* fmt);

// Fed the texts of a reference section's paragraphs in order, tells which are notes rather than
// entries: a remark in braces (「｛注意：…」 up to the paragraph that closes it with 「｝」), a remark
// wholly in parentheses (「（10 ~ 20篇）」) and a line led by 注/注意/说明. Checker and fixer pass
// them over. reference_list also takes a line the template marks by colour for one.
struct ReferenceNotes {
  bool in_braces = false;
  // The next paragraph's text (an empty one changes nothing and is no note).
  bool next(std::string_view text);
};

// Index of the paragraph that opens the reference section, or nullopt: the heading of the list
// that ends the body (reference_lists' `main`). A heading with nothing under it (a typed contents
// line) is passed over when another exists. Checker, fixer, reformatter and profile all take the
// reference start from here. `fmt` tells the items of a Word-numbered list (entries that show
// their number only on the page) and the colours styles give; null only where a document has no
// formats to read.
std::optional<size_t> find_ref_start(const std::vector<Paragraph>& paras, const DocFormat* fmt,
                                     const ParagraphHeadings& heads);

// A group label inside a reference list, by its form: a label word (「中文文献」, 「专著」, 「期刊：」),
// such a word behind a group number (「（一）专著」, 「二、英文文献」) or in brackets (「【期刊】」).
// Any other text behind a group number (「五、结论」) is none.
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
  // The list ends at a line that is no entry's rest (continues_entry), not at a title: the text
  // after the list, which a report names.
  bool ended_by_text = false;
  // Every paragraph between heading and end with text, outside tables and contents records.
  std::vector<std::pair<size_t, RefLine>> lines;
  // The entry lines that are the broken-off rest of an entry, each with that entry's first line,
  // in order: check, fix and rewrite take an entry's lines from here, and decide no join of
  // their own.
  std::vector<std::pair<size_t, size_t>> rests;
  std::vector<size_t> entries() const;
};
// `fmt`, when given, tells the colours and list numbering styles give (without it only the
// paragraph's own); `heads` (over `paras`) the level each line's heading style gives it, the
// profile's map first (a chapter style without an outline level ends the list), and where a
// chapter's title stands (ParagraphHeadings::chapter_title): one the reading finds by its words
// alone ends the list unless the line is an entry's (its broken-off rest, or a line with an
// entry's parts) or a group label.
ReferenceList reference_list(const std::vector<Paragraph>& paras, size_t heading, const DocFormat* fmt,
                             const ParagraphHeadings& heads);

// What the text of an entry so far holds of its parts. Complete when it holds the parts its type
// ends with, a final stop or none: the year, and pages after a colon, of a [J]; place, publisher
// and year of an [M] (and [D], [R], [S], [A], [G]); year and pages or publisher of a [C]; the access
// path of an online entry ([EB/OL], [J/OL] …); the year of any other or of an entry without a type
// mark. Broken when it ends inside a part: after a comma, a colon, a hyphen, a 「//」, or with a
// bracket still open.
struct EntryParts {
  std::string type;  // the type mark's letters (「J」, 「EB」), empty without one
  bool online = false;
  bool year = false, pages = false, publisher = false, address = false, access_date = false;
  bool broken = false, complete = false;
};
EntryParts entry_parts(std::string_view text);

// A line under an entry's first line (`entry`, whose text so far is `so_far`, its last line
// `last`) is the broken-off rest of that entry: the entry breaks off inside a part, or the line
// holds what the entry still lacks, or what GB/T 7714 places after its complete parts (a DOI, an
// access date, the access path). Never a line that opens an entry (a typed number, an item of a
// Word list), a caption or 续表 line, a sentence in either script whatever digits it holds, a
// line with an outline level, a title the reading finds there (`titled`: ParagraphHeadings::heading)
// unless it holds an entry's parts or ends in a mark a part ends with, or a line that does not
// wear the entry's own paragraph style and indent as `fmt` shows them (records without elements compare by style; a hand-set
// wrapped line is within a character); nor across a section break or in a table.
bool continues_entry(const Paragraph& entry, std::string_view so_far, const Paragraph& last, const Paragraph& line,
                     bool titled, const DocFormat* fmt);

// Every reference list of the thesis in document order, each under its own heading and with its
// own numbering: every heading that entries follow opens one (a chapter's list, up to the next
// chapter's title as `heads` places it: ParagraphHeadings::chapter_title; a list after a heading
// of the same name, after a back page or an appendix), unless an earlier list holds it (its group
// label). `main`, when given, takes the index of the list under find_ref_start, which ends the
// body: the last one before the back matter's first title other than 致谢 (after the first
// heading), else the first; the lists after it are the back pages' own. Without entries under any
// heading, the one list is the last heading's before the back matter.
std::vector<ReferenceList> reference_lists(const std::vector<Paragraph>& paras, const DocFormat* fmt,
                                           const ParagraphHeadings& heads, size_t* main = nullptr);

}  // namespace dorvane::docxutils
