// What a fixed copy may differ in, over the real documents: a template fixed against its own
// profile changes only what its own check finds; a thesis fixed with any template's profile changes
// exactly the paragraphs its change records name, makes no heading outside the body, keeps the
// heading numbers the reader sees, and keeps its page count near the input's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "base/files.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"
#include "core/docxutils/reading.hpp"
#include "core/docxutils/captions.hpp"
#include "core/docxutils/comments.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/regions.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/format_checker/diagnose.hpp"
#include "core/format_checker/issues.hpp"
#include "core/format_profile/extract.hpp"
#include "core/headings_fix/comments_fix.hpp"
#include "core/headings_fix/fix.hpp"
#include "core/headings_fix/report_data.hpp"
#include "support/corpus.hpp"
#include "support/soffice.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;

// The paragraph properties a reader sees, each looked up paragraph → style chain → defaults, one
// attribute at a time (as Word merges them).
const std::vector<std::pair<const char*, std::vector<const char*>>> kParaProps = {
    {"w:jc", {"w:val"}},
    {"w:ind", {"w:left", "w:leftChars", "w:start", "w:right", "w:rightChars", "w:firstLine", "w:firstLineChars", "w:hanging",
               "w:hangingChars"}},
    {"w:spacing", {"w:before", "w:beforeLines", "w:after", "w:afterLines", "w:line", "w:lineRule"}},
    {"w:pageBreakBefore", {"w:val"}},
    {"w:snapToGrid", {"w:val"}},
    {"w:outlineLvl", {"w:val"}},
};

std::vector<pugi::xml_node> style_chain(const docxutils::DocFormat& f, pugi::xml_node p) {
  std::vector<pugi::xml_node> out;
  std::optional<std::string> sid = docxutils::para_style_id(f, p);
  std::set<std::string> seen;
  while (sid && !sid->empty() && seen.insert(*sid).second) {
    auto it = f.style_nodes.find(*sid);
    if (it == f.style_nodes.end()) break;
    out.push_back(it->second);
    sid = xml::attr(xml::child(it->second, "w:basedOn"), "w:val");
  }
  return out;
}

// The w:pPr of the list level that numbers a paragraph (numId and ilvl each from the paragraph,
// else its style chain), read straight from the numbering part; and whether the paragraph's own
// properties name the numId (else a style does).
std::pair<pugi::xml_node, bool> level_ppr(const docxutils::DocFormat& f, pugi::xml_node p,
                                          const std::vector<pugi::xml_node>& chain) {
  if (!f.numbering_doc) return {};
  std::optional<std::string> num, ilvl;
  bool own = false;
  std::vector<pugi::xml_node> pprs = {xml::child(p, "w:pPr")};
  for (pugi::xml_node st : chain) pprs.push_back(xml::child(st, "w:pPr"));
  for (size_t i = 0; i < pprs.size(); ++i) {
    pugi::xml_node np = xml::child(pprs[i], "w:numPr");
    if (!num && (num = xml::attr(xml::child(np, "w:numId"), "w:val"))) own = i == 0;
    if (!ilvl) ilvl = xml::attr(xml::child(np, "w:ilvl"), "w:val");
  }
  if (!num || *num == "0") return {};
  const std::string lv = ilvl.value_or("0");
  pugi::xml_node root = f.numbering_doc->root();
  for (pugi::xml_node n : xml::children(root, "w:num")) {
    if (xml::attr(n, "w:numId") != num) continue;
    for (pugi::xml_node ov : xml::children(n, "w:lvlOverride"))
      if (xml::attr(ov, "w:ilvl") == lv && xml::child(ov, "w:lvl")) return {xml::child(xml::child(ov, "w:lvl"), "w:pPr"), own};
    const auto an = xml::attr(xml::child(n, "w:abstractNumId"), "w:val");
    for (pugi::xml_node a : xml::children(root, "w:abstractNum"))
      if (xml::attr(a, "w:abstractNumId") == an)
        for (pugi::xml_node l : xml::children(a, "w:lvl"))
          if (xml::attr(l, "w:ilvl") == lv) return {xml::child(l, "w:pPr"), own};
    break;
  }
  return {};
}

