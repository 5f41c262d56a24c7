// What the tools leave behind on hostile input: inputs untouched, no output of a failed run,
// outputs that other people's readers accept, and one Chinese sentence on failure, in valid UTF-8.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A hang guard only, far above what any tool needs in the Release build.
constexpr auto kHangGuard = std::chrono::seconds(600);

// hostile_names calls this while the parameterized tests are being registered, before a test body
// runs. A static inside the function is ready at that point, whatever the order of other
// initializers.
const fs::path& hostile_dir() {
  static const fs::path d = testing::source_dir() / "tests" / "data" / "hostile";
  return d;
}

std::string tool(const char* name) { return files::to_utf8(testing::tool_path(name)); }

// The first element of args is the program itself. With the timeout a hang comes back as
// timed_out, which expect_clean_streams reports, instead of stalling the whole suite.
process::Result run(const std::vector<std::string>& args) {
  process::Options o;
  o.timeout = kHangGuard;
  return process::run(args, o);
}

// Lead bytes E4 to E9 start the three-byte characters U+4000 to U+9FFF, which include the main
// block of Chinese characters: 输 is E8 BE 93 and matches on E8. Continuation bytes stay below C0
// and cannot match. Full-width punctuation starts with E3 or EF, so a message of brackets and
// stops alone does not count as Chinese.
bool has_cjk(const std::string& s) {
  for (size_t i = 0; i + 2 < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0xE4 && c <= 0xE9) return true;
  }
  return false;
}

// Called for runs that succeed and runs that fail: a tool may refuse its input, but then with exit
// code 1 and a Chinese message. These are EXPECTs, so the caller goes on to its own checks of the
// files.
void expect_clean_streams(const process::Result& r) {
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_TRUE(text::valid_utf8(r.out)) << "standard output is not UTF-8";
  EXPECT_TRUE(text::valid_utf8(r.err)) << "standard error is not UTF-8";
  // These are the marks of a sanitizer report or an uncaught C++ exception. They are searched in
  // the full text, so brackets do not excuse them.
  for (const char* bad : {"AddressSanitizer", "runtime error:", "terminate called"})
    EXPECT_EQ(r.err.find(bad), std::string::npos) << r.err;
  // A library's own words may follow in brackets, never stand as the message.
  std::string unbracketed = r.err;
  // One cut runs from the first opening bracket to the last closing one, so nested brackets need
  // no matching: 失败（a（b））。 becomes 失败。 An opening bracket with no closing one after it ends the
  // loop, which would otherwise find it again forever.
  for (size_t a; (a = unbracketed.find("（")) != std::string::npos;) {
    const size_t b = unbracketed.rfind("）");
    if (b == std::string::npos || b < a) break;
    // rfind gives the first byte of the closing bracket, and its length of three bytes is added so
    // that no half character stays behind.
    unbracketed.erase(a, b + std::string("）").size() - a);
  }
  for (const char* bad : {"json.exception", "filesystem error", "Permission denied", "Is a directory",
                          "not supported", "No password"})
    EXPECT_EQ(unbracketed.find(bad), std::string::npos) << r.err;
  if (r.exit_code != 0) {
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_TRUE(has_cjk(r.err)) << "no Chinese message: " << r.err;
  }
}

