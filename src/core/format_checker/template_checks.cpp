#include "core/format_checker/template_checks.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <cstdlib>
#include <limits>

#include "base/num.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/format_checker/grouping.hpp"
#include "core/format_profile/heading_gaps.hpp"
#include "core/format_profile/page_req.hpp"
#include "core/format_profile/profile_view.hpp"
#include "core/format_profile/summary.hpp"
#include "core/docxutils/captions.hpp"
#include "core/docxutils/entry_labels.hpp"
#include "core/docxutils/heading_styles.hpp"
#include "core/docxutils/keyword_lines.hpp"
#include "core/docxutils/ref_entry.hpp"
#include "core/docxutils/regions.hpp"
#include "core/docxutils/sections.hpp"
#include "core/docxutils/toc.hpp"
#include "core/docxutils/value_words.hpp"
#include "core/docxutils/values.hpp"

namespace dorvane::format_checker {

namespace fp = format_profile;
using docxutils::Paragraph;
using docxutils::ParaProps;

std::string _fmt_val(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer() || v.is_number_unsigned()) return v.dump();
  if (v.is_number_float()) return num::py_float_repr(v.get<double>());
  if (v.is_null()) return "None";
  return v.dump();
}

namespace {

// What the checks read a paragraph through, all of it the reading's: its format, by which every
// value is compared as the text shows it (styles, lists, document defaults, theme fonts), its
// style records, whose chain tells an indent nothing sets, and its section index.
struct StyleContext {
  const docxutils::DocFormat& fmt;
  const docxutils::StylesMap& styles;
  const docxutils::SectionIndex& sections;
  docxutils::ParaProps doc_defaults;  // w:pPrDefault, the last link of every chain
};

StyleContext style_context(const docxutils::Reading& rd) {
  return {rd.format(), rd.style_map(), rd.sections(),
          docxutils::_ppr_to_dict(rd.format().ppr_default)};
}

// A requirement's hanging indent in centimetres, as the ruler shows it: 0.88 厘米 for 500 / 567.
std::string hanging_cm_words(const Json& cs) {
  const std::optional<double> cm = json::as_number(cs.at("hanging_cm"));
  return cm ? docxutils::cm_words(*cm) : _fmt_val(cs.at("hanging_cm")) + " 厘米";
}

bool nonempty(const Field<std::string>& f) { return f.has_value() && !f->empty(); }
bool nonempty(const std::optional<std::string>& f) { return f && !f->empty(); }

// The paragraph properties to inherit from, nearest first: style chain (the default paragraph
// style where the paragraph names none), then document defaults.
std::vector<const ParaProps*> inherited_chain(const Paragraph& p, const StyleContext& sc) {
  std::vector<const ParaProps*> out;
  const std::optional<std::string>& sid = nonempty(p.style) ? p.style : sc.fmt.default_para_style;
  docxutils::walk_style_chain(sid, [&](std::string_view id) -> std::optional<std::string_view> {
    const docxutils::StyleRecord* rec = sc.styles.get(id);
    if (!rec) return std::nullopt;
    out.push_back(&rec->pPr);
    return rec->basedOn;
  });
  out.push_back(&sc.doc_defaults);
  return out;
}

struct Indent {
  std::optional<std::string> chars;  // firstLineChars
  bool first_line = false;           // a set firstLine
};

std::optional<Indent> indent_of(const ParaProps& pp) {
  if (nonempty(pp.firstLineChars)) return Indent{*pp.firstLineChars, false};
  if (nonempty(pp.firstLine)) return Indent{std::nullopt, true};
  return std::nullopt;
}

// A numeric requirement; a value that does not read as a number is no requirement.
std::optional<double> req_num(const Json& cs, const char* key) {
  if (!docxutils::_present(cs, key)) return std::nullopt;
  return docxutils::_num_opt(cs.at(key));
}
std::optional<double> req_num_set(const Json& cs, const char* key) {
  auto v = req_num(cs, key);
  if (v && *v == 0) return std::nullopt;
  return v;
}
std::optional<std::string> req_text(const Json& cs, const char* key) { return docxutils::_text_value(cs, key); }

// Named in the label of a caption or note found by its marks alone, which the fix leaves alone.
constexpr const char* kNotByPlace = "（不紧随图表，一键修正不处理）";
constexpr const char* kPaperNotFixed = "（一键修正不改纸张大小）";
constexpr const char* kColourNotFixed = "（一键修正不改文字颜色）";

// The caption or note kind of a body paragraph (requirement key, label), or none, as
// docxutils::caption_kind finds it; one found by its marks alone carries kNotByPlace.
std::optional<std::pair<const char*, std::string>> caption_kind(const Paragraph& p, const std::string& t,
                                                                const docxutils::CaptionTargets& targets) {
  const auto k = docxutils::caption_kind(p.elem, t, targets, p.has_field);
  if (!k) return std::nullopt;
  static const std::pair<const char*, const char*> labels[] = {
      {"table", "表题"}, {"figure", "图题"}, {"table_note", "表注"}, {"figure_note", "图注"}, {"note", "图表注"}};
  for (auto [key, label] : labels)
    if (k->key == key) return std::pair<const char*, std::string>{key, k->by_place ? label : label + std::string(kNotByPlace)};
  return std::nullopt;
}

struct Checker {
  const Json& profile;
  const StyleContext sc;
  _IssueGroup grp;
  std::set<std::string> heading_sids;
  pugi::xml_node cur;  // the paragraph being compared; none for page-wide findings
  Compared* done = nullptr;  // what this run compared, for the report's coverage line
  std::string kind_label;    // the kind of `cur`, as the coverage line names it
  // The number Word shows each reference entry it numbers, where it renders (entry_labels).
  std::map<pugi::xml_node, long long> shown_numbers;
  // `cur` is the broken-off rest of this entry: it lines up under the entry's text, with no
  // hanging indent of its own, as the fix writes it.
  const Paragraph* rest_of = nullptr;

  // A paragraph of kind `k` is being compared; did() records a dimension compared on it.
  void saw(const std::string& k) {
    kind_label = k;
    if (done) done->kinds.insert(k);
  }
  void did(const char* dim) {
    if (done) done->dims[kind_label].insert(dim);
  }

