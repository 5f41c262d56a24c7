#pragma once
// Parts of a package found the way Word finds them: through the main document's relationships
// and the content types, not by their usual names.
#include <optional>
#include <string>
#include <string_view>

#include "base/zip.hpp"

namespace dorvane::docxutils {

// The member name of the comments part: the target of the document's comments relationship
// (resolved against word/, "/x" from the package root), or "word/comments.xml" when the document
// has no such relationship. Throws dorvane::Error for a target outside the package.
std::string comments_part_name(const zip::Reader& z);

// Member name of a relationship target of the part `source` (a member name); nullopt for a
// target that leaves the package.
std::optional<std::string> resolve_target(std::string_view source, std::string_view target);

// Refuses (dorvane::Error naming the file) a package whose content types lie: a main document
// part not declared as a WordprocessingML document, a comments part of another type, or one
// part name overridden twice. (open_docx refuses a package without [Content_Types].xml.)
void check_content_types(const zip::Reader& z);

}  // namespace dorvane::docxutils
