#include "core/format_checker/structural.hpp"

#include <algorithm>

#include "base/regex.hpp"
#include "base/text.hpp"
#include "base/xml.hpp"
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

}  // namespace

std::string _ack_norm(std::string_view t) { return text::lower(no_ws(t)); }

namespace {

bool contains_any(const std::string& t, const std::vector<std::string>& kws) {
  return std::any_of(kws.begin(), kws.end(), [&](const std::string& k) { return text::contains(t, k); });
}

std::string title_form(std::string_view t) { return text::strip_chars(_ack_norm(t), "：:；;"); }

// Every title these tests know has at most 16 bytes once normalised; lowering never shortens a
// character, so a text with more characters besides white space and the stripped marks is none.
// Keeps the normalising (a whole-paragraph copy and lowering) off the long paragraphs.
bool may_be_short_title(std::string_view t) {
  static const std::u32string marks = text::to_u32("：:；;");
  size_t solid = 0;
  for (size_t pos = 0; pos < t.size();) {
    const char32_t c = text::next_cp(t, pos);
    if (!text::is_space(c) && marks.find(c) == std::u32string::npos && ++solid > 16) return false;
  }
  return true;
}

bool is_ack_title(const std::string& f) {
  return f == "致谢" || f == "acknowledgements" || f == "acknowledgment" || f == "acknowledgments";
}

bool is_appendix_title(const std::string& f) {
  static const re::Regex pat(R"(^附录[a-z0-9一二三四五六七八九十]?$)");
  return f == "附录" || f == "appendix" || f == "appendices" || pat.fullmatch(f);
}

// 「附录A  博士期间工作成果」, 「附录 A 程序清单」, 「附录1：…」, 「附录一 …」: the label with a letter or
// number, then its name. A Chinese numeral needs a break after it (「附录一些数据」 is a sentence).
bool is_named_appendix_title(std::string_view stripped) {
  static const re::Regex pat(
      R"(^附\s*录\s*(?:(?:[A-Za-z]|[0-9]{1,2})(?![A-Za-z0-9])|[一二三四五六七八九十]{1,3}(?=$|[\s：:．.、—\-]))(?!\s*[，,。]))");
  return pat.match(stripped).has_value();
}

// The words a paragraph's list level shows before its text (「附录 %1」 gives 「附录 」), and whether a
// style the template names for an appendix's title (「附录标题 1」, 「Appendix Title」) sets it.
bool appendix_by_form(const docxutils::DocFormat& f, pugi::xml_node p) {
  if (const pugi::xml_node lvl = docxutils::numbering_level_ppr(f, p).parent()) {
    const std::string shown = text::lower(text::remove_space(xml::attr(xml::child(lvl, "w:lvlText"), "w:val").value_or("")));
    if (text::starts_with(shown, "附录") || text::starts_with(shown, "appendix")) return true;
  }
  const std::optional<std::string> sid = docxutils::para_style_id(f, p);
  const auto st = sid ? f.style_nodes.find(*sid) : f.style_nodes.end();
  if (st == f.style_nodes.end()) return false;
  const std::string name = text::lower(xml::attr(xml::child(st->second, "w:name"), "w:val").value_or(""));
  return (text::contains(name, "附录") || text::contains(name, "appendix")) &&
         (text::contains(name, "标题") || text::contains(name, "title") || text::contains(name, "heading"));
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

std::vector<Issue> check_structural_pages(const std::vector<docxutils::Paragraph>& paras,
                                          const Stats& stats, std::optional<size_t> first_chap,
                                          const docxutils::DocFormat& fmt) {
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

  // Abstract. Its title and the keyword label are read as the cover's labels are (「摘      要」,
  // 「Key words:」), and a contents line (「摘要……I」) is no title.
  std::optional<size_t> head;
  for (size_t i = 0; i < win.size() && !head; ++i) {
    if (win[i].empty() || paras[i].in_toc) continue;
    const std::string f = text::lower(text::slice(compact[i], 0, 8));
    for (const auto& k : _ABSTRACT_KEYWORDS) {
      if (text::starts_with(f, text::lower(no_ws(k)))) {
        head = i;
        break;
      }
    }
  }
  if (!head) {
    out.push_back({"info", "未在前30段检测到「摘要/Abstract」标题。"});
  } else {
    const size_t from = *head + 1, to = std::min(win.size(), *head + 15);
    bool keywords = false;
    std::string body;
    std::vector<std::string> labels;
    for (const auto& k : _KEYWORDS_LABELS) labels.push_back(text::lower(no_ws(k)));
    for (size_t i = from; i < to; ++i) {
      const std::string& t = win[i];
      if (paras[i].in_toc) continue;
      // Bracketed labels (「[主题词]」, 「【关键词】」) are keyword labels too.
      if (contains_any(text::lower(compact[i]), labels) || docxutils::is_keywords_line(t)) {
        keywords = true;
        continue;
      }
      if (text::starts_with(t, "ABSTRACT") || text::starts_with(t, "Abstract")) continue;
      body += t;
    }
    // A keyword line further on, before the first chapter, is the abstract's too: a template's
    // notes or a long abstract put it past the window, and an earlier line that starts with 摘要
    // (a note on the page) may have been taken for the title.
    const size_t kw_end = first_chap ? std::min(paras.size(), *first_chap) : paras.size();
    for (size_t i = to; !keywords && i < kw_end; ++i)
      keywords = !paras[i].in_toc && docxutils::is_keywords_line(paras[i].text);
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
  const long long sum = stats.heading_builtin;
  if (sum == 0) {
    out.push_back({"低",
                   "未检测到使用 Word 标题样式（Heading1/2/3）的段落，Word 可能无法自动生成目录。建议使用 headings-fix 套标题样式。"});
  } else {
    out.push_back({"info", "检测到 " + std::to_string(sum) + " 处使用标题样式的段落，Word 可据此生成目录。"});
  }

  // Acknowledgements and appendix over the whole document.
  // The titles by the rule the template checks judge them with, so a page the report judges is a
  // page it has found.
  bool ack = false, app = false;
  for (const auto& p : paras) {
    if (p.in_toc || !may_be_short_title(p.text)) continue;
    const std::optional<std::string> cat = docxutils::classify_structural_title(p.text);
    ack = ack || is_ack_title(title_form(p.text)) || cat == std::optional<std::string>("ack");
    app = app || is_appendix_title(title_form(p.text)) || cat == std::optional<std::string>("appendix") ||
          is_named_appendix_title(text::strip_view(p.text)) || (p.elem && appendix_by_form(fmt, p.elem));
    if (ack && app) break;
  }
  out.push_back(ack ? Issue{"info", "检测到「致谢」页（修正工具可按学校模板套用其格式）。"}
                    : Issue{"低", "未检测到「致谢」页（部分学校要求论文含致谢，请按学校要求确认）。"});
  out.push_back(app ? Issue{"info", "检测到「附录」页（修正工具可按学校模板套用其格式）。"}
                    : Issue{"低", "未检测到「附录」页（若论文含附录，修正工具可按学校模板套用格式）。"});
  return out;
}

}  // namespace dorvane::format_checker
