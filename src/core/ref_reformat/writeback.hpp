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
#include "core/ref_reformat/parse.hpp"

namespace dorvane::ref_reformat {

inline const std::string VERSION = "1.3.8";
inline const std::string _CLEAN_NOTE =
    "此条已按 GB/T 7714 规范化标点与空格，文献内容未改动（如需逐处对照见修改明细）";
inline const std::string COMMENT_AUTHOR = "Dorvane·提示";
inline const std::string COMMENT_INITIALS = "TS";
inline const std::string USAGE = "用法: ref-reformat 输入.docx [-o 输出.docx]";
inline const std::string NO_REFS = "未检测到参考文献区。";

// The report; it ends with one line feed.
std::string _render(const std::vector<ReformatResult>& results);

// Writes `dst` from `src`: the k-th entry of the source's reference list gets the k-th result when
// the result carries a hint or its body differs; its continuation paragraphs are emptied. Refuses
// dst naming the source; writes atomically.
void _replace_in_docx(const std::filesystem::path& src, const std::filesystem::path& dst,
                      const std::vector<ReformatResult>& results);

// Replaces the paragraph's text by `text`: the first visible text run takes it, every other text
// part (w:t, w:tab, text-wrapping w:br, w:cr, symbols and hyphens, also inside hyperlinks,
// insertions, fields' results and content controls) goes. Field characters, instructions, note and
// comment references, drawings and page breaks stay where they are. An empty text only clears.
void _set_para_text(pugi::xml_node p, std::string_view text);

// The tool entry: the first argument that is no option is the source, "-o" the destination.
int main(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

}  // namespace dorvane::ref_reformat
