// The fixer over the real theses: the copies open in python-docx and LibreOffice, the text of
// every paragraph survives except where a record says it changed, the input stays as it was.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "core/docxutils/package.hpp"
#include "core/headings_fix/fix.hpp"
#include "support/corpus.hpp"
#include "support/soffice.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using headings_fix::Change;

std::vector<std::string> texts_of(const fs::path& p) {
  auto pkg = docxutils::load(p);
  std::vector<std::string> out;
  for (const auto& rec : docxutils::paragraphs(pkg.root())) out.push_back(rec.text);
  return out;
}

// Paragraphs whose text a record says it changed (punctuation made full-width, a list label
// written out), by their index among the paragraphs.
std::set<long long> text_changed(const headings_fix::FixResult& r) {
  // Both lists are read, since a record of low confidence can stand for a changed text too.
  // Records of these kinds without a paragraph index are left out, so their paragraphs are still
  // compared.
  std::set<long long> out;
  for (const auto* list : {&r.applied, &r.low_conf})
    for (const Change& c : *list)
      if ((c.kind == "punctuation" || c.kind == "numbering") && c.para_index) out.insert(*c.para_index);
  return out;
}

TEST(FixCorpus, ModifyAndAnnotateKeepTextAndOpenEverywhere) {
  DORVANE_CORPUS_DIR_OR_SKIP(corpus);
  auto theses = testing::corpus_files({".docx"}, "theses");
  ASSERT_FALSE(theses.empty());
  const fs::path out = testing::scratch_dir("fix_corpus");

  // The first entry is a null Json, the run without a profile. A second joins it only if the
  // template is in the corpus and format-profile succeeds on it.
  std::vector<Json> profiles = {Json()};
  if (auto tmpl = testing::corpus_file("templates/dlnu-master-template-2018.docx")) {
    const fs::path pj = out / "profile.json";
    auto r = process::run({testing::tool_path("format-profile").string(), tmpl->string(), "-o", pj.string()});
    if (r.exit_code == 0 && fs::exists(pj)) profiles.push_back(Json::parse(files::read_file(pj)));
  }

  // Works on code points because the ideographic space takes three bytes in UTF-8. Two of them
  // before 正文 give 正文; blanks inside or at the end stay.
  auto lead_trimmed = [](const std::string& t) {
    std::u32string u = text::to_u32(t);
    size_t k = 0;
    while (k < u.size() && (u[k] == U' ' || u[k] == U'\t' || u[k] == U'\u3000' || u[k] == U'\u00a0')) ++k;
    std::string out;
    for (size_t j = k; j < u.size(); ++j) text::append_cp(out, u[j]);
    return out;
  };
  std::vector<std::string> written;
  // Numbers the copies across all theses, so their stems never clash: with two profiles the first
  // thesis gets 0 to 3, the second 4 to 7. The LibreOffice check below finds its exports by these
  // stems.
  int n = 0;
  for (const auto& src : theses) {
    const std::string before = files::read_file(src);
    const auto texts = texts_of(src);
    for (size_t pi = 0; pi < profiles.size(); ++pi) {
      for (bool modify : {true, false}) {
        // A fresh copy for each run, so nothing a run does to its profile can reach the next.
        Json prof = profiles[pi];
        headings_fix::FixContext fx;
        fx.modify = modify;
        std::ostringstream err;
        const fs::path dst = out / (std::to_string(n++) + ".docx");
        auto res = headings_fix::fix(src, dst, prof, fx, err);
        written.push_back(dst.string());
        const auto after = texts_of(dst);
        // Paragraphs are matched by index below, which holds only while the fix neither adds nor
        // removes any.
        ASSERT_EQ(after.size(), texts.size()) << src;
        // The blanks a body paragraph started with give way to its first-line indent (a recorded change).
        const std::set<long long> changed = modify ? text_changed(res) : std::set<long long>();
        for (size_t i = 0; i < texts.size(); ++i) {
          if (after[i] == texts[i] || changed.count(static_cast<long long>(i))) continue;
          // When only annotating, the set of changed paragraphs is empty and the text must match
          // exactly. When modifying, an unrecorded difference may only be the loss of all leading
          // blanks.
          EXPECT_EQ(after[i], modify ? lead_trimmed(texts[i]) : texts[i]) << src << " #" << i << " profile " << pi;
        }
      }
    }
    // Checked after all runs on this thesis, byte for byte, so a write to the input in either mode
    // shows.
    EXPECT_EQ(files::read_file(src), before) << src;
  }

  std::string script = "import sys, docx\nfor p in sys.argv[1:]:\n    docx.Document(p)\n";
  std::vector<std::string> py = {"/usr/bin/python3", "-c", script};
  py.insert(py.end(), written.begin(), written.end());
  auto r = process::run(py);
  // Only an absent python-docx is let through; any other error makes the exit code nonzero and
  // fails the test.
  if (text::contains(r.err, "No module named 'docx'")) {
    std::cerr << "python-docx absent, not checked\n";
  } else {
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }

  const fs::path lo_dir = testing::scratch_dir("fix_corpus_lo");
  // All copies go through one conversion; an empty result leaves this part out.
  if (auto converted = testing::soffice_convert({written.begin(), written.end()}, testing::kSofficeOpenCheck, lo_dir)) {
    const process::Result& lr = *converted;
    ASSERT_FALSE(lr.timed_out);
    for (const auto& w : written) {
      const fs::path txt = lo_dir / (fs::path(w).stem().string() + ".txt");
      EXPECT_TRUE(fs::exists(txt)) << w << "\n" << lr.err;
    }
  }
}

}  // namespace
}  // namespace dorvane
