#include "core/headings_fix/text_passes.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

#include "base/regex.hpp"
#include "base/text.hpp"
#include "base/xml.hpp"
#include "core/docxutils/heuristics.hpp"
#include "core/docxutils/punct.hpp"
#include "core/docxutils/captions.hpp"
#include "core/docxutils/regions.hpp"
#include "core/docxutils/toc.hpp"
#include "core/docxutils/values.hpp"
#include "core/headings_fix/needs_fix.hpp"
#include "core/headings_fix/passes.hpp"

namespace dorvane::headings_fix {

namespace {

std::string stripped(pugi::xml_node p) { return text::strip(docxutils::para_text(p)); }

// The first w:numPr directly in the paragraph's first w:pPr.
pugi::xml_node direct_num_pr(pugi::xml_node p) {
  pugi::xml_node ppr = xml::child(p, "w:pPr");
  return ppr ? xml::child(ppr, "w:numPr") : pugi::xml_node();
}

// Paragraphs whose counting this model cannot follow: text boxes (their own story) and the
// fallback copy of alternate content (a duplicate of the choice).
bool in_other_story(pugi::xml_node p) {
  for (pugi::xml_node a = p.parent(); a; a = a.parent()) {
    std::string_view n = a.name();
    if (n == "w:txbxContent" || n == "mc:Fallback") return true;
  }
  return false;
}

// The label run: the formatting of the paragraph's first text run (the body writer has already
// formatted it, so a later run finds the label conforming), else of the paragraph mark.
pugi::xml_node insert_label(pugi::xml_node p, const std::string& label) {
  pugi::xml_node ppr = xml::child(p, "w:pPr");
  pugi::xml_node r = ppr ? p.insert_child_after("w:r", ppr) : p.prepend_child("w:r");
  pugi::xml_node src_rpr;
  std::vector<pugi::xml_node> runs = _text_runs(p);
  for (pugi::xml_node tr : runs) {
    if (tr != r) {
      src_rpr = xml::child(tr, "w:rPr");
      break;
    }
  }
  if (!src_rpr && ppr) src_rpr = xml::child(ppr, "w:rPr");
  if (src_rpr) {
    pugi::xml_node rpr = r.append_copy(src_rpr);
    static const char* revision_marks[] = {"w:ins", "w:del", "w:moveFrom", "w:moveTo", "w:rPrChange"};
    for (const char* name : revision_marks) {
      while (pugi::xml_node c = xml::child(rpr, name)) rpr.remove_child(c);
    }
  }
  std::string body = label;
  bool tab = !body.empty() && body.back() == '\t';
  if (tab) body.pop_back();
  if (!body.empty()) {
    pugi::xml_node t = r.append_child("w:t");
    t.append_attribute("xml:space") = "preserve";
    t.text().set(body.c_str());
  }
  if (tab) r.append_child("w:tab");
  return r;
}

}  // namespace

bool _is_heading_para(pugi::xml_node p, const docxutils::DocFormat& fmt, const std::set<std::string>* heading_sids) {
  const std::optional<std::string_view> sid = docxutils::_cur_style_ref(p);
  if (!sid || sid->empty()) return false;
  return docxutils::has_style_id(heading_sids, *sid) || docxutils::is_heading_style(fmt, *sid);
}

std::optional<long long> _para_font_size_half_pt(pugi::xml_node p) {
  // The runs in document order, up to the first with a size that reads.
  std::optional<long long> out;
  xml::scan_elements(p, [&](pugi::xml_node r) {
    if (std::strcmp(r.name(), "w:r") != 0) return xml::Visit::descend;
    pugi::xml_node rpr = xml::child(r, "w:rPr");
    if (!rpr) return xml::Visit::descend;
    pugi::xml_node sz = xml::child(rpr, "w:sz");
    if (!sz) return xml::Visit::descend;
    auto v = xml::attr(sz, "w:val");
    if (!v || v->empty()) return xml::Visit::descend;
    out = text::to_int(*v);
    return out ? xml::Visit::stop : xml::Visit::descend;
  });
  return out;
}

void run_punctuation_pass(const FixInputs& in, FixOutputs& out) {
  if (!in.fx.modify) return;
  // Asked by the reading's own index: a paragraph an earlier pass may have dropped would shift a
  // fresh list of the tree against the regions.
  for (size_t idx : in.kept_paras) {
    pugi::xml_node p = in.rd.nodes()[idx];
    if (!docxutils::_punct_target(p, idx, in.rd))
      continue;
    Json counts = docxutils::replace_punct_in_paragraph(p);
    if (counts.empty()) continue;
    Change c = make_change("punctuation", p, stripped(p), 40, "半角标点", docxutils::punct_counts_summary(counts), 0.9);
    c.count = docxutils::punct_total(counts);
    c.counts = counts;
    c.para_index = static_cast<long long>(idx);
    out.changes.push_back(std::move(c));
  }
}

void run_numbering_pass(const FixInputs& in, FixOutputs& out) {
  if (!in.fx.modify) return;
  const NodeSet& tbl_ps = in.rd.tbl_ps();
  const CaptionTargets& cap_targets = in.rd.cap_targets();
  const std::set<std::string>* heading_sids = &in.rd.view().heading_sids;
  // The numbering part as read with the thesis (one that does not parse stopped the run there);
  // made into definitions only once there is a candidate.
  const std::optional<xml::Document>& num = in.fmt().numbering_doc;
  // The punctuation pass before changes text only.
  const std::vector<pugi::xml_node>& paras = in.rd.nodes();
  // The candidates, and their texts as read before anything changes. Every test passes a
  // paragraph over on its own, so the ones that need no walk of the paragraph go first: most
  // paragraphs have no direct numbering.
  // A list item stays one (its list sets its look); only a heading the fix demoted to prose has
  // its number typed in.
  std::vector<std::pair<size_t, std::string>> cands;
  for (size_t idx : in.kept_paras) {
    pugi::xml_node p = paras[idx];
    if (!out.demoted.count(p)) continue;
    if (tbl_ps.count(p)) continue;
    if (!in.rd.in_body(idx)) continue;
    if (cap_targets.count(p)) continue;
    if (!direct_num_pr(p)) continue;
    if (_is_heading_para(p, in.fmt(), heading_sids)) continue;
    if (docxutils::_has_image(p)) continue;
    std::string t = stripped(p);
    if (!t.empty() && in.rd.contents_line(idx)) continue;
    if (!t.empty() && docxutils::is_structural_title(t)) continue;
    cands.emplace_back(idx, std::move(t));
  }
  if (cands.empty()) return;
  NumberingDefs defs;
  if (in.z) {
    // The styles part as read with the thesis: the passes never change it.
    defs = _parse_numbering(num ? num->root() : pugi::xml_node(),
                            in.fmt().styles_doc ? in.fmt().styles_doc->root() : pugi::xml_node());
  }
  const NumberingDefs* numbering = &defs;

  // Every list of the document with its members in order: the counters run over all of them,
  // whether their numbering goes or stays.
  struct ListInfo {
    std::vector<size_t> idx;
    std::vector<NumMember> members;
    std::set<std::string> num_ids;
    bool exact = true;
  };
  std::map<std::string, ListInfo> lists;  // abstractNumId -> list
  std::unordered_map<size_t, std::pair<std::string, size_t>> where;  // paragraph index -> (list, position)
  const bool all_kept = in.kept_paras.size() == paras.size();
  for (size_t idx : in.kept_paras) {
    pugi::xml_node np = direct_num_pr(paras[idx]);
    if (!np) continue;
    pugi::xml_node nid = xml::child(np, "w:numId");
    if (!nid) continue;  // the list comes from the style: not ours to take apart
    std::string num_id = xml::attr(nid, "w:val").value_or("");
    auto an = numbering->num_abstract.find(num_id);
    if (an == numbering->num_abstract.end()) continue;  // numId 0 or undefined: no number shown
    int ilvl = 0;
    if (pugi::xml_node il = xml::child(np, "w:ilvl")) {
      auto v = text::to_int(xml::attr(il, "w:val").value_or(""));
      ilvl = v && *v >= 0 && *v < 9 ? static_cast<int>(*v) : -1;
    }
    ListInfo& li = lists[an->second];
    where[idx] = {an->second, li.members.size()};
    li.idx.push_back(idx);
    li.members.push_back({num_id, ilvl});
    li.num_ids.insert(num_id);
    // A member an earlier pass may have moved or dropped is not counted here: no list is exact then.
    if (ilvl < 0 || in_other_story(paras[idx]) || numbering->num_level_override.count(num_id) || !all_kept)
      li.exact = false;
  }
  for (auto& [aid, li] : lists) {
    // Instances sharing one definition, or a definition that styles also number with, count in
    // ways this model does not follow.
    if (li.num_ids.size() > 1 || numbering->linked_abstracts.count(aid) || numbering->style_abstracts.count(aid))
      li.exact = false;
  }

  // Per list: which candidates lose their numbering, so that every member that keeps it still
  // shows the same label.
  std::map<std::string, std::vector<bool>> removing;
  std::map<std::string, std::vector<std::optional<std::string>>> labels;
  for (const auto& [idx, t] : cands) {
    auto w = where.find(idx);
    if (w == where.end()) continue;
    ListInfo& li = lists[w->second.first];
    if (!li.exact) continue;
    auto& rm = removing[w->second.first];
    if (rm.empty()) rm.assign(li.members.size(), false);
    rm[w->second.second] = true;
  }
  for (auto& [aid, rm] : removing) {
    ListInfo& li = lists[aid];
    std::vector<std::optional<std::string>> before = _list_labels(*numbering, li.members, {});
    for (size_t k = 0; k < rm.size(); ++k) {
      if (rm[k] && !before[k]) rm[k] = false;
    }
    std::vector<std::optional<std::string>> after = _list_labels(*numbering, li.members, rm);
    for (size_t k = 0; k < rm.size(); ++k) {
      if (!rm[k] && after[k] != before[k]) {
        rm.assign(rm.size(), false);
        break;
      }
    }
    labels[aid] = std::move(before);
  }

  for (const auto& [idx, t] : cands) {
    auto w = where.find(idx);
    if (w == where.end()) continue;
    auto rm = removing.find(w->second.first);
    if (rm == removing.end() || !rm->second[w->second.second]) continue;
    pugi::xml_node p = paras[idx];
    // The typed label is body text of its own: its digits take the body's Latin font, which the
    // run it copies need not show.
    pugi::xml_node label = insert_label(p, *labels[w->second.first][w->second.second]);
    RunReq latin;
    latin.en = _run_req(in.body_spec).en;
    latin.fonts = latin.touches = latin.en.has_value();
    _format_runs(in.fx, latin, {label}, _judging_fmt(in, p), p);
    pugi::xml_node ppr = xml::child(p, "w:pPr");
    ppr.remove_child(xml::child(ppr, "w:numPr"));
    Change c = make_change("numbering", p, t.empty() ? std::string("（空段）") : t, 40, "自动编号(numPr)",
                           "自动编号已转为正文", 0.95);
    c.para_index = static_cast<long long>(idx);
    out.changes.push_back(std::move(c));
  }
}

std::optional<double> _body_size_number(const Json& body_sz_half_pt) {
  if (body_sz_half_pt.is_boolean()) return std::nullopt;
  std::optional<double> v = docxutils::_num_opt(body_sz_half_pt);
  if (!v || *v == 0) return std::nullopt;
  return v;
}

NodeSet _find_small_text_near_objects(const docxutils::Reading& rd, const Json& body_sz_half_pt) {
  const pugi::xml_node root = rd.root();
  const std::vector<pugi::xml_node>& paras = rd.nodes();
  const CaptionTargets& cap_targets = rd.cap_targets();
  NodeSet suspected;
  std::optional<double> body_sz = _body_size_number(body_sz_half_pt);
  if (!body_sz) return suspected;
  std::vector<docxutils::FlowItem> flow = docxutils::_body_flow(root);
  std::unordered_map<pugi::xml_node, size_t, NodeHash> index;
  for (size_t i = 0; i < paras.size(); ++i) index.emplace(paras[i], i);
  // Whether each flow paragraph holds a picture, asked once: the scan changes nothing.
  std::vector<char> image(flow.size(), 0);
  std::vector<size_t> objects;
  for (size_t j = 0; j < flow.size(); ++j) {
    if (flow[j].kind == "p") image[j] = docxutils::_has_image(flow[j].el);
    if (flow[j].kind == "tbl" || (flow[j].kind == "p" && image[j])) objects.push_back(j);
  }
  for (size_t j = 0; j < flow.size(); ++j) {
    if (flow[j].kind != "p") continue;
    pugi::xml_node p = flow[j].el;
    size_t idx = index.at(p);
    if (cap_targets.count(p)) continue;
    if (!rd.in_body(idx)) continue;
    if (image[j]) continue;
    // Every test is a reason to pass the paragraph over; the position, which needs no walk, goes
    // before the ones that read the paragraph.
    // The first object from two items back: the objects are in body order.
    const auto o = std::lower_bound(objects.begin(), objects.end(), j < 2 ? 0 : j - 2);
    if (o == objects.end() || *o > j + 2) continue;
    if (rd.contents_line(idx)) continue;
    std::string t = stripped(p);
    if (docxutils::is_structural_title(t)) continue;
    std::optional<long long> psz = _para_font_size_half_pt(p);
    if (!psz || static_cast<double>(*psz) >= *body_sz - 1) continue;
    if (text::length(t) > 80) continue;
    suspected.insert(p);
  }
  return suspected;
}

}  // namespace dorvane::headings_fix
