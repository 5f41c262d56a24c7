#include "core/docxutils/comments.hpp"

#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "base/error.hpp"
#include "base/text.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/parts.hpp"
#include "core/docxutils/toc.hpp"

namespace dorvane::docxutils {

namespace {

constexpr const char* kContentTypesMember = "[Content_Types].xml";
constexpr const char* kDocRelsMember = "word/_rels/document.xml.rels";

// The declarations Word writes on a new comments part; mc:Ignorable names only prefixes declared
// here.
const std::vector<std::pair<std::string, std::string>>& comments_root_namespaces() {
  static const std::vector<std::pair<std::string, std::string>> ns = {
      {"wpc", "http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas"},
      {"mc", xml::ns::MC},
      {"o", "urn:schemas-microsoft-com:office:office"},
      {"r", xml::ns::R},
      {"m", "http://schemas.openxmlformats.org/officeDocument/2006/math"},
      {"v", "urn:schemas-microsoft-com:vml"},
      {"wp14", "http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing"},
      {"wp", xml::ns::WP},
      {"w10", "urn:schemas-microsoft-com:office:word"},
      {"w", xml::ns::W},
      {"w14", "http://schemas.microsoft.com/office/word/2010/wordml"},
      {"w15", "http://schemas.microsoft.com/office/word/2012/wordml"},
      {"wpg", "http://schemas.microsoft.com/office/word/2010/wordprocessingGroup"},
      {"wpi", "http://schemas.microsoft.com/office/word/2010/wordprocessingInk"},
      {"wne", "http://schemas.microsoft.com/office/word/2006/wordml"},
      {"wps", "http://schemas.microsoft.com/office/word/2010/wordprocessingShape"},
  };
  return ns;
}

xml::Document new_comments_root() {
  xml::Document d = xml::make("w:comments", comments_root_namespaces());
  xml::set_attr(d.root(), "mc:Ignorable", "w14 w15 wp14");
  return d;
}

// A tree that uses w: without declaring it (a strict-namespace document whose own prefix was
// renamed away) would serialise to a part no reader accepts.
void ensure_w_declared(pugi::xml_node node) {
  if (!node) return;
  // Loading declares the canonical prefixes on the root: asked there first, a paragraph deep in
  // nested content controls costs no walk up per comment.
  pugi::xml_node doc_elem = node.root().first_child();
  while (doc_elem && doc_elem.type() != pugi::node_element) doc_elem = doc_elem.next_sibling();
  if (std::strcmp(doc_elem.attribute("xmlns:w").value(), xml::ns::W) == 0) return;
  if (xml::lookup_namespace(node, "w")) return;
  pugi::xml_node top = node;
  while (top.parent() && top.parent().type() == pugi::node_element) top = top.parent();
  top.append_attribute("xmlns:w").set_value(xml::ns::W);
}

// Whether p is the first paragraph of a block content control: its first content, or the first
// paragraph of a table, control or cell that is. LibreOffice turns the content up to a comment
// reference in such a paragraph into the control's own field and loses it (text and comment), but
// keeps a reference that comes before the text. Each step up is a first child, so the walks of all
// paragraphs together visit each element at most once.
bool opens_content_control(pugi::xml_node p) {
  static const char* const kContent[] = {"w:p", "w:tbl", "w:tr", "w:tc", "w:sdt", "w:customXml"};
  auto is_content = [](pugi::xml_node n) {
    for (const char* k : kContent)
      if (std::strcmp(n.name(), k) == 0) return true;
    return false;
  };
  for (pugi::xml_node n = p; n.parent(); n = n.parent()) {
    for (pugi::xml_node s = n.previous_sibling(); s; s = s.previous_sibling())
      if (s.type() == pugi::node_element && is_content(s)) return false;
    const pugi::xml_node up = n.parent();
    if (std::strcmp(up.name(), "w:sdtContent") == 0) return true;
    if (!is_content(up)) return false;
  }
  return false;
}

// The tree of a package part an earlier step of this run replaced, else the source's part.
std::optional<xml::Document> current_part(const zip::Reader& z, const PartMap& replacements,
                                          const char* name) {
  if (const std::string* text = replacements.get(name)) return xml::parse(*text, name);
  return _read_zip_xml(z, name);
}

}  // namespace

std::vector<CommentRec> comments_from_xml(pugi::xml_node comments_root) {
  std::vector<CommentRec> out;
  for (pugi::xml_node c = comments_root.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element || std::strcmp(c.name(), "w:comment") != 0) continue;
    CommentRec rec;
    if (pugi::xml_attribute id = c.attribute("w:id")) rec.id = id.value();
    rec.author = c.attribute("w:author").value();
    std::string joined;
    for (pugi::xml_node t : xml::descendants(c, "w:t")) joined += xml::node_text(t);
    rec.text = text::strip(joined);
    out.push_back(std::move(rec));
  }
  return out;
}