  // The text runs of the paragraph last looked at, with their formatting: font, size and bold
  // judge the same runs, and the tree does not change while it is checked.
  pugi::xml_node looks_of;
  std::vector<docxutils::RunLook> looks_read;

  const std::vector<docxutils::RunLook>& looks(const Paragraph& p) {
    if (looks_of != p.elem || !looks_of) {
      looks_of = p.elem;
      looks_read = docxutils::text_run_looks(sc.fmt, p.elem);
    }
    return looks_read;
  }

  void add(const std::string& sev, const std::string& key, const std::string& sample) {
    grp.add(sev, key, sample, cur);
  }

  // The first text run's size, which a character of the paragraph's indent is as wide as.
  long long char_twips(const Paragraph& p) const {
    return docxutils::char_twips(docxutils::effective_run(sc.fmt, p.elem, docxutils::first_text_run(p.elem)).sz);
  }

  // Checks shared by headings and body: font, size, bold, alignment, spacing, line.
  // The Chinese font: compared on the runs whose Chinese text shows it (「4.1」 before 「自然因素」,
  // or a heading in Latin letters only, shows none), every such run as the fixer writes every one.
  void font(const Json& cs, const Paragraph& p, const std::string& label, const std::string& s) {
    auto want = req_text(cs, "zh_font");
    if (!want) return;
    auto differs = [&](const std::optional<std::string>& have) {
      return have && !docxutils::same_font(*have, *want);
    };
    bool bad = false;
    for (const docxutils::RunLook& l : looks(p)) {
      bool chinese = false;
      for (pugi::xml_node t : xml::children(l.run, "w:t")) chinese = chinese || text::has_cjk_ideograph(t.text().get());
      if (chinese) did("中文字体");
      if (chinese && differs(l.fmt.eastAsia)) {
        bad = true;
        break;
      }
    }
    if (bad) add("低", label + "中文字体应为 " + *want + "（模板）", s);
  }
  // Size and bold over every text run, as the fix judges them (docxutils::shows_size, shows_bold).
  void size(const Json& cs, const Paragraph& p, const std::string& label, const std::string& s) {
    auto want = req_num_set(cs, "sz");
    if (!want) return;
    did("字号");
    if (docxutils::shows_size(looks(p), *want)) return;
    add("低", label + "字号应为 " + size_name(cs, *want) + "（模板）", s);
  }
  static std::string size_name(const Json& cs, double want) {
    const std::optional<long long> half = docxutils::_safe_trunc(want);
    return half && static_cast<double>(*half) == want ? docxutils::size_words(*half)
           : docxutils::_is_set(cs, "size")            ? _fmt_val(cs.at("size"))
                                                       : format_profile::_pt(cs.at("sz")) + "磅";
  }
  // Only a bold requirement is one: the fixer writes bold, never takes it away.
  void bold(const Json& cs, const Paragraph& p, const std::string& label, const std::string& s) {
    if (!docxutils::_is_set(cs, "bold")) return;
    did("加粗");
    if (!docxutils::shows_bold(looks(p)))
      add("低", label + "应加粗（模板）", s);
  }
  void align(const Json& cs, const Paragraph& p, const std::string& label, const std::string& s) {
    auto want = req_text(cs, "align");
    if (!want) return;
    const std::string have = docxutils::effective_jc(sc.fmt, p.elem);
    if (!have.empty()) did("对齐");
    if (!have.empty() && !docxutils::jc_meets(have, *want))
      add("低", label + "对齐方式应为 " + docxutils::align_words(*want) + "（模板）", s);
  }
  void spacing(const Json& cs, const Paragraph& p, const char* side, const char* key, const std::string& what,
               const std::string& label, const std::string& s) {
    auto want = req_num(cs, key);
    if (!want) return;
    const auto want_tw = docxutils::_safe_round(*want * 20);
    if (!want_tw) return;
    did(what == "段前" ? "段前" : "段后");
    if (!docxutils::spacing_pt_meet(sc.fmt, p.elem, side, *want_tw, &sc.sections))
      add("低", label + what + "应为 " + _fmt_val(cs.at(key)) + " 磅（模板）", s);
  }
  // A requirement in lines (「段前0.5行」), the spacing shown counted in the section's lines.
  void spacing_lines(const Json& cs, const Paragraph& p, const char* side, const char* key, const std::string& what,
                     const std::string& label, const std::string& s) {
    auto want = req_num(cs, key);
    if (!want) return;
    did(what == "段前" ? "段前" : "段后");
    if (!docxutils::spacing_lines_meet(sc.fmt, p.elem, side, *want, &sc.sections)) add("低", label + what + "应为 " + _fmt_val(cs.at(key)) + " 行（模板）", s);
  }
  // Line spacing by the fix's rule.
  void line(const Json& cs, const Paragraph& p, const std::string& label, const std::string& s) {
    const std::optional<docxutils::LineSpacing> want = docxutils::_line(cs);
    if (!want) return;
    did("行距");
    if (!docxutils::line_meets(sc.fmt, p.elem, want->value, want->rule)) add("低", label + "行距应为 " + docxutils::line_words(want->rule, want->value) + "（模板）", s);
  }

  // The look of the text: fonts, size and bold.
  void text_look(const Json& cs, const Paragraph& p, const std::string& L, const std::string& s) {
    font(cs, p, L, s);
    western_font(cs, p, L, s);
    size(cs, p, L, s);
    bold(cs, p, L, s);
  }

  void heading(int lvl, const Paragraph& p, const std::string& s, fp::ExemptSides freed = {}) {
    cur = p.elem;
    static const char* const digits[] = {"一", "二", "三"};
    const std::string ch = digits[lvl - 1];
    const std::string L = ch + "级标题";
    saw(L);
    const std::string lk = std::to_string(lvl);
    const Json& cs = fp::level_requirement(profile, lk, "h" + lk);
    const Json& hs = fp::heading_style(profile, lvl);
    if (auto sid = req_text(hs, "styleId"); sid && nonempty(p.style) && *p.style != *sid) {
      auto resolved = docxutils::_resolve_heading_style(sid, &sc.styles, Json(lvl), req_text(hs, "name").value_or(""));
      if (!resolved || *resolved != *p.style) {
        std::string name = req_text(hs, "name").value_or(*sid);
        add("中", ch + "级标题未使用学校指定样式（应为 " + name + " / " + *sid + "）", s);
      }
    }
    text_look(cs, p, L, s);
    align(cs, p, L, s);
    // A side the template frees (a heading right beside it) meets its requirement as it stands.
    const Json spaced = fp::without_sides(cs, freed);
    if (freed.before && (req_num(cs, "before_pt") || req_num(cs, "before_lines"))) did("段前");
    if (freed.after && (req_num(cs, "after_pt") || req_num(cs, "after_lines"))) did("段后");
    spacing(spaced, p, "before", "before_pt", "段前", L, s);
    spacing(spaced, p, "after", "after_pt", "段后", L, s);
    spacing_lines(spaced, p, "before", "before_lines", "段前", L, s);
    spacing_lines(spaced, p, "after", "after_lines", "段后", L, s);
    line(cs, p, L, s);
  }

