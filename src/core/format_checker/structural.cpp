#include "core/format_checker/structural.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/reference_list.hpp"

namespace dorvane::format_checker {

namespace {

std::string no_ws(std::string_view t) {
  std::string out;
  size_t pos = 0;
  while (pos < t.size()) {
    const char32_t c = text::next_cp(t, pos);
    if (!text::is_space(c)) text::append_cp(out, c);
  }
  return out;
}

bool contains_any(const std::string& t, const std::vector<std::string>& kws) {
  return std::any_of(kws.begin(), kws.end(), [&](const std::string& k) { return text::contains(t, k); });
}

}  // namespace

namespace {

// A cover line that is the thesis title itself, with no 「题目：」 before it: a short line that is
// no label, no field, no cover word and no sentence.
bool reads_as_title_line(const std::string& compact) {
  const size_t n = text::length(compact);
  if (n < 6 || n > 80 || text::contains(compact, "：") || text::contains(compact, ":") ||
      text::ends_with(compact, "。") || contains_any(compact, _COVER_KEYWORDS))
    return false;
  for (const auto& f : _COVER_FIELDS)
    if (contains_any(compact, f.keywords)) return false;
  return true;
}

}  // namespace

std::vector<Issue> check_structural_pages(const docxutils::Reading& rd, const Stats& stats) {
  const std::vector<docxutils::Paragraph>& paras = rd.records();
  const std::optional<size_t> first_chap = rd.front_end();
  std::vector<Issue> out;
  // The front matter: cover, declarations and abstracts can fill more than a page each.
  const size_t end = std::min(paras.size(), first_chap.value_or(30));
  std::vector<std::string> win, compact;
  for (size_t i = 0; i < end; ++i) {
    win.push_back(text::strip(paras[i].text));
    // Labels are spaced out to a width (「专    业：」): white space inside them is no part of them.
    compact.push_back(no_ws(win.back()));
  }

  // Cover.
  const bool cover = std::any_of(compact.begin(), compact.end(),
                                 [](const std::string& t) { return contains_any(t, _COVER_KEYWORDS); });
  if (cover) {
    std::vector<std::string> missing;
    for (const auto& f : _COVER_FIELDS) {
      bool found = std::any_of(compact.begin(), compact.end(),
                               [&](const std::string& t) { return contains_any(t, f.keywords); });
      if (!found && f.label == "论文题目") found = std::any_of(compact.begin(), compact.end(), reads_as_title_line);
      if (!found) missing.push_back(f.label);
    }
    if (!missing.empty()) {
      out.push_back({"低", "封面区域可能缺少：" + text::join(missing, "、") +
                               "（结构页各校差异大，建议对照学校模板确认）。"});
    } else {
      out.push_back({"info", "封面要素（学校/题目/作者/导师/专业/日期）基本齐全。"});
    }
  } else {
    out.push_back({"info",
                   "未在前30段检测到典型封面关键词（毕业论文/分类号/密级/UDC/学校代码等），若文档确实含封面请忽略此提示。"});
  }

  // Abstract: the reading's first abstract page (Chinese or English) in the front matter, its title
  // as the reading names it (「摘      要」, 「Abstract」, never a contents line) and its text the
  // paragraphs that page's requirement formats.
  const docxutils::StructuralSection* head = nullptr;
  for (const docxutils::StructuralSection& e : rd.pages())
    if ((e.cat == "abstract" || e.cat == "en_abstract") && e.title < end) {
      head = &e;
      break;
    }
  if (!head) {
    out.push_back({"info", "未在前30段检测到「摘要/Abstract」标题。"});
  } else {
    std::string body;
    for (size_t i : head->text) body += text::strip(paras[i].text);
    for (size_t i : head->items) body += text::strip(paras[i].text);
    // Its keywords: a keyword page of the front matter, or a keyword line under the title before
    // the first chapter (a template's notes or a long abstract put it far below).
    bool keywords = std::any_of(rd.pages().begin(), rd.pages().end(), [&](const docxutils::StructuralSection& e) {
      return (e.cat == "keywords" || e.cat == "en_keywords") && e.title > head->title && e.title < end;
    });
    const size_t kw_end = first_chap ? std::min(paras.size(), *first_chap) : paras.size();
    for (size_t i = head->title + 1; !keywords && i < kw_end; ++i)
      keywords = !paras[i].in_toc && docxutils::is_keywords_line(rd.words(i));
    const size_t count = text::length(no_ws(body));
    if (!keywords)
      out.push_back({"低", "摘要区域未检测到「关键词/Key Words」标记，中文摘要通常需附3–5个关键词。"});
    if (count < 100) {
      out.push_back({"低", "摘要正文较短（约 " + std::to_string(count) +
                               " 字，<100字），多数学校要求中文摘要 300–500 字以上。"});
    } else if (keywords) {
      out.push_back({"info", "摘要区域检测到关键词，摘要正文约 " + std::to_string(count) + " 字。"});
    }
  }

  // Declaration, wherever it stands (a school may put it at the back): its title or the pledge its
  // text opens with; in the front matter any line that names the page.
  const bool declared =
      std::any_of(win.begin(), win.end(),
                  [](const std::string& t) { return docxutils::declaration_line(t) != docxutils::DeclarationLine::none; }) ||
      std::any_of(paras.begin(), paras.end(), [](const docxutils::Paragraph& p) {
        if (p.in_toc) return false;
        const docxutils::DeclarationLine d = docxutils::declaration_line(p.text);
        return d == docxutils::DeclarationLine::title || d == docxutils::DeclarationLine::pledge;
      });
  if (declared) {
    out.push_back({"info", "检测到声明页（原创性声明/版权授权书）。"});
  } else {
    out.push_back({"低", "未检测到「原创性声明/学位论文版权使用授权书」，多数学校要求论文包含学术诚信声明页。"});
  }

  // Contents ability: Word builds its list from heading styles, not from text that reads as one.
  const long long sum = stats.heading_outline;
  if (sum == 0) {
    out.push_back({"低",
                   "未检测到使用 Word 标题样式（Heading1/2/3）的段落，Word 可能无法自动生成目录。建议使用 headings-fix 套标题样式。"});
  } else {
    out.push_back({"info", "检测到 " + std::to_string(sum) + " 处使用标题样式的段落，Word 可据此生成目录。"});
  }

  // Acknowledgements and appendix: the reading's pages of those kinds, so a page the report
  // judges is a page it has found.
  bool ack = false, app = false;
  for (const docxutils::StructuralSection& e : rd.pages()) {
    ack = ack || e.cat == "ack";
    app = app || e.cat == "appendix";
  }
  out.push_back(ack ? Issue{"info", "检测到「致谢」页（修正工具可按学校模板套用其格式）。"}
                    : Issue{"低", "未检测到「致谢」页（部分学校要求论文含致谢，请按学校要求确认）。"});
  out.push_back(app ? Issue{"info", "检测到「附录」页（修正工具可按学校模板套用其格式）。"}
                    : Issue{"低", "未检测到「附录」页（若论文含附录，修正工具可按学校模板套用格式）。"});
  return out;
}

}  // namespace dorvane::format_checker
