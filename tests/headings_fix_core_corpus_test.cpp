// The writers and the needs-fix tests over every paragraph of the real theses: after the writers
// with an element dict the matching test finds nothing to fix, and a second writer pass changes
// no byte of the paragraph. This is what keeps a second fix run from re-commenting a thesis.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/process.hpp"
#include "base/xml.hpp"
#include "core/docxutils/package.hpp"
#include "core/docxutils/reading.hpp"
#include "core/docxutils/thesis.hpp"
#include "core/headings_fix/needs_fix.hpp"
#include "core/headings_fix/para_writer.hpp"
#include "core/headings_fix/run_writer.hpp"
#include "support/corpus.hpp"

namespace dorvane::headings_fix {
namespace {

const char* const kTheses[] = {
    "theses/swjtu-2023-full.docx", "theses/ahnu-2015-hand-formatted.docx", "theses/njxz-2018-final.docx",
    "theses/fudan-2023.docx",      "theses/zutxs-2018.docx",               "theses/pku-2018-with-advisor-comments.docx",
};

// The fixer's built-in body requirement (12 pt 宋体, two-character first-line indent, 1.5 lines).
Json generic_body() {
  return Json::parse(R"({"zh_font":"宋体","sz":24,"size":"小四","indent_chars":2,"indent_type":"first",)"
                     R"("line_rule":"auto","line_val":360})");
}

// What a hand-edited profile can hold: several indents at once, texts with units, bad values.
Json awkward_spec() {
  return Json::parse(R"({"zh_font":"黑体","en_font":"宋体","sz":"三号","bold":true,"align":"居中",)"
                     R"("hanging_cm":"0.74厘米","hanging_chars":2,"indent_chars":2,"indent_type":"none",)"
                     R"("before_pt":"-6","after_pt":"１２","line_rule":"exact","line_val":0})");
}

struct Named {
  std::string name;
  Json spec;
};

// Body and level-1 requirements of a corpus template's profile, made by the built format-profile.
std::vector<Named> profile_specs(std::string& skip_note) {
  const auto tmpl = testing::corpus_file("templates/dlnu-professional-master-template-comments.docx");
  const auto tool = testing::tool_path("format-profile");
  if (!tmpl || !std::filesystem::exists(tool)) {
    skip_note = "format-profile or the template is not there; profile specs skipped";
    return {};
  }
  const process::Result r = process::run({tool.string(), tmpl->string()});
  if (r.exit_code != 0) {
    skip_note = "format-profile failed: " + r.err;
    return {};
  }
  const Json profile = json::loads(r.out, "profile");
  std::vector<Named> out;
  for (const char* key : {"body", "1", "2", "reference"}) {
    if (profile["levels"].contains(key) && !profile["levels"][key].empty())
      out.push_back({std::string("profile levels.") + key, profile["levels"][key]});
  }
  return out;
}

// The writers and the tests as a fix run calls them: the thesis's format and section index.
struct Loaded {
  explicit Loaded(const std::filesystem::path& path) : t(docxutils::load_thesis(path)), rd(docxutils::read_thesis(t, docxutils::general_view())) {}
  docxutils::Thesis t;
  docxutils::Reading rd;
  FixContext ctx;
};

void check_thesis(const std::filesystem::path& path, const std::vector<Named>& specs) {
  for (const Named& s : specs) {
    const Loaded a(path);
    size_t n = 0, failures = 0;
    for (pugi::xml_node p : xml::descendants(a.t.root(), "w:p")) {
      ++n;
      _format_runs(a.ctx, p, s.spec, &a.t.fmt);
      _set_para_format(a.ctx, a.rd, p, s.spec);
      const std::string once = xml::serialize_node(p);
      if (_para_needs_fix(p, s.spec, a.t.fmt, a.rd.sections()) && ++failures <= 3)
        ADD_FAILURE() << path.filename() << " " << s.name << ": still needs a fix after the writers:\n" << once;
      _format_runs(a.ctx, p, s.spec, &a.t.fmt);
      _set_para_format(a.ctx, a.rd, p, s.spec);
      if (xml::serialize_node(p) != once && ++failures <= 3)
        ADD_FAILURE() << path.filename() << " " << s.name << ": a second pass changed the paragraph:\n" << once;
    }
    EXPECT_GT(n, 0u);
    EXPECT_EQ(failures, 0u) << path.filename() << " " << s.name;

    // Headings: the same with the heading style set.
    const Loaded again(path);
    const std::optional<std::string> target = std::string("Heading1");
    size_t hfail = 0;
    for (pugi::xml_node p : xml::descendants(again.t.root(), "w:p")) {
      _set_para_format(again.ctx, again.rd, p, s.spec, target);
      _format_runs(again.ctx, p, s.spec, &again.t.fmt);
      if (_heading_needs_fix(p, s.spec, target, again.t.fmt, again.rd.sections()) && ++hfail <= 3)
        ADD_FAILURE() << path.filename() << " " << s.name << ": heading still needs a fix:\n" << xml::serialize_node(p);
    }
    EXPECT_EQ(hfail, 0u) << path.filename() << " " << s.name;
  }
}

TEST(HeadingsFixCoreCorpus, WritersThenNeedsFixFindNothing) {
  DORVANE_CORPUS_FILE_OR_SKIP(first, kTheses[0]);
  std::string note;
  std::vector<Named> specs = {{"generic body", generic_body()}, {"awkward", awkward_spec()}};
  for (Named& s : profile_specs(note)) specs.push_back(std::move(s));
  if (!note.empty()) std::cerr << "[ note ] " << note << "\n";
  for (const char* rel : kTheses) {
    const auto path = testing::corpus_file(rel);
    if (!path) continue;
    SCOPED_TRACE(rel);
    check_thesis(*path, specs);
  }
}

}  // namespace
}  // namespace dorvane::headings_fix
