#pragma once
// The document half of the reference reformatter: the Markdown report, the write-back of the new
// entry texts into a copy of the thesis (one Word comment on every rewritten entry), and the
// command line of the tool ref-reformat. The thesis itself is never opened for writing.
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/xml.hpp"
#include "base/zip.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/nodes.hpp"
#include "core/ref_reformat/parse.hpp"

namespace dorvane::ref_reformat {

inline const std::string VERSION = "1.3.8";
// The comment on a sure entry whose text was rewritten; the original text follows it.
inline const std::string _CLEAN_NOTE = "此条已按 GB/T 7714 规范化标点与空格，原文：";
inline const std::string AUTO_NUMBERED_NOTE =
    "本文参考文献为 Word 自动编号列表：编号保留为 Word 自动编号，只改写条目文字，不加「[n]」；下文按列表次序称第 n 条。";
// The same where every entry's number as Word shows it is known.
inline const std::string AUTO_NUMBERED_SHOWN_NOTE =
    "本文参考文献为 Word 自动编号列表：编号保留为 Word 自动编号，只改写条目文字，不加「[n]」；下文各条标的是 Word 显示的编号。";
inline const std::string COMMENT_AUTHOR = "Dorvane·提示";
inline const std::string COMMENT_INITIALS = "TS";
inline const std::string USAGE = "用法: ref-reformat 输入.docx [-o 输出.docx]";
inline const std::string NO_REFS = "未检测到参考文献区。";

// The report; it ends with one line feed. Each entry shows its old and new text whole and says
// whether the document text changes, names each paragraph joined into it and, after the last one
// taken, the paragraph the list ends at; a hint says it travels in a Word comment. An entry with
// markup (ReformatResult::marked_up) is said to be left unchanged.
std::string _render(const std::vector<ReformatResult>& results);

// Gives each entry Word numbers the number Word shows it (RefEntry::shown): the label of its
// record (docxutils::label_numbered); left empty where it cannot be rendered exactly.
void _label_shown(const std::vector<docxutils::Paragraph>& paras, std::vector<LocatedRef>& located);

// The paragraphs of root's tree that Word numbers with a number (docxutils::shows_list_number).
docxutils::NodeSet _numbered_paragraphs(const docxutils::DocFormat& fmt, pugi::xml_node root);

// Writes `dst` from `src`: the k-th entry of the source's reference list gets the k-th result's
// text when the result rewrites it (its continuation paragraphs are emptied, and removed when
// nothing else is in them), and a comment when it is rewritten or carries a hint; an entry with
// markup only gets its comment. Refuses dst naming the source; writes atomically.
void _replace_in_docx(const std::filesystem::path& src, const std::filesystem::path& dst,
                      const std::vector<ReformatResult>& results);

// The thesis as the tool reads it, once for the report and the write-back: its package and tree,
// formats, records and the entries located in them (with the numbers Word shows).
struct RefReading {
  std::filesystem::path src;
  docxutils::Package pkg;
  docxutils::DocFormat fmt;
  docxutils::StylesMap styles;
  std::vector<docxutils::Paragraph> paras;
  std::vector<LocatedRef> located;
};
RefReading read_refs(const std::filesystem::path& src);
// _replace_in_docx over a reading: its tree becomes the copy's (read it no further afterwards).
void _replace_in_docx(RefReading& rd, const std::filesystem::path& dst, const std::vector<ReformatResult>& results);

// Replaces the paragraph's text by `text`: the first visible text run takes it, every other text
// part (w:t, w:tab, text-wrapping w:br, w:cr, symbols and hyphens, also inside hyperlinks,
// insertions, fields' results and content controls) goes. Field characters, instructions, note and
// comment references, drawings and page breaks stay where they are. An empty text only clears.
void _set_para_text(pugi::xml_node p, std::string_view text);

// The entry paragraph's text becomes `number` + `body`. When runs of their own hold the paragraph's
// typed number, they keep it (and their formatting: a bold 「[1]」 stays bold, the text after it
// does not turn bold) and the body goes into the runs after them; else as _set_para_text.
void _set_entry_text(pugi::xml_node p, std::string_view number, std::string_view body);

// The tool entry: the first argument that is no option is the source, "-o" the destination.
int main(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

}  // namespace dorvane::ref_reformat