// A set makes the comparison independent of directory order. Subfolders appear by name but are not
// entered.
std::set<std::string> folder_names(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Independent readers: every XML member through expat (which refuses what is not well-formed,
// duplicate attributes included), then python-docx (when the source opens in it) or openpyxl.
const char* const kCheckScript = R"PY(
import sys, zipfile, xml.dom.minidom
path, kind, source = sys.argv[1], sys.argv[2], sys.argv[3]
with zipfile.ZipFile(path) as z:
    names = z.namelist()
    assert len(names) == len(set(n.lower() for n in names)), 'duplicate member names'
    bad = z.testzip()
    assert bad is None, 'bad member ' + bad
    for n in names:
        if n.endswith('.xml') or n.endswith('.rels'):
            xml.dom.minidom.parseString(z.read(n))
if kind == 'docx':
    import docx
    try:
        docx.Document(source)
    except Exception:
        sys.exit(0)  # a dangling reference of the input itself is carried over, not ours to judge
    docx.Document(path)
else:
    import openpyxl
    openpyxl.load_workbook(path)
)PY";

// The script is written on the first call and reused for the rest of the process. The source
// matters for kind "docx" only; for a workbook it is passed to keep the argument positions the
// same.
void expect_readable(const fs::path& p, const char* kind, const fs::path& source) {
  static const fs::path script = [] {
    const fs::path s = testing::scratch_dir("hostile-outputs-script") / "check.py";
    files::atomic_write(s, kCheckScript);
    return s;
  }();
  process::Result r = run({"/usr/bin/python3", files::to_utf8(script), files::to_utf8(p), kind, files::to_utf8(source)});
  // A failed Python assertion prints its text to standard error, so the message names the member
  // or rule that failed.
  EXPECT_EQ(r.exit_code, 0) << p << " does not open in an independent reader:\n" << r.err;
}

// The profile is made once, on the first call, by running format-profile on a template with a
// single heading. All later callers share the file, so a test that aims an output at a profile
// must work on a copy. The lambda returns a path, so it cannot use ASSERT; a failed run is
// recorded against the test that happened to call first.
fs::path profile_path() {
  static const fs::path p = [] {
    const fs::path dir = testing::scratch_dir("hostile-outputs-profile");
    const fs::path tpl = testing::DocxBuilder()
                             .body(testing::para("第1章 绪论", "Heading1"))
                             .styles(testing::style("Heading1", "heading 1", "", "<w:b/>"))
                             .write(dir / "模板.docx");
    const fs::path json = dir / "profile.json";
    process::Result r = run({tool("format-profile"), files::to_utf8(tpl), "-o", files::to_utf8(json)});
    if (r.exit_code != 0) ADD_FAILURE() << r.err;
    return json;
  }();
  return p;
}

// The file name is part of the contract: the test of a failing later output expects exactly
// 论文.docx in the folder.
fs::path thesis_in(const fs::path& dir) {
  return testing::DocxBuilder()
      .body(testing::para("第1章 绪论", "Heading1"))
      .body(testing::para("正文,这是一段正文."))
      .styles(testing::style("Heading1", "heading 1", "", "<w:b/>"))
      .write(dir / "论文.docx");
}

// ---- every hostile document through every tool ---------------------------------------------

std::vector<std::string> hostile_names() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(hostile_dir()))
    if (e.path().extension() == ".docx") names.push_back(e.path().filename().string());
  // Directory order is unspecified, and sorting keeps the order of the tests the same on every
  // machine.
  std::sort(names.begin(), names.end());
  return names;
}

class HostileOutputs : public ::testing::TestWithParam<std::string> {};

// The tools get a copy in a scratch folder, so a tool that damages its input cannot spoil the test
// data. The check after a failed run needs that folder to hold nothing but the input when each
// tool starts.
TEST_P(HostileOutputs, InputUntouchedNothingLeftOnFailureOutputsReadable) {
  const fs::path dir = testing::scratch_dir("hostile-outputs");
  const fs::path in = dir / GetParam();
  fs::copy_file(hostile_dir() / GetParam(), in);
  // Taken once before the first tool, so each later comparison is with the original bytes and not
  // with what an earlier tool left.
  const std::string before = files::read_file(in);
  const std::string src = files::to_utf8(in);
  struct Run {
    const char* label;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, const char*>> outputs;  // file name, kind ("docx", "xlsx", "text")
  };
  const std::string p = files::to_utf8(profile_path());
  auto o = [&](const char* name) { return files::to_utf8(dir / name); };
  // The --json run writes to standard output and so lists no files. The other rows name their
  // outputs relative to dir, and the kind picks the check that is applied to each.
  const std::vector<Run> runs = {
      {"format-profile", {tool("format-profile"), src, "-o", o("p.json")}, {{"p.json", "text"}}},
      {"format-check", {tool("format-check"), src, p, "-o", o("r.md")}, {{"r.md", "text"}}},
      {"format-checker", {tool("format-checker"), src, "--profile", p, "-o", o("c.md")}, {{"c.md", "text"}}},
      {"format-checker --json", {tool("format-checker"), src, "--json"}, {}},
      {"headings-fix",
       {tool("headings-fix"), src, o("fixed.docx"), "--profile", p, "--report", o("rep.docx"), "--xlsx",
        o("rep.xlsx")},
       {{"fixed.docx", "docx"}, {"rep.docx", "docx"}, {"rep.xlsx", "xlsx"}}},
      {"headings-fix --no-modify", {tool("headings-fix"), src, o("notes.docx"), "--no-modify"}, {{"notes.docx", "docx"}}},
      {"ref-reformat", {tool("ref-reformat"), src, "-o", o("refs.docx")}, {{"refs.docx", "docx"}}},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.label);
    const process::Result res = run(r.args);
    expect_clean_streams(res);
    EXPECT_EQ(files::read_file(in), before) << "the input changed";
    if (res.exit_code != 0) {
      // Equality of the whole set also catches files the row does not list, such as a temporary
      // file left beside the output.
      EXPECT_EQ(folder_names(dir), std::set<std::string>{GetParam()}) << "a failed run left files";
    } else {
      for (const auto& [name, kind] : r.outputs) {
        const fs::path out = dir / name;
        // kind is a const char*, and comparing it with a literal directly would compare addresses.
        if (std::string(kind) == "text") {
          if (fs::exists(out)) EXPECT_TRUE(text::valid_utf8(files::read_file(out)));
        } else if (fs::exists(out) || std::string(r.label) != "ref-reformat") {
          // ref-reformat writes no copy when there is no reference list.
          expect_readable(out, kind, in);
        }
      }
    }
    // Puts the folder back to the input alone. Otherwise a failure of the next tool would be
    // blamed for files this one wrote.
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path() != in) fs::remove(e.path());
  }
}