  void body(const Paragraph& p, const std::string& s) {
    cur = p.elem;
    const Json& cs = fp::level_requirement(profile, "body", "body");
    const std::string L = "正文";
    saw(L);
    text_look(cs, p, L, s);
    heading_colour(cs, p, s);
    const auto chain = inherited_chain(p, sc);
    if (auto want = req_num_set(cs, "indent_chars")) {
      did("首行缩进");
      std::optional<Indent> ind = indent_of(p.pPr);
      for (size_t i = 0; !ind && i < chain.size(); ++i) ind = indent_of(*chain[i]);
      const std::string shown = _fmt_val(cs.at("indent_chars"));
      if (!ind) {
        add("中", "正文未设置首行缩进（模板要求首行缩进 " + shown + " 字符）", s);
      } else if (!docxutils::first_line_meets(sc.fmt, p.elem, *want)) {
        // The indent Word shows, in characters of the paragraph's text, as the fixer judges it:
        // firstLineChars 0 beside firstLine 480 is an indent of 480.
        add("中", "正文首行缩进应为 " + shown + " 字符", s);
      }
    }
    align(cs, p, L, s);
    spacing(cs, p, "before", "before_pt", "段前", L, s);
    spacing(cs, p, "after", "after_pt", "段后", L, s);
    spacing_lines(cs, p, "before", "before_lines", "段前", L, s);
    spacing_lines(cs, p, "after", "after_lines", "段后", L, s);
    line(cs, p, L, s);
  }

  // The Latin text's font: compared on the runs whose letters or digits show it (a Chinese run's
  // Latin font shows nothing), every such run as the fixer writes every one.
  void western_font(const Json& cs, const Paragraph& p, const std::string& label, const std::string& s) {
    auto want = req_text(cs, "en_font");
    if (!want || !docxutils::shows_latin_font(p.text)) return;
    did("西文字体");
    auto differs = [&](const std::optional<std::string>& have) {
      return have && !have->empty() && !docxutils::same_font(*have, *want);
    };
    bool bad = false;
    for (const docxutils::RunLook& l : looks(p))
      if (docxutils::run_shows_latin_font(l.run) && differs(l.fmt.ascii)) {
        bad = true;
        break;
      }
    if (bad) add("低", label + "西文字体应为 " + *want + "（模板）", s);
  }

  // Body text that shows a heading style's colour (a body style based on 「heading 1」 keeps its
  // 365F91): plain text is what a body requirement that names a font asks for. A colour the run
  // or a character style sets is the author's and is left alone, as the fix leaves every colour.
  void heading_colour(const Json& cs, const Paragraph& p, const std::string& s) {
    if (!req_text(cs, "zh_font") && !req_text(cs, "en_font")) return;
    const pugi::xml_node run = docxutils::first_text_run(p.elem);
    const pugi::xml_node rpr = xml::child(run, "w:rPr");
    if (!run || xml::child(rpr, "w:color") || xml::child(rpr, "w:rStyle")) return;
    const docxutils::DocFormat& f = sc.fmt;
    std::optional<std::string> colour, from;
    bool heading_style = false;
    docxutils::walk_style_chain(docxutils::para_style_id(f, p.elem), [&](std::string_view id) -> std::optional<std::string_view> {
      const auto it = f.style_nodes.find(std::string(id));
      if (it == f.style_nodes.end()) return std::nullopt;
      const pugi::xml_node st = it->second;
      if (!colour)
        if (const auto v = xml::attr(xml::child(xml::child(st, "w:rPr"), "w:color"), "w:val")) {
          colour = *v;
          const std::string name = text::lower(xml::attr(xml::child(st, "w:name"), "w:val").value_or(""));
          const auto lvl = text::to_int(xml::attr(xml::child(xml::child(st, "w:pPr"), "w:outlineLvl"), "w:val").value_or(""));
          heading_style = text::starts_with(name, "heading ") || (lvl && *lvl >= 0 && *lvl <= 8);
          from = xml::attr(xml::child(st, "w:name"), "w:val").value_or(std::string(id));
        }
      return xml::attr_view(xml::child(st, "w:basedOn"), "w:val");
    });
    if (!colour || !heading_style) return;
    const std::string c = text::lower(*colour);
    if (c == "auto" || c == "000000" || c == "00000000") return;
    add("中", "正文文字颜色为 " + *colour + "（继承自标题样式「" + *from + "」，非黑色）" + kColourNotFixed +
                  "，请将正文样式的字体颜色改为「自动」",
        s);
  }

  // Captions, notes and reference entries by their own requirement; with none, nothing is
  // compared (the body's rule never stands in).
  void kind(const char* key, const std::string& label, const Paragraph& p, const std::string& s) {
    cur = p.elem;
    // A note found by its words alone may stand under a table or a figure.
    if (std::string_view(key) == "note") {
      const Json& t = fp::level_requirement(profile, "table_note", "table_note");
      key = t.is_object() && !t.empty() ? "table_note" : "figure_note";
    }
    const Json& cs = fp::level_requirement(profile, key, key);
    if (!cs.is_object() || cs.empty()) return;
    static const std::pair<const char*, const char*> kinds[] = {{"figure", "图题"}, {"table", "表题"},
        {"figure_note", "图注"}, {"table_note", "表注"}, {"reference", "参考文献条目"}};
    for (auto [k, l] : kinds)
      if (std::string_view(key) == k) saw(l);
    // An entry in Latin letters only shows no Chinese font.
    font(cs, p, label, s);
    size(cs, p, label, s);
    bold(cs, p, label, s);
    if (std::string_view(key) != "reference") align(cs, p, label, s);
    western_font(cs, p, label, s);
    if (std::string_view(key) == "reference") entry_hanging(cs, p, label, s);
  }

