#include "core/headings_fix/passes.hpp"
#include "core/headings_fix/text_passes.hpp"

namespace dorvane::headings_fix {

NodeSet run_small_text_scan(PassContext& ctx) {
  return _find_small_text_near_objects(ctx.root, ctx._body_sz, ctx.cap_targets, ctx.first_chap, ctx.ref_start,
                                       ctx.tbl_ps, &ctx.styles_map, &ctx.heading_sids);
}

std::vector<Change> run_punctuation_pass(PassContext& ctx) {
  if (!ctx.fx.modify) return {};
  return _punctuation_pass(ctx.root, ctx.first_chap, ctx.ref_start, ctx.tbl_ps, ctx.cap_targets, &ctx.styles_map,
                           &ctx.heading_sids, &ctx.fmt);
}

std::vector<Change> run_numbering_pass(PassContext& ctx) {
  if (!ctx.fx.modify) return {};
  NumberingDefs defs;
  if (ctx.z) defs = _read_numbering(*ctx.z);
  return _remove_numbering_pass(ctx.root, ctx.first_chap, ctx.ref_start, ctx.tbl_ps, ctx.cap_targets,
                                &ctx.styles_map, &ctx.heading_sids, &defs);
}

}  // namespace dorvane::headings_fix
