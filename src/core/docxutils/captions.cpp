#include "core/docxutils/captions.hpp"

#include <cstring>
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
    const char* nm = n.name();
    // Most elements are the w: namespace's and are told by their local part's first letter.
    found = nm[0] == 'w' && nm[1] == ':' ? w_picture_name(nm + 2) : is_picture_element(nm);
    return found ? xml::Visit::stop : xml::Visit::descend;
  });
  return found;
}

namespace {
bool exact_line_body(const Json& body_spec) {
  return body_spec.is_object() && body_spec.contains("line_rule") && body_spec["line_rule"] == "exact";
}
}  // namespace

bool has_own_text(pugi::xml_node p) {
  bool text = false;
  xml::scan_elements(p, [&](pugi::xml_node n) {
    if (std::strcmp(n.name(), "w:txbxContent") == 0) return xml::Visit::skip;
    if (std::strcmp(n.name(), "w:t") == 0 && !text::strip(xml::node_text(n)).empty()) text = true;
    return text ? xml::Visit::stop : xml::Visit::descend;
  });
  return text;
}

namespace {
// No text of the paragraph's own: what it shows, if anything, is in the text boxes it anchors.
bool no_own_text(pugi::xml_node p) { return !has_own_text(p); }
}  // namespace

bool _picture_kept_from_body(pugi::xml_node p, const Json& body_spec) {
  if (!_has_image(p)) return false;
  if (text::strip(para_text(p)).empty() || no_own_text(p)) return true;
  return exact_line_body(body_spec);
}