// What a reader sees of a paragraph, one value per dimension (the keys the change records name):
// its effective paragraph properties, each attribute looked up paragraph → list level → style
// chain → defaults (the level of a style's numbering after that style), then its runs' fonts,
// size and bold, each as the sequence over its text runs (neighbouring runs alike folded into one).
std::map<std::string, std::string> effective_dims(const docxutils::DocFormat& f, pugi::xml_node p) {
  const std::vector<pugi::xml_node> chain = style_chain(f, p);
  auto [lvl, own_num] = level_ppr(f, p, chain);
  std::vector<pugi::xml_node> pprs = {xml::child(p, "w:pPr")};
  if (lvl && own_num) pprs.push_back(lvl);
  for (pugi::xml_node st : chain) {
    pprs.push_back(xml::child(st, "w:pPr"));
    if (lvl && !own_num && xml::child(xml::child(xml::child(st, "w:pPr"), "w:numPr"), "w:numId")) {
      pprs.push_back(lvl);
      lvl = pugi::xml_node();
    }
  }
  pprs.push_back(f.ppr_default);
  std::map<std::string, std::string> props;
  for (const auto& [el, attrs] : kParaProps)
    for (const char* a : attrs)
      for (pugi::xml_node ppr : pprs) {
        pugi::xml_node e = xml::child(ppr, el);
        if (!e) continue;
        const std::string key = std::string(el) + "@" + a;
        if (auto v = xml::attr(e, a)) {
          props[key] = *v;
          break;
        }
        if (std::string_view(a) == "w:val" && std::string_view(el) != "w:jc" && std::string_view(el) != "w:outlineLvl") {
          props[key] = "on";
          break;
        }
      }
  // Spacing in lines wins over spacing in twips where both are set; a zero in lines hands the side
  // to the twips (Word writes beforeLines="0" beside the points that override a style's lines).
  for (const char* side : {"before", "after"}) {
    const std::string lines = std::string("w:spacing@w:") + side + "Lines";
    if (props.count(lines) && props[lines] != "0") props.erase(std::string("w:spacing@w:") + side);
  }
  // Spacing nobody sets is none: a written zero shows the same.
  for (const char* k : {"w:spacing@w:before", "w:spacing@w:after", "w:spacing@w:beforeLines", "w:spacing@w:afterLines"})
    if (props.count(k) && props[k] == "0") props.erase(k);
  // Indents as the reader sees them, in twips: an indent in characters counts the paragraph's
  // text size.
  const pugi::xml_node first_run = docxutils::first_text_run(p);
  const long long sz = docxutils::effective_run(f, p, first_run).sz.value_or(21);
  auto num = [&](const std::string& k) { return props.count(k) ? text::to_int(props[k]) : std::nullopt; };
  auto chars_or = [&](const char* chars, const char* tw) -> long long {
    if (auto c = num(std::string("w:ind@") + chars); c && *c != 0) return *c * sz * 10 / 100;
    return num(std::string("w:ind@") + tw).value_or(0);
  };
  const long long left = num("w:ind@w:start") && !num("w:ind@w:left") ? *num("w:ind@w:start") : chars_or("w:leftChars", "w:left");
  // In twips a first-line and a hanging indent are one value: the nearest w:ind that states either.
  long long first_tw = 0;
  for (pugi::xml_node ppr : pprs) {
    pugi::xml_node ind = xml::child(ppr, "w:ind");
    const long long h = text::to_int(xml::attr(ind, "w:hanging").value_or("0")).value_or(0);
    if (h != 0) {
      first_tw = -h;
      break;
    }
    if (auto fl = xml::attr(ind, "w:firstLine")) {
      first_tw = text::to_int(*fl).value_or(0);
      break;
    }
    if (xml::attr(ind, "w:hanging")) break;
  }
  auto chars_only = [&](const char* chars) -> long long {
    auto c = num(std::string("w:ind@") + chars);
    return c && *c != 0 ? *c * sz * 10 / 100 : 0;
  };
  long long first = first_tw;
  if (const long long hc = chars_only("w:hangingChars")) first = -hc;
  else if (first_tw >= 0)
    if (const long long fc = chars_only("w:firstLineChars")) first = fc;
  auto get = [&](const char* k) { return props.count(k) ? props[k] : std::string("-"); };
  std::map<std::string, std::string> d;
  // In hundredths of a character of the text: an indent of two characters stays two when the text
  // grows, as a reader counts it.
  const double char_tw = static_cast<double>(sz > 0 ? sz : 21) * 10;
  auto in_chars = [&](long long tw) { return std::to_string(std::llround(static_cast<double>(tw) * 100 / char_tw)); };
  d["left"] = in_chars(left);
  d["first"] = in_chars(first);
  d["right"] = in_chars(chars_or("w:rightChars", "w:right"));
  d["jc"] = get("w:jc@w:val");
  d["before"] = get("w:spacing@w:beforeLines") + "/" + get("w:spacing@w:before");
  d["after"] = get("w:spacing@w:afterLines") + "/" + get("w:spacing@w:after");
  d["line"] = get("w:spacing@w:line") + "/" + get("w:spacing@w:lineRule");
  d["page_break"] = get("w:pageBreakBefore@w:val");
  d["grid"] = get("w:snapToGrid@w:val");
  d["outline"] = get("w:outlineLvl@w:val");
  std::string last_zh, last_en, last_sz, last_b;
  for (pugi::xml_node r : xml::descendants(p, "w:r")) {
    // A run of blanks shows no font, size or bold (a removed leading blank changes none of them).
    if (text::strip(xml::node_text(xml::child(r, "w:t"))).empty()) continue;
    const docxutils::RunFormat rf = docxutils::effective_run(f, p, r);
    // A font by its first name: 「宋体;SimSun」 is 宋体.
    auto font = [](const std::optional<std::string>& n) { return n ? n->substr(0, n->find(';')) : std::string("-"); };
    auto fold = [&](const char* key, std::string& last, const std::string& v) {
      if (v != last) d[key] += "[" + v + "]";
      last = v;
    };
    // A font slot a reader sees: the East Asian one on Chinese text, the Latin one on letters and digits.
    if (text::has_cjk_ideograph(xml::node_text(xml::child(r, "w:t")))) fold("zh_font", last_zh, font(rf.eastAsia));
    if (docxutils::run_shows_latin_font(r)) fold("en_font", last_en, font(rf.ascii));
    fold("size", last_sz, rf.sz ? std::to_string(*rf.sz) : "-");
    fold("bold", last_b, rf.bold ? "b" : "-");
  }
  return d;
}

