#pragma once
// Which part of the thesis a template comment describes, and the requirement bundle of a whole
// template: one merged element dict per category, the page margins and the number of comments.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "core/docxutils/comments.hpp"

namespace dorvane::docxutils {

// (category key, token), scanned in order; the first row whose token occurs decides. A longer
// token stands before a shorter one of another key that it contains, so the specific part wins.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 59> _COMMENT_CATS = {{
    {"h1", "一级标题"},
    {"h1", "章节标题"},
    {"h1", "章标题"},
    {"h3", "二级节标题"},
    {"h3", "二级节"},
    {"h2", "一级节标题"},
    {"h2", "一级节"},
    {"h2", "二级标题"},
    {"h3", "小节标题"},
    {"h2", "节标题"},
    {"h3", "三级标题"},
    {"conclusion", "结论标题"},
    {"ack_title", "致谢标题"},
    {"appendix_title", "附录标题"},
    {"ack", "致谢"},
    {"ack", "Acknowledgement"},
    {"ack", "Acknowledgements"},
    {"ack", "Acknowledgment"},
    {"ack", "Acknowledgments"},
    {"appendix", "附录"},
    {"appendix", "Appendix"},
    {"appendix", "Appendices"},
    {"toc", "目录"},
    {"figure_note", "图注"},
    {"figure_note", "图片来源"},
    {"figure_note", "图源"},
    {"figure_note", "图下说明"},
    {"figure", "图题"},
    {"figure", "图名"},
    {"figure", "图标题"},
    {"figure", "图表标题"},
    {"figure", "插图标题"},
    {"table_note", "表注"},
    {"table_note", "数据来源"},
    {"table_note", "资料来源"},
    {"table_note", "来源说明"},
    {"table_note", "注记"},
    {"table", "表题"},
    {"table", "表头"},
    {"table", "表标题"},
    {"footnote", "脚注"},
    {"reference", "参考文献"},
    {"reference", "参考资料"},
    {"reference", "引用文献"},
    {"reference", "References"},
    {"reference", "Bibliography"},
    {"reference_heading", "__REF_HEADING__"},
    {"en_keywords", "Key words"},
    {"en_keywords", "英文关键词"},
    {"keywords", "关键词"},
    {"en_keywords", "Keywords"},
    {"en_abstract", "英文摘要"},
    {"abstract_title", "摘要标题"},
    {"abstract", "摘要"},
    {"title", "题目"},
    {"title", "论文题目"},
    {"page", "页边距"},
    {"body", "正文"},
    // 「A4纸，左边距2.5厘米、右边距2.5厘米…」 names the margins without the word 页边距.
    {"page", "边距"},
}};

// A category key of _COMMENT_CATS, or "misc" for a comment that names no part. The opening 20
// characters decide first, so a passing mention later in the comment does not.
std::string categorize_comment(std::string_view text);
// The category of a comment: its words first (categorize_comment); one whose words name no part
// and that is anchored on the title of the abstract, the English abstract, the acknowledgements
// or an appendix is filed under that title ("abstract_title", "en_abstract_title", "ack_title",
// "appendix_title"), unless it speaks of the page's margins (页码, 页眉, 页脚, 书眉).
std::string comment_category(const CommentRec& c);

// The dimensions an element dict's `unread` names, each with the keys that carry it.
const std::vector<std::pair<std::string_view, std::vector<std::string_view>>>& requirement_dimensions();

// `spec` laid over `entry`: its keys win; a dimension it states, read or not, replaces the whole
// dimension of `entry` (lines replace points, an unread one leaves it unset and named in
// `unread`). A null in `spec` does not clear a value `entry` has.
void overlay_requirements(Json& entry, const Json& spec);

// The parts of one comment that describe different things: (category, text) in text order. A
// clause (cut at ，；。 / and line breaks) that opens with a part's name (「二级标题用4号字」) starts
// a text of that part; the clauses before the first such name belong to `category`. A clause
// about a level the profile has no entry for (「四级标题」「最末一级标题」) gives no text. Contents
// and page comments are not cut: they name heading levels for their own entries.
std::vector<std::pair<std::string, std::string>> comment_clauses(std::string_view text, const std::string& category);

// {"cats": key -> element dict (merged, last statement of a key wins), "page": page-margin map of
// the last page comment or null, "count": number of records}. A record is filed by
// comment_category. Each clause of comment_clauses gives only its own part's requirements. A
// dimension a later statement reads is no longer unread; one it states but cannot read replaces
// what an earlier one read.
Json extract_comment_specs(const std::vector<CommentRec>& comments_list);

}  // namespace dorvane::docxutils
