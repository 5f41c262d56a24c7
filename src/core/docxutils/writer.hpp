#pragma once
// Writing side: a new package that is the source package with some parts replaced or added.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/xml.hpp"

namespace dorvane::docxutils {

// Member name -> whole part text, in first-insertion order; setting a key again keeps its place.
class PartMap {
 public:
  void set(const std::string& name, std::string text);
  const std::string* get(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name) != nullptr; }
  bool empty() const { return items_.empty(); }
  size_t size() const { return items_.size(); }
  const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }
  // The parts, moved out; the map is empty afterwards.
  std::vector<std::pair<std::string, std::string>> release();
  // A part serialised from `root` as the copy is written, in pieces (docxutils::write_doc_xml); the
  // tree must live until then. get() does not see it; set() under its name is not allowed.
  void set_tree(const std::string& name, pugi::xml_node root);
  const std::vector<std::pair<std::string, pugi::xml_node>>& trees() const { return trees_; }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
  std::unordered_map<std::string, size_t> index_;
  std::vector<std::pair<std::string, pugi::xml_node>> trees_;
};

// Refuses dst naming the source ("输出文件不能与输入文件相同"); writes a temporary file beside dst and
// renames it, so a failure leaves no destination file.
void write_docx_files(const std::filesystem::path& src_zip_path, const std::filesystem::path& dst_path,
                      const PartMap& replacements);
// The same without a copy of the parts (a corrected thesis's document part is megabytes).
void write_docx_files(const std::filesystem::path& src_zip_path, const std::filesystem::path& dst_path,
                      PartMap&& replacements);
void write_docx(const std::filesystem::path& src_zip_path, const std::filesystem::path& dst_path,
                const std::string& new_document_xml);

// The part text: the standalone declaration, a line feed and the serialised tree.
std::string to_doc_xml(pugi::xml_node root);
// The same text handed to `put` in pieces.
void write_doc_xml(pugi::xml_node root, const std::function<void(std::string_view)>& put);
std::string to_doc_xml(const xml::Document& doc);

}  // namespace dorvane::docxutils