// GoogleTest allows only letters, digits and underscores here. The last five characters are
// ".docx", so comment_id_max.docx becomes comment_id_max. Two documents must not differ only in
// punctuation, since a-b and a_b would give the same name and test names have to be unique.
std::string test_name(const ::testing::TestParamInfo<std::string>& info) {
  std::string s = info.param.substr(0, info.param.size() - 5);
  // The cast is needed because isalnum is undefined for negative values, which bytes above 7F can
  // be in a plain char.
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Documents, HostileOutputs, ::testing::ValuesIn(hostile_names()), test_name);

// ---- output paths against inputs and each other --------------------------------------------

TEST(OutputPaths, AnOutputNamingAnInputOrAnotherOutputIsRefusedBeforeAnythingIsWritten) {
  const fs::path dir = testing::scratch_dir("output-clash");
  const fs::path t = thesis_in(dir);
  const fs::path pr = dir / "画像.json";
  // Several rows aim an output at the profile, so they get their own copy and the one shared with
  // other tests is not at stake.
  fs::copy_file(profile_path(), pr);
  const fs::path link = dir / "别名.docx";
  // A hard link is the same file under a second name of equal standing. Neither comparing the path
  // texts nor resolving them shows this; only the identity of the file does.
  fs::create_hard_link(t, link);
  const std::string T = files::to_utf8(t), P = files::to_utf8(pr);
  // The same file spelled with an extra "." in its path, which a plain comparison of strings would
  // take for another file.
  const std::string dotted = files::to_utf8(dir / "." / t.filename());
  const std::string out = files::to_utf8(dir / "出.docx"), rep = files::to_utf8(dir / "报告.docx");
  struct Case {
    const char* label;
    std::vector<std::string> args;
    const char* message;
  };
  const char* same_in = "输出文件不能与输入文件相同";
  const char* same_out = "两个输出不能写到同一个文件";
  // An output that meets the thesis, the template or the profile gets the first message, and two
  // outputs on one path get the second. Neither 出.docx nor 报告.docx exists beforehand, so a clash
  // between outputs has to be found without a file to look at.
  const std::vector<Case> cases = {
      {"report over the thesis", {tool("headings-fix"), T, out, "--report", T}, same_in},
      {"workbook over the thesis", {tool("headings-fix"), T, out, "--xlsx", dotted}, same_in},
      {"copy over a hard link of the thesis", {tool("headings-fix"), T, files::to_utf8(link)}, same_in},
      {"copy over the profile", {tool("headings-fix"), T, P, "--profile", P}, same_in},
      {"report over the profile", {tool("headings-fix"), T, out, "--profile", P, "--report", P}, same_in},
      {"report over the copy", {tool("headings-fix"), T, out, "--report", out}, same_out},
      {"report and workbook on one file", {tool("headings-fix"), T, out, "--report", rep, "--xlsx", rep}, same_out},
      {"check report over the profile", {tool("format-checker"), T, "--profile", P, "-o", P}, same_in},
      {"simple check over the profile", {tool("format-check"), T, P, "-o", P}, same_in},
      {"profile over the template", {tool("format-profile"), T, "-o", dotted}, same_in},
      {"reference copy over the thesis", {tool("ref-reformat"), T, "-o", files::to_utf8(link)}, same_in},
  };
  // The snapshots are taken after the copy and the link are in place, and all rows are held
  // against the same ones.
  const std::string t_before = files::read_file(t), p_before = files::read_file(pr);
  const std::set<std::string> names_before = folder_names(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const process::Result r = run(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, HasSubstr(c.message));
    expect_clean_streams(r);
    EXPECT_EQ(files::read_file(t), t_before);
    EXPECT_EQ(files::read_file(pr), p_before);
    // In the report and workbook rows the copy's own path is mostly a good one, so an unchanged
    // folder shows that the clash is found before the copy is written.
    EXPECT_EQ(folder_names(dir), names_before);
  }
}