void read_comment_anchors(std::vector<CommentRec>& list, pugi::xml_node doc_root, const StylesMap* styles) {
  if (list.empty() || !doc_root) return;
  auto holder = [](pugi::xml_node n) {
    for (pugi::xml_node a = n.parent(); a; a = a.parent())
      if (std::strcmp(a.name(), "w:p") == 0) return a;
    return pugi::xml_node();
  };
  std::map<std::string, pugi::xml_node> at_start, at_ref;
  xml::scan_elements(doc_root, [&](pugi::xml_node n) {
    const bool start = std::strcmp(n.name(), "w:commentRangeStart") == 0;
    if (start || std::strcmp(n.name(), "w:commentReference") == 0) {
      if (pugi::xml_node p = holder(n)) (start ? at_start : at_ref).emplace(n.attribute("w:id").value(), p);
      return xml::Visit::skip;
    }
    return xml::Visit::descend;
  });
  for (CommentRec& c : list) {
    if (!c.id) continue;
    auto it = at_start.find(*c.id);
    if (it == at_start.end() && (it = at_ref.find(*c.id)) == at_ref.end()) continue;
    const pugi::xml_node p = it->second;
    std::string t = text::strip(para_text(p));
    if (_is_toc_para(p, styles, nullptr) || _para_in_toc(p, t, _cur_style_id(p), styles)) continue;
    c.anchor_text = std::move(t);
  }
}

std::vector<CommentRec> comments(const std::filesystem::path& path) {
  zip::Reader z = open_docx(path);
  std::optional<xml::Document> d = _read_zip_xml(z, comments_part_name(z));
  if (!d) return {};
  return comments_from_xml(d->root());
}

std::optional<xml::Document> _read_zip_xml(const zip::Reader& z, std::string_view name) {
  return read_part(z, name);
}

long long max_comment_id(const zip::Reader& z) {
  std::optional<xml::Document> d = _read_zip_xml(z, comments_part_name(z));
  long long best = -1;
  if (!d) return best;
  for (pugi::xml_node c : xml::children(d->root(), "w:comment")) {
    pugi::xml_attribute id = c.attribute("w:id");
    if (!id) continue;
    if (auto v = text::to_int(id.value()); v && *v > best) best = *v;
  }
  return best;
}

namespace {
constexpr long long kMaxCommentId = 2147483647;  // Word reads ids as 32-bit numbers
}

CommentIds::CommentIds(const zip::Reader& z) {
  if (std::optional<xml::Document> d = _read_zip_xml(z, comments_part_name(z))) {
    for (pugi::xml_node c : xml::children(d->root(), "w:comment")) {
      if (auto v = text::to_int(c.attribute("w:id").value()); v && *v >= 0 && *v <= kMaxCommentId) used_.insert(*v);
    }
  }
  cursor_ = used_.empty() ? 0 : *used_.rbegin() + 1;
}

long long CommentIds::next() {
  for (;;) {
    while (cursor_ <= kMaxCommentId && used_.count(cursor_)) ++cursor_;
    if (cursor_ <= kMaxCommentId) break;
    if (wrapped_) throw Error("无法添加批注：文档中的批注编号已用尽");
    wrapped_ = true;
    cursor_ = 0;
  }
  used_.insert(cursor_);
  return cursor_++;
}

xml::Document _ensure_comments_xml(const zip::Reader& z) {
  if (std::optional<xml::Document> d = _read_zip_xml(z, comments_part_name(z))) return std::move(*d);
  return new_comments_root();
}

void _ensure_content_types_comments(pugi::xml_node ct_root, std::string_view part) {
  const std::string part_name = "/" + std::string(part);
  for (pugi::xml_node o : xml::children(ct_root, "Override")) {
    if (part_name == o.attribute("PartName").value()) return;
  }
  pugi::xml_node o = ct_root.append_child("Override");
  o.append_attribute("PartName").set_value(part_name.c_str());
  o.append_attribute("ContentType").set_value(COMMENTS_CT.c_str());
}

