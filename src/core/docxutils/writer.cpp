#include "core/docxutils/writer.hpp"

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/zip.hpp"
#include "core/docxutils/package.hpp"

namespace dorvane::docxutils {

void PartMap::set(const std::string& name, std::string text) {
  auto it = index_.find(name);
  if (it != index_.end()) {
    items_[it->second].second = std::move(text);
    return;
  }
  index_.emplace(name, items_.size());
  items_.emplace_back(name, std::move(text));
}

std::vector<std::pair<std::string, std::string>> PartMap::release() {
  index_.clear();
  return std::move(items_);
}

void PartMap::set_tree(const std::string& name, pugi::xml_node root) {
  for (auto& [n, r] : trees_) {
    if (n == name) {
      r = root;
      return;
    }
  }
  trees_.emplace_back(name, root);
}

const std::string* PartMap::get(std::string_view name) const {
  auto it = index_.find(std::string(name));
  return it == index_.end() ? nullptr : &items_[it->second].second;
}

namespace {

void write_replacements(const std::filesystem::path& src_zip_path, const std::filesystem::path& dst_path,
                        const std::vector<zip::Replacement>& reps) {
  zip::Reader src = open_docx(src_zip_path);
  zip::copy_with_replacements(src, dst_path, reps);
}

// A copy whose main part costs more than a tool takes is not written, as one past the ZIP caps is
// not (zip::copy_with_replacements): no tool could read it back. The passes add runs and elements
// (numbers written out, a label cut from its heading, each comment's marks).
void refuse_unreadable(const std::string& name, pugi::xml_node root) {
  if (name != "word/document.xml") return;
  if (std::optional<OverCost> over = over_cost({xml::count_elements(root, "w:p"), 0, 0}))
    throw Error("副本的 " + over->counted + "，本程序将无法再读取这份副本，因此未写出。" + over->advice);
}

// The same for a styles part the passes wrote styles into.
void refuse_unreadable_styles(const std::string& name, const std::string& text) {
  if (name != "word/styles.xml") return;
  const size_t n = xml::count_elements(xml::parse(text, name).root(), "w:style").named;
  if (n > MAX_STYLES)
    throw Error("副本的 word/styles.xml 将有 " + std::to_string(n) + " 个样式，超过本程序可处理的上限 " +
                std::to_string(MAX_STYLES) + " 个，本程序将无法再读取这份副本，因此未写出。可在 Word 的「样式」窗格中删除未使用的样式后再处理");
}

void add_trees(std::vector<zip::Replacement>& reps, const PartMap& parts) {
  for (const auto& [name, root] : parts.trees()) {
    refuse_unreadable(name, root);
    pugi::xml_node r = root;
    reps.push_back({name, {}, [r](const std::function<void(std::string_view)>& put) { write_doc_xml(r, put); }});
  }
}

// Checked before the source is opened so the message does not depend on the ZIP layer's order.
void refuse_same_file(const std::filesystem::path& src_zip_path, const std::filesystem::path& dst_path) {
  if (files::same_file(src_zip_path, dst_path)) throw Error("输出文件不能与输入文件相同：" + files::to_utf8(dst_path));
}

}  // namespace

void write_docx_files(const std::filesystem::path& src_zip_path, const std::filesystem::path& dst_path,
                      const PartMap& replacements) {
  refuse_same_file(src_zip_path, dst_path);
  std::vector<zip::Replacement> reps;
  reps.reserve(replacements.size());
  for (const auto& [name, text] : replacements.items()) {
    refuse_unreadable_styles(name, text);
    reps.push_back({name, text, {}});
  }
  add_trees(reps, replacements);
  write_replacements(src_zip_path, dst_path, reps);
}

void write_docx_files(const std::filesystem::path& src_zip_path, const std::filesystem::path& dst_path,
                      PartMap&& replacements) {
  refuse_same_file(src_zip_path, dst_path);
  std::vector<zip::Replacement> reps;
  reps.reserve(replacements.size());
  for (auto& [name, text] : replacements.release()) {
    refuse_unreadable_styles(name, text);
    reps.push_back({std::move(name), std::move(text), {}});
  }
  add_trees(reps, replacements);
  write_replacements(src_zip_path, dst_path, reps);
}

void write_docx(const std::filesystem::path& src_zip_path, const std::filesystem::path& dst_path,
                const std::string& new_document_xml) {
  PartMap m;
  m.set("word/document.xml", new_document_xml);
  write_docx_files(src_zip_path, dst_path, m);
}

std::string to_doc_xml(pugi::xml_node root) {
  reg_ns();
  return xml::to_part_text(root, true);
}

std::string to_doc_xml(const xml::Document& doc) { return to_doc_xml(doc.root()); }

void write_doc_xml(pugi::xml_node root, const std::function<void(std::string_view)>& put) {
  reg_ns();
  xml::write_part_text(root, true, put);
}

}  // namespace dorvane::docxutils
