#pragma once
// Whether a paragraph's direct formatting differs from an element dict: the counterpart of the run
// and paragraph writers. The wanted values come from the same requirement records the writers
// write from (_run_req, _para_req), so a paragraph those writers have just formatted with a requirement
// is judged conforming by the matching test, and a second fix run leaves it alone.
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "base/json.hpp"
#include "core/docxutils/effective.hpp"
#include "core/headings_fix/para_writer.hpp"
#include "core/headings_fix/run_writer.hpp"

namespace dorvane::headings_fix {

// The runs the tests judge (docxutils::text_runs): those the run writer formats that show text.
inline std::vector<pugi::xml_node> _text_runs(pugi::xml_node p) { return docxutils::text_runs(p); }

// Body text and every other kind formatted from an element dict. Demands explicit direct
// formatting: a required property the paragraph or run does not carry itself is a mismatch. "No
// indent" is the exception: it fails where an indent shows, the paragraph's own or (with `fmt`)
// one its style chain gives it; with `fmt`, alignment, spacing and line spacing are judged as the
// paragraph shows them (docxutils' rules of what meets, which the checks use).
// `sections`, the run's index, finds a paragraph's section without a walk (spacing in lines).
bool _para_needs_fix(pugi::xml_node p, const Json& spec, const docxutils::DocFormat* fmt = nullptr,
                     const docxutils::SectionIndex* sections = nullptr);
// The same from the requirements already read (_run_req and _para_req of the level's entry).
bool _para_needs_fix(pugi::xml_node p, const RunReq& rr, const ParaReq& pr,
                     const docxutils::DocFormat* fmt = nullptr, const docxutils::SectionIndex* sections = nullptr);

// Headings: the paragraph style must be `target`; otherwise only explicit conflicts count, except
// line spacing (must be carried) and bold (one explicitly bold text run). Indents never count.
// With `fmt`, a run without properties of its own is judged by what it inherits.
bool _heading_needs_fix(pugi::xml_node p, const Json& hspec, const std::optional<std::string>& target,
                        const docxutils::DocFormat* fmt = nullptr, const docxutils::SectionIndex* sections = nullptr);

}  // namespace dorvane::headings_fix