// One line per paragraph: every dimension's value.
std::string signature_of(const std::map<std::string, std::string>& dims) {
  std::string sig;
  for (const auto& [k, v] : dims) sig += k + "=" + v + " ";
  return sig;
}

struct DocView {
  std::vector<std::string> text, sig;
  std::vector<std::map<std::string, std::string>> dims;
  std::vector<std::optional<int>> outline;
};

DocView view_of(const docxutils::DocFormat& f, pugi::xml_node root) {
  DocView v;
  for (pugi::xml_node p : xml::descendants(root, "w:p")) {
    v.text.push_back(docxutils::para_text(p));
    v.dims.push_back(effective_dims(f, p));
    v.sig.push_back(signature_of(v.dims.back()));
    v.outline.push_back(docxutils::outline_level(f, p));
  }
  return v;
}

DocView view_of(const fs::path& doc) {
  const docxutils::Thesis t = docxutils::load_thesis(doc);
  return view_of(t.fmt, t.root());
}

using Positions = std::map<pugi::xml_node, size_t, bool (*)(const pugi::xml_node&, const pugi::xml_node&)>;

// Each paragraph of the tree by its index, the index view_of gives it.
Positions positions(const docxutils::Thesis& t) {
  Positions pos([](const pugi::xml_node& a, const pugi::xml_node& b) { return a.internal_object() < b.internal_object(); });
  size_t i = 0;
  for (pugi::xml_node p : xml::descendants(t.root(), "w:p")) pos.emplace(p, i++);
  return pos;
}

// The paragraphs a fix run's records name, by their index in the copy's tree (the tree the passes
// changed is the thesis's, so a record's node is found there).
std::set<size_t> named_paragraphs(const docxutils::Thesis& t, const headings_fix::FixResult& r) {
  const auto pos = positions(t);
  std::set<size_t> out;
  for (const auto* list : {&r.applied, &r.low_conf})
    for (const headings_fix::Change& c : *list) {
      if (c.para_index) out.insert(static_cast<size_t>(*c.para_index));
      if (auto it = pos.find(c._para); c._para && it != pos.end()) out.insert(it->second);
    }
  return out;
}

// The records of each paragraph, by its index in the copy's tree.
std::map<size_t, std::vector<const headings_fix::Change*>> records_by_paragraph(const docxutils::Thesis& t,
                                                                                const headings_fix::FixResult& r) {
  const auto pos = positions(t);
  std::map<size_t, std::vector<const headings_fix::Change*>> out;
  for (const auto* list : {&r.applied, &r.low_conf})
    for (const headings_fix::Change& c : *list) {
      if (auto it = pos.find(c._para); c._para && it != pos.end()) out[it->second].push_back(&c);
      else if (c.para_index) out[static_cast<size_t>(*c.para_index)].push_back(&c);
    }
  return out;
}

