#include "core/format_profile/profile_view.hpp"

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "core/docxutils/heading_styles.hpp"
#include "core/docxutils/package.hpp"

namespace dorvane::format_profile {

const Json _GENERIC_HEADING = {{"zh_font", "黑体"}, {"en_font", docxutils::DEFAULT_EN_FONT}};

namespace {

const Json& empty_object() {
  static const Json empty = Json::object();
  return empty;
}

}  // namespace

Json read_profile_file(const std::filesystem::path& path) {
  const std::string shown = files::to_utf8(path);
  std::string data = files::read_file(path);
  if (text::starts_with(data, "\xEF\xBB\xBF")) data.erase(0, 3);
  if (!text::valid_utf8(data)) throw Error("格式画像文件不是 UTF-8 文本：" + shown);
  if (text::strip(data).empty()) throw Error("格式画像文件是空的：" + shown);
  Json profile = json::loads(data, "格式画像文件 " + shown);
  if (!profile.is_object()) throw Error("格式画像文件的内容不是 JSON 对象：" + shown);
  return profile;
}

const Json& map_at(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return empty_object();
  auto it = obj.find(std::string(key));
  return it != obj.end() && it->is_object() ? *it : empty_object();
}

std::string text_at(const Json& obj, std::string_view key) { return json::string_at(obj, key).value_or(""); }

const Json& level_requirement(const Json& profile, std::string_view key) {
  return map_at(map_at(profile, "levels"), key);
}

const Json& level_requirement(const Json& profile, std::string_view key, std::string_view cat_key) {
  const Json& req = level_requirement(profile, key);
  return req.empty() ? map_at(map_at(map_at(profile, "spec"), "cats"), cat_key) : req;
}

const Json& heading_style(const Json& profile, int level) {
  return map_at(map_at(profile, "headingStyles"), std::to_string(level));
}

std::set<std::string> heading_style_ids(const Json& profile, const docxutils::StylesMap* styles) {
  std::set<std::string> out;
  for (const auto& v : map_at(profile, "headingStyles")) {
    const std::string sid = text_at(v, "styleId");
    if (!sid.empty()) out.insert(sid);
  }
  if (styles)
    for (int lvl = 1; lvl <= 3; ++lvl) {
      const Json& hs = heading_style(profile, lvl);
      const std::string sid = text_at(hs, "styleId");
      if (sid.empty()) continue;
      if (auto r = docxutils::_resolve_heading_style(sid, styles, Json(lvl), text_at(hs, "name"))) out.insert(*r);
    }
  return out;
}

docxutils::ReadingView reading_view(const Json& profile, const docxutils::StylesMap& styles) {
  if (!profile.is_object() || profile.empty()) return docxutils::general_view();
  return {mapped_style_levels(profile, &styles), heading_style_ids(profile, &styles)};
}

docxutils::StyleLevels mapped_style_levels(const Json& profile, const docxutils::StylesMap* styles) {
  docxutils::StyleLevels out;
  if (!styles) return out;
  for (int lvl = 1; lvl <= 3; ++lvl) {
    const Json& hs = heading_style(profile, lvl);
    const std::string sid = text_at(hs, "styleId"), name = text_at(hs, "name");
    if (sid.empty() || name.empty()) continue;
    const auto r = docxutils::_resolve_heading_style(sid, styles, Json(lvl), name);
    if (!r) continue;
    const docxutils::StyleRecord* rec = styles->get(*r);
    if (rec && rec->name && text::lower(text::strip(*rec->name)) == text::lower(text::strip(name))) out.emplace(*r, lvl);
  }
  return out;
}

}  // namespace dorvane::format_profile
