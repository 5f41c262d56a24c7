/*
 * Builds the passes' change records and judges keyword lines, with a memo that spares repeated
 * judging of short texts.
 */
#include "core/headings_fix/passes.hpp"

#include "base/text.hpp"
#include "core/docxutils/heuristics.hpp"

namespace dorvane::headings_fix {

Change make_change(std::string kind, pugi::xml_node p, std::string_view text, size_t cut, std::string old,
                   std::string new_, double conf) {
  Change c;
  c.kind = std::move(kind);
  c.text = text::slice(text, 0, static_cast<long>(cut));
  c.old = std::move(old);
  // Copied before new_ is moved from on the next line; swapped, new_name could end up empty.
  c.new_name = new_;
  c.new_ = std::move(new_);
  c.conf = conf;
  c._para = p;
  return c;
}

bool keywords_line(const FixInputs& in, const std::string& text, bool in_body) {
  constexpr size_t kMemoMax = 4096;
  if (text.size() > kMemoMax) return in_body ? docxutils::is_body_keywords_line(text) : docxutils::is_keywords_line(text);
  auto it = in.keywords_memo.find(text);
  // Only the general answer is stored, so both in_body values share one entry; the body test runs
  // afresh.
  if (it == in.keywords_memo.end()) it = in.keywords_memo.emplace(text, docxutils::is_keywords_line(text)).first;
  return it->second && (!in_body || docxutils::is_body_keywords_line(text));
}

}  // namespace dorvane::headings_fix