// The dimensions of paragraph i that changed and that none of its records names. A text change is
// named by any record of the paragraph (punctuation, numbering, a removed leading blank); the
// outline level by a heading record's style as well.
std::vector<std::string> unnamed_dims(const DocView& a, const DocView& b, size_t i,
                                      const std::vector<const headings_fix::Change*>& recs) {
  std::set<std::string> named;
  for (const headings_fix::Change* c : recs) {
    for (const headings_fix::LookEntry& e : c->entries) {
      named.insert(e.key);
      if (e.key == "style") named.insert("outline");
    }
    // A keyword line's note tells each side's fonts, size and bold (「标签「关键词：」部分加粗 → 加粗」),
    // where the paragraph's look reads the same before and after.
    if (c->kind == "keywords" && c->note && !c->note->empty())
      for (const char* k : {"zh_font", "en_font", "size", "bold"}) named.insert(k);
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : a.dims[i]) {
    auto it = b.dims[i].find(k);
    const std::string w = it == b.dims[i].end() ? std::string() : it->second;
    if (v != w && !named.count(k)) out.push_back(k + " " + v + " → " + w);
  }
  if (a.text[i] != b.text[i] && recs.empty()) out.push_back("text");
  return out;
}

bool is_hint(const headings_fix::Change& c) { return headings_fix::_is_hint_kind(c.kind); }

std::vector<fs::path> templates() {
  return testing::corpus_files({".docx", ".dotx", ".dotm", ".docm"}, "templates");
}

std::vector<size_t> changed(const DocView& a, const DocView& b) {
  std::vector<size_t> out;
  for (size_t i = 0; i < a.sig.size() && i < b.sig.size(); ++i)
    if (a.sig[i] != b.sig[i] || a.text[i] != b.text[i]) out.push_back(i);
  return out;
}

std::string excerpt(const std::string& t) { return text::slice(text::strip(t), 0, 30); }

// The paragraphs a diagnosis names, by their index among the tree's paragraphs.
std::set<size_t> checked_paragraphs(const docxutils::Thesis& t, const format_checker::Diagnosis& d) {
  const auto pos = positions(t);
  std::set<size_t> out;
  for (const auto* list : {&d.all, &d.structural})
    for (const format_checker::Issue& issue : *list)
      if (issue.sev != "info")
        for (pugi::xml_node p : issue.paras)
          if (auto it = pos.find(p); it != pos.end()) out.insert(it->second);
  return out;
}

// A template fixed against its own profile changes only paragraphs that its own check names, and
// each of them with a record.
TEST(FixInvariantsCorpus, TemplateSelfFixChangesOnlyWhatItsCheckFinds) {
  DORVANE_CORPUS_DIR_OR_SKIP(corpus);
  const fs::path dir = testing::scratch_dir("self_fix");
  for (const fs::path& t : templates()) {
    const std::string stem = t.stem().string();
    Json profile = format_profile::extract(t);
    const fs::path out = dir / (stem + ".docx");
    std::ostringstream err;
    docxutils::Thesis th = docxutils::load_thesis(t);
    const format_checker::Diagnosis check = format_checker::_diagnose(th, profile);
    const std::set<size_t> found = checked_paragraphs(th, check);
    const DocView before = view_of(th.fmt, th.root());
    const headings_fix::FixResult r =
        headings_fix::fix(th, t, out, profile, headings_fix::FixContext{.modify = true, .add_comments = false, .author = ""}, err);
    const std::set<size_t> named = named_paragraphs(th, r);
    const DocView after = view_of(out);
    ASSERT_EQ(before.sig.size(), after.sig.size()) << stem;
    const std::vector<size_t> diff = changed(before, after);
    std::cout << "[self-fix] " << stem << ": " << diff.size() << " paragraphs changed, the check names " << found.size()
              << "\n";
    // DORVANE_SELF_FIX_VERBOSE=<part of a template's name> prints its findings, changes and records.
    if (const char* v = std::getenv("DORVANE_SELF_FIX_VERBOSE"); v && stem.find(v) != std::string::npos) {
      for (const auto* list : {&check.all, &check.structural})
        for (const auto& i : *list) std::cout << "  CHECK " << i.sev << " " << i.msg << "\n";
      for (size_t i : diff)
        std::cout << "  #" << i << (found.count(i) ? " (checked)" : "") << " 「" << excerpt(before.text[i]) << "」\n    - "
                  << before.sig[i] << "\n    + " << after.sig[i] << "\n";
      for (const auto* list : {&r.applied, &r.low_conf})
        for (const auto& c : *list)
          std::cout << "  REC " << (c.para_index ? std::to_string(*c.para_index) : "?") << " " << c.kind << " 「" << excerpt(c.text)
                    << "」 " << c.old << " -> " << c.new_ << "\n";
    }
    // A template's own headings are its levels: the fix moves none of them to another level.
    size_t moved = 0;
    for (size_t i = 0; i < before.outline.size(); ++i)
      if (before.outline[i] != after.outline[i]) {
        ++moved;
        auto lv = [](const std::optional<int>& o) { return o ? std::to_string(*o) : std::string("正文"); };
        ADD_FAILURE() << stem << " #" << i << " 「" << excerpt(before.text[i]) << "」 outline level " << lv(before.outline[i])
                      << " → " << lv(after.outline[i]);
      }
    std::cout << "[self-fix] " << stem << ": " << check.all.size() << " findings, " << moved << " headings moved\n";
    for (size_t i : diff) {
      EXPECT_TRUE(found.count(i))
          << stem << " #" << i << " 「" << excerpt(before.text[i]) << "」 changed, its check names it not\n  "
                                  << before.sig[i] << "\n  " << after.sig[i];
      EXPECT_TRUE(named.count(i)) << stem << " #" << i << " 「" << excerpt(before.text[i]) << "」 changed without a record\n  "
                                  << before.sig[i] << "\n  " << after.sig[i];
    }
  }
}