// A folder stands at the path of the report or the workbook, so that output cannot be put in place
// while the corrected copy by itself could be. The run has to count as one unit: neither the copy
// nor a temporary file may remain.
TEST(OutputPaths, AFailingLaterOutputTakesTheEarlierOnesWithIt) {
  const fs::path dir = testing::scratch_dir("output-partial");
  const fs::path t = thesis_in(dir);
  const fs::path folder = dir / "是文件夹";
  fs::create_directory(folder);
  for (const char* opt : {"--report", "--xlsx"}) {
    SCOPED_TRACE(opt);
    const process::Result r =
        run({tool("headings-fix"), files::to_utf8(t), files::to_utf8(dir / "出.docx"), opt, files::to_utf8(folder)});
    EXPECT_EQ(r.exit_code, 1);
    expect_clean_streams(r);
    EXPECT_EQ(folder_names(dir), (std::set<std::string>{"论文.docx", "是文件夹"}));
    // The folder must not have been taken as a place to write into either.
    EXPECT_TRUE(fs::is_empty(folder));
  }
}

// ---- inputs that are not regular files, names and profiles that are not UTF-8 ----------------

TEST(Inputs, AFifoIsRefusedNotWaitedOn) {
  // Nobody opens this pipe for writing, so a tool that simply opened it for reading would block
  // until kHangGuard expires. The type of the file has to be checked first.
  const fs::path dir = testing::scratch_dir("fifo");
  const fs::path fifo = dir / "管道";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path t = thesis_in(dir);
  const std::string F = files::to_utf8(fifo), T = files::to_utf8(t), P = files::to_utf8(profile_path());
  // The pipe takes the place of each input in turn: template, thesis and profile. The other input
  // of a row is a good one, so the message can only be about the pipe.
  const std::vector<std::vector<std::string>> cases = {
      {tool("format-profile"), F},
      {tool("format-checker"), F},
      {tool("format-checker"), T, "--profile", F},
      {tool("format-check"), T, F},
      {tool("format-check"), F, P},
      {tool("headings-fix"), F, files::to_utf8(dir / "出.docx")},
      {tool("headings-fix"), T, files::to_utf8(dir / "出.docx"), "--profile", F},
      {tool("ref-reformat"), F},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[1] + (args.size() > 2 ? " " + args.back() : ""));
    const process::Result r = run(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, HasSubstr("不是普通文件"));
    expect_clean_streams(r);
    EXPECT_FALSE(fs::exists(dir / "出.docx"));
  }
}

TEST(Inputs, AFileNameThatIsNotUtf8StaysValidUtf8OnTheStreams) {
  const fs::path dir = testing::scratch_dir("bad-name");
  // The bytes FF and FE never occur in UTF-8. A hex escape runs on for as long as hex digits
  // follow, and here the dot ends it.
  const fs::path odd = dir / fs::path(std::string("论文\xff\xfe.docx"));
  fs::copy_file(thesis_in(dir), odd);
  // string() hands over the raw bytes of the name, which are what this test is about.
  const std::string O = odd.string();
  // The last row names a file that does not exist, so a name with a bad byte also goes through the
  // path of a failed open.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {tool("format-checker"), O},
           {tool("format-check"), O, files::to_utf8(profile_path())},
           {tool("headings-fix"), O, (dir / fs::path(std::string("出\xff.docx"))).string()},
           {tool("format-checker"), (dir / fs::path(std::string("无\xff.docx"))).string()}}) {
    SCOPED_TRACE(args[0]);
    // No exit code is demanded here; the streams must be valid UTF-8 whether the tool accepts the
    // file or refuses it.
    expect_clean_streams(run(args));
  }
}