bool _picture_kept_from_body(const Paragraph& rec, const Json& body_spec) {
  if (!rec.has_image) return false;
  if (text::strip_view(rec.text).empty() || (rec.elem && no_own_text(rec.elem))) return true;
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
// A caption numbered by fields shows its chapter number as the chapter heading writes it:
// 「图 四1」 (a STYLEREF of 「第四章」, then the SEQ number; Word drops the hyphen from the text).
bool _is_table_caption_text(const std::string& text) {
  static const re::Regex rx(_CAP_TABLE_RE, re::IGNORECASE);
  static const re::Regex chapter_numeral(R"((?:^|[\s（(])(?:续\s*)?表\s*[一二三四五六七八九十]+\s*[-‑–.．]?\s*\d)");
  // 「续表」 alone heads the rest of a table on the next page.
  static const re::Regex continued(R"(^续\s*表[:：]?$)");
  const std::string_view t = text::strip_view(text);
  if (t.empty() || (!text::contains(t, "表") && !contains_ascii_word(t, "tab"))) return false;
  return rx.search(t).has_value() || chapter_numeral.search(t).has_value() || continued.fullmatch(t).has_value();
}

bool _is_figure_caption_text(const std::string& text) {
  static const re::Regex rx(_CAP_FIGURE_RE, re::IGNORECASE);
  static const re::Regex chapter_numeral(R"((?:^|[\s（(])图\s*[一二三四五六七八九十]+\s*[-‑–.．]?\s*\d)");
  const std::string_view t = text::strip_view(text);
  if (t.empty() || (!text::contains(t, "图") && !contains_ascii_word(t, "fig"))) return false;
  return rx.search(t).has_value() || chapter_numeral.search(t).has_value();
}

bool caption_too_long(std::string_view text) {
  const std::string_view t = text::strip_view(text);
  const size_t n = text::length(t);
  return n > FIGURE_CAPTION_MAX && (n > 3 * FIGURE_CAPTION_MAX || text::has_cjk_ideograph(t));
}

bool is_caption_line(std::string_view text) {
  static const re::Regex label(
      R"(^(?:(?:续\s*)?[表图]\s*(?:\d|[一二三四五六七八九十]+\s*[-‑–.．]?\s*\d)|(?:Table|Tab\.?|Figure|Fig\.?)\s*\d))",
      re::IGNORECASE);
  const std::string_view t = text::strip_view(text);
  if (t.empty()) return false;
  // Every label opens with one of these: most lines are spared the length and the pattern.
  size_t at = 0;
  if (std::u32string_view(U"续表图TtFf").find(text::next_cp(t, at)) == std::u32string_view::npos) return false;
  if (caption_too_long(t) || text::ends_with(t, "。")) return false;
  return label.match(t).has_value();
}

bool is_sub_figure_label(std::string_view text) {
  static const re::Regex sub_figure(R"(^[（(][a-zA-Z][)）]\s*\S)");
  const std::string_view t = text::strip_view(text);
  return (text::starts_with(t, "(") || text::starts_with(t, "（")) && text::length(t) <= 40 && sub_figure.match(t).has_value();
}

bool opens_note(std::string_view text) {
  const std::string_view t = text::strip_view(text);
  for (const auto& kw : _NOTE_KEYWORDS)
    if (text::starts_with(t, kw)) return true;
  for (const char* kw : {"数据来源", "资料来源", "图片来源"})
    if (text::starts_with(t, kw)) return true;
  return false;
}

bool in_text_box(pugi::xml_node p) {
  for (pugi::xml_node a = p.parent(); a; a = a.parent())
    if (std::strcmp(a.name(), "w:txbxContent") == 0) return true;
  return false;
}

std::optional<CaptionKind> caption_kind(pugi::xml_node p, std::string_view t, const CaptionTargets& targets,
                                        bool may_hold_field) {
  static const re::Regex seq(R"(\bSEQ\s+(\S+))");
  if (p)
    if (auto it = targets.find(p); it != targets.end()) {
      const std::string& kind = it->second.second;
      if ((kind == "figure_caption" || kind == "figure_note") && caption_too_long(t))
        return std::nullopt;
      return CaptionKind{it->second.first, true};
    }
  if (p && may_hold_field) {
    std::string instr, simple;
    xml::scan_elements(p, [&](pugi::xml_node n) {
      if (std::strcmp(n.name(), "w:instrText") == 0) {
        instr += n.text().get();
        return xml::Visit::skip;
      }
      if (std::strcmp(n.name(), "w:fldSimple") == 0) simple += xml::attr(n, "w:instr").value_or("");
      return xml::Visit::descend;
    });
    instr += simple;
    if (auto m = seq.search(instr)) {
      const std::string id = text::lower(m->group(1));
      const bool table = text::contains(id, "表") || text::contains(id, "table");
      return CaptionKind{table ? "table" : "figure", false};
    }
  }
  if (is_sub_figure_label(t)) return CaptionKind{"figure", false};
  if (opens_note(t)) return CaptionKind{"note", false};
  return std::nullopt;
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

CaptionTargets _caption_targets(pugi::xml_node root, const std::vector<Paragraph>& records, size_t* looked_at) {
  CaptionTargets out;
  const std::vector<FlowItem> flow = _body_flow(root);
  std::unordered_map<pugi::xml_node, const Paragraph*, NodeHash> known;
  for (const Paragraph& r : records) known.emplace(r.elem, &r);
  std::vector<std::string> texts(flow.size());  // stripped; empty for all but paragraphs
  std::vector<const Paragraph*> recs(flow.size(), nullptr);
  // The nearest paragraph with text on either side of each item, past tables, pictures and empty
  // paragraphs, each taken from its neighbour's: a search per item over back-to-back tables would
  // pass every other table. Tables in a row share those paragraphs and would mark them alike: the
  // one above goes to the first table only, the one below to the last, whose marks would stand.
  constexpr size_t none = SIZE_MAX;
  std::vector<size_t> text_before(flow.size(), none), text_after(flow.size(), none);
  std::vector<char> is_table(flow.size(), 0);
  size_t steps = 0, last = none, next = none;
  bool table = false;  // since the last paragraph with text
  for (size_t k = 0; k < flow.size(); ++k, ++steps) {
    if (flow[k].kind != "p") {
      is_table[k] = flow[k].kind == "tbl";
      if (!is_table[k] || !table) text_before[k] = last;
      table = table || is_table[k];
      continue;
    }
    text_before[k] = last;
    auto it = known.find(flow[k].el);
    if (it != known.end()) recs[k] = it->second;
    texts[k] = text::strip(it != known.end() ? std::string_view(it->second->text) : std::string_view(para_text(flow[k].el)));
    if (!texts[k].empty()) {
      last = k;
      table = false;
    }
  }
  table = false;
  for (size_t k = flow.size(); k-- > 0; ++steps) {
    if (!is_table[k] || !table) text_after[k] = next;
    if (is_table[k]) {
      table = true;
    } else if (!texts[k].empty()) {
      next = k;
      table = false;
    }
  }
  auto neighbour = [&](size_t k) -> Neighbour {
    if (k == none) return {};
    return {flow[k].el, texts[k], k};
  };
  auto next_nonempty = [&](size_t start) { return neighbour(text_after[start]); };
  auto prev_nonempty = [&](size_t start) { return neighbour(text_before[start]); };
  auto image_at = [&](size_t k) {
    return flow[k].kind == "p" && (recs[k] ? recs[k]->has_image : _has_image(flow[k].el));
  };
  // The paragraph with text right after / before k, across empty paragraphs only: a line of the
  // same caption block. A table, a picture or anything else between ends the block.
  auto adjacent_after = [&](size_t k) -> std::optional<size_t> {
    for (size_t i = k + 1; i < flow.size() && flow[i].kind == "p"; ++i, ++steps) {
      if (!texts[i].empty()) return i;
      if (image_at(i)) break;
    }
    return std::nullopt;
  };
  auto adjacent_before = [&](size_t k) -> std::optional<size_t> {
    for (size_t i = k; i-- > 0 && flow[i].kind == "p"; ++steps) {
      if (!texts[i].empty()) return i;
      if (image_at(i)) break;
    }
    return std::nullopt;
  };
  // Notes and source lines stacked under a caption or an object (「注：…」 over 「图片来源：…」).
  auto stacked_notes = [&](size_t k, const char* note_key) {
    while (auto n = adjacent_after(k)) {
      if (!opens_note(texts[*n])) break;
      out[flow[*n].el] = {note_key, note_key};
      k = *n;
    }
  };
  static const re::Regex en_tbl(_EN_TBL_START_RE, re::IGNORECASE);
  size_t labels_from = none, labels_to = none;
  Neighbour past_labels;
  for (size_t j = 0; j < flow.size(); ++j) {
    if (flow[j].kind == "tbl") {
      Neighbour prev = prev_nonempty(j);
      if (prev.p && _is_table_caption_text(prev.text)) {
        out[prev.p] = {"table", "table_caption"};
        // A caption in two languages (「表1.1  表名」 over 「Tab. 1.1  Table name」) is one block.
        if (auto above = adjacent_before(*prev.index); above && is_caption_line(texts[*above]) &&
                                                       _is_table_caption_text(texts[*above]))
          out[flow[*above].el] = {"table", "table_caption"};
      }
      Neighbour next = next_nonempty(j);
      if (next.p) {
        if (auto pair = _classify_after_caption(next.text, true)) {
          out[next.p] = *pair;
          size_t k = *next.index;
          // The English line of a continued table's caption.
          if (pair->second == "table_caption")
            if (auto n = adjacent_after(k); n && en_tbl.match(texts[*n]) && is_caption_line(texts[*n])) {
              out[flow[*n].el] = {"table", "table_caption"};
              k = *n;
            }
          stacked_notes(k, "table_note");
        }
      }
    } else if (image_at(j)) {
      Neighbour cap = next_nonempty(j);
      // A figure of several pictures: past their labels 「(a) 分图1」 and pictures to the caption. The
      // labels are no captions by place: their look is their own (a caption field or the label
      // itself still keeps them from the body format).
      if (cap.p && !_is_figure_caption_text(cap.text) && is_sub_figure_label(*cap.text) && adjacent_after(j) == cap.index) {
        // The pictures of one figure share the walk past its labels: one started inside the last
        // one's stretch ends where it ended.
        if (labels_from == none || *cap.index < labels_from || *cap.index >= labels_to) {
          labels_from = *cap.index;
          past_labels = {};
          for (labels_to = labels_from; labels_to < flow.size() && flow[labels_to].kind == "p"; ++labels_to, ++steps) {
            if (texts[labels_to].empty() || is_sub_figure_label(texts[labels_to])) continue;
            past_labels = neighbour(labels_to);
            break;
          }
        }
        if (past_labels.p) cap = past_labels;
      }
      if (!cap.p || !_is_figure_caption_text(cap.text)) continue;
      out[cap.p] = {"figure", "figure_caption"};
      Neighbour after = next_nonempty(*cap.index);
      if (after.p) {
        if (auto pair = _classify_after_caption(after.text, false)) {
          out[after.p] = *pair;
          stacked_notes(*after.index, "figure_note");
        }
      }
    }
  }
  if (looked_at) *looked_at = steps;
  return out;
}

}  // namespace dorvane::docxutils
