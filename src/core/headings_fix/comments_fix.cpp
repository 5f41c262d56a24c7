#include "core/headings_fix/comments_fix.hpp"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "base/text.hpp"
#include "core/docxutils/captions.hpp"
#include "core/docxutils/comments.hpp"
#include "core/docxutils/parts.hpp"
#include "core/docxutils/package.hpp"
#include "core/headings_fix/record_text.hpp"

namespace dorvane::headings_fix {

namespace {

const std::string KEYWORDS_NOTE_TEXT =
    "关键词：此行格式未自动修改。请对照学校模板核对\"关键词：\"标签的加粗设置（一般标签加粗、具体关键词内容不加粗）。";
const std::string APPENDIX_NOTE_TEXT =
    "附录：已按模板修正标题格式。附录正文格式各异（数据表/图片/问卷等），软件不自动修改，请对照学校要求自行处理。";
const std::string SUSPECTED_DEFAULT_TEXT =
    "此段紧邻表格/图片且字号较小，可能是题注或来源说明，已保留原格式，请确认";

// How each of the program's own comment texts begins; a comment that begins otherwise was written
// by a person, even under the program's author name.
const std::vector<std::string>& own_text_starts() {
  static const std::vector<std::string> starts = {
      "标题样式：", "正文格式：按模板统一字体/字号/缩进/行距", "图片处理：", "参考文献条目：", "参考文献标题：",
      "自动编号已转为正文（移除 numPr，保留文字）", "标点修正：半角→全角（", "题注格式：按模板修正",
      "脚注格式：按模板修正", "页边距：按模板修正为 ", "此段紧邻表格/图片", "此段", APPENDIX_NOTE_TEXT,
      KEYWORDS_NOTE_TEXT, "格式修正：按模板调整", "正文格式：", "题注格式：", "脚注格式：", "页边距：",
      "自动编号已改为文字", "页面标题格式：", "格式要求：", "样式更新：", "标题格式：", "页面正文格式：",
      "关键词行格式："};
  return starts;
}

bool reads_as_own(const std::string& body) {
  for (const auto& s : own_text_starts())
    if (text::starts_with(body, s)) return true;
  return false;
}

// The program's own texts that say a line was left as it was; every other own text tells of a change.
bool tells_left_alone(const std::string& body) {
  return body == KEYWORDS_NOTE_TEXT || body == APPENDIX_NOTE_TEXT || text::starts_with(body, "此段");
}

std::string first_of(const std::string& a, const std::string& b) { return !a.empty() ? a : b; }

std::string comment_text(pugi::xml_node c) {
  std::string s;
  for (pugi::xml_node t : xml::descendants(c, "w:t")) s += t.text().get();
  return s;
}

std::string local(std::string_view qname) {
  const size_t c = qname.find(':');
  return std::string(c == std::string_view::npos ? qname : qname.substr(c + 1));
}

std::optional<std::string> attr_local(pugi::xml_node n, std::string_view lname) {
  for (pugi::xml_attribute a : n.attributes())
    if (local(a.name()) == lname) return std::string(a.value());
  return std::nullopt;
}

// Removes the elements of local name `elem` whose attribute `attr` is in `keys`; collects the
// value of `collect` of each removed one.
void drop_by_attr(pugi::xml_node root, std::string_view elem, std::string_view attr,
                  const std::unordered_set<std::string>& keys, std::string_view collect,
                  std::unordered_set<std::string>* collected) {
  std::vector<pugi::xml_node> doomed;
  xml::walk(root, [&](pugi::xml_node n) {
    if (n.type() != pugi::node_element || local(n.name()) != elem) return true;
    auto v = attr_local(n, attr);
    if (v && keys.count(*v)) {
      doomed.push_back(n);
      if (collected) {
        if (auto c = attr_local(n, collect)) collected->insert(*c);
      }
    }
    return true;
  });
  for (pugi::xml_node n : doomed) n.parent().remove_child(n);
}

}  // namespace

std::string _comment_base_name(const std::optional<std::string>& author) {
  return author && !author->empty() ? *author : DEFAULT_COMMENT_AUTHOR;
}

bool _is_hint_kind(const std::string& kind) {
  return text::ends_with(kind, "_note") || kind == "suspected_caption";
}

bool _is_note_only(const Change& c) { return _is_hint_kind(c.kind) && c.old.empty() && c.new_.empty(); }

bool _changes_nothing(const Change& c) { return c.kind == "suspected_caption"; }

bool _says_left_alone(const Change& c) { return c.kind == "keywords_note" || _changes_nothing(c); }

namespace {

const char* const kLevelWords[] = {"", "一级", "二级", "三级", "四级"};

// "当前为 …；学校要求 …": what is wrong, then what the school asks (the requirement as the profile
// states it). A side without a value is left out.
std::string now_and_wanted(const std::string& now, const std::string& wanted) {
  std::string s;
  if (!now.empty()) s = "当前为 " + now;
  if (!wanted.empty()) s += (s.empty() ? "" : "；") + std::string("学校要求 ") + wanted;
  return s.empty() ? "按学校模板调整" : s;
}

}  // namespace

namespace {

// What a formatting record changed, before → after in words; its requirement where the record
// was made without its paragraph's look (a pass run on its own).
std::string what_changed(const Change& c) {
  if (c.before) {
    const std::string w = change_words(c);
    return w.empty() ? "按学校模板调整" : w;
  }
  return now_and_wanted(c.old, c.new_);
}

}  // namespace

std::string _comment_text_for_change(const Change& c) {
  const std::string& k = c.kind;
  const std::string shown = first_of(c.new_name, c.new_);
  if (k == "heading" && c.before) {
    const std::string level = c.level >= 1 && c.level <= 4 ? kLevelWords[c.level] : "";
    std::string summary = c.new_;
    if (const size_t cut = summary.find("（"); cut != std::string::npos) summary = summary.substr(0, cut);
    return "标题格式：" + level + "标题设为 " + summary + "：" + what_changed(c);
  }
  if (k == "heading") {
    const std::string level = c.level >= 1 && c.level <= 4 ? kLevelWords[c.level] : "";
    std::string s = "标题样式：当前为「" + first_of(c.old, "无样式") + "」；学校要求" + level + "标题使用「" + shown +
                    "」样式（套用后可生成目录）";
    if (c.note && !c.note->empty()) s += "；" + *c.note;
    return s;
  }
  if (k == "body") return "正文格式：" + what_changed(c);
  if (k == "image") return "图片处理：" + (c.before ? what_changed(c) : shown);
  if (k == "reference") return "参考文献条目：" + what_changed(c);
  if (k == "reference_heading") return "参考文献标题：" + what_changed(c);
  if (k == "numbering") return "自动编号已改为文字（编号内容不变）";
  if (k == "punctuation") return "标点修正：半角→全角（" + std::to_string(c.count.value_or(0)) + "处）";
  if (k == "table_caption" || k == "figure_caption" || k == "table_note" || k == "figure_note")
    return "题注格式：" + what_changed(c);
  if (k == "footnote") return "脚注格式：" + what_changed(c);
  if (k == "margin") return "页边距：" + c.text + " " + c.old + " → " + c.new_;
  if (k == "suspected_caption") return c.note && !c.note->empty() ? *c.note : SUSPECTED_DEFAULT_TEXT;
  if (k == "appendix_note") return APPENDIX_NOTE_TEXT;
  if (k == "keywords_note") return KEYWORDS_NOTE_TEXT;
  if (k == "restyled") {
    if (c.before) return "样式更新：此段所用的样式已按学校模板更新：" + what_changed(c);
    return "样式更新：此段所用的「" + c.old + "」样式已按学校模板更新，格式随之改变，请核对";
  }
  if (k == "structural_title") return "页面标题格式：" + what_changed(c);
  if (k == "structural") return "页面正文格式：" + what_changed(c);
  if (k == "keywords") return "关键词行格式：" + what_changed(c);
  return "格式要求：" + what_changed(c);
}

std::string _initials_for(const std::optional<std::string>& author) {
  const std::string s = text::strip(_comment_base_name(author));
  if (s.empty()) return "DRVN";
  return text::slice(s, 0, 2);
}

namespace {

// The thesis's comments part; none where it is missing or unreadable (its comments then tell nothing).
std::optional<xml::Document> read_comments(const zip::Reader& z) {
  try {
    return docxutils::_read_zip_xml(z, docxutils::comments_part_name(z));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::set<std::string> _existing_comment_texts(const zip::Reader& z, pugi::xml_node p) {
  std::set<std::string> out;
  std::unordered_set<std::string> ids;
  for (pugi::xml_node r : xml::descendants(p, "w:commentReference"))
    if (auto id = xml::attr(r, "w:id")) ids.insert(*id);
  if (ids.empty()) return out;
  const std::optional<xml::Document> doc = read_comments(z);
  if (!doc) return out;
  for (pugi::xml_node c : xml::children(doc->root(), "w:comment")) {
    auto id = xml::attr(c, "w:id");
    if (id && ids.count(*id)) out.insert(comment_text(c));
  }
  return out;
}

docxutils::NodeSet _lines_told_changed(const zip::Reader& z, pugi::xml_node root) {
  docxutils::NodeSet out;
  const std::optional<xml::Document> doc = read_comments(z);
  if (!doc) return out;
  std::unordered_set<std::string> ids;
  for (pugi::xml_node c : xml::children(doc->root(), "w:comment")) {
    const std::string body = comment_text(c);
    auto id = xml::attr(c, "w:id");
    if (id && reads_as_own(body) && !tells_left_alone(body)) ids.insert(*id);
  }
  if (ids.empty()) return out;
  for (pugi::xml_node r : xml::descendants(root, "w:commentReference")) {
    auto id = xml::attr(r, "w:id");
    if (!id || !ids.count(*id)) continue;
    pugi::xml_node p = r.parent();
    while (p && std::string_view(p.name()) != "w:p") p = p.parent();
    if (p) out.insert(p);
  }
  return out;
}

void _detach_elem(pugi::xml_node root, pugi::xml_node el) {
  if (!el || el == root) return;
  for (pugi::xml_node up = el.parent(); up; up = up.parent()) {
    if (up == root) {
      el.parent().remove_child(el);
      return;
    }
  }
}

long long _strip_our_comments(const zip::Reader& z, pugi::xml_node root, docxutils::PartMap& replacements,
                              const std::optional<std::string>& author) {
  std::optional<xml::Document> doc;
  try {
    doc = docxutils::_read_zip_xml(z, docxutils::comments_part_name(z));
  } catch (const std::exception&) {
    return 0;
  }
  if (!doc) return 0;
  const std::string base = _comment_base_name(author);
  std::unordered_set<std::string> ids, para_ids;
  std::vector<pugi::xml_node> doomed;
  for (pugi::xml_node c : xml::children(doc->root(), "w:comment")) {
    const std::string who = xml::attr(c, "w:author").value_or("");
    if (who != base && !text::starts_with(who, base + "·")) continue;
    if (!reads_as_own(comment_text(c))) continue;
    auto id = xml::attr(c, "w:id");
    if (!id) continue;
    ids.insert(*id);
    doomed.push_back(c);
    for (pugi::xml_node p : xml::descendants(c, "w:p"))
      if (auto pid = attr_local(p, "paraId")) para_ids.insert(*pid);
  }
  if (ids.empty()) return 0;
  for (pugi::xml_node c : doomed) c.parent().remove_child(c);
  replacements.set(docxutils::comments_part_name(z), docxutils::to_doc_xml(*doc));

  // Marks may stand outside paragraphs too (body-level ranges, ranges across paragraphs).
  std::vector<pugi::xml_node> marks;
  xml::walk(root, [&](pugi::xml_node n) {
    if (n.type() != pugi::node_element) return true;
    const std::string_view nm = n.name();
    if (nm == "w:commentRangeStart" || nm == "w:commentRangeEnd" || nm == "w:commentReference") {
      auto id = xml::attr(n, "w:id");
      if (id && ids.count(*id)) marks.push_back(n);
    }
    return true;
  });
  for (pugi::xml_node m : marks) _detach_elem(root, m);

  // Word's companion parts address a comment by the paraId of its paragraphs (and a durable id).
  if (!para_ids.empty()) {
    std::unordered_set<std::string> durable;
    struct Companion {
      const char* part;
      const char* elem;
      const char* attr;
      bool collect;
    };
    const Companion parts[] = {{"word/commentsExtended.xml", "commentEx", "paraId", false},
                               {"word/commentsIds.xml", "commentId", "paraId", true}};
    for (const auto& cp : parts) {
      std::optional<xml::Document> d;
      try {
        d = docxutils::_read_zip_xml(z, cp.part);
      } catch (const std::exception&) {
        continue;
      }
      if (!d) continue;
      drop_by_attr(d->root(), cp.elem, cp.attr, para_ids, "durableId", cp.collect ? &durable : nullptr);
      replacements.set(cp.part, docxutils::to_doc_xml(*d));
    }
    std::optional<xml::Document> ext;
    try {
      ext = docxutils::_read_zip_xml(z, "word/commentsExtensible.xml");
    } catch (const std::exception&) {
    }
    if (ext && !durable.empty()) {
      drop_by_attr(ext->root(), "commentExtensible", "durableId", durable, "", nullptr);
      replacements.set("word/commentsExtensible.xml", docxutils::to_doc_xml(*ext));
    }
  }
  return static_cast<long long>(ids.size());
}

long long _apply_comments(const zip::Reader& z, pugi::xml_node root, const std::vector<Change>& changes,
                          docxutils::PartMap& replacements, const std::optional<std::string>& author,
                          const docxutils::NodeSet& told_changed) {
  (void)root;
  std::vector<const Change*> kept;
  // A comment on a paragraph with nothing in it points at nothing the student can see.
  // A line an earlier run changed, its comment kept or removed, was not "left as it was".
  for (const Change& c : changes)
    if (c._para && (!text::strip(docxutils::para_text(c._para)).empty() || docxutils::_has_image(c._para)) &&
        !(_says_left_alone(c) && told_changed.count(c._para)))
      kept.push_back(&c);
  if (kept.empty()) return 0;
  xml::Document comments = docxutils::ensure_comments_part(z, replacements);
  docxutils::CommentIds ids(z);
  // The source's comment texts by id, read once: a hint is not repeated where it already stands.
  std::unordered_map<std::string, std::string> source_texts;
  bool source_read = false;
  auto already_there = [&](pugi::xml_node p, const std::string& txt) {
    if (!source_read) {
      source_read = true;
      try {
        if (auto doc = docxutils::_read_zip_xml(z, docxutils::comments_part_name(z)))
          for (pugi::xml_node c : xml::children(doc->root(), "w:comment"))
            if (auto id = xml::attr(c, "w:id")) source_texts.emplace(*id, comment_text(c));
      } catch (const std::exception&) {
      }
    }
    for (pugi::xml_node r : xml::descendants(p, "w:commentReference")) {
      auto id = xml::attr(r, "w:id");
      if (!id) continue;
      auto it = source_texts.find(*id);
      if (it != source_texts.end() && it->second == txt) return true;
    }
    return false;
  };
  const std::string base = _comment_base_name(author);
  const std::string hint_author = base + "·提示";
  const std::string initials = _initials_for(author);
  long long count = 0;
  for (const Change* c : kept) {
    const std::string txt = _comment_text_for_change(*c);
    if (_is_hint_kind(c->kind)) {
      if (already_there(c->_para, txt)) continue;
      docxutils::add_comment_marker(c->_para, ids.next(), txt, comments.root(), hint_author, initials);
    } else {
      docxutils::add_comment_marker(c->_para, ids.next(), txt, comments.root(), base, initials);
    }
    ++count;
  }
  replacements.set(docxutils::comments_part_name(z), docxutils::to_doc_xml(comments));
  return count;
}

}  // namespace dorvane::headings_fix
