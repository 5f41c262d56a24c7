#include "core/headings_fix/style_defs.hpp"

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/writer.hpp"
#include "core/docxutils/schema.hpp"
#include "core/docxutils/values.hpp"
#include "core/headings_fix/para_writer.hpp"

namespace dorvane::headings_fix {

namespace {


bool off_value(const std::optional<std::string>& v) {
  return v && (*v == "false" || *v == "0" || *v == "off");
}

}  // namespace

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
      if (!off_value(xml::attr(b, "w:val"))) spec["bold"] = true;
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
