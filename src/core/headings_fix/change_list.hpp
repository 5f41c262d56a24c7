#pragma once
// The Markdown change list that headings-fix prints: mode, output file, counts, one table row per
// record (applied first, then those held for review), skipped residue and the manual items.
#include <string>
#include <vector>

#include "core/headings_fix/fix_types.hpp"
#include "core/headings_fix/report_data.hpp"

namespace dorvane::headings_fix {

// Lines joined by "\n", no line feed after the last. Values go into the table unescaped.
std::string _render(const std::vector<Change>& applied, const std::vector<Change>& low_conf,
                    long long skipped_residue, const StyleInfo& style_info, const std::string& dst,
                    const std::vector<ManualItem>& manual_items = {});

}  // namespace dorvane::headings_fix