std::string slurp(const fs::path& p) { return fs::exists(p) ? files::read_file(p) : std::string(); }

// The heading numbers a reader sees, in order: the leading number of each short line of
// LibreOffice's text export (automatic numbering is written out there).
std::vector<std::string> visible_numbers(const std::string& txt) {
  static const re::Regex label(R"(^(第[一二三四五六七八九十百\d]+章|\d{1,2}(?:[.．]\d{1,2}){0,3})(?=[\s\x{3000}]|[^\d.．])(?![年月日%）)]))");
  std::vector<std::string> out;
  for (const std::string& line : text::splitlines(txt)) {
    const std::string t = text::strip(line);
    if (t.empty() || text::length(t) > 40) continue;
    if (auto m = label.match(t)) out.push_back(m->group(1));
  }
  return out;
}

// Page objects of a PDF ("/Type /Page", not "/Type /Pages"), counted in the bytes: a PDF is no text.
long long pdf_pages(const std::string& pdf) {
  long long n = 0;
  for (size_t at = pdf.find("/Type"); at != std::string::npos; at = pdf.find("/Type", at + 1)) {
    size_t k = at + 5;
    while (k < pdf.size() && (pdf[k] == ' ' || pdf[k] == '\n' || pdf[k] == '\r')) ++k;
    if (pdf.compare(k, 5, "/Page") == 0 && (k + 5 >= pdf.size() || pdf[k + 5] != 's')) ++n;
  }
  return n;
}

struct Fixed {
  fs::path in, out;
  std::string tag;
};

