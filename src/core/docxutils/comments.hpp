#pragma once
// Word comments: reading a package's comment list, and adding comments anchored on paragraphs.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/xml.hpp"
#include "base/zip.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/writer.hpp"

namespace dorvane::docxutils {

struct CommentRec {
  std::optional<std::string> id;
  std::string author;
  std::string text;  // all w:t joined, trimmed
  // The text of the paragraph the comment is anchored on, trimmed: the one holding its
  // w:commentRangeStart, else the one holding its w:commentReference. Set only by
  // read_comment_anchors, and never for a contents line.
  std::optional<std::string> anchor_text = std::nullopt;
};

std::vector<CommentRec> comments(const std::filesystem::path& path);
std::vector<CommentRec> comments_from_xml(pugi::xml_node comments_root);
// Sets anchor_text of each record from the document body `doc_root` (w:document); a comment
// anchored outside the body (a header, a footnote) or on a contents line keeps none.
void read_comment_anchors(std::vector<CommentRec>& list, pugi::xml_node doc_root, const StylesMap* styles);

std::optional<xml::Document> _read_zip_xml(const zip::Reader& z, std::string_view name);
long long max_comment_id(const zip::Reader& z);

// New comment ids: after the largest id of the comments part while that stays within Word's
// range (0 .. 2^31-1), then the free ids from 0 up; dorvane::Error when none is left.
class CommentIds {
 public:
  explicit CommentIds(const zip::Reader& z);
  long long next();

 private:
  std::set<long long> used_;
  long long cursor_ = 0;
  bool wrapped_ = false;
};
xml::Document _ensure_comments_xml(const zip::Reader& z);
void _ensure_content_types_comments(pugi::xml_node ct_root, std::string_view part = "word/comments.xml");
std::optional<std::string> _ensure_doc_rels_comments(pugi::xml_node rels_root);
// Registers the comments part (the one the document's relationship names, see comments_part_name)
// in the content types and the document relationships (read from the map when an earlier step
// replaced them, else from the source) and returns the comments tree; store it back under
// comments_part_name(z).
xml::Document ensure_comments_part(const zip::Reader& z, PartMap& replacements);

// Comment dates are UTC ("Z"); characters XML 1.0 forbids are dropped from text and author.
void add_comment_marker(pugi::xml_node para_elem, long long comment_id, std::string_view comment_text,
                        pugi::xml_node comments_root, std::string_view author = "Dorvane",
                        std::string_view initials = "DRVN");
// The UTC date text of a time point, "YYYY-MM-DDTHH:MM:SSZ".
std::string utc_date_text(std::time_t t);

}  // namespace dorvane::docxutils
