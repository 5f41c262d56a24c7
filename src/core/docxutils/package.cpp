#include "core/docxutils/package.hpp"

#include "core/docxutils/parts.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <unordered_map>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/regex.hpp"
#include "base/text.hpp"
#include "core/docxutils/parts.hpp"

namespace dorvane::docxutils {

namespace {

inline bool is_elem(pugi::xml_node n) { return n.type() == pugi::node_element; }

// Name test against a literal, inlined: most names differ in their first characters.
template <size_t N>
inline bool eq(const char* s, const char (&lit)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (s[i] != lit[i]) return false;
  }
  return true;
}
template <size_t N>
inline bool name_is(pugi::xml_node n, const char (&qname)[N]) {
  return eq(n.name(), qname);
}

std::optional<std::string> attr_of(pugi::xml_node n, const char* qname) {
  pugi::xml_attribute a = n.attribute(qname);
  if (!a) return std::nullopt;
  return std::string(a.value());
}

std::optional<std::string> attr_nonempty_of(pugi::xml_node n, const char* qname) {
  pugi::xml_attribute a = n.attribute(qname);
  if (!a || !*a.value()) return std::nullopt;
  return std::string(a.value());
}

void append_char_data(std::string& out, pugi::xml_node t) {
  for (pugi::xml_node c = t.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
  }
}

// What a visitor wants after seeing an element.
enum class Visit { descend, skip, stop };

// Iterative pre-order walk over the elements below `top` (not `top` itself).
template <class F>
void walk_below(pugi::xml_node top, F&& f) {
  pugi::xml_node n = top.first_child();
  while (n) {
    Visit v = Visit::skip;
    if (is_elem(n)) {
      v = f(n);
      if (v == Visit::stop) return;
    }
    if (v == Visit::descend && n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (!n.next_sibling()) {
      n = n.parent();
      if (!n || n == top) return;
    }
    n = n.next_sibling();
  }
}

bool holds_drawing(pugi::xml_node run) {
  bool found = false;
  walk_below(run, [&](pugi::xml_node n) {
    if (name_is(n, "w:drawing") || name_is(n, "w:pict")) {
      found = true;
      return Visit::stop;
    }
    return Visit::descend;
  });
  return found;
}

// A leader of at least three full stops or ellipsis characters: without one the TOC-line
// expression cannot match, and most paragraphs have none.
bool has_leader(std::string_view s) {
  int run = 0;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    if (s[i] == '.') {
      ++run;
      ++i;
    } else if (s[i] == '\xE2' && i + 2 < n && s[i + 1] == '\x80' && s[i + 2] == '\xA6') {
      ++run;
      i += 3;
    } else {
      run = 0;
      ++i;
    }
    if (run >= 3) return true;
  }
  return false;
}

bool contains_toc_ascii_ci(std::string_view s) {
  for (size_t i = 0; i + 3 <= s.size(); ++i) {
    if ((s[i] | 0x20) == 't' && (s[i + 1] | 0x20) == 'o' && (s[i + 2] | 0x20) == 'c') return true;
  }
  return false;
}

const re::Regex& toc_line_re() {
  static const re::Regex re(
      R"(^\s*(?:第[一二三四五六七八九十百千\d]+[章篇节]|[\d]+(?:\.[\d]+){0,3})[^\.…]{0,80}?[\.…]{3,}\s*\d{1,4}\s*$)");
  return re;
}

bool instr_names_toc(std::string_view instr) {
  static const re::Regex re(R"(\bTOC\b)", re::IGNORECASE);
  return !instr.empty() && contains_toc_ascii_ci(instr) && re.search(instr).has_value();
}

bool toc_line(std::string_view text) { return has_leader(text) && toc_line_re().match(text).has_value(); }

std::string path_text(const fs::path& p) { return files::shown(p); }

std::string docx_error(const fs::path& path, std::string_view reason) {
  return "无法读取 Word 文档 " + path_text(path) + "：" + std::string(reason);
}

// Tells "not a ZIP at all" (an owner lock file, a renamed .doc) from a damaged archive.
enum class Head { unreadable, zip, other };
Head file_head(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Head::unreadable;
  char buf[2] = {0, 0};
  in.read(buf, 2);
  if (in.gcount() == 2 && buf[0] == 'P' && buf[1] == 'K') return Head::zip;
  return Head::other;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Records

Json RunProps::to_json() const {
  Json j = Json::object();
  auto opt = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  if (has_fonts) {
    j["ascii"] = opt(ascii);
    j["eastAsia"] = opt(eastAsia);
    j["hAnsi"] = opt(hAnsi);
  }
  if (sz.present) j["sz"] = opt(sz.value);
  if (bold) j["bold"] = *bold;
  return j;
}

bool ParaProps::empty() const {
  return !hangingChars && !leftChars && !hanging && !left && !firstLineChars.present &&
         !firstLine.present && !line.present && !before.present && !after.present &&
         !lineRule.present && !jc.present;
}

Json ParaProps::to_json() const {
  Json j = Json::object();
  auto opt = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  if (hangingChars) j["hangingChars"] = *hangingChars;
  if (leftChars) j["leftChars"] = *leftChars;
  if (hanging) j["hanging"] = *hanging;
  if (left) j["left"] = *left;
  if (firstLineChars.present) j["firstLineChars"] = opt(firstLineChars.value);
  if (firstLine.present) j["firstLine"] = opt(firstLine.value);
  if (line.present) j["line"] = opt(line.value);
  if (before.present) j["before"] = opt(before.value);
  if (after.present) j["after"] = opt(after.value);
  if (lineRule.present) j["lineRule"] = opt(lineRule.value);
  if (jc.present) j["jc"] = opt(jc.value);
  return j;
}

void StylesMap::put(const std::optional<std::string>& sid, StyleRecord rec) {
  if (!sid) {
    without_id_ = std::move(rec);
    return;
  }
  auto it = index_.find(*sid);
  if (it != index_.end()) {
    entries_[it->second].second = std::move(rec);
    return;
  }
  index_.emplace(*sid, entries_.size());
  entries_.emplace_back(*sid, std::move(rec));
}

const StyleRecord* StylesMap::get(std::string_view sid) const {
  auto it = index_.find(sid);
  return it == index_.end() ? nullptr : &entries_[it->second].second;
}

// ---------------------------------------------------------------------------------------------
// Opening

zip::Reader open_docx(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) throw Error("文件不存在：" + path_text(path));
  if (fs::is_directory(path, ec)) throw Error(docx_error(path, "这是一个文件夹，不是 Word 文档"));
  files::require_regular_file(path);  // the probes below would block on a FIFO
  try {
    return zip::Reader(path);
  } catch (const Error&) {
    // The ZIP layer's own message names the file; a file that is no ZIP at all gets a plainer one.
    if (file_head(path) == Head::other) throw Error(docx_error(path, "不是有效的 .docx 文件（不是 ZIP 压缩包）"));
    throw;
  }
}

std::optional<xml::Document> read_part(const zip::Reader& z, std::string_view name) {
  // Read errors of the ZIP layer (damaged data, a member over the size limit) name the file and
  // the member already.
  std::optional<std::string> bytes = z.read_if_exists(name);
  if (!bytes) return std::nullopt;
  try {
    return xml::parse(*bytes, name);
  } catch (const Error& e) {
    throw Error(docx_error(z.path(), e.what()));
  }
}

Package load(const fs::path& path) {
  zip::Reader z = open_docx(path);
  std::optional<xml::Document> doc = read_part(z, "word/document.xml");
  if (!doc) throw Error(docx_error(path, "缺少 word/document.xml，不是有效的 Word 文档"));
  const std::string_view root_name = doc->root().name();
  const size_t colon = root_name.find(':');
  const std::string prefix(colon == std::string_view::npos ? std::string_view() : root_name.substr(0, colon));
  const std::optional<std::string> root_ns = xml::lookup_namespace(doc->root(), prefix);
  const bool is_document = root_name.substr(colon == std::string_view::npos ? 0 : colon + 1) == "document" &&
                           root_ns && (*root_ns == W || *root_ns == "http://purl.oclc.org/ooxml/wordprocessingml/main");
  if (!is_document)
    throw Error(docx_error(path, "word/document.xml 不是 Word 正文（根元素是 " +
                                     text::to_valid_utf8(doc->root().name()) + "，应为 w:document）"));
  check_content_types(z);
  return Package{std::move(z), std::move(*doc)};
}

// ---------------------------------------------------------------------------------------------
// Property maps and styles

RunProps _rpr_to_dict(pugi::xml_node rpr) {
  RunProps r;
  if (!rpr) return r;
  // One look at each child; the first of each name counts.
  pugi::xml_node f, sz, b;
  for (pugi::xml_node c = rpr.first_child(); c; c = c.next_sibling()) {
    const char* nm = c.name();
    if (nm[0] != 'w' || nm[1] != ':') continue;
    if (!f && eq(nm + 2, "rFonts")) f = c;
    else if (!sz && eq(nm + 2, "sz")) sz = c;
    else if (!b && eq(nm + 2, "b")) b = c;
  }
  if (f) {
    r.has_fonts = true;
    r.ascii = attr_of(f, "w:ascii");
    r.eastAsia = attr_of(f, "w:eastAsia");
    r.hAnsi = attr_of(f, "w:hAnsi");
  }
  if (sz) r.sz = Field<std::string>::of(attr_of(sz, "w:val"));
  if (b) {
    pugi::xml_attribute v = b.attribute("w:val");
    const char* s = v ? v.value() : nullptr;
    r.bold = !(s && (eq(s, "false") || eq(s, "0") || eq(s, "off")));
  }
  return r;
}

ParaProps _ppr_to_dict(pugi::xml_node ppr) {
  ParaProps p;
  if (!ppr) return p;
  pugi::xml_node ind, sp, jc;
  for (pugi::xml_node c = ppr.first_child(); c; c = c.next_sibling()) {
    const char* nm = c.name();
    if (nm[0] != 'w' || nm[1] != ':') continue;
    if (!ind && eq(nm + 2, "ind")) ind = c;
    else if (!sp && eq(nm + 2, "spacing")) sp = c;
    else if (!jc && eq(nm + 2, "jc")) jc = c;
  }
  if (ind) {
    if (auto hc = attr_nonempty_of(ind, "w:hangingChars")) {
      p.hangingChars = std::move(hc);
      p.leftChars = attr_nonempty_of(ind, "w:leftChars");
    } else if (auto h = attr_nonempty_of(ind, "w:hanging")) {
      p.hanging = std::move(h);
      p.left = attr_nonempty_of(ind, "w:left");
    } else {
      p.firstLineChars = Field<std::string>::of(attr_of(ind, "w:firstLineChars"));
      p.firstLine = Field<std::string>::of(attr_of(ind, "w:firstLine"));
    }
  }
  if (sp) {
    p.line = Field<std::string>::of(attr_of(sp, "w:line"));
    p.before = Field<std::string>::of(attr_of(sp, "w:before"));
    p.after = Field<std::string>::of(attr_of(sp, "w:after"));
    p.lineRule = Field<std::string>::of(attr_of(sp, "w:lineRule"));
  }
  if (jc) p.jc = Field<std::string>::of(attr_of(jc, "w:val"));
  return p;
}

StylesMap styles_from_xml(pugi::xml_node styles_root) {
  StylesMap m;
  for (pugi::xml_node st = styles_root.first_child(); st; st = st.next_sibling()) {
    if (!is_elem(st) || !name_is(st, "w:style")) continue;
    std::optional<std::string> sid = attr_of(st, "w:styleId");
    StyleRecord rec;
    if (pugi::xml_node nm = st.child("w:name")) {
      rec.name = attr_of(nm, "w:val");
    } else {
      rec.name = sid.value_or("");
    }
    if (pugi::xml_node b = st.child("w:basedOn")) rec.basedOn = attr_of(b, "w:val");
    rec.rPr = _rpr_to_dict(st.child("w:rPr"));
    rec.pPr = _ppr_to_dict(st.child("w:pPr"));
    m.put(sid, std::move(rec));
  }
  return m;
}

StylesMap load_styles(const fs::path& path) {
  zip::Reader z = open_docx(path);
  std::optional<xml::Document> d = read_part(z, "word/styles.xml");
  if (!d) return {};
  return styles_from_xml(d->root());
}

// ---------------------------------------------------------------------------------------------
// Table of contents

bool has_style_id(const std::set<std::string>* ids, std::string_view sid) {
  return ids && std::any_of(ids->begin(), ids->end(), [&](const std::string& h) { return h == sid; });
}

bool is_toc_style_id(std::optional<std::string_view> sid, const StylesMap* styles_map,
                     const std::set<std::string>* heading_sids) {
  if (!sid || sid->empty()) return false;
  if (has_style_id(heading_sids, *sid)) return false;
  static const re::Regex id_re(R"(^toc\s*\d*$)", re::IGNORECASE);
  if (id_re.match(*sid)) return true;
  std::string name;
  if (styles_map) {
    if (const StyleRecord* rec = styles_map->get(*sid); rec && rec->name) name = *rec->name;
  }
  if (name.empty()) return false;
  static const re::Regex name_re(R"(^toc\b)", re::IGNORECASE);
  if (name_re.match(name)) return true;
  if (text::contains(name, "目录")) return true;
  return text::contains(text::lower(name), "table of contents");
}

bool _para_in_toc(pugi::xml_node p, std::string_view text, const std::optional<std::string>& style,
                  const StylesMap* styles_map) {
  if (style && !style->empty() && is_toc_style_id(style, styles_map)) return true;
  bool by_field = false;
  walk_below(p, [&](pugi::xml_node n) {
    if (name_is(n, "w:instrText")) {
      std::string instr;
      append_char_data(instr, n);
      if (instr_names_toc(instr)) {
        by_field = true;
        return Visit::stop;
      }
      return Visit::skip;
    }
    return Visit::descend;
  });
  if (by_field) return true;
  return toc_line(text);
}

// ---------------------------------------------------------------------------------------------
// Paragraph records

std::string para_text(pugi::xml_node p) {
  std::string out;
  walk_below(p, [&](pugi::xml_node n) {
    if (name_is(n, "w:t")) {
      append_char_data(out, n);
      return Visit::skip;
    }
    return Visit::descend;
  });
  return out;
}

namespace {

// What the walk gathers for one paragraph before its record is built.
struct Pending {
  pugi::xml_node p;
  bool in_table = false;
  bool toc_field = false;
  pugi::xml_node first_run;
  std::string text;
};

// pugixml's own traversal is about twice as fast as stepping through the tree from outside. The
// paragraphs open on the way down form a stack (a text-box paragraph lies inside its anchor
// paragraph, and its text belongs to both); the enclosing w:tbl elements give table membership.
// Both stacks hold depths and are unwound when the walk comes back up to that depth.
struct ParagraphWalker : pugi::xml_tree_walker {
  std::vector<Pending> pending;
  std::vector<std::pair<int, size_t>> open;  // depth, index into pending
  std::vector<int> tables;                   // depths
  size_t open_without_run = 0;

