#include "core/ref_reformat/writeback.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "base/cli.hpp"
#include "base/error.hpp"
#include "base/files.hpp"
#include "base/num.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"
#include "core/docxutils/comments.hpp"
#include "core/docxutils/entry_labels.hpp"
#include "core/docxutils/numbering_labels.hpp"
#include "core/docxutils/parts.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/writer.hpp"
#include "core/docxutils/on_off.hpp"

namespace dorvane::ref_reformat {

namespace {

namespace fs = std::filesystem;

bool named(pugi::xml_node n, const char* qname) { return std::strcmp(n.name(), qname) == 0; }

// Subtrees whose runs belong to something else than the paragraph's own line of text: nested
// paragraphs of text boxes, drawings and objects, and deleted text.
bool foreign_subtree(pugi::xml_node n) {
  static const char* const kNames[] = {"w:p", "w:drawing", "w:pict", "w:object", "mc:AlternateContent",
                                       "w:txbxContent", "w:del"};
  for (const char* nm : kNames)
    if (named(n, nm)) return true;
  return false;
}


bool hidden_run(pugi::xml_node r) {
  pugi::xml_node rpr = r.child("w:rPr");
  if (!rpr) return false;
  for (const char* nm : {"w:vanish", "w:specVanish", "w:webHidden"})
    if (pugi::xml_node v = rpr.child(nm); v && !docxutils::off_value(xml::attr(v, "w:val"))) return true;
  return false;
}

// The characters of a run's line of text. A page or column break is layout, not text, and stays.
bool text_part(pugi::xml_node n) {
  if (named(n, "w:br")) {
    auto type = xml::attr(n, "w:type");
    return !type || *type == "textWrapping";
  }
  static const char* const kNames[] = {"w:t", "w:tab", "w:cr", "w:sym", "w:noBreakHyphen", "w:softHyphen",
                                       "w:ptab"};
  for (const char* nm : kNames)
    if (named(n, nm)) return true;
  return false;
}

void set_node_text(pugi::xml_node t, std::string_view value) {
  while (pugi::xml_node c = t.first_child()) t.remove_child(c);
  t.append_child(pugi::node_pcdata).set_value(std::string(value).c_str());
  if (text::strip(value) != value && !t.attribute("xml:space")) t.append_attribute("xml:space").set_value("preserve");
}

}  // namespace

namespace {

std::vector<pugi::xml_node> text_runs(pugi::xml_node p) {
  std::vector<pugi::xml_node> runs;
  xml::walk(p, [&](pugi::xml_node n) {
    if (foreign_subtree(n)) return false;
    if (named(n, "w:r")) {
      runs.push_back(n);
      return false;
    }
    return true;
  });
  return runs;
}

// The text of `runs` becomes `value`: the first visible one takes it, every other text part goes.
// False, with nothing changed, when `value` is not empty and no run can take it.
bool write_runs(const std::vector<pugi::xml_node>& runs, const std::string& value) {
  // The entry takes the formatting of its first visible characters, not of a blank indent run.
  auto blank = [](pugi::xml_node r) {
    for (pugi::xml_node t : xml::children(r, "w:t"))
      if (!text::strip(xml::node_text(t)).empty()) return false;
    return true;
  };
  pugi::xml_node target;
  for (int pass = 0; pass < 3 && !target; ++pass)
    for (pugi::xml_node r : runs)
      if (r.child("w:t") && (pass == 2 || !hidden_run(r)) && (pass >= 1 || !blank(r))) {
        target = r;
        break;
      }
  if (!target && !value.empty()) return false;
  pugi::xml_node kept = (target && !value.empty()) ? target.child("w:t") : pugi::xml_node();
  if (kept) set_node_text(kept, value);

  for (pugi::xml_node r : runs) {
    bool stripped = false;
    for (pugi::xml_node c = r.first_child(); c;) {
      pugi::xml_node next = c.next_sibling();
      if (c.type() == pugi::node_element && c != kept && text_part(c)) {
        r.remove_child(c);
        stripped = true;
      }
      c = next;
    }
    if (!stripped || (kept && r == target)) continue;
    bool empty = true;
    for (pugi::xml_node c = r.first_child(); c && empty; c = c.next_sibling())
      if (c.type() == pugi::node_element && !named(c, "w:rPr")) empty = false;
    if (empty) r.parent().remove_child(r);
  }
  return true;
}

std::string run_text(pugi::xml_node r) {
  std::string out;
  for (pugi::xml_node t : xml::children(r, "w:t")) out += xml::node_text(t);
  return out;
}

// Removes a paragraph that holds nothing but its properties and empty runs. One with a section
// break, a bookmark, a comment mark, a field or a picture stays, empty.
void remove_if_bare(pugi::xml_node p) {
  for (pugi::xml_node c : p.children()) {
    if (c.type() != pugi::node_element) continue;
    if (named(c, "w:pPr")) {
      if (c.child("w:sectPr")) return;
    } else if (named(c, "w:r")) {
      for (pugi::xml_node rc : c.children())
        if (rc.type() == pugi::node_element && !named(rc, "w:rPr")) return;
    } else if (!named(c, "w:proofErr")) {
      return;
    }
  }
  p.parent().remove_child(p);
}

}  // namespace

void _set_para_text(pugi::xml_node p, std::string_view new_text) {
  const std::string value = text::xml_safe(new_text);
  if (!write_runs(text_runs(p), value)) {
    pugi::xml_node r = p.append_child("w:r");
    set_node_text(r.append_child("w:t"), value);
  }
}

void _set_entry_text(pugi::xml_node p, std::string_view number, std::string_view body) {
  static const re::Regex number_only(R"(^\s*\[\s*\d+\s*\]\s*$)");
  const std::vector<pugi::xml_node> runs = text_runs(p);
  // The runs that hold exactly the typed number, when a run boundary follows it.
  size_t k = 0;
  std::string head;
  bool found = false;
  for (; !number.empty() && k < runs.size(); ++k) {
    head += run_text(runs[k]);
    if (number_only.match(head)) {
      // Spaces after the number may still follow in the next runs; the last such boundary counts.
      found = true;
      if (k + 1 < runs.size() && number_only.match(head + run_text(runs[k + 1]))) continue;
      break;
    }
    if (!text::strip(head).empty() && !text::starts_with(text::lstrip(head), "[")) break;
  }
  if (found && k + 1 < runs.size()) {
    const std::vector<pugi::xml_node> number_runs(runs.begin(), runs.begin() + static_cast<long>(k) + 1);
    const std::vector<pugi::xml_node> body_runs(runs.begin() + static_cast<long>(k) + 1, runs.end());
    const bool same_number = text::remove_space(head) == text::remove_space(number);
    std::string value = text::xml_safe(body);
    // A tab after the number parts it from the text already.
    const bool tab_after = std::any_of(number_runs.begin(), number_runs.end(),
                                       [](pugi::xml_node r) { return static_cast<bool>(r.child("w:tab")); });
    if (same_number && !tab_after && !head.empty() && !text::is_space(text::to_u32(text::slice(head, -1))[0]))
      value = " " + value;
    if (write_runs(body_runs, value)) {
      if (!same_number) write_runs(number_runs, text::xml_safe(number));
      return;
    }
  }
  _set_para_text(p, std::string(number) + std::string(body));
}

std::string _render(const std::vector<ReformatResult>& results) {
  std::vector<std::string> lines = {"# 参考文献重排报告（GB/T 7714）", ""};
  if (std::any_of(results.begin(), results.end(), [](const ReformatResult& r) { return r.auto_numbered; })) {
    const bool all_shown = std::all_of(results.begin(), results.end(),
                                       [](const ReformatResult& r) { return !r.auto_numbered || !r.shown.empty(); });
    lines.push_back(all_shown ? AUTO_NUMBERED_SHOWN_NOTE : AUTO_NUMBERED_NOTE);
    lines.push_back("");
  }
  for (const ReformatResult& r : results) {
    // An entry Word numbers goes by the number the reader sees.
    const std::string label = !r.auto_numbered    ? "[" + std::to_string(r.num) + "]"
                              : !r.shown.empty() ? r.shown
                                                 : "第 " + std::to_string(r.num) + " 条";
    std::string head = std::string(r.warn ? "⚠" : "✅") + " " + label;
    head += r.marked_up ? " 未改写" : " (置信度 " + num::py_float_repr(r.conf) + ")";
    if (!r.missing.empty()) head += " 未识别：" + text::join(r.missing, "、");
    lines.push_back(head);
    lines.push_back("   原：" + r.old);
    lines.push_back(r.marked_up  ? "   新：（未改写，正文未改动）"
                    : r.rewrites ? "   新：" + r.new_
                                 : "   新：（与原文相同，正文未改动）");
    // Each paragraph that goes into the entry is named: the copy has one paragraph fewer for it.
    if (r.rewrites)
      for (const std::string& j : r.joined) lines.push_back("   并入：「" + j + "」（原为单独一段，已并入本条）");
    if (r.warn) lines.push_back("   提示：" + *r.warn + "（提示只写在该条的 Word 批注中，不写入正文）");
    if (r.list_end) {
      const std::string quote = text::length(*r.list_end) > 30 ? text::slice(*r.list_end, 0, 30) + "…" : *r.list_end;
      lines.push_back("   列表到此为止：其后的「" + quote + "」不是本条的续行，该段及其后各段未改动");
    }
    lines.push_back("");
  }
  return text::join(lines, "\n");
}

void _label_shown(const std::vector<docxutils::Paragraph>& paras, std::vector<LocatedRef>& located) {
  for (LocatedRef& l : located)
    if (l.entry.auto_numbered && paras[l.para].label) l.entry.shown = *paras[l.para].label;
}

docxutils::NodeSet _numbered_paragraphs(const docxutils::DocFormat& fmt, pugi::xml_node root) {
  docxutils::NodeSet out;
  for (pugi::xml_node p : xml::descendants(root, "w:p"))
    if (docxutils::shows_list_number(fmt, p)) out.insert(p);
  return out;
}

RefReading read_refs(const fs::path& src) {
  RefReading rd{src, docxutils::load(src), {}, {}, {}, {}};
  // The walk must see the records exactly as the extraction did, contents lines included.
  rd.fmt = docxutils::load_doc_format(rd.pkg.z, &rd.pkg.doc.counts());
  rd.styles = rd.fmt.styles_doc ? docxutils::styles_from_xml(rd.fmt.styles_doc->root()) : docxutils::StylesMap();
  rd.paras = docxutils::paragraphs(rd.pkg.root(), &rd.styles);
  docxutils::label_numbered(rd.fmt, rd.paras);
  rd.located = locate_refs(docxutils::read_records(rd.paras, rd.fmt, rd.styles, docxutils::general_view()));
  _label_shown(rd.paras, rd.located);
  return rd;
}

void _replace_in_docx(const fs::path& src, const fs::path& dst, const std::vector<ReformatResult>& results) {
  files::check_output_paths({src}, {dst});
  RefReading rd = read_refs(src);
  _replace_in_docx(rd, dst, results);
}

void _replace_in_docx(RefReading& rd, const fs::path& dst, const std::vector<ReformatResult>& results) {
  const fs::path& src = rd.src;
  files::check_output_paths({src}, {dst});
  docxutils::Package& pkg = rd.pkg;
  const std::vector<docxutils::Paragraph>& paras = rd.paras;
  const std::vector<LocatedRef>& located = rd.located;

  docxutils::PartMap replacements;
  std::vector<std::pair<pugi::xml_node, std::string>> pending;
  for (size_t k = 0; k < located.size() && k < results.size(); ++k) {
    const LocatedRef& loc = located[k];
    const ReformatResult& res = results[k];
    const docxutils::Paragraph& rec = paras[loc.para];
    if (!res.rewrites && !res.warn) continue;
    if (res.rewrites) {
      // A typed number keeps its own run and formatting; the text after it takes the first run of
      // the old text's.
      const std::string number = res.auto_numbered ? "" : "[" + std::to_string(res.num) + "] ";
      _set_entry_text(rec.elem, number, std::string_view(res.new_).substr(number.size()));
      // Their text now stands in the entry's own paragraph; an emptied line would show as a gap.
      for (size_t c : loc.continuation) {
        _set_para_text(paras[c].elem, "");
        // Bookmarks and comment ranges go with the text they marked.
        for (pugi::xml_node m = paras[c].elem.first_child(); m;) {
          pugi::xml_node next = m.next_sibling();
          for (const char* nm : {"w:bookmarkStart", "w:bookmarkEnd", "w:commentRangeStart", "w:commentRangeEnd"})
            if (named(m, nm)) pugi::xml_node(rec.elem).append_move(m);
          m = next;
        }
        remove_if_bare(paras[c].elem);
      }
    }
    // A rewritten entry keeps its original text in the comment, for the advisor to compare.
    std::string note = !res.rewrites ? *res.warn : res.warn ? *res.warn + "。原文：" + res.old : _CLEAN_NOTE + res.old;
    pending.emplace_back(rec.elem, std::move(note));
  }

  if (!pending.empty()) {
    xml::Document comments_root = docxutils::ensure_comments_part(pkg.z, replacements);
    docxutils::CommentIds ids(pkg.z);
    for (const auto& [para, note] : pending)
      docxutils::add_comment_marker(para, ids.next(), note, comments_root.root(), COMMENT_AUTHOR,
                                    COMMENT_INITIALS);
    replacements.set(docxutils::comments_part_name(pkg.z), docxutils::to_doc_xml(comments_root));
  }
  replacements.set_tree("word/document.xml", pkg.doc.root());
  docxutils::write_docx_files(src, dst, replacements);
  pkg.close();
}

int main(const std::vector<std::string>& argv, std::ostream& out, std::ostream& /*err*/) {
  const cli::Args args = cli::parse(argv, {"ref-reformat", {}, {"-o"}, 1});
  if (args.help || args.operands.empty() || !args.missing_value.empty()) {
    out << USAGE << "\n";
    return args.help ? 0 : 1;
  }
  const fs::path src = files::from_utf8(args.operands[0]);
  const std::optional<std::string> dst = args.value("-o");
  if (dst) files::check_output_paths({src}, {files::from_utf8(*dst)});

  // One reading serves the report and the write-back.
  RefReading rd = read_refs(src);
  std::vector<RefEntry> refs;
  for (const LocatedRef& l : rd.located) refs.push_back(l.entry);
  if (refs.empty()) {
    out << NO_REFS << "\n";
    return 0;
  }
  const std::vector<ReformatResult> results = reformat(refs);
  out << _render(results) << "\n";
  if (dst) {
    _replace_in_docx(rd, files::from_utf8(*dst), results);
    out << "\n已写出重排后文档 -> " << *dst << "\n";
  }
  return 0;
}

}  // namespace dorvane::ref_reformat
