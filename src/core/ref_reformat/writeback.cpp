#include "core/ref_reformat/writeback.hpp"

#include <cstring>
#include <optional>
#include <utility>

#include "base/cli.hpp"
#include "base/error.hpp"
#include "base/files.hpp"
#include "base/num.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"
#include "core/docxutils/comments.hpp"
#include "core/docxutils/parts.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/writer.hpp"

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

bool off_value(const std::optional<std::string>& v) {
  return v && (*v == "0" || *v == "false" || *v == "off");
}

bool hidden_run(pugi::xml_node r) {
  pugi::xml_node rpr = r.child("w:rPr");
  if (!rpr) return false;
  for (const char* nm : {"w:vanish", "w:webHidden"})
    if (pugi::xml_node v = rpr.child(nm); v && !off_value(xml::attr(v, "w:val"))) return true;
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

// The body of an entry text: without its leading bracketed number, trimmed.
std::string entry_body(std::string_view s) {
  static const re::Regex lead(R"(^\s*\[\d+\]\s*)");
  return text::strip(lead.sub("", s, 1));
}

}  // namespace

void _set_para_text(pugi::xml_node p, std::string_view new_text) {
  const std::string value = text::xml_safe(new_text);
  std::vector<pugi::xml_node> runs;
  xml::walk(p, [&](pugi::xml_node n) {
    if (foreign_subtree(n)) return false;
    if (named(n, "w:r")) {
      runs.push_back(n);
      return false;
    }
    return true;
  });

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

  if (!kept && !value.empty()) {
    pugi::xml_node r = p.append_child("w:r");
    set_node_text(r.append_child("w:t"), value);
  }
}

std::string _render(const std::vector<ReformatResult>& results) {
  std::vector<std::string> lines = {"# 参考文献重排报告（GB/T 7714）", ""};
  for (const ReformatResult& r : results) {
    lines.push_back(std::string(r.warn ? "⚠" : "✅") + " [" + std::to_string(r.num) + "] (置信度 " +
                    num::py_float_repr(r.conf) + ")");
    lines.push_back("   原：" + text::slice(r.old, 0, 60));
    lines.push_back("   新：" + text::slice(r.new_, 0, 70));
    if (r.warn) lines.push_back("   提示：" + *r.warn + "（已挂 Word 批注，正文未写入该文字）");
    lines.push_back("");
  }
  return text::join(lines, "\n");
}

void _replace_in_docx(const fs::path& src, const fs::path& dst, const std::vector<ReformatResult>& results) {
  files::check_output_paths({src}, {dst});
  docxutils::Package pkg = docxutils::load(src);
  // The walk must see the records exactly as the extraction did, contents lines included.
  const docxutils::StylesMap styles = docxutils::load_styles(src);
  const std::vector<docxutils::Paragraph> paras = docxutils::paragraphs(pkg.root(), &styles);
  const std::vector<LocatedRef> located = locate_refs(paras, &styles);

  docxutils::PartMap replacements;
  std::vector<std::pair<pugi::xml_node, std::string>> pending;
  for (size_t k = 0; k < located.size() && k < results.size(); ++k) {
    const LocatedRef& loc = located[k];
    const ReformatResult& res = results[k];
    const docxutils::Paragraph& rec = paras[loc.para];
    if (!res.warn && entry_body(rec.text) == entry_body(res.new_)) continue;
    _set_para_text(rec.elem, res.new_);
    // Their text now stands in the entry's own paragraph.
    for (size_t c : loc.continuation) _set_para_text(paras[c].elem, "");
    pending.emplace_back(rec.elem, res.warn.value_or(_CLEAN_NOTE));
  }

  if (!pending.empty()) {
    xml::Document comments_root = docxutils::ensure_comments_part(pkg.z, replacements);
    docxutils::CommentIds ids(pkg.z);
    for (const auto& [para, note] : pending)
      docxutils::add_comment_marker(para, ids.next(), note, comments_root.root(), COMMENT_AUTHOR,
                                    COMMENT_INITIALS);
    replacements.set(docxutils::comments_part_name(pkg.z), docxutils::to_doc_xml(comments_root));
  }
  replacements.set("word/document.xml", docxutils::to_doc_xml(pkg.doc));
  docxutils::write_docx_files(src, dst, replacements);
  pkg.close();
}

int main(const std::vector<std::string>& argv, std::ostream& out, std::ostream& /*err*/) {
  const cli::Args args = cli::parse(argv, {"ref-reformat", {}, {"-o"}});
  if (args.help || args.operands.empty() || !args.missing_value.empty()) {
    out << USAGE << "\n";
    return args.help ? 0 : 1;
  }
  const fs::path src = files::from_utf8(args.operands[0]);
  std::optional<std::string> dst = args.value("-o");
  if (dst && dst->empty()) dst.reset();
  if (dst) files::check_output_paths({src}, {files::from_utf8(*dst)});

  // The reading tree is gone before the write-back loads its own: a thesis is held once, not twice.
  const std::vector<RefEntry> refs = [&] {
    docxutils::Package pkg = docxutils::load(src);
    const docxutils::StylesMap styles = docxutils::load_styles(src);
    return extract_refs(docxutils::paragraphs(pkg.root(), &styles), &styles);
  }();
  if (refs.empty()) {
    out << NO_REFS << "\n";
    return 0;
  }
  const std::vector<ReformatResult> results = reformat(refs);
  out << _render(results) << "\n";
  if (dst) {
    _replace_in_docx(src, files::from_utf8(*dst), results);
    out << "\n已写出重排后文档 -> " << *dst << "\n";
  }
  return 0;
}

}  // namespace dorvane::ref_reformat