  // An entry's hanging indent, of the tier its number asks, by the fixer's rule: the number it
  // shows, typed or Word's. Where Word's label does not render and tiers depend on it, the check
  // leaves it be.
  void entry_hanging(const Json& base, const Paragraph& p, const std::string& label, const std::string& s) {
    if (!p.elem || !base.is_object()) return;
    // Entries typed into one paragraph keep their indent: the fix writes none there.
    // A rest takes the tier of its entry's number, and goes with its entry.
    const Paragraph& opener = rest_of && rest_of->elem ? *rest_of : p;
    if (docxutils::breaks_lines_by_hand(p.elem) || (opener.elem != p.elem && docxutils::breaks_lines_by_hand(opener.elem)))
      return;
    const auto by_word = shown_numbers.find(opener.elem);
    const std::optional<long long> number =
        by_word == shown_numbers.end() ? std::nullopt : std::optional(by_word->second);
    if (base.contains("hanging_tiers") && !number && docxutils::is_list_item(sc.fmt, opener.elem)) return;
    const Json cs = docxutils::_ref_entry_spec_for_text(text::strip(opener.text), base, number);
    const std::optional<docxutils::HangingReq> want = docxutils::hanging_requirement(cs);
    if (!want) return;
    // Centimetres read from twips (500 / 567) are shown as a ruler shows them: 0.88 厘米.
    const std::string shown = want->chars ? _fmt_val(cs.at("hanging_chars")) + " 字符" : hanging_cm_words(cs);
    did("悬挂缩进");
    if (rest_of) {
      if (!docxutils::continuation_indent_meets(sc.fmt, p.elem, want->chars, want->value, char_twips(p)))
        add("中", label + "的续行应与条目文字对齐：左缩进 " + shown + "，无首行或悬挂缩进（模板）", s);
      return;
    }
    if (docxutils::hanging_indent_meets(sc.fmt, p.elem, want->chars, want->value, char_twips(p))) return;
    add("中", label + "悬挂缩进应为 " + shown + "（模板）", s);
  }

  // Keyword lines follow the keywords requirement, never the body's; the label (「关键词：」) its own
  // where the template states one, the words after it the line's.
  void keywords(const Paragraph& p, const std::string& t, const std::string& s) {
    cur = p.elem;
    const bool latin = docxutils::is_english_keywords_line(t);
    const std::string key = latin ? "en_keywords" : "keywords";
    const Json& cs = fp::level_requirement(profile, key, key);
    const Json ls =
        docxutils::label_requirement_over_line(fp::level_requirement(profile, key + "_label", key + "_label"), cs, latin);
    const bool has_line = cs.is_object() && !cs.empty(), has_label = ls.is_object() && !ls.empty();
    if (!has_line && !has_label) return;
    const std::string L = latin ? "英文关键词行" : "关键词行";
    const docxutils::KeywordRuns kr = docxutils::keyword_runs(p.elem);
    std::vector<pugi::xml_node> line_runs = kr.words;
    if (has_label) {
      saw(latin ? "英文关键词标签" : "关键词标签");
      run_look(ls, p, kr.label, latin ? "英文关键词标签" : "关键词标签", s);
    } else {
      line_runs.insert(line_runs.begin(), kr.label.begin(), kr.label.end());
      line_runs.erase(std::unique(line_runs.begin(), line_runs.end()), line_runs.end());
    }
    if (!has_line) return;
    saw(L);
    run_look(cs, p, line_runs, L, s);
    align(cs, p, L, s);
  }

  // Fonts, size and bold of some of a paragraph's runs, each run as the fixer writes it.
  void run_look(const Json& cs, const Paragraph& p, const std::vector<pugi::xml_node>& runs, const std::string& L,
                const std::string& s) {
    const auto zh = req_text(cs, "zh_font"), en = req_text(cs, "en_font");
    const auto sz = req_num_set(cs, "sz");
    const bool want_bold = docxutils::_is_set(cs, "bold");
    bool bad_zh = false, bad_en = false, bad_sz = false, bad_bold = false;
    for (pugi::xml_node run : runs) {
      const docxutils::RunFormat f = docxutils::effective_run(sc.fmt, p.elem, run);
      bool chinese = false;
      for (pugi::xml_node t : xml::children(run, "w:t")) chinese = chinese || text::has_cjk_ideograph(t.text().get());
      if (zh && chinese) {
        did("中文字体");
        bad_zh = bad_zh || (f.eastAsia && !docxutils::same_font(*f.eastAsia, *zh));
      }
      if (en && docxutils::run_shows_latin_font(run)) {
        did("西文字体");
        bad_en = bad_en || (f.ascii && !f.ascii->empty() && !docxutils::same_font(*f.ascii, *en));
      }
      // Blanks alone show no size and no bold.
      const bool glyphs = !docxutils::shows_no_glyph(run);
      if (sz) {
        did("字号");
        bad_sz = bad_sz || (glyphs && f.sz && static_cast<double>(*f.sz) != *sz);
      }
      if (want_bold) {
        did("加粗");
        bad_bold = bad_bold || (glyphs && !f.bold);
      }
    }
    if (bad_zh) add("低", L + "中文字体应为 " + *zh + "（模板）", s);
    if (bad_en) add("低", L + "西文字体应为 " + *en + "（模板）", s);
    if (bad_sz) add("低", L + "字号应为 " + size_name(cs, *sz) + "（模板）", s);
    if (bad_bold) add("低", L + "应加粗（模板）", s);
  }

  // A front or back page's title or text by its own requirement: every dimension the fix writes
  // there, judged as the fix judges it.
  void page_part(const Json& cs, const Paragraph& p, const std::string& L, const std::string& s) {
    cur = p.elem;
    saw(L == "关键词正文" ? "关键词行" : L == "英文关键词正文" ? "英文关键词行" : L);
    text_look(cs, p, L, s);
    indent(cs, p, L, s);
    align(cs, p, L, s);
    spacing(cs, p, "before", "before_pt", "段前", L, s);
    spacing(cs, p, "after", "after_pt", "段后", L, s);
    // A side takes one unit: lines only where no points are asked.
    if (!req_num(cs, "before_pt")) spacing_lines(cs, p, "before", "before_lines", "段前", L, s);
    if (!req_num(cs, "after_pt")) spacing_lines(cs, p, "after", "after_lines", "段后", L, s);
    line(cs, p, L, s);
  }