  bool for_each(pugi::xml_node& n) override {
    if (n.type() != pugi::node_element) return true;
    const int d = depth();
    while (!open.empty() && open.back().first >= d) {
      if (!pending[open.back().second].first_run) --open_without_run;
      open.pop_back();
    }
    while (!tables.empty() && tables.back() >= d) tables.pop_back();

    const char* nm = n.name();
    if (nm[0] != 'w' || nm[1] != ':') return true;
    const char* local = nm + 2;
    if (eq(local, "p")) {
      open.emplace_back(d, pending.size());
      pending.push_back({n, !tables.empty(), false, {}, {}});
      ++open_without_run;
    } else if (eq(local, "t")) {
      for (const auto& o : open) append_char_data(pending[o.second].text, n);
    } else if (eq(local, "r")) {
      if (open_without_run > 0 && !holds_drawing(n)) {
        for (const auto& o : open) {
          if (!pending[o.second].first_run) pending[o.second].first_run = n;
        }
        open_without_run = 0;
      }
    } else if (eq(local, "tbl")) {
      tables.push_back(d);
    } else if (eq(local, "instrText")) {
      if (!open.empty()) {
        std::string instr;
        append_char_data(instr, n);
        if (instr_names_toc(instr)) {
          for (const auto& o : open) pending[o.second].toc_field = true;
        }
      }
    }
    return true;
  }
};

}  // namespace

std::vector<Paragraph> paragraphs(pugi::xml_node root, const StylesMap* styles_map) {
  ParagraphWalker walker;
  if (root) root.traverse(walker);
  std::vector<Pending>& pending = walker.pending;

  // A huge id is judged each time instead of being copied into the cache.
  std::unordered_map<std::string, bool> toc_style_cache;
  auto toc_style = [&](const std::string& sid) {
    if (sid.size() > 1024) return is_toc_style_id(sid, styles_map);
    auto it = toc_style_cache.find(sid);
    if (it == toc_style_cache.end()) it = toc_style_cache.emplace(sid, is_toc_style_id(sid, styles_map)).first;
    return it->second;
  };

  std::vector<Paragraph> out;
  out.reserve(pending.size());
  for (Pending& pd : pending) {
    Paragraph& rec = out.emplace_back();
    rec.text = std::move(pd.text);
    rec.elem = pd.p;
    if (pugi::xml_node ppr = pd.p.child("w:pPr")) {
      if (pugi::xml_node ps = ppr.child("w:pStyle")) rec.style = attr_of(ps, "w:val");
      rec.pPr = _ppr_to_dict(ppr);
    }
    if (pd.first_run) rec.rpr = _rpr_to_dict(pd.first_run.child("w:rPr"));
    rec.in_table = pd.in_table;
    rec.in_toc = (rec.style && !rec.style->empty() && toc_style(*rec.style)) || pd.toc_field || toc_line(rec.text);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Margins and tables

Json margins(pugi::xml_node root) {
  Json m = Json::object();
  pugi::xml_node sect;
  walk_below(root, [&](pugi::xml_node n) {
    if (name_is(n, "w:sectPr")) {
      sect = n;
      return Visit::stop;
    }
    return Visit::descend;
  });
  if (!sect) return m;
  pugi::xml_node pg = sect.child("w:pgMar");
  if (!pg) return m;
  for (const char* key : {"top", "bottom", "left", "right", "header", "footer", "gutter"}) {
    std::string qname = std::string("w:") + key;
    if (auto v = attr_of(pg, qname.c_str())) m[key] = *v;
  }
  return m;
}

Json body_section_margins(pugi::xml_node root) {
  Json m = Json::object();
  pugi::xml_node sect;
  for (pugi::xml_node s : xml::descendants(root, "w:sectPr")) {
    bool in_change = false;
    for (pugi::xml_node a = s.parent(); a; a = a.parent())
      if (name_is(a, "w:sectPrChange") || name_is(a, "w:pPrChange")) in_change = true;
    if (!in_change) sect = s;
  }
  pugi::xml_node pg = sect ? sect.child("w:pgMar") : pugi::xml_node();
  if (!pg) return m;
  for (const char* key : {"top", "bottom", "left", "right", "header", "footer", "gutter"}) {
    std::string qname = std::string("w:") + key;
    if (auto v = attr_of(pg, qname.c_str())) m[key] = *v;
  }
  return m;
}

std::vector<Json> tables(pugi::xml_node root) {
  std::vector<Json> out;
  walk_below(root, [&](pugi::xml_node tbl) {
    if (!name_is(tbl, "w:tbl")) return Visit::descend;
    Json edges = Json::object();
    if (pugi::xml_node borders = tbl.child("w:tblPr").child("w:tblBorders")) {
      for (const char* edge : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
        std::string qname = std::string("w:") + edge;
        pugi::xml_node e = borders.child(qname.c_str());
        if (!e) continue;
        auto v = attr_nonempty_of(e, "w:val");
        if (v && *v != "none") edges[edge] = *v;
      }
    }
    out.push_back(std::move(edges));
    return Visit::descend;
  });
  return out;
}

// ---------------------------------------------------------------------------------------------
// One style as a self-contained element

namespace {

void note_prefix(std::vector<std::string>& seen, std::string_view qname) {
  size_t colon = qname.find(':');
  std::string prefix = colon == std::string_view::npos ? std::string() : std::string(qname.substr(0, colon));
  if (prefix == "xml" || prefix == "xmlns") return;
  for (const std::string& s : seen) {
    if (s == prefix) return;
  }
  seen.push_back(std::move(prefix));
}

// Prefixes the element's names use, plus those its markup-compatibility attributes name: a
// reader rejects an mc:Ignorable that names an undeclared prefix.
void used_prefixes(pugi::xml_node n, std::vector<std::string>& seen) {
  auto one = [&](pugi::xml_node e) {
    note_prefix(seen, e.name());
    for (pugi::xml_attribute a : e.attributes()) {
      std::string_view an = a.name();
      if (an == "xmlns" || an.substr(0, 6) == "xmlns:") continue;
      note_prefix(seen, an);
      if (an == "mc:Ignorable" || an == "mc:MustUnderstand") {
        for (const std::string& tok : text::split_ws(a.value())) {
          if (tok != "xml" && tok != "xmlns") note_prefix(seen, tok + ":x");
        }
      } else if (an == "mc:ProcessContent" || an == "mc:PreserveElements" ||
                 an == "mc:PreserveAttributes") {
        for (const std::string& tok : text::split_ws(a.value())) {
          if (tok.find(':') != std::string::npos) note_prefix(seen, tok);
        }
      }
    }
  };
  one(n);
  walk_below(n, [&](pugi::xml_node e) {
    one(e);
    return Visit::descend;
  });
}

}  // namespace

std::string style_xml_from(pugi::xml_node styles_root, std::string_view sid) {
  for (pugi::xml_node st = styles_root.first_child(); st; st = st.next_sibling()) {
    if (!is_elem(st) || !name_is(st, "w:style")) continue;
    pugi::xml_attribute id = st.attribute("w:styleId");
    if (!id || std::string_view(id.value()) != sid) continue;

    pugi::xml_document tmp;
    pugi::xml_node copy = tmp.append_copy(st);
    std::vector<std::string> prefixes;
    used_prefixes(copy, prefixes);
    std::vector<std::pair<std::string, std::string>> decls;
    for (const std::string& prefix : prefixes) {
      std::string attr_name = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
      if (copy.attribute(attr_name.c_str())) continue;
      if (auto uri = xml::lookup_namespace(st, prefix)) decls.emplace_back(attr_name, *uri);
    }
    for (auto it = decls.rbegin(); it != decls.rend(); ++it) {
      copy.prepend_attribute(it->first.c_str()).set_value(it->second.c_str());
    }
    return xml::serialize_node(copy);
  }
  return {};
}

std::string style_xml(const fs::path& path, std::string_view sid) {
  reg_ns();
  zip::Reader z = open_docx(path);
  std::optional<xml::Document> d = read_part(z, "word/styles.xml");
  if (!d) return {};
  return style_xml_from(d->root(), sid);
}

// ---------------------------------------------------------------------------------------------
// Fonts

const std::set<std::string, std::less<>> _CJK_FONT_NAMES = {
    // Chinese spellings
    "仿宋", "华文中宋", "华文仿宋", "华文宋体", "华文楷体", "华文黑体", "姚体", "宋体", "幼圆", "微软雅黑",
    "微软雅黑 light", "思源宋体", "思源黑体", "文泉驿", "新宋体", "方正书宋", "方正仿宋", "方正楷体",
    "方正黑体", "楷体", "琥珀", "等线", "苹方", "隶书", "黑体",
    // Latin spellings
    "dengxian", "fangsong", "fangsong gbk", "fangzheng", "fzshusong", "heiti sc", "kaiti", "kaiti sc",
    "microsoft yahei", "microsoft yahei light", "noto sans cjk", "noto serif cjk", "nsimsun",
    "pingfang sc", "pingfang tc", "simhei", "simsun", "songti sc", "source han sans",
    "source han serif", "stfangsong", "stheiti", "stkaiti", "stsong", "stxihei", "stzhongsong",
    "yahei"};

bool is_cjk_font(const std::optional<std::string>& name) {
  static const std::string_view keywords[] = {
      "song",    "hei",      "kai",   "fang",   "simsun",   "simhei",     "yahei",
      "kaiti",   "fangsong", "stzhongsong", "stkaiti", "stsong", "stxihei", "pingfang",
      "source han", "noto serif cjk", "noto sans cjk", "dengxian"};
  if (!name || name->empty()) return false;
  std::string trimmed = text::strip(*name);
  if (trimmed.empty()) return false;
  std::string low = text::lower(trimmed);
  if (_CJK_FONT_NAMES.count(low)) return true;
  for (std::string_view k : keywords) {
    if (low.find(k) != std::string::npos) return true;
  }
  return false;
}

std::optional<std::string> normalize_en_font(const std::optional<std::string>& name) {
  if (is_cjk_font(name)) return std::nullopt;
  return name;
}

}  // namespace dorvane::docxutils
