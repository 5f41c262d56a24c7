#pragma once
// Word comments that explain the run's changes, and the removal of an earlier run's comments so
// that a re-run leaves one clean set.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/xml.hpp"
#include "base/zip.hpp"
#include "core/docxutils/nodes.hpp"
#include "core/docxutils/writer.hpp"
#include "core/headings_fix/fix_types.hpp"

namespace dorvane::headings_fix {

inline const std::string DEFAULT_COMMENT_AUTHOR = "Dorvane";

// `author` when given and non-empty, else "Dorvane".
std::string _comment_base_name(const std::optional<std::string>& author);
bool _is_hint_kind(const std::string& kind);
// A hint with neither a before nor an after value (a keyword line or an appendix left as it was):
// a comment in the copy, never a row or a count of a change list.
bool _is_note_only(const Change& c);
// A paragraph kept as it was for the reader to review (「原格式保留 … 未修改」): a row of a change
// list, counted in none of its totals.
bool _changes_nothing(const Change& c);
// A hint that its own line was left as it was (a keyword line's note, a suspected caption).
bool _says_left_alone(const Change& c);
std::string _comment_text_for_change(const Change& c);
std::string _initials_for(const std::optional<std::string>& author);
// Texts of the input's comments referenced inside p as the tree now stands.
std::set<std::string> _existing_comment_texts(const zip::Reader& z, pugi::xml_node p);
void _detach_elem(pugi::xml_node root, pugi::xml_node el);

// The paragraphs holding a comment that reads as one of the program's own change comments, by any
// author: read before the clean-up, they are the lines an earlier run changed.
docxutils::NodeSet _lines_told_changed(const zip::Reader& z, pugi::xml_node root);
// Returns the number of comments added. A hint that its line was left as it was is not added on a
// line of `told_changed`: the line would read "changed" and "not changed" at once.
long long _apply_comments(const zip::Reader& z, pugi::xml_node root, const std::vector<Change>& changes,
                          docxutils::PartMap& replacements, const std::optional<std::string>& author,
                          const docxutils::NodeSet& told_changed = {});
// Removes the comments the program wrote earlier under this author (and only those: a text that
// does not read like one of its own comment texts survives), their marks anywhere in the tree and
// their entries in the companion comment parts. Returns the number of ids removed.
long long _strip_our_comments(const zip::Reader& z, pugi::xml_node root, docxutils::PartMap& replacements,
                              const std::optional<std::string>& author);

}  // namespace dorvane::headings_fix