  // The indent a requirement names, as the fix reads it (docxutils::indent_requirement).
  void indent(const Json& cs, const Paragraph& p, const std::string& L, const std::string& s) {
    using K = docxutils::IndentRequirement::Kind;
    const docxutils::IndentRequirement want = docxutils::indent_requirement(cs);
    if (want.kind != K::keep) did("缩进");
    if (want.kind == K::hanging) {
      if (!docxutils::hanging_indent_meets(sc.fmt, p.elem, want.hanging.chars, want.hanging.value, char_twips(p))) {
        const std::string shown =
            want.hanging.chars ? _fmt_val(cs.at("hanging_chars")) + " 字符" : hanging_cm_words(cs);
        add("中", L + "悬挂缩进应为 " + shown + "（模板）", s);
      }
    } else if (want.kind == K::first_line) {
      if (!docxutils::first_line_meets(sc.fmt, p.elem, static_cast<double>(want.first_hundredths) / 100))
        add("中", L + "首行缩进应为 " + _fmt_val(cs.at("indent_chars")) + " 字符（模板）", s);
    } else if (want.kind == K::none && !docxutils::shows_no_indent(p.elem, sc.fmt)) {
      add("中", L + "应无缩进（模板）", s);
    }
  }

  // A paragraph that holds only a picture: centred, not indented and not at an exact line height,
  // which shows no more of the picture than one line.
  // `s` names the text below the picture, which has none of its own.
  void picture(const Paragraph& p, const std::string& s) {
    cur = p.elem;
    if (!docxutils::jc_meets(docxutils::effective_jc(sc.fmt, p.elem), "center")) add("低", "图片段落未居中", s);
    if (docxutils::effective_first_line(sc.fmt, p.elem) != 0) add("低", "图片段落有首行缩进", s);
    const pugi::xml_node sp = xml::child(xml::child(p.elem, "w:pPr"), "w:spacing");
    if (xml::attr(sp, "w:lineRule") == std::optional<std::string>("exact"))
      add("中", "图片段落为固定行距，图片只显示一行高（应为单倍行距）", s);
  }
};

}  // namespace

