#include "core/headings_fix/style_defs.hpp"

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/heading_styles.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/writer.hpp"
#include "core/docxutils/schema.hpp"
#include "core/docxutils/values.hpp"
#include "core/format_profile/profile_view.hpp"
#include "core/headings_fix/para_writer.hpp"
#include "core/docxutils/on_off.hpp"

namespace dorvane::headings_fix {

namespace {



Json build_need_defs(const Json& profile) {
  Json need = Json::object();
  const Json& hs = format_profile::map_at(profile, "headingStyles");
  for (auto it = hs.begin(); it != hs.end(); ++it) {
    const Json& v = it.value();
    if (!v.is_object()) continue;
    const std::string sid = format_profile::text_at(v, "styleId");
    std::string x = format_profile::text_at(v, "xml");
    if (sid.empty() || x.empty()) continue;
    if (v.contains("outline_level") && v["outline_level"].is_number_integer())
      x = inject_outline(x, v["outline_level"].get<int>());
    std::string key;
    if (v.contains("level") && v["level"].is_number_integer()) key = std::to_string(v["level"].get<long long>());
    else if (v.contains("level") && v["level"].is_string()) key = v["level"].get<std::string>();
    const Json& req = format_profile::level_requirement(profile, key);
    const bool zero_chars = req.contains("indent_chars") && req["indent_chars"].is_number() &&
                            req["indent_chars"].get<double>() == 0.0;
    if (format_profile::text_at(req, "indent_type") == "none" || zero_chars) x = _zero_indent_in_style_xml(x);
    need[sid] = x;
  }
  return need;
}

// A template heading definition as the thesis gets it: under the thesis's id for that style, and
// based on (and followed by) styles that mean in the thesis what they meant in the template. A
// reference to another template heading follows that heading's new id; one to a style the thesis
// lacks, holds as a style of another type (a character style "a0", say), now holds a template
// heading (the template's body style, whose id the thesis gives a heading) or numbers its
// paragraphs goes to the thesis's default paragraph style.
std::string def_for_copy(const std::string& def, const std::string& id,
                         const std::map<std::string, std::string>& copy_id, const std::set<std::string>& copy_ids,
                         const docxutils::DocFormat& fmt, const std::string& default_para) {
  xml::Document d = xml::parse(def, "样式定义");
  pugi::xml_node st = d.root();
  const std::string own_type = xml::attr(st, "w:type").value_or("paragraph");
  auto same_type = [&](const std::string& sid) {
    auto it = fmt.style_nodes.find(sid);
    return it != fmt.style_nodes.end() && xml::attr(it->second, "w:type").value_or("paragraph") == own_type;
  };
  // A style that numbers its paragraphs is a list's (the thesis's 「参考文献」 under the id of the
  // template's body style): a heading based on it would show the list's numbers and indent.
  auto numbers = [&](std::string sid) {
    std::set<std::string> seen;
    while (seen.insert(sid).second) {
      auto it = fmt.style_nodes.find(sid);
      if (it == fmt.style_nodes.end()) return false;
      if (auto n = xml::attr(xml::child(xml::child(xml::child(it->second, "w:pPr"), "w:numPr"), "w:numId"), "w:val"))
        return text::to_int(*n).value_or(0) != 0;
      sid = xml::attr(xml::child(it->second, "w:basedOn"), "w:val").value_or("");
    }
    return false;
  };
  xml::set_attr(st, "w:styleId", id);
  for (const char* ref : {"w:basedOn", "w:next"}) {
    pugi::xml_node r = xml::child(st, ref);
    const std::optional<std::string> v = xml::attr(r, "w:val");
    if (!v) continue;
    std::string to = *v;
    if (auto m = copy_id.find(*v); m != copy_id.end()) to = m->second;
    else if (copy_ids.count(*v) || !same_type(*v) || (*v != default_para && numbers(*v))) to = default_para;
    if (std::string_view(ref) == "w:basedOn" && to == id) to = default_para == id ? std::string() : default_para;
    if (to.empty()) st.remove_child(r);
    else xml::set_attr(r, "w:val", to);
  }
  return xml::serialize_node(st);
}

}  // namespace

bool _usable_style_def(const std::string& sid, const Json& x) {
  if (!x.is_string()) return false;
  try {
    xml::Document d = xml::parse(x.get<std::string>(), "style");
    pugi::xml_node r = d.root();
    return std::string_view(r.name()) == "w:style" && xml::attr(r, "w:styleId") == sid;
  } catch (const std::exception&) {
    return false;
  }
}

SourceStyles source_styles(const docxutils::DocFormat& fmt) {
  SourceStyles s;
  if (!fmt.styles_doc) return s;
  for (pugi::xml_node st : xml::children(fmt.styles_doc->root(), "w:style"))
    if (auto id = xml::attr(st, "w:styleId")) s.ids.insert(*id);
  s.default_para = docxutils::default_paragraph_style(fmt.styles_doc->root()).value_or("");
  return s;
}

Json template_style_defs(const Json& profile, std::map<int, std::string>& style_for,
                         const docxutils::StylesMap& styles_map, const docxutils::DocFormat& fmt) {
  const Json need = build_need_defs(profile);
  // Each template style goes in under the id the thesis knows it by, never over another style.
  std::map<std::string, std::string> copy_id;
  for (auto& [level, sid] : style_for) {
    const std::string name = format_profile::text_at(format_profile::heading_style(profile, level), "name");
    const std::string id = docxutils::_resolve_heading_style(sid, &styles_map, Json(level), name).value_or(sid);
    copy_id.emplace(sid, id);
    sid = id;
  }
  std::set<std::string> copy_ids;
  for (const auto& [from, to] : copy_id)
    if (need.contains(from)) copy_ids.insert(to);
  const std::string default_para = source_styles(fmt).default_para;
  Json defs = Json::object();
  for (auto it = need.begin(); it != need.end(); ++it) {
    auto m = copy_id.find(it.key());
    const std::string id = m == copy_id.end() ? it.key() : m->second;
    if (defs.contains(id)) continue;
    defs[id] = _usable_style_def(it.key(), it.value())
                   ? Json(def_for_copy(it.value().get<std::string>(), id, copy_id, copy_ids, fmt, default_para))
                   : it.value();
  }
  return defs;
}

std::map<int, std::string> _style_map_from_profile(const Json& profile) {
  std::map<int, std::string> out;
  if (!profile.is_object()) return out;
  auto it = profile.find("headingStyles");
  if (it == profile.end() || !it->is_object()) return out;
  for (const auto& [key, rec] : it->items()) {
    std::optional<std::string> sid;
    if (rec.is_string()) sid = rec.get<std::string>();
    else sid = json::string_at(rec, "styleId");
    if (!sid || sid->empty()) continue;
    const auto lvl = text::to_int(key);
    if (!lvl || *lvl < INT32_MIN || *lvl > INT32_MAX)
      throw Error("格式画像的 headingStyles 中的级别「" + key + "」不是整数");
    out[static_cast<int>(*lvl)] = *sid;
  }
  return out;
}

std::string inject_outline(const std::string& xml_snippet, int level) {
  if (level < 0 || level > 9) throw Error("大纲级别 " + std::to_string(level) + " 超出范围（应为 0 到 9）");
  docxutils::reg_ns();
  xml::Document d = xml::parse(xml_snippet, "样式定义");
  pugi::xml_node root = d.root();
  pugi::xml_node ppr = xml::child(root, "w:pPr");
  if (!ppr) ppr = xml::insert_in_order(root, "w:pPr", docxutils::STYLE_SEQ);
  for (pugi::xml_node o : xml::children(ppr, "w:outlineLvl")) ppr.remove_child(o);
  pugi::xml_node o = xml::insert_in_order(ppr, "w:outlineLvl", docxutils::_PPR_SEQ);
  xml::set_attr(o, "w:val", std::to_string(level == 0 ? 9 : level - 1));
  return xml::serialize_node(root);
}

std::string _zero_indent_in_style_xml(const std::string& xml_snippet) {
  docxutils::reg_ns();
  xml::Document d = xml::parse(xml_snippet, "样式定义");
  pugi::xml_node root = d.root();
  pugi::xml_node ppr = xml::child(root, "w:pPr");
  if (!ppr) ppr = xml::insert_in_order(root, "w:pPr", docxutils::STYLE_SEQ);
  for (pugi::xml_node ind : xml::children(ppr, "w:ind")) ppr.remove_child(ind);
  _write_zero_indent(xml::insert_in_order(ppr, "w:ind", docxutils::_PPR_SEQ));
  return xml::serialize_node(root);
}

std::optional<Json> _style_xml_to_hspec(const std::optional<std::string>& xml_str) {
  if (!xml_str || xml_str->empty()) return std::nullopt;
  std::optional<xml::Document> d;
  try {
    docxutils::reg_ns();
    d = xml::parse(*xml_str, "样式定义");
  } catch (const std::exception&) {
    return std::nullopt;
  }
  pugi::xml_node root = d->root();
  Json spec = Json::object();
  if (pugi::xml_node rpr = xml::child(root, "w:rPr")) {
    if (pugi::xml_node rf = xml::child(rpr, "w:rFonts")) {
      if (auto ea = xml::attr_nonempty(rf, "w:eastAsia")) spec["zh_font"] = *ea;
      std::optional<std::string> cand = xml::attr_nonempty(rf, "w:ascii");
      if (!cand) cand = xml::attr_nonempty(rf, "w:hAnsi");
      if (cand) {
        auto en = docxutils::normalize_en_font(cand);
        if (en && !en->empty()) spec["en_font"] = *en;
      }
    }
    if (pugi::xml_node sz = xml::child(rpr, "w:sz")) {
      if (auto v = xml::attr_nonempty(sz, "w:val")) {
        if (auto n = text::to_int(*v)) spec["sz"] = *n;
      }
    }
    if (pugi::xml_node b = xml::child(rpr, "w:b")) {
      if (!docxutils::off_value(xml::attr(b, "w:val"))) spec["bold"] = true;
    }
  }
  if (pugi::xml_node ppr = xml::child(root, "w:pPr")) {
    if (pugi::xml_node jc = xml::child(ppr, "w:jc")) {
      if (auto v = xml::attr_nonempty(jc, "w:val")) spec["align"] = docxutils::_align(Json(*v));
    }
  }
  if (spec.empty()) return std::nullopt;
  return spec;
}

std::string _inject_style_defs(pugi::xml_node styles_root, const Json& need_defs, std::ostream& err) {
  if (!styles_root) throw Error("无法注入样式定义：文档缺少 word/styles.xml");
  // A copy: the thesis's own styles stay as read.
  xml::Document styles;
  pugi::xml_node root = styles.doc().append_copy(styles_root);

  static constexpr const char* kTag = "[样式定义注入跳过] ";
  std::vector<std::pair<std::string, xml::Document>> usable;
  if (need_defs.is_object()) {
    for (const auto& [sid, def] : need_defs.items()) {
      if (!def.is_string() || def.get_ref<const std::string&>().empty()) {
        err << kTag << "样式 " << sid << " 没有定义文本\n";
        continue;
      }
      std::optional<xml::Document> d;
      try {
        d = xml::parse(def.get_ref<const std::string&>(), "样式 " + sid + " 的定义");
      } catch (const std::exception& e) {
        err << kTag << e.what() << "\n";
        continue;
      }
      pugi::xml_node r = d->root();
      if (std::string_view(r.name()) != "w:style") {
        err << kTag << "样式 " << sid << " 的定义不是 w:style 元素（" << r.name() << "）\n";
        continue;
      }
      const std::string id = xml::attr(r, "w:styleId").value_or("");
      if (id != sid) {
        err << kTag << "样式 " << sid << " 的定义的 w:styleId 是「" << id << "」，与之不符\n";
        continue;
      }
      usable.emplace_back(sid, std::move(*d));
    }
  }

  std::set<std::string> present;
  for (pugi::xml_node s : xml::children(root, "w:style")) {
    if (auto id = xml::attr(s, "w:styleId")) present.insert(*id);
  }
  for (const auto& [sid, d] : usable) {
    if (!present.count(sid)) continue;
    for (pugi::xml_node s : xml::children(root, "w:style")) {
      if (xml::attr(s, "w:styleId") == sid) {
        root.remove_child(s);
        break;
      }
    }
  }
  for (const auto& [sid, d] : usable) root.append_copy(d.root());
  return docxutils::to_doc_xml(styles);
}

}  // namespace dorvane::headings_fix
