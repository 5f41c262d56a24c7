#include "core/docxutils/comment_cats.hpp"

#include <optional>

#include "base/regex.hpp"
#include "base/text.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/reqparse.hpp"

namespace dorvane::docxutils {

namespace {

std::optional<std::string_view> first_token_in(std::string_view s) {
  for (auto [key, token] : _COMMENT_CATS)
    if (text::contains(s, token)) return key;
  return std::nullopt;
}

void merge_into(Json& cats, const std::string& key, const Json& spec) {
  if (spec.empty()) return;
  Json& entry = cats[key];
  if (!entry.is_object()) entry = Json::object();
  overlay_requirements(entry, spec);
}

// Level names that clauses open with, beside the category tokens: the digit forms, and levels the
// profile keeps no entry for (their clauses are dropped).
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kClauseLevels = {{
    {"", "最末一级标题"}, {"", "末级标题"}, {"", "四级标题"}, {"", "五级标题"},
    {"h1", "1级标题"}, {"h2", "2级标题"}, {"h3", "3级标题"}, {"", "4级标题"},
}};

// The category a clause opens with, "" for a level without an entry, nullopt for none.
std::optional<std::string> opening_category(std::string_view clause) {
  static const re::Regex lead(R"(^[\s（(]*(?:[0-9一二三四五六七八九十]{1,2}[)）.、．]|[①-⑩])?\s*)");
  std::string_view c = clause;
  if (auto m = lead.match(c)) c = c.substr(m->end());
  for (auto [key, token] : kClauseLevels)
    if (text::starts_with(c, token)) return std::string(key);
  // Only the parts an element dict describes; the words must open the clause, so 「标题与正文之间」
  // stays with its heading.
  for (auto [key, token] : _COMMENT_CATS) {
    if (key == "page" || key == "reference_heading") continue;
    const size_t at = c.find(token);
    if (at == std::string_view::npos) continue;
    // 「中英文表题：」「表注或数据来源说明：」: a short qualifier before the name still opens with it.
    if (at == 0 || (text::length(c.substr(0, at)) <= 3 && text::contains(c.substr(at), "："))) return std::string(key);
  }
  return std::nullopt;
}

// A clause that opens with the keyword label in quotes (「“关键词：”黑体小四号」, 「英文关键词：“Keywords:”…」)
// states the label's own look, not the line's.
std::optional<std::string> label_category(std::string_view clause, const std::string& category) {
  static const re::Regex quoted(
      R"(^\s*(?:[^“"「『‘'：:]{1,8}[：:])?\s*[“"「『‘']\s*(?:(关\s*键\s*[词字]|主\s*题\s*词)|key\s*words?)\s*[:：]?\s*[”"」』’'])", re::IGNORECASE);
  // 「关键词名称需要加粗」: the label named without quotes.
  static const re::Regex named(R"(^\s*(?:关\s*键\s*[词字]|主\s*题\s*词)\s*(?:名称|标签|字样))");
  const auto m = quoted.match(clause);
  if (!m) {
    if (named.match(clause)) return category == "en_keywords" ? "en_keywords_label" : "keywords_label";
    return std::nullopt;
  }
  return !m->matched(1) || category == "en_keywords" ? "en_keywords_label" : "keywords_label";
}

// Where, inside a clause about the label, the words after it begin: 「关键词名称需要加粗后面的关键词不
// 需要加粗」 runs on without a comma. In code points from the clause's start, or 0.
size_t words_within_label_clause(std::string_view clause) {
  static const re::Regex words(R"((?:其后|其余|之后|后面|随后)的?\s*(?:关\s*键\s*[词字]|内容))");
  const std::string subject(clause);
  const auto m = words.search(subject);
  return m && m->start() > 0 ? text::cp_index(subject, m->start()) : 0;
}

// After the label's clauses, 「其后关键词…」 or 「关键词内容…」 turns to the words of the line.
std::optional<std::string> after_label(std::string_view clause, const std::string& cur_cat) {
  static const re::Regex words(R"(^\s*(?:其后|其余|之后|后面|随后|后接)|^\s*(?:关\s*键\s*[词字]|key\s*words?|内容))",
                               re::IGNORECASE);
  if (!text::ends_with(cur_cat, "_label") || !words.match(clause)) return std::nullopt;
  return cur_cat.substr(0, cur_cat.size() - 6);
}

}  // namespace

// The element-dict keys of each dimension that `unread` names.
const std::vector<std::pair<std::string_view, std::vector<std::string_view>>>& requirement_dimensions() {
  static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> dims = {
      {"line", {"line_rule", "line_val"}},
      {"before", {"before_pt", "before_lines"}},
      {"after", {"after_pt", "after_lines"}},
      {"size", {"size", "sz"}},
      {"indent", {"indent_chars", "indent_type"}},
  };
  return dims;
}

void overlay_requirements(Json& entry, const Json& spec) {
  if (!entry.is_object()) entry = Json::object();
  if (!spec.is_object()) return;
  Json unread = entry.contains("unread") ? entry["unread"] : Json::object();
  entry.erase("unread");
  const Json* spec_unread = spec.contains("unread") && spec["unread"].is_object() ? &spec["unread"] : nullptr;
  for (const auto& [dim, keys] : requirement_dimensions()) {
    bool read = false;
    for (auto k : keys) read = read || (spec.contains(k) && !spec.at(k).is_null());
    const std::string d(dim);
    const bool stated_unread = spec_unread && spec_unread->contains(d);
    if (read || stated_unread) {
      // One side takes one unit: a later statement replaces the whole dimension.
      for (auto k : keys)
        if (!spec.contains(k) || spec.at(k).is_null()) entry.erase(std::string(k));
      unread.erase(d);
    }
    if (stated_unread) unread[d] = (*spec_unread)[d];
  }
  for (auto it = spec.begin(); it != spec.end(); ++it)
    if (it.key() != "unread" && !(it.value().is_null() && entry.contains(it.key()))) entry[it.key()] = it.value();
  if (!unread.empty()) entry["unread"] = std::move(unread);
}

// 「大纲级别正文文本」 is Word's name for the body-text outline level, which schools state for
// contents titles, keywords and back matter alike; its 正文 must not make the comment a body
// comment. The two characters are masked in place so the 20-character head stays the same.
// 「在正文中」「与正文中」 say where something stands (「图和表应安排在正文中第1次提及…的下方」),
// not how the body text looks: a figure comment must not become a body comment (its 居中 would
// centre every body paragraph).
static std::string mask_outline_body_text(std::string_view text) {
  static const re::Regex outline_body(R"((大纲级别\s*[为是:：]?\s*)正文(文本))");
  static const re::Regex in_body(R"(([在与])正文(中))");
  std::string out(text);
  if (text::contains(out, "正文文本")) out = outline_body.sub(R"(\1＊＊\2)", out);
  if (text::contains(out, "正文中")) out = in_body.sub(R"(\1＊＊\2)", out);
  return out;
}

std::string categorize_comment(std::string_view text) {
  const std::string t = mask_outline_body_text(text);
  const std::string head = text::slice(t, 0, 20);
  if (auto key = first_token_in(head)) return std::string(*key);
  if (auto key = first_token_in(t)) return std::string(*key);
  return "misc";
}

std::string comment_category(const CommentRec& c) {
  std::string cat = categorize_comment(c.text);
  if (cat != "misc" || !c.anchor_text) return cat;
  // What sits in a page's margins is no part of the title a comment happens to be placed on
  // (「页码排式用5号字排在页脚居中」 on 「ABSTRACT」).
  for (std::string_view other : {"页码", "页眉", "页脚", "书眉"})
    if (text::contains(c.text, other)) return cat;
  // A comment on a page's title that names no part (「另起一页，黑体，三号，居中对齐…」) describes
  // that title.
  if (auto page = classify_structural_title(*c.anchor_text))
    if (*page == "abstract" || *page == "en_abstract" || *page == "ack" || *page == "appendix") return *page + "_title";
  return cat;
}

std::vector<std::pair<std::string, std::string>> comment_clauses(std::string_view text, const std::string& category) {
  std::vector<std::pair<std::string, std::string>> out;
  if (category == "toc" || category == "page") return {{category, std::string(text)}};
  // A comment's paragraphs arrive joined without a break, so a closing bracket ends a clause too.
  static const std::u32string seps = text::to_u32("，,；;。\n\r/）)");
  const std::u32string u = text::to_u32(text);
  std::string cur_cat = category, cur;
  size_t a = 0;
  auto flush = [&] {
    if (!cur_cat.empty() && !text::strip(cur).empty()) out.push_back({cur_cat, cur});
    cur.clear();
  };
  while (a <= u.size()) {
    size_t b = a;
    while (b < u.size() && seps.find(u[b]) == std::u32string::npos) ++b;
    std::string clause = text::from_u32(u.substr(a, b - a));
    std::string sep = b < u.size() ? text::from_u32(u.substr(b, 1)) : std::string();
    // Each naming clause starts afresh, so a preamble's words never blend into it.
    if (auto lab = label_category(clause, category)) {
      flush();
      cur_cat = *lab;
      // The words' part of the same clause is read as a clause of its own.
      if (const size_t k = words_within_label_clause(clause)) {
        b = a + k - 1;
        clause = text::from_u32(u.substr(a, k));
        sep.clear();
      }
    } else if (auto line = after_label(clause, cur_cat)) {
      flush();
      cur_cat = *line;
    } else if (auto cat = opening_category(clause)) {
      flush();
      // 「关键词内容…」 in a comment on the English line names that line's words.
      cur_cat = *cat == "keywords" && category == "en_keywords" ? category : *cat;
    }
    cur += clause + sep;
    a = b + 1;
  }
  flush();
  return out;
}

Json extract_comment_specs(const std::vector<CommentRec>& comments_list) {
  Json cats = Json::object();
  Json page = nullptr;
  for (const auto& c : comments_list) {
    const std::string cat = comment_category(c);
    if (cat == "page") {
      page = parse_page_spec(c.text);
    } else if (cat == "reference") {
      auto [heading, entries] = split_reference_comment(c.text);
      if (heading && !heading->empty()) merge_into(cats, "reference_heading", parse_comment_spec(*heading));
      if (!entries.empty()) merge_into(cats, "reference", parse_comment_spec(entries));
    } else if (cat != "misc") {
      for (const auto& [part, clause_text] : comment_clauses(c.text, cat)) {
        if (part == "page" || part == "misc") continue;
        merge_into(cats, part, parse_comment_spec(clause_text));
      }
    }
  }
  return Json{{"cats", std::move(cats)},
              {"page", std::move(page)},
              {"count", static_cast<long long>(comments_list.size())}};
}

}  // namespace dorvane::docxutils
