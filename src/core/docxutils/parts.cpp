#include "core/docxutils/parts.hpp"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/package.hpp"

namespace dorvane::docxutils {

namespace {

constexpr const char* kDocRels = "word/_rels/document.xml.rels";
constexpr const char* kDefaultComments = "word/comments.xml";

// Part names compare without regard to ASCII case.
std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string damaged(const zip::Reader& z, const std::string& why) {
  return "无法读取 Word 文档 " + files::shown(z.path()) + "：文件已损坏（" + why + "）";
}

}  // namespace

std::optional<std::string> resolve_target(std::string_view source, std::string_view target) {
  std::string t(target);
  std::vector<std::string> segs;
  if (!t.empty() && t[0] == '/') {
    t.erase(0, 1);
  } else {
    std::string_view dir = source.substr(0, source.rfind('/') == std::string_view::npos ? 0 : source.rfind('/'));
    for (const std::string& s : text::split(std::string(dir), "/"))
      if (!s.empty()) segs.push_back(s);
  }
  for (const std::string& s : text::split(t, "/")) {
    if (s.empty() || s == ".") continue;
    if (s == "..") {
      if (segs.empty()) return std::nullopt;
      segs.pop_back();
      continue;
    }
    segs.push_back(s);
  }
  if (segs.empty()) return std::nullopt;
  return text::join(segs, "/");
}

std::string comments_part_name(const zip::Reader& z) {
  std::optional<xml::Document> rels = read_part(z, kDocRels);
  if (!rels) return kDefaultComments;
  for (pugi::xml_node r : xml::children(rels->root(), "Relationship")) {
    if (COMMENTS_REL != r.attribute("Type").value()) continue;
    if (std::strcmp(r.attribute("TargetMode").value(), "External") == 0)
      throw Error(damaged(z, "批注部件指向了文档以外"));
    std::optional<std::string> name = resolve_target(z.member_name("word/document.xml"), r.attribute("Target").value());
    if (!name) throw Error(damaged(z, "批注部件的位置无效"));
    // The member as stored may differ in case from the target.
    if (!z.has(*name)) {
      const std::string want = folded(*name);
      for (const std::string& n : z.names())
        if (folded(n) == want) return n;
    }
    return *name;
  }
  return kDefaultComments;
}

void check_content_types(const zip::Reader& z) {
  std::optional<xml::Document> ct = read_part(z, "[Content_Types].xml");
  if (!ct) return;
  std::unordered_map<std::string, std::string> defaults, overrides;
  for (pugi::xml_node n = ct->root().first_child(); n; n = n.next_sibling()) {
    if (n.type() != pugi::node_element) continue;
    if (std::strcmp(n.name(), "Default") == 0) {
      defaults.emplace(folded(n.attribute("Extension").value()), n.attribute("ContentType").value());
    } else if (std::strcmp(n.name(), "Override") == 0) {
      const std::string part = folded(n.attribute("PartName").value());
      if (!overrides.emplace(part, n.attribute("ContentType").value()).second)
        throw Error(damaged(z, "[Content_Types].xml 为部件 " + text::to_valid_utf8(n.attribute("PartName").value()) +
                                   " 声明了不止一种类型"));
    }
  }
  auto type_of = [&](const std::string& member) -> std::string {
    if (auto it = overrides.find(folded("/" + member)); it != overrides.end()) return it->second;
    const size_t dot = member.rfind('.');
    if (dot != std::string::npos && member.find('/', dot) == std::string::npos) {
      if (auto it = defaults.find(folded(member.substr(dot + 1))); it != defaults.end()) return it->second;
    }
    return {};
  };
  static const char* const kMainTypes[] = {
      "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
      "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml",
      "application/vnd.ms-word.document.macroEnabled.main+xml",
      "application/vnd.ms-word.template.macroEnabledTemplate.main+xml",
  };
  const std::string main_part = z.member_name("word/document.xml");
  const std::string doc_type = type_of(main_part);
  bool main = false;
  for (const char* t : kMainTypes) main = main || doc_type == t;
  if (!main)
    throw Error(damaged(z, "[Content_Types].xml 没有把 " + text::to_valid_utf8(main_part) + " 声明为 Word 正文（声明的类型为「" +
                               text::to_valid_utf8(doc_type.empty() ? "无" : doc_type) + "」）"));
  const std::string comments = comments_part_name(z);
  if (z.has(comments)) {
    const std::string t = type_of(comments);
    if (t != COMMENTS_CT)
      throw Error(damaged(z, "[Content_Types].xml 没有把批注部件 " + text::to_valid_utf8(comments) +
                                 " 声明为批注（声明的类型为「" + text::to_valid_utf8(t.empty() ? "无" : t) + "」）"));
  }
}

}  // namespace dorvane::docxutils