// Every thesis fixed with every template's profile: exactly the paragraphs the records name differ
// (effective formatting or text), and none outside the body becomes a heading. Then LibreOffice:
// the heading numbers the reader sees stay, and the page count stays within 15 %.
TEST(FixInvariantsCorpus, ThesisCopyDiffersOnlyWhereItsRecordsSay) {
  DORVANE_CORPUS_DIR_OR_SKIP(corpus);
  const fs::path dir = testing::scratch_dir("thesis_fix");
  const std::vector<fs::path> theses = testing::corpus_files({".docx"}, "theses");
  std::vector<Fixed> fixed;
  size_t n = 0;
  for (const fs::path& t : templates()) {
    const Json profile = format_profile::extract(t);
    for (const fs::path& d : theses) {
      const std::string tag = t.stem().string() + " × " + d.stem().string();
      const fs::path out = dir / (std::to_string(n++) + "-" + d.stem().string() + ".docx");
      Json p = profile;
      std::ostringstream err;
      docxutils::Thesis th = docxutils::load_thesis(d);
      const DocView before = view_of(th.fmt, th.root());
      const docxutils::Regions reg = docxutils::read_thesis(th, docxutils::general_view()).regions();
      const headings_fix::FixResult r =
          headings_fix::fix(th, d, out, p, headings_fix::FixContext{.modify = true, .add_comments = false, .author = ""}, err);
      const std::set<size_t> named = named_paragraphs(th, r);
      const DocView after = view_of(out);
      ASSERT_EQ(before.sig.size(), after.sig.size()) << tag;
      const auto recs = records_by_paragraph(th, r);
      size_t leaving_out = 0, changed_paras = 0;
      for (size_t i : changed(before, after)) {
        ++changed_paras;
        EXPECT_TRUE(named.count(i)) << tag << " #" << i << " 「" << excerpt(before.text[i]) << "」 changed without a record\n  "
                                    << before.sig[i] << "\n  " << after.sig[i];
        auto it = recs.find(i);
        const std::vector<const headings_fix::Change*> none;
        const std::vector<std::string> missing = unnamed_dims(before, after, i, it == recs.end() ? none : it->second);
        if (missing.empty()) continue;
        leaving_out += it == recs.end() ? 1 : it->second.size();
        std::string says;
        if (it != recs.end())
          for (const auto* c : it->second) says += "\n    " + c->kind + ": " + c->old + " → " + c->new_;
        ADD_FAILURE() << tag << " #" << i << " 「" << excerpt(before.text[i]) << "」: its records leave out "
                      << text::join(missing, "; ") << says;
      }
      std::cout << "[records] " << tag << ": " << changed_paras << " paragraphs changed, " << leaving_out
                << " records leave out a change\n";
      // DORVANE_RECORD_SAMPLES=1 prints up to three records of each kind as they read.
      if (std::getenv("DORVANE_RECORD_SAMPLES")) {
        std::map<std::string, int> shown;
        for (const auto* list : {&r.applied, &r.low_conf})
          for (const headings_fix::Change& c : *list)
            if (shown[c.kind]++ < 3)
              std::cout << "  SAMPLE " << c.kind << " 「" << excerpt(c.text) << "」 " << c.old << " → " << c.new_ << "\n    "
                        << headings_fix::_comment_text_for_change(c) << "\n";
      }
      // The copy fixed again with the same profile: nothing left to change.
      {
        const fs::path again = dir / (std::to_string(n) + "-again-" + d.stem().string() + ".docx");
        Json p2 = profile;
        std::ostringstream err2;
        docxutils::Thesis th2 = docxutils::load_thesis(out);
        const headings_fix::FixResult r2 =
            headings_fix::fix(th2, out, again, p2, headings_fix::FixContext{.modify = true, .add_comments = false, .author = ""}, err2);
        for (const auto* list : {&r2.applied, &r2.low_conf})
          for (const headings_fix::Change& c : *list)
            EXPECT_TRUE(is_hint(c)) << tag << ", fixed again: a " << c.kind << " record on 「" << excerpt(c.text) << "」 " << c.old
                                    << " → " << c.new_;
        const DocView twice = view_of(again);
        for (size_t i : changed(after, twice))
          ADD_FAILURE() << tag << ", fixed again: #" << i << " 「" << excerpt(after.text[i]) << "」 changed\n  " << after.sig[i]
                        << "\n  " << twice.sig[i];
      }
      for (size_t i = 0; i < after.outline.size(); ++i) {
        if (before.outline[i] || !after.outline[i]) continue;
        const bool body = reg.first_chap && i >= *reg.first_chap && (!reg.ref_start || i < *reg.ref_start);
        EXPECT_TRUE(body && !docxutils::is_front_only_title(after.text[i]))
            << tag << " #" << i << " 「" << excerpt(after.text[i]) << "」 became a heading outside the body";
      }
      fixed.push_back({d, out, tag});
    }
  }

  // LibreOffice for each input and for one copy per template, each with another thesis (every
  // thesis at least once): a text export and a PDF each, which is what the render costs allow.
  std::vector<fs::path> rendered(theses.begin(), theses.end());
  std::vector<const Fixed*> checked;
  for (size_t i = 0; i < fixed.size(); ++i)
    if (i % theses.size() == (i / theses.size()) % theses.size()) {
      rendered.push_back(fixed[i].out);
      checked.push_back(&fixed[i]);
    }
  const fs::path txt_dir = testing::scratch_dir("thesis_fix_txt"), pdf_dir = testing::scratch_dir("thesis_fix_pdf");
  if (!testing::soffice_convert(rendered, "txt:Text (encoded):UTF8", txt_dir)) GTEST_SKIP() << "LibreOffice absent";
  for (const Fixed* fp : checked) {
    const Fixed& f = *fp;
    const std::string a = slurp(txt_dir / (f.in.stem().string() + ".txt")), b = slurp(txt_dir / (f.out.stem().string() + ".txt"));
    EXPECT_FALSE(a.empty() || b.empty()) << f.tag << ": LibreOffice exported no text";
    const std::vector<std::string> na = visible_numbers(a), nb = visible_numbers(b);
    size_t k = 0;
    while (k < na.size() && k < nb.size() && na[k] == nb[k]) ++k;
    EXPECT_TRUE(k == na.size() && k == nb.size())
        << f.tag << ": heading numbers differ from the " << k << "th on: 「" << (k < na.size() ? na[k] : "") << "」 → 「"
        << (k < nb.size() ? nb[k] : "") << "」";
  }
  ASSERT_TRUE(testing::soffice_convert(rendered, "pdf", pdf_dir));
  for (const Fixed* fp : checked) {
    const Fixed& f = *fp;
    const std::string b = slurp(pdf_dir / (f.out.stem().string() + ".pdf"));
    if (b.empty()) {
      ADD_FAILURE() << f.tag << ": LibreOffice made no PDF";
      continue;
    }
    const long long before = pdf_pages(slurp(pdf_dir / (f.in.stem().string() + ".pdf"))), after = pdf_pages(b);
    std::cout << "[pages] " << f.tag << ": " << before << " → " << after << "\n";
    // Copies shorter by the line spacing the school asks (pages compared by eye), never longer:
    // pku-2018 sets its body at 1.5 lines where dlnu asks 「多倍行距1.25」; fudan at 1.5 lines and an
    // exact 20 pt where xjtu asks 1.2 lines; zutxs at an exact 21 pt on the grid where pku-phd asks
    // 1.3 lines.
    static const std::pair<const char*, const char*> kShorterByTheRule[] = {
        {"dlnu-professional", "pku-2018"}, {"xjtu-phd", "fudan-2023"}, {"pku-phd", "zutxs-2018"}};
    bool explained = false;
    for (const auto& [t, d] : kShorterByTheRule)
      explained = explained || (f.tag.find(t) != std::string::npos && f.tag.find(d) != std::string::npos);
    const bool fewer_by_the_rule = explained && after < before && after >= before * 75 / 100;
    if (!fewer_by_the_rule)
      EXPECT_LE(std::llabs(after - before), before * 15 / 100) << f.tag << ": " << before << " → " << after << " pages";
  }
}

}  // namespace
}  // namespace dorvane

