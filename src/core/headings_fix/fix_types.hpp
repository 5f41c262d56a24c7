#pragma once
// The records a fix run passes around: the change record, the inputs that the driver sets up once
// and every pass reads, the outputs the passes add to, and the fix result.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/xml.hpp"
#include "base/zip.hpp"
#include "core/docxutils/captions.hpp"
#include "core/docxutils/reading.hpp"
#include "core/docxutils/regions.hpp"
#include "core/docxutils/effective.hpp"
#include "core/docxutils/nodes.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/sections.hpp"
#include "core/docxutils/writer.hpp"
#include "core/headings_fix/context.hpp"
#include "core/headings_fix/keep_looks.hpp"
#include "core/headings_fix/look.hpp"

namespace dorvane::headings_fix {

// One change or hint. `new` is a C++ keyword, hence new_.
struct Change {
  std::string kind;
  std::string text;
  int level = 0;
  std::string old;
  std::string new_;
  std::string new_name;
  double conf = 0.0;
  pugi::xml_node _para;                  // empty for margin records
  std::optional<std::string> note;       // suspected_caption
  std::optional<long long> count;        // punctuation
  Json counts;                           // punctuation: per-mark counts (null otherwise)
  std::optional<long long> para_index;   // punctuation, numbering: index among the paragraphs
  // Records of a formatting change: the paragraph's look before the pass wrote it. From it and the
  // look in the copy, describe_changes writes old and new and fills `entries`.
  std::optional<ParaLook> before;
  std::vector<LookEntry> entries;        // each dimension whose effective value changed
};

using docxutils::CaptionTargets;
using docxutils::NodeHash;
using docxutils::NodeSet;

// (style id, display name) of a heading level.
using StyleDisp = std::pair<std::string, std::string>;

// What every pass reads: the switches, the profile, the one tree and the indexes derived from it
// once before the first pass. Passes take it const; the tree is changed through its node handles.
// Made only by make_fix_inputs, so passes and tests see the same setup.
struct FixInputs {
  explicit FixInputs(docxutils::Reading reading) : rd(std::move(reading)) {}

  FixContext fx;                        // modify switch, comment author
  Json profile;                         // normalised profile, or null
  const zip::Reader* z = nullptr;       // the source package
  // The thesis as read before the first pass: every pass decides from it, never from the tree it
  // has changed. Its nodes are every w:p of the tree in order, its root the one tree every pass
  // changes.
  docxutils::Reading rd;
  // The reading's styles and theme, for the effective-format rules.
  const docxutils::StylesMap& styles_map() const { return rd.style_map(); }
  const docxutils::DocFormat& fmt() const { return rd.format(); }
  // The paragraphs (indices into rd.nodes()) that no pass before the punctuation pass can drop,
  // copy or move: all of them unless one lies where a writer removes, copies or moves elements (see
  // make_fix_inputs). The punctuation and numbering passes take these and ask the reading by their
  // index; any other paragraph may be gone from the tree by then, and no answer of the reading holds
  // for a copy.
  std::vector<size_t> kept_paras;
  // The looks of the kept paragraphs that no requirement names, as read before the first pass
  // (modify runs only): the copy shows them still (keep_shown). Let go once they are kept: on a long
  // thesis they are a tenth of the peak.
  mutable ShownLooks shown_before;
  std::map<int, std::string> style_for;
  std::map<int, StyleDisp> disp;
  bool template_exact = false;
  std::string tmpl_name;
  Json need_defs = Json::object();      // style id -> definition XML text, in order
  Json body_spec = Json::object();
  Json _body_sz;                        // half-points, number or numeric text, or null
  NodeSet suspected_small;              // small lines beside tables and pictures, kept as they are
  std::ostream* err = nullptr;          // where skipped optional steps write their tags
  // docxutils::is_keywords_line by text, for the texts the passes ask it of more than once (the
  // heading and body pass and the structural pass read the same paragraphs). A pure function of
  // the text, so an answer stands whatever the passes change; see keywords_line in passes.hpp.
  mutable std::unordered_map<std::string, bool> keywords_memo;
};

// What the passes produce: the change records in pass order, the parts they rewrote beside
// word/document.xml, and two counts for the change list.
struct FixOutputs {
  std::vector<Change> changes;
  NodeSet demoted;  // paragraphs in a heading style that the body pass made body text
  docxutils::PartMap replacements;
  long long skipped_residue = 0;
  long long already_ok = 0;
};

struct StyleInfo {
  std::vector<std::string> used_styles;
  bool template_exact = false;
  bool has_outline = false;
  std::string tmpl_name;
  long long already_ok = 0;
  long long comment_count = 0;
  // The program's own comments of an earlier fix that this run removed (their changes stay).
  long long removed_comments = 0;
};

struct FixResult {
  std::vector<Change> applied;
  std::vector<Change> low_conf;
  long long skipped_residue = 0;
  StyleInfo style_info;
};

}  // namespace dorvane::headings_fix
