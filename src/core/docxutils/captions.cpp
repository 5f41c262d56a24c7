#include "core/docxutils/captions.hpp"

#include <unordered_map>

#include "base/regex.hpp"
#include "base/text.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/toc.hpp"

namespace dorvane::docxutils {

const std::vector<std::string> _NOTE_KEYWORDS = {"资料来源", "数据来源", "来源：", "来源:", "注：",
                                                 "注:", "Source：", "Source:", "source：", "source:",
                                                 "Note：", "Note:", "note：", "note:"};
const std::vector<std::string> _CONT_TABLE_STARTS = {"续表", "续 表"};

namespace {

const std::string P_TAG = "w:p", TBL_TAG = "w:tbl", BODY_TAG = "w:body";

struct Neighbour {
  pugi::xml_node p;
  std::optional<std::string> text;
  std::optional<size_t> index;
};

}  // namespace

std::vector<FlowItem> _body_flow(pugi::xml_node root) {
  std::vector<FlowItem> flow;
  pugi::xml_node body = xml::child(root, BODY_TAG);
  if (!body && std::string_view(root.name()) == BODY_TAG) body = root;
  if (!body) return flow;
  for (pugi::xml_node ch = body.first_child(); ch; ch = ch.next_sibling()) {
    if (ch.type() != pugi::node_element) continue;
    const std::string_view n = ch.name();
    flow.push_back({n == P_TAG ? "p" : n == TBL_TAG ? "tbl" : "other", ch});
  }
  return flow;
}

bool _has_image(pugi::xml_node p) {
  if (!p) return false;
  // One walk, no copies: a paragraph may hold millions of runs and this is asked in many passes.
  bool found = false;
  xml::scan_elements(p, [&](pugi::xml_node n) {
    found = is_picture_element(n.name());
    return found ? xml::Visit::stop : xml::Visit::descend;
  });
  return found;
}

namespace {
bool exact_line_body(const Json& body_spec) {
  return body_spec.is_object() && body_spec.contains("line_rule") && body_spec["line_rule"] == "exact";
}
}  // namespace

bool _picture_kept_from_body(pugi::xml_node p, const Json& body_spec) {
  if (!_has_image(p)) return false;
  if (text::strip(para_text(p)).empty()) return true;
  return exact_line_body(body_spec);
}

bool _picture_kept_from_body(const Paragraph& rec, const Json& body_spec) {
  if (!rec.has_image) return false;
  if (text::strip_view(rec.text).empty()) return true;
  return exact_line_body(body_spec);
}

namespace {

// `word` (lower-case ASCII) in s, ASCII case ignored.
bool contains_ascii_word(std::string_view s, std::string_view word) {
  for (size_t i = 0; i + word.size() <= s.size(); ++i) {
    size_t k = 0;
    while (k < word.size() && (s[i + k] | 0x20) == word[k]) ++k;
    if (k == word.size()) return true;
  }
  return false;
}

}  // namespace

// Every caption form holds its Chinese word or the start of its English one, which no other
// letter matches even ignoring case: the pattern, which may start anywhere, searches only then.
bool _is_table_caption_text(const std::string& text) {
  static const re::Regex rx(_CAP_TABLE_RE, re::IGNORECASE);
  // 「续表」 alone heads the rest of a table on the next page.
  static const re::Regex continued(R"(^续\s*表[:：]?$)");
  const std::string_view t = text::strip_view(text);
  if (t.empty() || (!text::contains(t, "表") && !contains_ascii_word(t, "tab"))) return false;
  return rx.search(t).has_value() || continued.fullmatch(t).has_value();
}

bool _is_figure_caption_text(const std::string& text) {
  static const re::Regex rx(_CAP_FIGURE_RE, re::IGNORECASE);
  const std::string_view t = text::strip_view(text);
  if (t.empty() || (!text::contains(t, "图") && !contains_ascii_word(t, "fig"))) return false;
  return rx.search(t).has_value();
}

bool _is_table_caption_text(const std::optional<std::string>& text) { return text && _is_table_caption_text(*text); }
bool _is_figure_caption_text(const std::optional<std::string>& text) { return text && _is_figure_caption_text(*text); }

std::optional<std::pair<std::string, std::string>> _classify_after_caption(
    const std::optional<std::string>& text, bool is_table) {
  static const re::Regex en_tbl(_EN_TBL_START_RE, re::IGNORECASE);
  static const re::Regex en_fig(_EN_FIG_START_RE, re::IGNORECASE);
  const std::string t = text ? text::strip(*text) : "";
  if (t.empty()) return std::nullopt;
  if (is_table) {
    if (en_tbl.match(t)) return std::pair<std::string, std::string>{"table", "table_caption"};
    for (const auto& s : _CONT_TABLE_STARTS)
      if (text::starts_with(t, s)) return std::pair<std::string, std::string>{"table", "table_caption"};
  } else if (en_fig.match(t)) {
    return std::pair<std::string, std::string>{"figure", "figure_caption"};
  }
  for (const auto& kw : _NOTE_KEYWORDS) {
    if (text::contains(t, kw)) {
      return is_table ? std::pair<std::string, std::string>{"table_note", "table_note"}
                      : std::pair<std::string, std::string>{"figure_note", "figure_note"};
    }
  }
  return std::nullopt;
}

CaptionTargets _caption_targets(pugi::xml_node root, const std::vector<Paragraph>* records) {
  CaptionTargets out;
  const std::vector<FlowItem> flow = _body_flow(root);
  std::unordered_map<pugi::xml_node, const Paragraph*, NodeHash> known;
  if (records)
    for (const Paragraph& r : *records) known.emplace(r.elem, &r);
  std::vector<std::string> texts(flow.size());
  std::vector<const Paragraph*> recs(flow.size(), nullptr);
  for (size_t k = 0; k < flow.size(); ++k) {
    if (flow[k].kind != "p") continue;
    auto it = known.find(flow[k].el);
    if (it != known.end()) recs[k] = it->second;
    texts[k] = text::strip(it != known.end() ? std::string_view(it->second->text) : std::string_view(para_text(flow[k].el)));
  }
  auto next_nonempty = [&](size_t start) -> Neighbour {
    for (size_t k = start + 1; k < flow.size(); ++k)
      if (flow[k].kind == "p" && !texts[k].empty()) return {flow[k].el, texts[k], k};
    return {};
  };
  auto prev_nonempty = [&](size_t start) -> Neighbour {
    for (size_t k = start; k-- > 0;)
      if (flow[k].kind == "p" && !texts[k].empty()) return {flow[k].el, texts[k], k};
    return {};
  };
  for (size_t j = 0; j < flow.size(); ++j) {
    if (flow[j].kind == "tbl") {
      Neighbour prev = prev_nonempty(j);
      if (prev.p && _is_table_caption_text(prev.text)) out[prev.p] = {"table", "table_caption"};
      Neighbour next = next_nonempty(j);
      if (next.p) {
        if (auto pair = _classify_after_caption(next.text, true)) out[next.p] = *pair;
      }
    } else if (flow[j].kind == "p" && (recs[j] ? recs[j]->has_image : _has_image(flow[j].el))) {
      Neighbour cap = next_nonempty(j);
      if (!cap.p || !_is_figure_caption_text(cap.text)) continue;
      out[cap.p] = {"figure", "figure_caption"};
      Neighbour after = next_nonempty(*cap.index);
      if (after.p) {
        if (auto pair = _classify_after_caption(after.text, false)) out[after.p] = *pair;
      }
    }
  }
  return out;
}

}  // namespace dorvane::docxutils