namespace dorvane {
namespace {

// Paragraphs Word lists in a contents list, read from the XML here: an outline level of their own,
// else the nearest one their style chain sets, else a built-in heading name in the chain.
size_t outline_paragraphs(const docxutils::Thesis& th) {
  std::map<std::string, pugi::xml_node> styles;
  std::optional<std::string> default_style;
  if (th.fmt.styles_doc)
    for (pugi::xml_node st : xml::descendants(th.fmt.styles_doc->root(), "w:style")) {
      const std::string id = xml::attr(st, "w:styleId").value_or("");
      styles[id] = st;
      const std::string def = xml::attr(st, "w:default").value_or("");
      if (!default_style && xml::attr(st, "w:type") == std::optional<std::string>("paragraph") &&
          (def == "1" || def == "true" || def == "on"))
        default_style = id;
    }
  static const re::Regex builtin(R"(^heading [1-9]$)", re::IGNORECASE);
  auto level_of = [](pugi::xml_node ppr) { return xml::attr(xml::child(ppr, "w:outlineLvl"), "w:val"); };
  size_t n = 0;
  for (const docxutils::Paragraph& p : th.paras) {
    if (p.in_toc || text::strip(p.text).empty() || !p.elem) continue;
    std::optional<std::string> lvl = level_of(xml::child(p.elem, "w:pPr"));
    bool heading = lvl && *lvl != "9";
    std::optional<std::string> sid = xml::attr(xml::child(xml::child(p.elem, "w:pPr"), "w:pStyle"), "w:val");
    if (!sid || sid->empty()) sid = default_style;
    std::set<std::string> seen;
    while (!lvl && sid && styles.count(*sid) && seen.insert(*sid).second) {
      pugi::xml_node st = styles[*sid];
      if ((lvl = level_of(xml::child(st, "w:pPr")))) heading = *lvl != "9";
      else if (builtin.fullmatch(xml::attr(xml::child(st, "w:name"), "w:val").value_or(""))) heading = true, lvl = "";
      sid = xml::attr(xml::child(st, "w:basedOn"), "w:val");
    }
    if (heading) ++n;
  }
  return n;
}

// The comments of each paragraph of a copy that holds any, as (author, text).
std::vector<std::vector<docxutils::CommentRec>> comments_by_paragraph(const fs::path& path) {
  std::map<std::string, docxutils::CommentRec> by_id;
  for (docxutils::CommentRec& c : docxutils::comments(path))
    if (c.id) by_id.emplace(*c.id, c);
  std::vector<std::vector<docxutils::CommentRec>> out;
  docxutils::Package pkg = docxutils::load(path);
  for (pugi::xml_node p : xml::descendants(pkg.root(), "w:p")) {
    std::vector<docxutils::CommentRec> here;
    for (pugi::xml_node r : xml::children(p, "w:r"))
      for (pugi::xml_node ref : xml::children(r, "w:commentReference"))
        if (auto it = by_id.find(xml::attr(ref, "w:id").value_or("")); it != by_id.end()) here.push_back(it->second);
    if (!here.empty()) out.push_back(std::move(here));
  }
  return out;
}

// On every thesis with every template's profile: the styled-heading count is what Word would list,
// every kind under 「已比对」 was compared on each dimension it names, the change report of the copy,
// fixed once and then again, has no row without a change, and the check of the copy finds nothing
// the fix could still do.
TEST(FixInvariantsCorpus, ReportsSayWhatIsTrueOfTheDocument) {
  DORVANE_CORPUS_DIR_OR_SKIP(corpus);
  const fs::path dir = testing::scratch_dir("report_truth");
  const std::vector<fs::path> theses = testing::corpus_files({".docx"}, "theses");
  for (const fs::path& t : templates()) {
    Json profile = format_profile::extract(t);
    for (const fs::path& d : theses) {
      const std::string tag = t.stem().string() + " × " + d.stem().string();
      docxutils::Thesis th = docxutils::load_thesis(d);
      const format_checker::Diagnosis check = format_checker::_diagnose(th, profile);
      EXPECT_EQ(check.stats.heading_outline, static_cast<long long>(outline_paragraphs(th))) << tag;

      const std::string line = format_checker::coverage_line(profile, &check.compared);
      const size_t from = line.find("已比对："), to = line.find("（其中未列出问题的维度已符合模板要求）");
      if (from != std::string::npos && to != std::string::npos) {
        // 「一级标题（中文字体、字号）、页边距」: a kind, then its dimensions in brackets.
        static const re::Regex entry(R"(([^、（）]+)(?:（([^（）]*)）)?)");
        const std::string list = line.substr(from + std::string("已比对：").size(), to - from - std::string("已比对：").size());
        for (const auto& m : entry.finditer(list)) {
          const std::string kind = m.group(1);
          EXPECT_TRUE(check.compared.kinds.count(kind)) << tag << ": " << kind;
          for (const std::string& dim : text::split(m.group(2), "、")) {
            if (dim.empty()) continue;
            const auto it = check.compared.dims.find(kind);
            EXPECT_TRUE(it != check.compared.dims.end() && it->second.count(dim)) << tag << ": " << kind << " " << dim;
          }
        }
      }

      fs::path src = d;
      for (int round = 1; round <= 2; ++round) {
        const fs::path out = dir / (t.stem().string() + "_" + d.stem().string() + "_" + std::to_string(round) + ".docx");
        std::ostringstream err;
        const headings_fix::FixResult r =
            headings_fix::fix(src, out, profile, headings_fix::FixContext{.modify = true, .add_comments = true, .author = ""}, err);
        const headings_fix::ReportData rep =
            headings_fix::_build_report_data(r.applied, r.low_conf, r.skipped_residue, r.style_info);
        for (const auto& row : rep.rows)
          EXPECT_FALSE(row.at(2).empty() && row.at(3).empty()) << tag << " round " << round << ": " << row.at(4);
        if (round == 2) {
          // A fix of the fixed copy takes away every comment of the first run, and says one thing
          // per line: no line reads "changed" beside "left as it was".
          long long first_runs = 0;
          for (const docxutils::CommentRec& c : docxutils::comments(src))
            first_runs += c.author == "Dorvane" || c.author == "Dorvane·提示";
          EXPECT_EQ(r.style_info.removed_comments, first_runs) << tag;
          for (const auto& line : comments_by_paragraph(out)) {
            bool changed = false, left = false;
            for (const docxutils::CommentRec& c : line) {
              changed = changed || (c.author == "Dorvane" && !c.text.empty());
              left = left || text::contains(c.text, "未自动修改") || text::contains(c.text, "已保留原格式");
            }
            EXPECT_FALSE(changed && left) << tag << ": " << line.front().text << " | " << line.back().text;
          }
        }
        // The fix writes what the check asks: its copy leaves the check nothing it could fix.
        if (round == 1)
          for (const format_checker::Issue& i : format_checker::_split_issues(format_checker::_diagnose(out, profile).all).auto_fixable)
            ADD_FAILURE() << tag << ": the fixed copy's check still lists 「" << i.msg << "」";
        src = out;
      }
    }
  }
}

}  // namespace
}  // namespace dorvane