Coverage compared_dimensions(const Json& profile, const Compared* done) {
  Coverage c;
  // Dimensions a requirement sets: compared where this run compared them, else said otherwise.
  auto record = [&](const std::string& label, const std::vector<std::string>& yes) {
    if (yes.empty()) return;
    if (!done) {
      c.compared.push_back(label + "（" + text::join(yes, "、") + "）");
      return;
    }
    if (done->in_text_boxes.count(label)) c.not_checked.push_back("文本框中的" + label);
    if (!done->kinds.count(label)) {
      if (!done->in_text_boxes.count(label)) c.not_found.push_back(label);
      return;
    }
    const auto it = done->dims.find(label);
    std::vector<std::string> did, not_done;
    for (const std::string& d : yes) (it != done->dims.end() && it->second.count(d) ? did : not_done).push_back(d);
    if (!did.empty()) c.compared.push_back(label + "（" + text::join(did, "、") + "）");
    if (!not_done.empty()) c.not_checked.push_back(label + "（" + text::join(not_done, "、") + "）");
  };
  struct Dim {
    const char* label;
    bool (*set)(const Json&);
  };
  static const Dim heading_dims[] = {
      {"中文字体", [](const Json& cs) { return req_text(cs, "zh_font").has_value(); }},
      {"字号", [](const Json& cs) { return req_num_set(cs, "sz").has_value(); }},
      {"加粗", [](const Json& cs) { return docxutils::_is_set(cs, "bold"); }},
      {"对齐", [](const Json& cs) { return req_text(cs, "align").has_value(); }},
      {"段前", [](const Json& cs) { return req_num(cs, "before_pt") || req_num(cs, "before_lines"); }},
      {"段后", [](const Json& cs) { return req_num(cs, "after_pt") || req_num(cs, "after_lines"); }},
      {"行距", [](const Json& cs) { return docxutils::_line(cs).has_value(); }},
  };
  static const Dim indent_dim = {"首行缩进", [](const Json& cs) { return req_num_set(cs, "indent_chars").has_value(); }};
  static const Dim western_dim = {"西文字体", [](const Json& cs) { return req_text(cs, "en_font").has_value(); }};
  // A page's title or text is compared in any indent it names, none included.
  static const Dim page_indent_dim = {"缩进", [](const Json& cs) {
                                        return docxutils::indent_requirement(cs).kind != docxutils::IndentRequirement::Kind::keep;
                                      }};
  auto kind = [&](const std::string& label, const Json& cs, bool indent, size_t n_dims, const Dim* indent_by = nullptr) {
    std::vector<std::string> yes, no;
    std::vector<Dim> dims(heading_dims, heading_dims + 1);
    dims.push_back(western_dim);
    dims.insert(dims.end(), heading_dims + 1, heading_dims + n_dims);
    if (indent) dims.push_back(indent_by ? *indent_by : indent_dim);
    for (const Dim& d : dims) (d.set(cs) ? yes : no).push_back(d.label);
    record(label, yes);
    if (!no.empty()) c.no_requirement.push_back(label + "（" + text::join(no, "、") + "）");
    // Stated, but compared by no check: a heading's indent, the outline level, a page break.
    std::vector<Dim> others = {{"大纲级别", [](const Json& cs) { return docxutils::_present(cs, "outline_level"); }},
                               {"另起一页", [](const Json& cs) { return docxutils::_is_set(cs, "page_break_before"); }}};
    if (!indent) others.insert(others.begin(), page_indent_dim);
    std::vector<std::string> unread;
    for (const Dim& d : others)
      if (d.set(cs)) unread.push_back(d.label);
    if (!unread.empty()) c.not_checked.push_back(label + "（" + text::join(unread, "、") + "）");
  };
  static const char* const names[] = {"一级标题", "二级标题", "三级标题"};
  for (int lvl = 1; lvl <= 3; ++lvl) {
    const std::string k = std::to_string(lvl);
    kind(names[lvl - 1], fp::level_requirement(profile, k, "h" + k), false, 7);
  }
  kind("正文", fp::level_requirement(profile, "body", "body"), true, 7);
  // The front and back pages the profile sets requirements for.
  for (auto [key, label] : {std::pair{"abstract_title", "摘要标题"}, std::pair{"abstract", "摘要正文"},
                            std::pair{"en_abstract_title", "英文摘要标题"}, std::pair{"en_abstract", "英文摘要正文"},
                            std::pair{"ack_title", "致谢标题"}, std::pair{"ack", "致谢正文"},
                            std::pair{"appendix_title", "附录标题"}}) {
    const Json& cs = fp::level_requirement(profile, key, key);
    if (cs.is_object() && !cs.empty()) kind(label, cs, true, 7, &page_indent_dim);
  }
  // Captions, notes, entries and keyword lines are compared in some dimensions only: those they
  // compare, and the ones a requirement states beside them, which are named as not compared.
  static const Dim zh_font = {"中文字体", [](const Json& cs) { return req_text(cs, "zh_font").has_value(); }};
  static const Dim en_font = {"西文字体", [](const Json& cs) { return req_text(cs, "en_font").has_value(); }};
  static const Dim sz = {"字号", [](const Json& cs) { return req_num_set(cs, "sz").has_value(); }};
  static const Dim bold = {"加粗", [](const Json& cs) { return docxutils::_is_set(cs, "bold"); }};
  static const Dim align = {"对齐", [](const Json& cs) { return req_text(cs, "align").has_value(); }};
  static const Dim hanging = {"悬挂缩进", [](const Json& cs) { return docxutils::hanging_requirement(cs).has_value(); }};
  static const Dim& indent = page_indent_dim;
  static const Dim before = {"段前", [](const Json& cs) { return req_num(cs, "before_pt") || req_num(cs, "before_lines"); }};
  static const Dim after = {"段后", [](const Json& cs) { return req_num(cs, "after_pt") || req_num(cs, "after_lines"); }};
  static const Dim line = {"行距", [](const Json& cs) { return docxutils::_line(cs).has_value(); }};
  auto partly = [&](const std::string& label, const Json& cs, const std::vector<const Dim*>& compared,
                    const std::vector<const Dim*>& others) {
    if (!cs.is_object() || cs.empty()) return;
    std::vector<std::string> yes, unread;
    for (const Dim* d : compared)
      if (d->set(cs)) yes.push_back(d->label);
    for (const Dim* d : others)
      if (d->set(cs)) unread.push_back(d->label);
    record(label, yes);
    if (!unread.empty()) c.not_checked.push_back(label + "（" + text::join(unread, "、") + "）");
  };
  for (auto [key, label] : {std::pair{"figure", "图题"}, std::pair{"table", "表题"}, std::pair{"figure_note", "图注"},
                            std::pair{"table_note", "表注"}})
    partly(label, fp::level_requirement(profile, key, key), {&zh_font, &en_font, &sz, &bold, &align},
           {&indent, &before, &after, &line});
  partly("参考文献条目", fp::level_requirement(profile, "reference", "reference"), {&zh_font, &en_font, &sz, &bold, &hanging},
         {&align, &before, &after, &line});
  for (auto [key, label] : {std::pair{"keywords", "关键词行"}, std::pair{"en_keywords", "英文关键词行"}})
    partly(label, fp::level_requirement(profile, key, key), {&zh_font, &en_font, &sz, &bold, &align},
           {&indent, &before, &after, &line});
  // A label is held to what it says of itself and to its line's font and size (as the check holds it).
  for (auto [line_key, label] : {std::pair{"keywords", "关键词标签"}, std::pair{"en_keywords", "英文关键词标签"}}) {
    const std::string key = std::string(line_key) + "_label";
    const Json ls = docxutils::label_requirement_over_line(fp::level_requirement(profile, key, key),
                                                           fp::level_requirement(profile, line_key, line_key),
                                                           std::string_view(line_key) == "en_keywords");
    partly(label, ls, {&zh_font, &en_font, &sz, &bold}, {&align, &indent, &before, &after, &line});
  }
  if (!format_profile::page_requirement(profile).empty()) {
    if (!done || done->kinds.count("页边距"))
      c.compared.push_back("页边距");
    else
      c.not_found.push_back("页边距");
  }
  if (format_profile::paper_requirement(profile)) {
    if (!done || done->kinds.count("纸张大小"))
      c.compared.push_back("纸张大小");
    else
      c.not_found.push_back("纸张大小");
  }
  if (done)
    for (const std::string& page : done->pages_not_compared) c.no_requirement.push_back("「" + page + "」页");
  // Kinds the profile holds requirements for that no check compares.
  static const std::pair<const char*, const char*> others[] = {
      {"reference_heading", "参考文献标题"}, {"footnote", "脚注"},
      {"toc", "目录"}, {"title", "题目"}, {"appendix", "附录正文"}};
  for (auto [key, label] : others) {
    const Json& cs = fp::level_requirement(profile, key, key);
    if (!cs.is_object() || cs.empty()) continue;
    c.not_checked.push_back(label);
  }
  // One entry per kind: 「一级标题（西文字体）」 and 「一级标题（缩进）」 read as 「一级标题（西文字体、缩进）」.
  std::vector<std::string> merged;
  for (const std::string& e : c.not_checked) {
    const size_t open = e.find("（");
    if (open != std::string::npos && !merged.empty() && text::starts_with(merged.back(), e.substr(0, open + 3)) &&
        text::ends_with(merged.back(), "）")) {
      merged.back() = merged.back().substr(0, merged.back().size() - 3) + "、" + e.substr(open + 3);
      continue;
    }
    merged.push_back(e);
  }
  c.not_checked = std::move(merged);
  return c;
}

std::string coverage_line(const Json& profile, const Compared* done) {
  const Coverage c = compared_dimensions(profile, done);
  std::string out = "已比对：" + (c.compared.empty() ? std::string("无") : text::join(c.compared, "、"));
  // Only what was compared can be said to conform.
  if (!c.compared.empty()) out += "（其中未列出问题的维度已符合模板要求）";
  if (!c.no_requirement.empty()) out += "；模板未写明要求、未比对：" + text::join(c.no_requirement, "、");
  if (!c.not_checked.empty()) out += "；有要求但本工具未比对（请人工核对）：" + text::join(c.not_checked, "、");
  if (!c.not_found.empty()) out += "；模板有要求、未找到该类段落：" + text::join(c.not_found, "、");
  return out + "。";
}

