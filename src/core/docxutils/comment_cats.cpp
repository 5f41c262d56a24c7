#include "core/docxutils/comment_cats.hpp"

#include "base/regex.hpp"
#include "base/text.hpp"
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
  for (auto it = spec.begin(); it != spec.end(); ++it) entry[it.key()] = it.value();
}

}  // namespace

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

Json extract_comment_specs(const std::vector<CommentRec>& comments_list) {
  Json cats = Json::object();
  Json page = nullptr;
  for (const auto& c : comments_list) {
    const std::string cat = categorize_comment(c.text);
    if (cat == "page") {
      page = parse_page_spec(c.text);
    } else if (cat == "reference") {
      auto [heading, entries] = split_reference_comment(c.text);
      if (heading && !heading->empty()) merge_into(cats, "reference_heading", parse_comment_spec(*heading));
      if (!entries.empty()) merge_into(cats, "reference", parse_comment_spec(entries));
    } else if (cat != "misc") {
      merge_into(cats, cat, parse_comment_spec(c.text));
    }
  }
  return Json{{"cats", std::move(cats)},
              {"page", std::move(page)},
              {"count", static_cast<long long>(comments_list.size())}};
}

}  // namespace dorvane::docxutils
