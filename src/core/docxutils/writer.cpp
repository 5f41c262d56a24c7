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

void add_trees(std::vector<zip::Replacement>& reps, const PartMap& parts) {
  for (const auto& [name, root] : parts.trees()) {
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
  for (const auto& [name, text] : replacements.items()) reps.push_back({name, text, {}});
  add_trees(reps, replacements);
  write_replacements(src_zip_path, dst_path, reps);
}

void write_docx_files(const std::filesystem::path& src_zip_path, const std::filesystem::path& dst_path,
                      PartMap&& replacements) {
  refuse_same_file(src_zip_path, dst_path);
  std::vector<zip::Replacement> reps;
  reps.reserve(replacements.size());
  for (auto& [name, text] : replacements.release()) reps.push_back({std::move(name), std::move(text), {}});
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