namespace {

// Margins the comments state, against those of every section that holds body pages, each side
// on the paper edge the profile names (a landscape section's top holds the left margin). Where the
// body has several sections, a finding names its own.
void check_margins(Checker& ck, const Json& profile, const docxutils::Reading& r) {
  const Json page = format_profile::page_requirement(profile);
  if (page.empty()) return;
  const std::span<const docxutils::BodySection> sections = r.body_sections();
  const bool from_comments = page.value("source", "") == "comments";
  struct Side {
    const char* edge;
    const char* key;
    const char* label;
  };
  static const Side sides[] = {{"top", "top_cm", "上"}, {"bottom", "bottom_cm", "下"}, {"left", "left_cm", "左"}, {"right", "right_cm", "右"}};
  static const std::pair<std::string_view, const char*> own_labels[] = {
      {"w:top", "上"}, {"w:bottom", "下"}, {"w:left", "左"}, {"w:right", "右"}};
  for (const docxutils::BodySection& sect : sections) {
    const pugi::xml_node pgmar = xml::child(sect.sect_pr, "w:pgMar");
    const std::string where = sections.size() > 1 ? docxutils::section_words(sect) : "";
    for (const Side& side : sides) {
      if (!docxutils::_present(page, side.key)) continue;
      const char* attr = docxutils::pg_mar_attr(side.edge, sect.landscape);
      const auto want = docxutils::_cm_to_twips(page.at(side.key));
      std::optional<long long> have;
      if (const auto v = xml::attr(pgmar, attr)) have = text::to_int(*v);
      if (!want || !have) continue;
      if (ck.done) ck.done->kinds.insert("页边距");
      if (std::llabs(*have - *want) <= 68) continue;
      std::string own;
      if (sect.landscape)
        for (const auto& [a, l] : own_labels)
          if (a == attr) own = std::string(l) + "边距（横向页的" + l + "边即纸张" + side.label + "边）";
      const double cm = num::round_half_even(static_cast<double>(*have) / 1440 * 2.54, 2);
      const std::string shown = from_comments ? _fmt_val(page.at(side.key))
                                              : num::py_float_repr(num::round_half_even(page.at(side.key).get<double>(), 2));
      ck.add("中", std::string("页边距") + side.label + "边应为 " + shown +
                      (from_comments ? "cm（批注要求），" : "cm（模板页面设置），") + where + own + "当前约 " +
                      num::py_float_repr(cm) + "cm，不符。",
             "");
    }
  }
  // The cover's and the front matter's sections keep the school's form: named where their
  // margins are not the body's, never changed.
  for (const docxutils::BodySection& sect : r.front_sections()) {
    const pugi::xml_node pgmar = xml::child(sect.sect_pr, "w:pgMar");
    std::vector<std::string> off;
    for (const Side& side : sides) {
      if (!docxutils::_present(page, side.key)) continue;
      const auto want = docxutils::_cm_to_twips(page.at(side.key));
      std::optional<long long> have;
      if (const auto v = xml::attr(pgmar, docxutils::pg_mar_attr(side.edge, sect.landscape))) have = text::to_int(*v);
      if (!want || !have || std::llabs(*have - *want) <= 68) continue;
      off.push_back(std::string(side.label) + " " + num::py_float_repr(num::round_half_even(static_cast<double>(*have) / 1440 * 2.54, 2)) + "cm");
    }
    if (off.empty()) continue;
    ck.add("低", docxutils::section_words(sect) + "在第一章之前（封面/前置部分），页边距（" + text::join(off, "，") +
                    "）与正文要求不同，一键修正不改动此节，请对照学校模板核对。",
           "");
  }
}

// The paper size the comments name (「A4纸」), against every body section's. The fix sets margins
// only, never the paper: a section on other paper is the student's to change.
void check_paper(Checker& ck, const Json& profile, std::span<const docxutils::BodySection> sections) {
  const std::optional<std::string> want = format_profile::paper_requirement(profile);
  if (!want) return;
  const auto [ww, wh] = *format_profile::paper_twips(*want);
  for (const docxutils::BodySection& sect : sections) {
    const pugi::xml_node pgsz = xml::child(sect.sect_pr, "w:pgSz");
    const std::optional<long long> w = text::to_int(xml::attr(pgsz, "w:w").value_or("")),
                                   h = text::to_int(xml::attr(pgsz, "w:h").value_or(""));
    if (!w || !h) continue;
    if (ck.done) ck.done->kinds.insert("纸张大小");
    const std::string have = format_profile::paper_words(*w, *h);
    if (have == *want) continue;
    // A size within a millimetre of the wanted one in either orientation is that paper.
    const long long a = std::min(*w, *h), b = std::max(*w, *h);
    if (std::llabs(a - ww) <= 57 && std::llabs(b - wh) <= 57) continue;
    const std::string where = sections.size() > 1 ? docxutils::section_words(sect) : "";
    ck.cur = {};
    ck.add("中", "纸张大小应为 " + *want + "（批注要求），" + where + "当前为 " + have + "，不符" + kPaperNotFixed +
                    "，请在「布局 → 纸张大小」中改为 " + *want + "。",
           "");
  }
}

// The body, from the first chapter to the reference list: headings by their level's requirement,
// captions and notes by theirs, keyword lines by theirs, prose by the body's.
void check_body(Checker& ck, const docxutils::Reading& r) {
  const std::optional<size_t> first_chap = r.regions().first_chap, end = r.body_end();
  if (!first_chap) return;
  const Json& body_req = fp::level_requirement(ck.profile, "body", "body");
  for (size_t i = *first_chap; i < r.records().size(); ++i) {
    if (end && i >= *end) break;
    if (!r.in_chapters(i)) continue;
    const Paragraph& p = r.records()[i];
    const std::string t = text::strip(p.text);
    if (t.empty() || r.contents_line(i)) continue;
    if (r.demoted().count(i) || p.in_table) continue;
    // A declared title that is plainly body text is told, since the fix gives it the body's style
    // by the same rule.
    if (r.reads_as_body(i)) {
      ck.cur = p.elem;
      ck.add("低", "使用标题样式的段落读作正文句子（一键修正改为正文样式）", _abbrev(docxutils::shown_text(p)));
      continue;
    }
    // Quotes show what the reader sees (「数据表 4‑1」 with its non-breaking hyphen).
    const std::string sample = _abbrev(docxutils::shown_text(p));
    const auto lvl = r.heading(i);
    if (lvl && *lvl <= 3) {
      ck.heading(*lvl, p, sample, fp::exempt_heading_sides(ck.profile, r, i));
      continue;
    }
    if (lvl || i == *first_chap || docxutils::is_structural_title(t)) continue;
    if (auto k = caption_kind(p, t, r.cap_targets())) {
      ck.kind(k->first, k->second, p, sample);
      continue;
    }
    if (r.in_text_box(p.elem)) {
      if (ck.done)
        ck.done->in_text_boxes.insert(!docxutils::is_caption_line(t)            ? "正文"
                                      : docxutils::_is_table_caption_text(t) ? "表题"
                                                                             : "图题");
      continue;
    }
    if (docxutils::is_caption_line(t)) continue;
    if (p.style && (docxutils::is_heading_style(r.format(), *p.style) || ck.heading_sids.count(*p.style))) continue;
    if (docxutils::is_body_keywords_line(t)) {
      ck.keywords(p, t, sample);
      continue;
    }
    if (r.non_prose(i) || (p.elem && docxutils::is_list_item(r.format(), p.elem))) continue;
    if (p.elem && docxutils::_picture_kept_from_body(p, body_req)) continue;
    ck.body(p, sample);
  }
}

// A back page of a kind no profile holds a rule for.
bool back_page_label(const std::string& cat) { return cat == "publications" || cat == "resume" || cat == "back"; }

// The front and back pages under their own titles, the paragraphs the fix formats there.
void check_pages(Checker& ck, const docxutils::Reading& r) {
  static const std::pair<const char*, const char*> page_labels[] = {
      {"abstract", "摘要"}, {"en_abstract", "英文摘要"}, {"keywords", "关键词"},
      {"en_keywords", "英文关键词"}, {"ack", "致谢"}, {"appendix", "附录"}};
  auto label_of = [&](const std::string& cat) -> std::string {
    for (auto [k, l] : page_labels)
      if (cat == k) return l;
    return cat;
  };
  const Json& profile = ck.profile;
  for (const docxutils::StructuralSection& e : r.pages()) {
    const std::string L = label_of(e.cat);
    const Json& ts = fp::level_requirement(profile, e.cat + "_title");
    const Json& cs = fp::level_requirement(profile, e.cat);
    // A back page whose lines no rule reaches (the author's publications, a résumé, an appendix the
    // profile asks nothing of) is no other page's: it is named as not compared.
    if (ck.done && (e.cat == "appendix" ? cs.empty() : back_page_label(e.cat)))
      ck.done->pages_not_compared.insert(_abbrev(text::strip(r.records()[e.title].text)));
    if (ts.empty() && cs.empty()) continue;
    if (!ts.empty())
      ck.page_part(ts, r.records()[e.title], L + "标题", _abbrev(docxutils::shown_text(r.records()[e.title])));
    if (cs.empty()) continue;
    for (size_t j : e.text) ck.page_part(cs, r.records()[j], L + "正文", _abbrev(docxutils::shown_text(r.records()[j])));
  }
}

// Paragraphs that hold only a picture, outside the cover.
void check_pictures(Checker& ck, const docxutils::Reading& r) {
  const docxutils::NodeSet& cover = r.cover();
  for (size_t i = 0; i < r.records().size(); ++i) {
    const Paragraph& p = r.records()[i];
    if (!p.has_image || cover.count(p.elem) || !text::strip(p.text).empty()) continue;
    std::string below;
    for (size_t j = i + 1; j < r.records().size() && j <= i + 3 && below.empty(); ++j) below = text::strip(r.records()[j].text);
    ck.picture(p, below.empty() ? std::string() : "其下：" + _abbrev(below));
  }
}

}  // namespace