TEST(Inputs, ABrokenProfileGetsAChineseMessageInValidUtf8) {
  const fs::path dir = testing::scratch_dir("bad-profile");
  const fs::path t = thesis_in(dir);
  const std::vector<std::pair<const char*, std::string>> profiles = {
      {"lone surrogate escape", R"({"headingStyles": {"1": {"font": "\udc00"}}})"},
      {"raw bytes", "{\"headingStyles\": {\"1\": {\"font\": \"\xff\xfe\"}}}"},
      {"number out of range", R"({"comment_count": 1e999999})"},
      {"truncated", "{\"headingStyles\": {\"1\": {\"font\": \"黑"},
  };
  for (const auto& [label, text] : profiles) {
    SCOPED_TRACE(label);
    const fs::path p = dir / "画像.json";
    // Each row overwrites the same file, so the three tools below read the text of the current
    // row.
    files::atomic_write(p, text);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {tool("format-checker"), files::to_utf8(t), "--profile", files::to_utf8(p)},
             {tool("format-check"), files::to_utf8(t), files::to_utf8(p)},
             {tool("headings-fix"), files::to_utf8(t), files::to_utf8(dir / "出.docx"), "--profile", files::to_utf8(p)}}) {
      const process::Result r = run(args);
      EXPECT_EQ(r.exit_code, 1) << args[0];
      expect_clean_streams(r);
      EXPECT_FALSE(fs::exists(dir / "出.docx"));
    }
  }
}

// ---- the package as Word reads it ----------------------------------------------------------

TEST(Package, CommentsGoWhereTheDocumentsRelationshipPoints) {
  // The tool reads the test document in place and writes only into the scratch folder.
  const fs::path dir = testing::scratch_dir("comments-elsewhere");
  const fs::path out = dir / "出.docx";
  const process::Result r = run({tool("headings-fix"), files::to_utf8(hostile_dir() / "comments_elsewhere.docx"),
                                 files::to_utf8(out), "--profile", files::to_utf8(profile_path())});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The comments part of this document is word/notes/remarks.xml. The new comments must join it,
  // and no word/comments.xml may appear beside it. Each reference in the text needs a comment with
  // its id there, and more than one reference must exist, so a run that adds nothing fails. The
  // part may be declared once only, because the package format forbids two entries for one part.
  const char* script = R"PY(
import sys, zipfile, re
z = zipfile.ZipFile(sys.argv[1])
names = z.namelist()
assert 'word/comments.xml' not in names, names
doc = z.read('word/document.xml').decode()
notes = z.read('word/notes/remarks.xml').decode()
refs = set(re.findall(r'<w:commentReference w:id="(\d+)"', doc))
ids = set(re.findall(r'<w:comment w:id="(\d+)"', notes))
assert len(refs) > 1 and refs <= ids, (refs, ids)
ct = z.read('[Content_Types].xml').decode()
assert ct.count('/word/notes/remarks.xml') == 1 and '/word/comments.xml' not in ct, ct
)PY";
  process::Result check = run({"/usr/bin/python3", "-c", script, files::to_utf8(out)});
  EXPECT_EQ(check.exit_code, 0) << check.err;
}

TEST(Package, NewCommentIdsStayInWordsRange) {
  const fs::path dir = testing::scratch_dir("comment-id-max");
  for (const char* which : {"headings-fix"}) {
    SCOPED_TRACE(which);
    const fs::path out = dir / (std::string(which) + ".docx");
    const std::string in = files::to_utf8(hostile_dir() / "comment_id_max.docx");
    const process::Result r = std::string(which) == "headings-fix"
                                  ? run({tool(which), in, files::to_utf8(out)})
                                  : run({tool(which), in, "-o", files::to_utf8(out)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    expect_clean_streams(r);
    // The two ids left out are 2^63-1 and 2^31-1. Numbering from the largest id plus one would
    // give 2147483648 after the second, which fails the test i < 2**31. The new ids must also
    // differ from each other and from the old ones, and at least one must exist, or the range
    // check would pass on an empty list.
    const char* script = R"PY(
import sys, zipfile, re
ids = re.findall(r'<w:comment w:id="(-?\d+)"', zipfile.ZipFile(sys.argv[1]).read('word/comments.xml').decode())
new = [int(i) for i in ids if i not in ('9223372036854775807', '2147483647')]
assert new and len(set(ids)) == len(ids) and all(0 <= i < 2**31 for i in new), ids
)PY";
    process::Result check = run({"/usr/bin/python3", "-c", script, files::to_utf8(out)});
    EXPECT_EQ(check.exit_code, 0) << check.err;
  }
}

}  // namespace
}  // namespace dorvane
