#pragma once
// Whether a paragraph's formatting differs from an element dict: the counterpart of the run and
// paragraph writers. The wanted values come from the same requirement records the writers write
// from (_run_req, _para_req), so a paragraph those writers have just formatted with a requirement
// is judged conforming by the matching test, and a second fix run leaves it alone. Every value is
// judged as the paragraph shows it through the document's format `fmt` (docxutils' rules of what
// meets, which the checks use); `sections`, the run's index, finds a paragraph's section without a
// walk (spacing in lines).
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "base/json.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/sections.hpp"
#include "core/headings_fix/para_writer.hpp"
#include "core/headings_fix/run_writer.hpp"

namespace dorvane::headings_fix {

// The runs the tests judge (docxutils::text_runs): those the run writer formats that show text.
inline std::vector<pugi::xml_node> _text_runs(pugi::xml_node p) { return docxutils::text_runs(p); }

// Body text and every other kind formatted from an element dict: fonts, size, bold, indent,
// alignment, spacing and line spacing as the paragraph shows them, inheritance followed.
bool _para_needs_fix(pugi::xml_node p, const Json& spec, const docxutils::DocFormat& fmt,
                     const docxutils::SectionIndex& sections);
// The same from the requirements already read (_run_req and _para_req of the level's entry).
bool _para_needs_fix(pugi::xml_node p, const RunReq& rr, const ParaReq& pr, const docxutils::DocFormat& fmt,
                     const docxutils::SectionIndex& sections);

// Headings: the paragraph style must be `target`; fonts, size, bold, alignment and spacing are
// judged as the heading shows them, and a run's own font or size that conflicts counts too; line
// spacing must be carried by the paragraph itself. Indents never count.
bool _heading_needs_fix(pugi::xml_node p, const Json& hspec, const std::optional<std::string>& target,
                        const docxutils::DocFormat& fmt, const docxutils::SectionIndex& sections);

}  // namespace dorvane::headings_fix