std::vector<Issue> template_driven_checks(const docxutils::Reading& r, const Json& profile, Compared* done) {
  const std::vector<Paragraph>& paras = r.records();
  // Every kind of finding gets its line: a folded remainder would hide what the advisor must see.
  Checker ck{profile, style_context(r), _IssueGroup(3, std::numeric_limits<size_t>::max()), {}, {}, done, {}, {}, {}, {}};
  check_margins(ck, profile, r);
  check_paper(ck, profile, r.body_sections());
  // Paragraphs in a heading style are never body text, whatever their words.
  ck.heading_sids = r.view().heading_sids;
  check_body(ck, r);
  // Reference entries, as the fix and the rewrite take them; one in a table cell keeps the table's look.
  for (const std::vector<docxutils::EntryLabel>& list : docxutils::entry_labels(r))
    for (const docxutils::EntryLabel& e : list)
      if (e.word_numbered && e.number) ck.shown_numbers[paras[e.para].elem] = *e.number;
  for (size_t i : r.ref_entries())
    if (!paras[i].in_table) {
      const std::optional<size_t> of = r.rest_of(i);
      ck.rest_of = of && *of < paras.size() ? &paras[*of] : nullptr;
      ck.kind("reference", "参考文献条目", paras[i], _abbrev(docxutils::shown_text(paras[i])));
    }
  ck.rest_of = nullptr;
  check_pages(ck, r);
  check_pictures(ck, r);
  // Keyword lines of the front matter, the ones the fix formats there.
  for (size_t i = 0; r.in_front(i); ++i) {
    const std::string t = text::strip(paras[i].text);
    if (paras[i].in_toc || paras[i].in_table || !docxutils::is_keywords_line(t)) continue;
    ck.keywords(paras[i], t, _abbrev(docxutils::shown_text(paras[i])));
  }
  std::vector<Issue> out = ck.grp.issues();
  for (Issue& i : out)
    if (i.msg.find(kNotByPlace) != std::string::npos || i.msg.find(kPaperNotFixed) != std::string::npos ||
        i.msg.find(kColourNotFixed) != std::string::npos)
      i.manual = true;
  return out;
}

}  // namespace dorvane::format_checker
