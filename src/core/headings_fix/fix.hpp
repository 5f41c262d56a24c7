#pragma once
// The fixer's driver: read the thesis once, set up regions, styles and requirements, run every
// pass over the one tree, comment the changes and write the copy.
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "base/json.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/headings_fix/context.hpp"
#include "core/headings_fix/fix_types.hpp"

namespace dorvane::headings_fix {

inline constexpr const char* VERSION = "1.3.5";
extern const std::map<int, std::string> STYLE_FOR;
extern const std::map<int, StyleDisp> DISP_GENERIC;
extern const Json _GENERIC_BODY;

// The driver in three steps. make_fix_inputs reads the thesis (profile already normalised) and
// derives everything the passes share; run_passes runs every pass in its fixed order, appending to
// `out`; write_copy turns the records into comments, puts the changed parts together and writes dst,
// leaving in out.replacements only the styles part (when changed): the others go into the copy.
// The tree of `thesis` is the one the passes change.
FixInputs make_fix_inputs(const docxutils::Thesis& thesis, const Json& profile, const FixContext& fx,
                          std::ostream& err);
void run_passes(const FixInputs& in, FixOutputs& out);
// The records' old and new from the look of each paragraph in the copy (record_text.hpp), read with
// the styles the copy carries (out.replacements' styles part where the run put one there).
void describe_run(const FixInputs& in, FixOutputs& out);
FixResult write_copy(const FixInputs& in, FixOutputs& out, const std::filesystem::path& src,
                     const std::filesystem::path& dst);

// The three steps. `profile` (null or an empty object for the general rules) is normalised in
// place. The tags of skipped optional steps go to `err`. Throws dorvane::Error for unreadable
// input, dst equal to src, or comments that did not reach the output. `thesis` is read from src
// and is afterwards the corrected copy as written (tree, styles and records), for a diagnosis of it.
FixResult fix(docxutils::Thesis& thesis, const std::filesystem::path& src, const std::filesystem::path& dst,
              Json& profile, const FixContext& fx, std::ostream& err);
// Same, reading src itself.
FixResult fix(const std::filesystem::path& src, const std::filesystem::path& dst, Json& profile,
              const FixContext& fx, std::ostream& err);

}  // namespace dorvane::headings_fix
