#include "core/ref_reformat/parse.hpp"

#include <algorithm>
#include <cstring>
#include <set>

#include "base/num.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/captions.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/on_off.hpp"
#include "core/docxutils/ref_entry.hpp"
#include "core/docxutils/reference_list.hpp"
#include "core/docxutils/regions.hpp"

namespace dorvane::ref_reformat {

namespace {

using docxutils::Paragraph;

// Line feeds and every run of white space become one space; trimmed.
std::string squeeze_space(std::string_view s) { return text::join(text::split_ws(s), " "); }

const re::Regex& entry_re() {
  static const re::Regex r(R"(^\[(\d+)\]\s*(.*))", re::DOTALL);
  return r;
}

// The number of a numbered record, nullopt for any other text (also for a number too large to be
// one).
std::optional<long long> entry_number(std::string_view trimmed, std::string* rest = nullptr) {
  auto m = entry_re().match(trimmed);
  if (!m) return std::nullopt;
  auto n = text::to_int(m->group(1));
  if (!n) return std::nullopt;
  if (rest) *rest = text::strip(m->group(2));
  return n;
}

// The last code point of s, found from its end: an entry grows line by line, and its length must
// not be walked again for each one.
char32_t last_cp(std::string_view s) {
  if (s.empty()) return U' ';
  size_t pos = s.size() - 1;
  for (int k = 0; k < 3 && pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80; ++k) --pos;
  return text::next_cp(s, pos);
}

// Entries broken over lines are usually broken inside a word ("中国统" / "计出版社", "1985-" /
// "2000", "[2021" / "-03-01]") or a bracket ("[" / "2021-03-01]"): the merged text takes a space only where Latin text
// or a mark leaves one.
void append_continuation(std::string& raw, const std::string& more) {
  if (raw.empty()) {
    raw = more;
    return;
  }
  const char32_t last = last_cp(raw);
  size_t pos = 0;
  const char32_t first = more.empty() ? U' ' : text::next_cp(more, pos);
  const bool ascii_alnum = last < 0x80 && text::is_alnum(last);
  static constexpr std::u32string_view opening = U"[(（［", no_blank_before = U"])）］,，.。:：;；";
  const bool digit_then_dash = last >= U'0' && last <= U'9' && first == U'-';
  const bool joined = last == U'-' || last == U'/' || digit_then_dash || text::is_cjk(last) || (ascii_alnum && text::is_cjk(first)) ||
                      opening.find(last) != opening.npos || no_blank_before.find(first) != no_blank_before.npos;
  if (!joined) raw += ' ';
  raw += more;
}

bool named(pugi::xml_node n, const char* qname) { return std::strcmp(n.name(), qname) == 0; }

// Subtrees that hold text of their own story (text boxes, drawings), not the paragraph's line.
bool other_story(pugi::xml_node n) {
  for (const char* nm : {"w:p", "w:drawing", "w:pict", "w:object", "mc:AlternateContent"})
    if (named(n, nm)) return true;
  return false;
}

// The field characters of the paragraph's own line, begins counted +1 and ends -1.
int field_balance(pugi::xml_node p) {
  int depth = 0;
  xml::walk(p, [&](pugi::xml_node n) {
    if (n != p && other_story(n)) return false;
    if (named(n, "w:fldChar")) {
      const std::string type = xml::attr(n, "w:fldCharType").value_or("");
      depth += type == "begin" ? 1 : type == "end" ? -1 : 0;
    }
    return true;
  });
  return depth;
}

}  // namespace

std::optional<std::string> _kept_reason(pugi::xml_node p) {
  // Marks that carry no text of their own and that a rewrite keeps in place.
  static const char* const kInert[] = {"w:pPr", "w:bookmarkStart", "w:bookmarkEnd", "w:proofErr",
                                       "w:commentRangeStart", "w:commentRangeEnd", "w:permStart", "w:permEnd"};
  static const char* const kRevisions[] = {"w:ins", "w:del", "w:moveFrom", "w:moveTo", "w:pPrChange", "w:rPrChange"};
  static const char* const kFieldParts[] = {"w:fldChar", "w:instrText", "w:delText", "w:delInstrText"};
  // Parts of a run the rewrite keeps as they are (its formatting, a layout mark, a comment's anchor).
  static const char* const kRunInert[] = {"w:rPr", "w:t", "w:lastRenderedPageBreak", "w:commentReference",
                                          "w:annotationRef"};
  auto any_named = [](pugi::xml_node n, const auto& names) {
    for (const char* nm : names)
      if (named(n, nm)) return true;
    return false;
  };
  // A tracked change on the paragraph mark or its properties.
  if (pugi::xml_node ppr = p.child("w:pPr")) {
    if (ppr.child("w:pPrChange")) return WARN_MARKED_UP;
    for (pugi::xml_node c : ppr.child("w:rPr").children())
      if (any_named(c, kRevisions)) return WARN_MARKED_UP;
  }
  static const re::Regex number_only(R"(^\s*[\[［]\s*\d+\s*[\]］]\s*$)");
  std::string before;  // the text before the run part looked at
  std::vector<std::string> found;
  auto note = [&](const std::string& what) {
    if (std::find(found.begin(), found.end(), what) == found.end()) found.push_back(what);
  };
  std::optional<std::string> markup;
  bool hidden = false, script = false;
  for (pugi::xml_node c : p.children()) {
    if (c.type() != pugi::node_element || any_named(c, kInert)) continue;
    if (any_named(c, kRevisions)) return WARN_MARKED_UP;
    if (named(c, "w:fldSimple")) return WARN_FIELD;
    if (named(c, "w:hyperlink")) {
      markup = markup ? markup : WARN_HYPERLINK;
      continue;
    }
    if (named(c, "w:sdt") || named(c, "w:customXml") || named(c, "w:smartTag")) {
      markup = markup ? markup : WARN_CONTROL;
      continue;
    }
    if (named(c, "m:oMath") || named(c, "m:oMathPara")) {
      note("公式");
      continue;
    }
    if (!named(c, "w:r")) {
      markup = markup ? markup : WARN_CONTROL;
      continue;
    }
    auto text_follows = [](pugi::xml_node rc) {
      for (pugi::xml_node n = rc.next_sibling(); n; n = n.next_sibling())
        if (named(n, "w:t")) return true;
      return false;
    };
    for (pugi::xml_node rc : c.children()) {
      if (rc.type() != pugi::node_element) continue;
      if (any_named(rc, kFieldParts)) return WARN_FIELD;
      if (named(rc, "w:rPr") && rc.child("w:rPrChange")) return WARN_MARKED_UP;
      // Text the reader never sees would be printed, and a sub- or superscript (「H₂O」, 「10⁻³」)
      // means what its look says: the rewrite's one run would keep neither.
      if (named(rc, "w:rPr")) {
        for (const char* nm : {"w:vanish", "w:specVanish", "w:webHidden"})
          if (pugi::xml_node v = rc.child(nm); v && !docxutils::off_value(xml::attr(v, "w:val"))) hidden = true;
        const std::string va = xml::attr(rc.child("w:vertAlign"), "w:val").value_or("baseline");
        if (va == "superscript" || va == "subscript") script = true;
        continue;
      }
      if (named(rc, "w:t")) {
        before += xml::node_text(rc);
        continue;
      }
      if (any_named(rc, kRunInert)) continue;
      if (named(rc, "w:br")) {
        const auto type = xml::attr(rc, "w:type");
        if (type && *type != "textWrapping") continue;  // a page or column break is layout
        note("手动换行");
      } else if (named(rc, "w:cr")) {
        note("手动换行");
      } else if (named(rc, "w:tab")) {
        // The tab between a typed number and the entry's text stands in runs of its own and stays.
        const bool after_number = number_only.match(before) && !text_follows(rc);
        if (!after_number) note("制表符");
      } else if (named(rc, "w:sym")) {
        note("符号字体字符");
      } else if (named(rc, "w:noBreakHyphen")) {
        note("不间断连字符");
      } else if (named(rc, "w:softHyphen")) {
        note("可选连字符");
      } else if (named(rc, "w:ptab")) {
        note("制表符");
      } else if (named(rc, "w:ruby")) {
        note("注音（拼音指南）");
      } else if (named(rc, "w:footnoteReference") || named(rc, "w:endnoteReference")) {
        note("脚注或尾注引用");
      } else if (named(rc, "w:drawing") || named(rc, "w:pict") || named(rc, "w:object") ||
                 named(rc, "mc:AlternateContent")) {
        note("图片或对象");
      } else {
        note("特殊元素（" + std::string(rc.name()) + "）");
      }
    }
  }
  if (markup) return markup;
  if (hidden) return WARN_HIDDEN;
  if (script) return WARN_SCRIPT;
  if (!found.empty()) return _warn_inline(text::join(found, "、"));
  return std::nullopt;
}

std::string _warn_inline(std::string_view what) {
  return "该条含" + std::string(what) + "，改写会使其丢失或移位，故未改写；请人工核对标点与空格";
}

std::string _warn_several(size_t n) {
  return "此段以手动换行写了 " + std::to_string(n) + " 条文献，未改写；请将每条文献分为单独一段（回车分段）后再规范";
}

namespace {

// The entries a paragraph holds when manual line breaks part them: a break followed by a typed
// number opens another one.
size_t entries_in_paragraph(pugi::xml_node p) {
  static const re::Regex opens(R"(^\s*[\[［]\s*\d+\s*[\]］])");
  size_t n = 1;
  std::string line;
  bool after_break = false;
  xml::walk(p, [&](pugi::xml_node x) {
    if (x != p && other_story(x)) return false;
    if (named(x, "w:br") || named(x, "w:cr")) {
      const auto type = xml::attr(x, "w:type");
      if (!type || *type == "textWrapping") {
        if (after_break && opens.match(line)) ++n;
        after_break = true;
        line.clear();
      }
    } else if (named(x, "w:t")) {
      line += xml::node_text(x);
    }
    return true;
  });
  if (after_break && opens.match(line)) ++n;
  return n;
}

}  // namespace

std::vector<LocatedRef> locate_refs(const docxutils::Reading& rd) {
  const std::vector<Paragraph>& paras = rd.records();
  const docxutils::DocFormat& fmt = rd.format();
  std::vector<LocatedRef> found;
  // The list starts and ends where checker and fixer see it, and holds the entries they see.
  const std::vector<docxutils::ReferenceList>& lists = rd.regions().ref_lists;
  // A Word-numbered line is an entry when it reads as one, or when it is an item of the list
  // such entries are items of (「SUE」, 「交通强国建设纲要」: incomplete entries the reader must see);
  // an item of another list is none.
  auto list_of = [&](const Paragraph& rec) -> std::optional<std::string> {
    if (!rec.elem) return std::nullopt;
    if (auto n = docxutils::list_numbering(fmt, rec.elem)) return n->first;
    return std::nullopt;
  };
  auto word_numbered = [&](const Paragraph& rec) { return rec.elem && docxutils::shows_list_number(fmt, rec.elem); };
  auto reads_as_entry = [](std::string_view t) { return docxutils::reference_entry_signs(t).parts; };
  // A paragraph inside a field that spans paragraphs (a bibliography a reference manager keeps)
  // is that field's result: its text is the field's to write.
  std::vector<bool> in_field(paras.size(), false);
  if (!lists.empty() && !paras.empty()) {
    const size_t upto = std::min(lists.back().end, paras.size() - 1);
    int depth = 0;
    for (size_t i = 0; i <= upto; ++i) {
      in_field[i] = depth > 0;
      // A field opens where its instruction stands; only then can a later paragraph close it.
      if (paras[i].elem && (depth > 0 || paras[i].has_field)) depth = std::max(0, depth + field_balance(paras[i].elem));
    }
  }
  auto kept_reason = [&](size_t i) -> std::optional<std::string> {
    if (in_field[i]) return WARN_FIELD;
    return paras[i].elem ? _kept_reason(paras[i].elem) : std::nullopt;
  };
  auto keep = [](RefEntry& e, std::optional<std::string> why) {
    if (!why || e.marked_up) return;
    e.marked_up = true;
    e.kept_because = std::move(*why);
  };
  // Each list numbers its own entries.
  for (const docxutils::ReferenceList& list : lists) {
    std::set<std::string> entry_lists;
    for (const auto& [i, kind] : list.lines)
      if (kind == docxutils::RefLine::entry && word_numbered(paras[i]) && reads_as_entry(text::strip(paras[i].text)))
        if (auto l = list_of(paras[i])) entry_lists.insert(*l);
    long long auto_count = 0;
    const size_t first_of_list = found.size();
    auto rest = list.rests.begin();
    for (const auto& [i, kind] : list.lines) {
      if (kind != docxutils::RefLine::entry) continue;
      const Paragraph& rec = paras[i];
      const std::string t = text::strip(rec.text);
      // What a quote of the line shows: no hidden run.
      const std::string seen = rec.shown ? text::strip(*rec.shown) : t;
      // The reading joined this line to the entry above: it goes where that entry went.
      while (rest != list.rests.end() && rest->first < i) ++rest;
      if (rest != list.rests.end() && rest->first == i) {
        const size_t owner = rest->second;
        if (found.empty() || found.back().para != owner) continue;
        RefEntry& e = found.back().entry;
        if (!e.seen && rec.shown) e.seen = e.raw;
        append_continuation(e.raw, t);
        if (e.seen) append_continuation(*e.seen, seen);
        e.wrapped = true;
        e.joined.push_back(seen);
        keep(e, kept_reason(i));
        found.back().continuation.push_back(i);
        continue;
      }
      std::string rest_text;
      const std::optional<long long> num = entry_number(t, &rest_text);
      bool numbered = !num && word_numbered(rec);
      if (numbered && !reads_as_entry(t)) {
        const auto l = list_of(rec);
        // An item of another list is no entry and no part of one.
        if (!l || !entry_lists.count(*l)) numbered = false;
      }
      if (!num && !numbered) continue;  // a line that reads as an entry without its number stays
      LocatedRef& loc = found.emplace_back();
      loc.para = i;
      loc.entry.num = num ? *num : ++auto_count;
      loc.entry.raw = num ? rest_text : t;
      if (rec.shown) {
        std::string seen_rest;
        loc.entry.seen = entry_number(seen, &seen_rest) ? seen_rest : seen;
      }
      loc.entry.auto_numbered = !num;
      // Entries typed into one paragraph, parted by manual line breaks: each is for the
      // author to put into a paragraph of its own.
      const size_t several = rec.elem ? entries_in_paragraph(rec.elem) : 1;
      if (several > 1) keep(loc.entry, _warn_several(several));
      keep(loc.entry, kept_reason(i));
    }
    // An entry that lacks parts, with a line right under it left apart: the report names both.
    for (size_t k = first_of_list; k < found.size(); ++k) {
      LocatedRef& loc = found[k];
      const size_t last = loc.continuation.empty() ? loc.para : loc.continuation.back();
      std::optional<size_t> next;
      for (size_t n = last + 1; n < list.end && n < paras.size() && !next; ++n)
        if (!text::strip_view(paras[n].text).empty()) next = n;
      if (!next && list.ended_by_text && list.end < paras.size()) next = list.end;
      if (!next || rd.rest_of(*next) || docxutils::entry_parts(loc.entry.raw).complete) continue;
      const std::string t = text::strip(paras[*next].text);
      const auto line = std::find_if(list.lines.begin(), list.lines.end(), [&](const auto& l) { return l.first == *next; });
      if (line != list.lines.end() && line->second == docxutils::RefLine::label) continue;
      if (!entry_number(t) && !word_numbered(paras[*next]) && rd.role(*next) != docxutils::Role::reference_heading &&
          !docxutils::ends_reference_list(t))
        loc.entry.left_apart = text::strip(docxutils::shown_text(paras[*next]));
    }
    // The reading ended the list at text that is no entry's rest: the report names it.
    if (list.ended_by_text && !found.empty() && found.back().para > list.heading && list.end < paras.size() &&
        !found.back().entry.list_end)
      found.back().entry.list_end = text::strip(docxutils::shown_text(paras[list.end]));
  }
  return found;
}

std::vector<RefEntry> extract_refs(const docxutils::Reading& rd) {
  std::vector<RefEntry> out;
  for (auto& loc : locate_refs(rd)) out.push_back(std::move(loc.entry));
  return out;
}

namespace {

using Masked = docxutils::MaskedText;
using docxutils::mask_addresses;
using docxutils::unmask;

std::string clean_masked(std::string_view s) {
  if (s.empty()) return {};
  static const re::Regex stop_after_mark(R"(([,，、;；:：])\s*[.。]+)");
  return text::strip(stop_after_mark.sub(R"(\1)", squeeze_space(s)));
}

std::string clean_author_masked(std::string_view author) {
  // GB/T 7714 parts names by 「, 」, whatever mark was typed between them.
  static const re::Regex between(R"(\s*[,，;；、]\s*)");
  return text::strip(between.sub(", ", clean_masked(author)));
}

// Whole personal names, one or a list: 「Xiaojie Guo」, 「张三, 李四」, 「王五等」. An initial alone
// (「R」 of 「G. R.」) is none: it belongs to the name before it.
bool names_only(std::string_view seg) {
  static const re::Regex sep(R"(\s*[,，、;；]\s*|\s+and\s+|\s*&\s*)");
  static const re::Regex latin(R"(^[A-Z][A-Za-z'’\-]+(?:\s+[A-Z][A-Za-z'’\-]+){1,3}$)");
  static const re::Regex han(R"(^\p{Han}{2,3}(?:等)?$)");
  static const re::Regex et_al(R"(^(?:et\s+al|等)$)");
  const std::vector<std::string> parts = sep.split(text::strip(seg));
  if (parts.empty()) return false;
  for (const std::string& p : parts) {
    const std::string t = text::strip(p);
    if (t.empty() || !(latin.match(t) || han.match(t) || et_al.match(t))) return false;
  }
  return true;
}

}  // namespace

std::string _clean(std::string_view s) {
  const Masked m = mask_addresses(s);
  return unmask(clean_masked(m.text), m.spans);
}

std::string _clean_author(std::string_view author) {
  const Masked m = mask_addresses(author);
  return unmask(clean_author_masked(m.text), m.spans);
}

std::pair<ParseFields, double> parse_ref(std::string_view raw) {
  static const re::Regex split_re(R"([.。](?=\s*[^a-z\s.。]))");

  const Masked masked = mask_addresses(squeeze_space(raw));
  const std::string& t = masked.text;
  auto un = [&](std::string_view v) { return unmask(v, masked.spans); };
  ParseFields f;
  double conf = 0.5;
  std::string head = t, tail;
  if (auto m = docxutils::type_mark_re().search(t)) {
    f.type = m->group(1);
    f.joiner = m->group(2);
    conf += 0.15;
    head = text::strip(t.substr(0, m->start()));
    tail = text::strip(t.substr(m->end()));
  }
  if (auto y = docxutils::publication_year(t)) {
    f.year = *y;
    conf += 0.15;
  }
  if (!head.empty()) {
    // The head is the authors and the title. Names that a full stop separates (「Xiaojie Guo.
    // Tingmei Wang.」) are all authors: the title is what follows the last of them.
    std::vector<std::pair<size_t, size_t>> stops;  // byte range of each separating stop
    for (size_t pos = 0; auto m = split_re.search(head, pos);) {
      stops.emplace_back(m->start(), m->end());
      pos = m->end();
    }
    if (!stops.empty()) {
      size_t author_end = stops[0].first, title_from = stops[0].second;
      for (size_t k = 1; k < stops.size() && names_only(head.substr(0, stops[0].first)); ++k) {
        const std::string seg = head.substr(stops[k - 1].second, stops[k].first - stops[k - 1].second);
        if (!names_only(seg)) break;
        author_end = stops[k].first;
        title_from = stops[k].second;
      }
      std::string authors = text::strip(head.substr(0, stops[0].first));
      for (size_t k = 1; k < stops.size() && stops[k].first <= author_end; ++k)
        authors += ", " + text::strip(head.substr(stops[k - 1].second, stops[k].first - stops[k - 1].second));
      const std::string second = text::strip(head.substr(title_from));
      if (!authors.empty() && !second.empty()) {
        f.author = un(clean_author_masked(authors));
        f.title = un(text::rstrip_chars(second, ".。 "));
        conf += 0.15;
      }
    } else {
      f.title = un(clean_masked(head));
    }
  }
  if (!tail.empty()) f.source = un(clean_masked(tail));
  if (!f.author.empty() && !f.title.empty() && !f.type.empty())
    conf = std::min(conf + 0.2, 1.0);
  else if (!f.title.empty() && !f.type.empty())
    conf = std::min(conf + 0.1, 1.0);
  return {f, num::round_half_even(conf, 2)};
}

namespace {

// What GB/T 7714 asks after an entry's type marker, by type: the elements found missing (never
// made up), whether the publication elements stand out of order, and the source written with the
// standard's separators where its elements were all read (none: kept as written).
struct SourceVerdict {
  std::vector<std::string> missing;
  std::string form;  // the standard's pattern for the type, for the hint
  bool disordered = false;
  // A separator that is not the standard's, as the hint names it: put right in `rendered`
  // (「刊名. 2009」 → 「刊名, 2009」), or, where `rendered` keeps it, left for the author.
  std::optional<std::string> separator;
  std::optional<std::string> rendered;
};

std::string sep_rest(std::string_view rest) {
  // 「:29」, 「：1-5」 after the year are the pages: 「: 29」.
  static const re::Regex pages(R"(^\s*[:：]\s*(.+)$)");
  if (auto m = pages.match(rest)) return ": " + text::strip(m->group(1));
  return std::string(rest);
}

SourceVerdict judge_source(const std::string& type, const std::string& joiner, const std::string& source) {
  SourceVerdict v;
  const std::string base = type.substr(0, type.find('/'));
  const bool online = text::contains(type, "/OL");
  // A contribution (「[C]//」, 「[M]//」): its own author and title, then the host's and the host's
  // publication, its own pages last.
  const bool contribution = !joiner.empty();
  static const re::Regex address(R"((?:https?|ftp)://|www\.|(?i:doi:)|\b10\.\d{4,9}/)");
  const bool has_address = address.search(source).has_value();
  static const re::Regex any_year(R"((?:19|20)\d{2})");
  static const std::set<std::string> publications = {"M", "D", "C", "R", "S", "G"};
  if (publications.count(base)) {
    const bool thesis = base == "D";
    const std::string place = thesis ? "保存地点" : "出版地", publisher = thesis ? "保存单位" : "出版者";
    const std::string host = base == "C" ? "论文集" : "专著";
    v.form = contribution ? "析出文献主要责任者. 析出文献题名[" + type + "]//" + host + "主要责任者. " + host +
                                "题名. 出版地: 出版者, 出版年: 析出文献的页码."
             : thesis     ? "作者. 题名[" + type + "]. 保存地点: 保存单位, 年份."
                          : "主要责任者. 题名[" + type + "]. 出版地: 出版者, 出版年.";
    // The publication elements are the last of the source (an edition or a host book may stand
    // before them): 「北京: 出版社, 2019: 29」. A place in Latin letters may name its state or
    // country after a comma (「Belmont, MA」, 「New York, NY」), a publisher abbreviate a word
    // (「Univ. of California」), and either be the standard's 「[S.l.]」, 「[s.n.]」.
    static const re::Regex full(
        R"((?:^|(?<=[.。])\s*)(\[[^\[\]]+\]|[A-Za-z][A-Za-z '’\-]*?\s*[,，]\s*[A-Za-z][A-Za-z '’\-]*?|[^.。:：,，]+?)\s*[:：]\s*(\[[^\[\]]+\]|(?:[^.。:：,，]|(?<=[A-Za-z])\.(?=\s*[A-Za-z]))+?)\s*[,，]\s*((?:19|20)\d{2}[a-z]?)(?![0-9]))");
    static const re::Regex place_pub(R"((?:^|(?<=[.。])\s*)([^.。:：,，]+?)\s*[:：]\s*([^:：,，]+))");
    static const re::Regex pub_year(R"((?:^|(?<=[.。])\s*)(\[[^\[\]]+\]|[^.。:：,，]+?)\s*[,，]\s*((?:19|20)\d{2}[a-z]?)(?![0-9]))");
    // The publisher's comma typed as a stop or left out (「北京: 科学出版社. 2010」). In a contribution the text
    // before a stop may as well be the host's title (「李四. 某书: 副题. 2020」): there it counts only
    // after the host's author and title.
    static const re::Regex full_stop(
        R"((?:^|(?<=[.。])\s*)(\[[^\[\]]+\]|[^.。:：,，]+?)\s*[:：]\s*(\[[^\[\]]+\]|(?:[^.。:：,，]|(?<=[A-Za-z])\.(?=\s*[A-Za-z]))+?)(?:\s*[.。]\s*|\s+)((?:19|20)\d{2}[a-z]?)(?![0-9]))");
    static const re::Regex pub_stop_year(
        R"((?:^|(?<=[.。])\s*)([^.。:：,，]+?)(?:\s*[.。]\s*|\s+)((?:19|20)\d{2}[a-z]?)(?![0-9]))");
    // A year before a place and publisher; the pages after a year (「2018: 1-5」, the last element of a
    // contribution) are none.
    static const re::Regex year_first(R"((?:19|20)\d{2}[^:：.。]*[:：](?!\s*\d))");
    static const re::Regex place_comma(R"(\s*[,，]\s*)");
    // The source with the elements of match m written with the standard's separators: the text
    // before them, then each element after its mark, then what follows (the pages).
    auto render = [&](const re::Match& m, const std::string& elements) -> std::optional<std::string> {
      if (has_address) return std::nullopt;
      return text::strip(text::rstrip(source.substr(0, m.start(1))) + (m.start(1) > 0 ? " " : "") + elements +
                         sep_rest(source.substr(m.end())));
    };
    auto stops_before = [&](const re::Match& m) {
      static const re::Regex stop(R"([.。])");
      return stop.finditer(std::string_view(source).substr(0, m.start(1))).size();
    };
    auto place_of = [&](const re::Match& m) { return place_comma.sub(", ", text::strip(m.group(1))); };
    // What the rewrite did between the publisher (group `pub`) and the year (group `year`).
    auto put_right = [&](const re::Match& m, int pub, int year) -> std::string {
      const std::string typed = source.substr(m.end(pub), m.start(year) - m.end(pub));
      const bool stop = typed.find('.') != std::string::npos || typed.find("。") != std::string::npos;
      return stop ? "，已将「.」改为「, 」" : "，已补上「, 」";
    };
    const std::string stop_hint = publisher + "与" + (thesis ? "年份" : "出版年") + "之间应为「, 」";
    std::vector<re::Match> hits = full.finditer(source);
    if (!hits.empty()) {
      const re::Match& m = hits.back();
      v.rendered = render(m, place_of(m) + ": " + text::strip(m.group(2)) + ", " + m.group(3));
    } else if (!(hits = full_stop.finditer(source)).empty() && (!contribution || stops_before(hits.back()) >= 2)) {
      const re::Match& m = hits.back();
      v.rendered = render(m, place_of(m) + ": " + text::strip(m.group(2)) + ", " + m.group(3));
      v.separator = stop_hint + (v.rendered ? put_right(m, 2, 3) : "") + "，请人工核对";
    } else if (year_first.search(source)) {
      v.disordered = true;  // 「2019, 合肥: 合肥工业大学」
    } else if (!any_year.search(source) && !(hits = place_pub.finditer(source)).empty()) {
      // Place and publisher without a year: the year is missing, and told as such.
      const re::Match& m = hits.back();
      v.rendered = render(m, text::strip(m.group(1)) + ": " + text::strip(m.group(2)));
    } else if (!(hits = pub_year.finditer(source)).empty()) {
      const re::Match& m = hits.back();
      v.missing.push_back(place);
      v.rendered = render(m, text::strip(m.group(1)) + ", " + m.group(2));
    } else if (!contribution && !(hits = pub_stop_year.finditer(source)).empty()) {
      const re::Match& m = hits.back();
      v.missing.push_back(place);
      v.rendered = render(m, text::strip(m.group(1)) + ", " + m.group(2));
      v.separator = stop_hint + (v.rendered ? put_right(m, 1, 2) : "") + "，请人工核对";
    } else if (!source.empty()) {
      v.missing.push_back(place);
      v.missing.push_back(publisher);
    }
  } else if (base == "J") {
    v.form = "作者. 题名[" + type + "]. 刊名, 年, 卷(期): 页码.";
    static const re::Regex journal(
        R"(^(.+?)\s*[,，]\s*((?:19|20)\d{2})\s*(?:[,，]\s*([^,，:：(（]+?))?\s*(?:[(（]\s*([^)）]+?)\s*[)）])?\s*(?:[:：]\s*(.+))?$)");
    static const re::Regex year_only(R"(^\s*(?:19|20)\d{2}(?![0-9]))");
    // The 刊名 and then 「, 年」: a stop there (「Networks and Spatial Economics. 2009, 9: 575-593」) is
    // the comma mistyped; any other text there is for the author to see to.
    // The year ends where the next element's separator stands: 「某学报, 2020标记, 12(3)」 has no year there.
    static const re::Regex title_year(R"(^.+?\s*[,，]\s*(?:19|20)\d{2}[a-z]?(?=\s*(?:[,，(（:：.。;；]|$)))");
    static const re::Regex title_stop_year(R"(^(.+?)\s*[.。]\s*((?:19|20)\d{2}(?![0-9]).*)$)");
    std::string src = source;
    if (year_only.match(source)) {
      v.missing.push_back("刊名");
    } else if (!title_year.search(source) && any_year.search(source)) {
      const std::string hint = "刊名后应为「, 年」（GB/T 7714 著录为「" + v.form + "」）";
      if (auto m = title_stop_year.match(source)) {
        src = text::strip(m->group(1)) + ", " + m->group(2);
        v.rendered = src;
        v.separator = hint + "，已将「.」改为「, 」，请人工核对";
      } else {
        v.separator = hint + "，请人工核对";
      }
    }
    if (auto m = journal.match(src); m && !has_address) {
      std::string out = text::strip(m->group(1)) + ", " + m->group(2);
      if (m->matched(3)) out += ", " + text::strip(m->group(3));
      if (m->matched(4)) out += "(" + text::strip(m->group(4)) + ")";
      if (m->matched(5)) out += ": " + text::strip(m->group(5));
      v.rendered = out;
    }
  } else if (base == "N") {
    v.form = "作者. 题名[" + type + "]. 报纸名, 年-月-日(版次).";
    static const re::Regex date(R"((?:19|20)\d{2}\s*[-－]\s*\d{1,2}\s*[-－]\s*\d{1,2})");
    if (!source.empty() && !date.search(source)) v.missing.push_back("出版日期");
  } else if (base == "P") {
    v.form = "专利申请者或所有者. 专利题名: 专利号[" + type + "]. 公告日期或公开日期.";
    static const re::Regex date(R"((?:19|20)\d{2}\s*[-－]\s*\d{1,2}\s*[-－]\s*\d{1,2})");
    if (!source.empty() && !date.search(source)) v.missing.push_back("公告日期或公开日期");
  }
  if (online) {
    // An online entry is read on the day it was cited, at its address: a DOI names the work, not
    // where it was read.
    static const re::Regex cited(R"([\[［]\s*(?:19|20)\d{2}\s*[-－./]\s*\d{1,2}\s*[-－./]\s*\d{1,2}\s*[\]］])");
    static const re::Regex path(R"((?:https?|ftp)://|www\.)");
    if (v.form.empty())
      v.form = "主要责任者. 题名[" + type + "]. (更新日期)[引用日期]. 获取和访问路径.";
    else
      v.form = v.form.substr(0, v.form.size() - 1) + "[引用日期]. 获取和访问路径.";
    if (!cited.search(source)) v.missing.push_back(PART_CITED);
    if (!path.search(source)) v.missing.push_back(PART_PATH);
  }
  return v;
}

}  // namespace

std::string _fallback_normalize(std::string_view raw) {
  static const re::Regex stop_before_alnum(R"(([.。])(?=[A-Za-z0-9]))");
  const Masked m = mask_addresses(raw);
  return unmask(text::strip(stop_before_alnum.sub(R"(\1 )", clean_masked(m.text))), m.spans);
}

std::string _warn_for(const std::vector<std::string>& missing, bool parsed, bool rewrites) {
  if (missing.empty()) return {};
  if (parsed && missing == std::vector<std::string>{PART_YEAR}) return WARN_NO_YEAR;
  const std::string parts = text::join(missing, "、");
  const bool no_year = std::find(missing.begin(), missing.end(), PART_YEAR) != missing.end();
  if (parsed)
    return "此条未识别出" + parts + "，已按识别出的部分排版，请人工核对" + (no_year ? "（引擎不编造年份）" : "");
  return "此条格式解析不确定（未识别出" + parts + "），" +
         (rewrites ? "已做基本标点/空格归一" : "文字未改动") + "，请人工核对";
}

std::vector<ReformatResult> reformat(const std::vector<RefEntry>& refs) {
  std::vector<ReformatResult> out;
  out.reserve(refs.size());
  for (const RefEntry& ref : refs) {
    auto [f, conf] = parse_ref(ref.raw);
    ReformatResult r;
    r.num = ref.num;
    r.old = ref.seen.value_or(ref.raw);
    r.auto_numbered = ref.auto_numbered;
    r.shown = ref.shown;
    r.joined = ref.joined;
    r.list_end = ref.list_end;
    const std::string number = ref.auto_numbered ? "" : "[" + std::to_string(ref.num) + "] ";
    if (ref.marked_up) {
      // The advisor's changes and the fields decide this text; it waits until they are resolved.
      r.marked_up = true;
      r.new_ = number + ref.raw;
      r.warn = ref.kept_because.empty() ? WARN_MARKED_UP : ref.kept_because;
      r.conf = num::round_half_even(std::min(conf, 0.9), 2);
      out.push_back(std::move(r));
      continue;
    }
    const std::string source = text::strip_chars(text::strip(f.source), ".。 ");
    // An online resource has no year of publication of its own: its dates are the update and the
    // citation date, which its type's elements ask for.
    const bool dated_online = text::starts_with(f.type, "EB/") && text::contains(f.type, "/OL");
    const std::pair<const std::string*, bool> parts[] = {{&PART_AUTHOR, !f.author.empty()},
                                                         {&PART_TITLE, !f.title.empty()},
                                                         {&PART_TYPE, !f.type.empty()},
                                                         {&PART_SOURCE, !source.empty()},
                                                         {&PART_YEAR, !f.year.empty() || dated_online}};
    for (const auto& [name, found] : parts)
      if (!found) r.missing.push_back(*name);
    const bool parsed = !f.author.empty() && !f.type.empty();
    // The elements the entry's type asks for, as the standard orders and separates them.
    const SourceVerdict judged = parsed ? judge_source(f.type, f.joiner, source) : SourceVerdict{};
    const bool basic_missing = !r.missing.empty();
    r.missing.insert(r.missing.end(), judged.missing.begin(), judged.missing.end());
    std::string body;
    if (parsed) {
      const std::string joiner = text::strip(f.joiner);
      std::string head = f.author + ". " + f.title + "[" + f.type + "]" + joiner;
      const std::string& src = judged.rendered ? *judged.rendered : source;
      // An entry that ends with its type marker has no source; it ends right after the marker.
      if (src.empty())
        body = head + (joiner.empty() ? "." : "");
      else
        body = head + (joiner.empty() ? ". " : "") + src + ".";
    } else {
      body = _fallback_normalize(ref.raw);
    }
    r.new_ = number + body;
    r.rewrites = ref.wrapped || body != ref.raw;
    // Only an entry whose every part was recognised, and whose type's elements all stand in the
    // standard's order, is sure.
    if (!r.missing.empty() || judged.disordered || judged.separator) {
      if (basic_missing || judged.missing.empty())
        r.warn = r.missing.empty() ? "" : _warn_for(r.missing, parsed, r.rewrites);
      if (!basic_missing && !judged.missing.empty())
        r.warn = "此条缺" + text::join(judged.missing, "、") + "（GB/T 7714 著录为「" + judged.form + "」），" +
                 "请人工核对补全（引擎不编造）";
      if (judged.disordered)
        r.warn = (r.warn && !r.warn->empty() ? *r.warn + "；" : std::string()) + "出版项次序不符（应为「" + judged.form +
                 "」），请人工核对";
      if (judged.separator) r.warn = (r.warn && !r.warn->empty() ? *r.warn + "；" : std::string()) + *judged.separator;
      conf = std::min(conf, 0.9);
    }
    if (ref.left_apart) {
      const std::string quote = text::length(*ref.left_apart) > 30 ? text::slice(*ref.left_apart, 0, 30) + "…" : *ref.left_apart;
      r.warn = (r.warn && !r.warn->empty() ? *r.warn + "；" : std::string()) + "此条不完整，其后的「" + quote +
               "」未并入本条，如属本条请人工合并";
      conf = std::min(conf, 0.9);
    }
    r.conf = conf;
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace dorvane::ref_reformat