std::optional<std::string> _ensure_doc_rels_comments(pugi::xml_node rels_root) {
  std::set<std::string> used;
  bool has_comments_rel = false;
  for (pugi::xml_node r : xml::children(rels_root, "Relationship")) {
    std::string id = r.attribute("Id").value();
    if (!id.empty()) used.insert(id);
    if (COMMENTS_REL == r.attribute("Type").value()) {
      has_comments_rel = true;
      if (!id.empty()) return id;
    }
  }
  if (has_comments_rel) return std::nullopt;
  std::string id;
  for (long long n = 1;; ++n) {
    id = "rId" + std::to_string(n);
    if (!used.count(id)) break;
  }
  pugi::xml_node r = rels_root.append_child("Relationship");
  r.append_attribute("Id").set_value(id.c_str());
  r.append_attribute("Type").set_value(COMMENTS_REL.c_str());
  r.append_attribute("Target").set_value("comments.xml");
  return id;
}

xml::Document ensure_comments_part(const zip::Reader& z, PartMap& replacements) {
  reg_ns();
  const std::string part = comments_part_name(z);
  std::optional<xml::Document> croot;
  if (const std::string* text = replacements.get(part)) {
    try {
      croot = xml::parse(*text, part);
    } catch (const Error&) {
      // An unusable entry of this run gives way to the source's part.
    }
  }
  if (!croot) croot = _ensure_comments_xml(z);
  ensure_w_declared(croot->root());

  // Both parts are built before either is stored, so a failure leaves the map as it was.
  std::optional<xml::Document> ct = current_part(z, replacements, kContentTypesMember);
  if (!ct) ct = xml::make("Types", {{"", CT_NS}});
  _ensure_content_types_comments(ct->root(), part);
  std::string ct_text = to_doc_xml(*ct);

  std::optional<xml::Document> rels = current_part(z, replacements, kDocRelsMember);
  if (!rels) rels = xml::make("Relationships", {{"", REL_NS}});
  _ensure_doc_rels_comments(rels->root());
  std::string rels_text = to_doc_xml(*rels);

  replacements.set(kContentTypesMember, std::move(ct_text));
  replacements.set(kDocRelsMember, std::move(rels_text));
  return std::move(*croot);
}

std::string utc_date_text(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

void add_comment_marker(pugi::xml_node para_elem, long long comment_id, std::string_view comment_text,
                        pugi::xml_node comments_root, std::string_view author,
                        std::string_view initials) {
  reg_ns();
  ensure_w_declared(para_elem);
  ensure_w_declared(comments_root);
  const std::string cid = std::to_string(comment_id);

  // The range spans the paragraph's content; the reference run follows its end, as Word writes it,
  // except in a paragraph that opens a content control: there it comes first, before the range.
  pugi::xml_node ppr = para_elem.child("w:pPr");
  const bool ref_first = opens_content_control(para_elem);
  pugi::xml_node ref_run = !ref_first                 ? para_elem.append_child("w:r")
                           : ppr                      ? para_elem.insert_child_after("w:r", ppr)
                                                      : para_elem.prepend_child("w:r");
  ref_run.append_child("w:rPr").append_child("w:rStyle").append_attribute("w:val").set_value("CommentReference");
  ref_run.append_child("w:commentReference").append_attribute("w:id").set_value(cid.c_str());

  pugi::xml_node start = ref_first ? para_elem.insert_child_after("w:commentRangeStart", ref_run)
                         : ppr     ? para_elem.insert_child_after("w:commentRangeStart", ppr)
                                   : para_elem.prepend_child("w:commentRangeStart");
  start.append_attribute("w:id").set_value(cid.c_str());

  pugi::xml_node end = ref_first ? para_elem.append_child("w:commentRangeEnd")
                                 : para_elem.insert_child_before("w:commentRangeEnd", ref_run);
  end.append_attribute("w:id").set_value(cid.c_str());

  const std::string safe_author = text::xml_safe(author);
  const std::string safe_initials = text::xml_safe(initials);
  const std::string safe_text = text::xml_safe(comment_text);
  const std::string date = utc_date_text(std::time(nullptr));

  pugi::xml_node c = comments_root.append_child("w:comment");
  c.append_attribute("w:id").set_value(cid.c_str());
  c.append_attribute("w:author").set_value(safe_author.c_str());
  c.append_attribute("w:date").set_value(date.c_str());
  c.append_attribute("w:initials").set_value(safe_initials.c_str());
  pugi::xml_node t = c.append_child("w:p").append_child("w:r").append_child("w:t");
  t.append_attribute("xml:space").set_value("preserve");
  t.append_child(pugi::node_pcdata).set_value(safe_text.c_str());
}

}  // namespace dorvane::docxutils
