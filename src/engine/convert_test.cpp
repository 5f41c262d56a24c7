/*
 * Checks how inputs are sorted into passed, refused and converted files, and how conversions fail,
 * time out, crash and clean up. The fixture supplies a scratch folder, a valid package, a job and
 * a writer of shell scripts that play LibreOffice; tests reach a script through PATH or pass it
 * straight to _convert_doc_to_docx. The script records its arguments in a file, whose absence
 * proves that it never ran. Some tests fork a caller, end it by a signal and follow its processes
 * through /proc, so they need Linux. Tests on a real LibreOffice or corpus files skip when those
 * are absent.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/files.hpp"
#include "base/process.hpp"
#include "base/text.hpp"
#include "engine/engine.hpp"
#include "support/compound_fixture.hpp"
#include "support/corpus.hpp"
#include "support/soffice.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::engine {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using testing::compound_file;
const std::string& kOle2 = testing::kOle2Signature;

// Holds what the tests share. Many tests replace PATH for the whole process, so it is saved before
// each test and put back in TearDown, which runs even after a failed ASSERT.
class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("PATH");
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    old_path_ = old ? old : "";
    dir_ = testing::scratch_dir("convert");
    fs::create_directories(dir_ / "bin");
    // A package that really holds word/document.xml, because _is_valid_docx is applied to copies
    // of it, both by the tests and by the batch conversion after a crash.
    docx_ = testing::DocxBuilder().body(testing::para("正文")).write(dir_ / "valid.docx");
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    // Conversion folders lie under the temporary root, not in dir_, so the job has to remove them
    // itself.
    cleanup_conv_dirs(job_);
  }
  // Writes the bytes as they are, embedded NULs included, since the length comes from the
  // std::string. A second call with the same name replaces the file.
  fs::path write(const std::string& name, const std::string& data) {
    fs::path p = dir_ / files::from_utf8(name);
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is complete when the path is returned.
    std::ofstream(p, std::ios::binary) << data;
    return p;
  }
  // A stand-in LibreOffice: `body` is shell text run with the seven-element argument vector;
  // $ARGS holds the arguments one a line.
  fs::path fake_soffice(const std::string& name, const std::string& body) {
    fs::path p = dir_ / "bin" / name;
    // The arguments are recorded before the body runs, so args.txt exists even when the body fails
    // or hangs. The single > truncates, so the file describes the latest call. The stream is
    // closed at the end of the statement, which matters because Linux refuses to execute a file
    // that is still open for writing.
    std::ofstream(p) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                            (dir_ / "args.txt").string() + "'\n" + body + "\n";
    // Without the execute permission the script could not be started as a program.
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }
  // One element for each recorded line; this matches the argument vector as long as no argument
  // holds a line break.
  std::vector<std::string> fake_args() { return text::splitlines(files::read_file(dir_ / "args.txt")); }
  // A platform where LibreOffice is only where PATH says.
  ConvPlatform only_path() const {
    // A copy, so that clearing the install paths leaves the shared static platform alone. The
    // pointers to the Word automation and the script host are kept.
    ConvPlatform pf = system_conv_platform();
    pf.soffice_install_paths.clear();
    return pf;
  }
  std::string converted_by_copy() const { return "/bin/cp '" + docx_.string() + "' \"$6/converted.DOCX\""; }

  fs::path dir_, docx_;
  std::string old_path_;
  ConvJob job_;
};

// These inputs take route_of's unchanged branch: the path comes back as given, with no note, and
// the platform is never consulted.
TEST_F(ConvertTest, WhatPassesUnchanged) {
  struct Case {
    std::string name, data;
  };
  // A .docx extension in any letter case passes unless the file looks like an owner file, so the
  // text in the second case must not be 162 bytes long. short.bin has three bytes of the OLE2
  // signature, too few to count. For ".doc" the last dot lies before the first other character, so
  // extension_of returns an empty string.
  const std::vector<Case> cases = {
      {"论文.DOCX", files::read_file(docx_)},
      {"论文.Docx", "not even a zip, but no owner file either, so the tools will say so"},
      {"notes.txt", "plain text"},
      {"short.bin", "\xD0\xCF\x11"},
      {"模板.dotx", files::read_file(docx_)},
      {".doc", "a name whose only dot leads it has no extension"},
  };
  for (const Case& c : cases) {
    const std::string p = files::to_utf8(write(c.name, c.data));
    Normalized n = normalize_input(p, job_);
    EXPECT_EQ(n.docx_path, p);
    EXPECT_EQ(n.note, std::nullopt) << c.name;
  }
  EXPECT_TRUE(job_.dirs().empty()) << "no conversion folder for files that pass";
}

TEST_F(ConvertTest, MissingFolderAndOwnerFile) {
  // The folder gives the same message as the missing file, because route_of asks for a regular
  // file before it looks at the extension.
  for (const std::string& p : {files::to_utf8(dir_ / "不存在.doc"), files::to_utf8(dir_ / "bin")}) {
    try {
      normalize_input(p, job_);
      // Reached only when nothing was thrown; it records the failure and lets the loop go on to
      // the next path.
      ADD_FAILURE() << p;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "文件不存在：" + p);
    }
  }
  // The two cases separate the two signs of an owner file: the first has the size of 162 bytes
  // under an ordinary name, the second has the ~$ prefix and only six bytes.
  std::string owner(162, '\0');
  owner[0] = 6;
  for (const char* name : {"owner.docx", "~$论文.docx"}) {
    const fs::path p = write(name, std::string(name) == "owner.docx" ? owner : std::string("\x06zhang"));
    try {
      normalize_input(files::to_utf8(p), job_);
      ADD_FAILURE() << name;
    } catch (const Error& e) {
      EXPECT_THAT(e.what(), HasSubstr("临时锁定文件"));
    }
  }
}

TEST_F(ConvertTest, SignatureAndValidityTests) {
  EXPECT_TRUE(_looks_like_ole2(write("a.dat", kOle2 + "rest")));
  // Seven bytes are one short of the eight-byte signature, and a partial match must not count.
  EXPECT_FALSE(_looks_like_ole2(write("b.dat", kOle2.substr(0, 7))));
  EXPECT_FALSE(_looks_like_ole2(dir_ / "missing"));
  EXPECT_TRUE(_is_valid_docx(docx_));
  const fs::path upper = testing::DocxBuilder()
                             .omit("word/document.xml")
                             .member("Word/Document.xml", "<x/>")
                             .write(dir_ / "upper.docx");
  EXPECT_FALSE(_is_valid_docx(upper)) << "the member name is matched exactly";
  // The file begins like a zip but cannot be read as one; _is_valid_docx turns the reader's
  // exception into false.
  EXPECT_FALSE(_is_valid_docx(write("c.docx", "PK\x03\x04 broken")));
  EXPECT_FALSE(_is_valid_docx(dir_ / "missing"));
  // A folder is turned away by the regular-file test before the zip reader is tried.
  EXPECT_FALSE(_is_valid_docx(dir_));
}

// Follows single conversions from the input to the finished file: the arguments, the copy
// LibreOffice reads, the note and the final name.
TEST_F(ConvertTest, LibreOfficeArgumentsAndTheConvertedFile) {
  const fs::path soffice = fake_soffice("soffice", converted_by_copy());
  ::setenv("PATH", (dir_ / "bin").c_str(), 1);
  // A .dat with the signature converts, and so does a .doc holding a .docx: the extension decides.
  const fs::path dat = write("-旧 论文.dat", compound_file({"WordDocument"}));
  const fs::path doc = write("新.doc", files::read_file(docx_));
  for (const fs::path& in : {dat, doc}) {
    const std::string before = files::read_file(in);
    Normalized n = normalize_input(files::to_utf8(in), job_, only_path());
    EXPECT_EQ(n.note, std::string(NOTE_LIBREOFFICE));
    EXPECT_EQ(files::read_file(files::from_utf8(n.docx_path)), files::read_file(docx_)) << "an upper-case .DOCX is taken";
    EXPECT_TRUE(_is_valid_docx(files::from_utf8(n.docx_path)));
    EXPECT_EQ(files::read_file(in), before) << "the user's file is only read";

    // Each single conversion appends one folder to the job, so the last one belongs to this round.
    const fs::path folder = job_.dirs().back();
    EXPECT_THAT(folder.filename().string(), StartsWith("zuk_conv_"));
    EXPECT_EQ(folder.parent_path(), files::temp_root());
    // The middle folder is the input's number in the call, counted from 1. It is always 1 here, as
    // each call has one file.
    EXPECT_EQ(files::from_utf8(n.docx_path), folder / "1" / (in.stem().string() + ".docx"))
        << "named after the input, as the reports name the file they read";
    const std::vector<std::string> args = fake_args();
    // An ASSERT, since the lines below index up to args[6]: six fixed arguments and one input.
    ASSERT_EQ(args.size(), 7u);
    // file_url leaves letters, digits and / - _ . ~ as they are and percent-encodes other bytes,
    // so this plain comparison needs a temporary path made of those characters.
    EXPECT_EQ(args[0], "-env:UserInstallation=" + std::string("file://") + (folder / ".lo_profile").string());
    EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end() - 2),
              (std::vector<std::string>{"--headless", "--convert-to", "docx", "--outdir"}));
    EXPECT_EQ(args[5], (folder / "out").string());
    // A copy under a plain name: nothing can read as an option or fail to decode.
    EXPECT_EQ(args[6], (folder / "in" / ("1" + in.extension().string())).string());
    // The copy can still be read because the end of a conversion removes only the tmp folder; in/
    // stays until the job is cleaned up.
    EXPECT_EQ(files::read_file(args[6]), before);
  }
  EXPECT_EQ(job_.dirs().size(), 2u);
  (void)soffice;
}

TEST_F(ConvertTest, WhatIsNoWordDocumentIsRefusedBeforeConversion) {
  // A LibreOffice that would "convert" anything, so a refusal can only come before it.
  const fs::path soffice = fake_soffice("soffice", converted_by_copy());
  ::setenv("PATH", (dir_ / "bin").c_str(), 1);
  struct Case {
    std::string name, data;
    // The answer expected from _is_word_document.
    bool word;
  };
  // A proper compound file whose one stream is neither WordDocument nor CONTENTS, so the signature
  // alone must not be enough.
  std::string excel = compound_file({"Workbook"});
  // The true cases cover the branches of content_of: compound file, zip, RTF and Word XML. The
  // damaged file keeps its first 1024 bytes, signature included, and must still be refused.
  const std::vector<Case> cases = {
      {"word97.doc", compound_file({"\x01CompObj", "WordDocument", "1Table"}), true},
      {"works.wps", compound_file({"CONTENTS", "MatOST"}), true},
      {"package.doc", files::read_file(docx_), true},
      {"rtf.doc", "{\\rtf1\\ansi 正文}", true},
      {"word-2003.doc",
       "<?xml version=\"1.0\"?><?mso-application progid=\"Word.Document\"?>"
       "<w:wordDocument xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\"/>",
       true},
      {"excel.doc", excel, false},
      {"excel-signature.dat", excel, false},
      {"damaged-directory.doc", compound_file({"WordDocument"}).substr(0, 2 * 512), false},
      {"zip.doc", [this] {
         // content_of accepts a zip when any member name starts with word/. Both word/ members are
         // therefore left out, or the archive of photos would pass as a document.
         return files::read_file(testing::DocxBuilder()
                                    .omit("word/document.xml")
                                    .omit("word/_rels/document.xml.rels")
                                    .member("photos/a.jpg", "jpeg")
                                    .write(dir_ / "photos.zip"));
       }(), false},
      {"plain.wps", "第一章 绪论\n这是纯文本。\n", false},
      {"empty.doc", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(_is_word_document(write(c.name, c.data)), c.word);
  }
  // The hostile set: random bytes, a compound-file header before junk, plain text.
  for (const char* name : {"legacy-random.doc", "legacy-ole2-junk.doc", "legacy-text.doc"}) {
    SCOPED_TRACE(name);
    const fs::path p = testing::source_dir() / "tests" / "data" / "hostile" / name;
    // Clears the record of an earlier round, so the check below speaks for this file alone.
    // Removing a file that does not exist is no error.
    fs::remove(dir_ / "args.txt");
    try {
      normalize_input(files::to_utf8(p), job_, only_path());
      ADD_FAILURE() << "converted";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "所选文件不是 Word 或 WPS 文档（或已损坏），未作转换：" + p.string() +
                                           "\n请确认选对了文件；若它能用 Word 或 WPS 打开，请另存为 .docx 后再处理。");
    }
    EXPECT_FALSE(fs::exists(dir_ / "args.txt")) << "LibreOffice was started";
  }
  // Refusals come from route_of, before a conversion folder is made or tracked.
  EXPECT_TRUE(job_.dirs().empty());
  (void)soffice;
}

TEST_F(ConvertTest, LibreOfficeFailures) {
  // Longer than the 600 characters of program output that a failure message keeps.
  const std::string long_err(2000, 'e');
  struct Case {
    std::string body, want;
  };
  // Standard error wins and standard output is used only when it is empty; with neither, the
  // message ends at its colon. Blanks are stripped before the cut, so the two leading spaces do
  // not use up any of the 600 characters. A status of 0 without a usable file has its own message,
  // and a folder named like a result is not a usable file.
  const std::vector<Case> cases = {
      {"exit 1", "LibreOffice 转换失败："},
      {"printf '  out only  '; exit 3", "LibreOffice 转换失败：out only"},
      {"printf 'ignored'; printf '  " + long_err + "' >&2; exit 1", "LibreOffice 转换失败：" + long_err.substr(0, 600)},
      {"exit 0", "LibreOffice 未生成 .docx 文件，请确认文件未损坏。"},
      {"/bin/mkdir \"$6/folder.docx\"; exit 0", "LibreOffice 未生成 .docx 文件，请确认文件未损坏。"},
  };
  const fs::path in = write("x.doc", compound_file({"WordDocument"}));
  for (const Case& c : cases) {
    const fs::path soffice = fake_soffice("soffice", c.body);
    try {
      _convert_doc_to_docx(files::to_utf8(in), soffice, job_);
      ADD_FAILURE() << c.body;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.want) << c.body;
    }
  }
  EXPECT_EQ(job_.dirs().size(), cases.size()) << "a failed conversion's folder is remembered too";

  ConvPlatform quick = only_path();
  // With one input the limit is this value itself; each further input of a call would add a
  // quarter of it.
  quick.soffice_timeout = std::chrono::milliseconds(500);
  // The shell has one child in the background and one in the foreground, so ending the shell alone
  // would leave sleeps running with its output still open.
  const fs::path hanging = fake_soffice("soffice", "/bin/sleep 60 & /bin/sleep 60");
  try {
    _convert_doc_to_docx(files::to_utf8(in), hanging, job_, quick);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), StartsWith("调用 LibreOffice 失败："));
  }
  try {
    // A program that does not exist must give the message of a failed call, not the one for a bad
    // exit status.
    _convert_doc_to_docx(files::to_utf8(in), dir_ / "bin" / "nothing", job_);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), StartsWith("调用 LibreOffice 失败："));
  }
}

TEST_F(ConvertTest, FindingLibreOffice) {
  ::setenv("PATH", (dir_ / "bin").c_str(), 1);
  // The bin folder is still empty and the install paths are cleared, so there is nowhere left to
  // look.
  EXPECT_EQ(find_soffice(only_path()), std::nullopt);
  const fs::path lo = fake_soffice("libreoffice", "exit 0");
  EXPECT_EQ(find_soffice(only_path()), lo);
  const fs::path so = fake_soffice("soffice", "exit 0");
  // Both names are now on PATH; the check below thus also shows that soffice is preferred to
  // libreoffice.
  ConvPlatform with_install = only_path();
  // An install path only has to name a regular file, so the valid package can play the part
  // without being a program.
  with_install.soffice_install_paths = {dir_ / "valid.docx"};
  EXPECT_EQ(find_soffice(with_install), so) << "the search path wins over an install path";
  fs::remove(so);
  fs::remove(lo);
  EXPECT_EQ(find_soffice(with_install), dir_ / "valid.docx");
}

// With no LibreOffice found, normalize_input goes on to _convert_doc_via_ms_app, and the error
// thrown there reaches the caller.
TEST_F(ConvertTest, WithoutLibreOfficeTheWordRouteAndItsFailure) {
  ::setenv("PATH", (dir_ / "bin").c_str(), 1);
  const fs::path in = write("旧.wps", compound_file({"WordDocument"}));
  try {
    normalize_input(files::to_utf8(in), job_, only_path());
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), StartsWith("调用本机 Word/WPS 转换失败：")) << "no cscript.exe on this platform";
  }
  // The folder of a failed attempt stays on the job's list, with the script still in it, until the
  // clean-up. ASSERT guards the index below.
  ASSERT_EQ(job_.dirs().size(), 1u);
  EXPECT_TRUE(fs::exists(job_.dirs()[0] / "_convert.vbs"));
}

TEST_F(ConvertTest, EachJobCleansUpItsOwnFolders) {
  const fs::path soffice = fake_soffice("soffice", converted_by_copy());
  // The bare signature has no Word stream, so normalize_input would refuse it.
  // _convert_doc_to_docx is called directly and does not judge the content.
  const fs::path in = write("a.doc", kOle2);
  ConvJob other;
  const std::string mine = _convert_doc_to_docx(files::to_utf8(in), soffice, job_);
  const std::string theirs = _convert_doc_to_docx(files::to_utf8(in), soffice, other);
  cleanup_conv_dirs(job_);
  EXPECT_FALSE(fs::exists(files::from_utf8(mine)));
  EXPECT_TRUE(fs::exists(files::from_utf8(theirs))) << "another job's file is still being read";
  EXPECT_TRUE(job_.dirs().empty());
  cleanup_conv_dirs(job_);  // nothing left: nothing happens
  // Removes the folder behind the job's back, so the next clean-up meets a listed path that no
  // longer exists.
  files::remove_tree(other.dirs()[0]);
  cleanup_conv_dirs(other);  // a folder already gone is passed over
  EXPECT_TRUE(other.dirs().empty());
}

// ---- a batch's conversions ------------------------------------------------------------------------

// A line in calls.txt for each call of a stand-in LibreOffice.
std::string count_call(const fs::path& dir) { return "echo call >> '" + (dir / "calls.txt").string() + "'\n"; }

// A stand-in LibreOffice for several inputs: each input from the seventh argument on that does not
// hold "BROKEN" is "converted" into $6/<its stem>.docx by a copy of its bytes (so the test can tell
// which output came from which input).
std::string converts_each() {
  // shift 6 drops the fixed arguments and leaves the inputs. The copy in/2.wps becomes out/2.docx,
  // which is the name convert_with_libreoffice looks up for the second file of a call. A BROKEN
  // input is skipped without a bad status, so the call as a whole still succeeds.
  return "out=$6; shift 6\nfor f in \"$@\"; do\n"
         "  /bin/grep -q BROKEN \"$f\" && continue\n"
         "  b=${f##*/}; /bin/cp \"$f\" \"$out/${b%.*}.docx\"\ndone";
}

// Four of the seven paths are legacy files: indexes 0, 2, 5 and 6. They go to LibreOffice as
// 1.doc, 2.wps, 3.doc and 4.doc, so a result has to be mapped back from its place in the call to
// its place in the caller's list.
TEST_F(ConvertTest, ABatchConvertsItsLegacyFilesInOneCallAndMapsEachBack) {
  fake_soffice("soffice", count_call(dir_) + converts_each());
  ::setenv("PATH", (dir_ / "bin").c_str(), 1);
  // A suffix after these bytes makes each input distinct, which lets a result be traced to its
  // source.
  const std::string word = compound_file({"WordDocument"});
  const std::vector<std::string> paths = {
      files::to_utf8(write("论文.doc", word + "甲")),
      files::to_utf8(docx_),
      files::to_utf8(write("论文.wps", word + "乙")),  // the same stem as the first
      files::to_utf8(write("纯文本.doc", "只是文字")),
      files::to_utf8(dir_ / "不存在.doc"),
      files::to_utf8(write("坏.doc", word + "BROKEN")),
      files::to_utf8(write(std::string("\xC2\xDB\xCE\xC4.doc"), word + "丙")),  // a GBK name, no UTF-8
  };
  const std::vector<NormalizedInput> got = normalize_inputs(paths, job_, only_path());
  ASSERT_EQ(got.size(), paths.size());
  // The broken input does not cause a second call: files are tried again alone only when the call
  // itself reported an error.
  EXPECT_EQ(text::splitlines(files::read_file(dir_ / "calls.txt")).size(), 1u) << "one LibreOffice start";
  ASSERT_EQ(job_.dirs().size(), 1u);
  const fs::path folder = job_.dirs()[0];
  struct Want {
    size_t i;
    std::string from;  // the input whose bytes the output holds
  };
  for (const Want& w : {Want{0, paths[0]}, Want{2, paths[2]}, Want{6, paths[6]}}) {
    SCOPED_TRACE(paths[w.i]);
    ASSERT_TRUE(got[w.i].normalized) << got[w.i].error;
    EXPECT_EQ(got[w.i].normalized->note, std::string(NOTE_LIBREOFFICE));
    const fs::path out = files::from_utf8(got[w.i].normalized->docx_path);
    // The layout is folder/number/name.docx. The numbered level keeps the two inputs with the same
    // stem from overwriting each other.
    EXPECT_EQ(out.parent_path().parent_path(), folder);
    EXPECT_EQ(files::to_utf8(out.stem()), files::shown(files::from_utf8(paths[w.i]).stem()))
        << "named after the input, in UTF-8";
    // Comparing bytes, not just names, shows that no two results were swapped.
    EXPECT_EQ(files::read_file(out), files::read_file(files::from_utf8(w.from)));
  }
  ASSERT_TRUE(got[1].normalized);
  EXPECT_EQ(got[1].normalized->docx_path, paths[1]);
  EXPECT_EQ(got[1].normalized->note, std::nullopt);
  // One file's refusal is stored in its own entry and does not stop the rest.
  EXPECT_THAT(got[3].error, StartsWith("所选文件不是 Word 或 WPS 文档"));
  EXPECT_EQ(got[4].error, "文件不存在：" + paths[4]);
  EXPECT_EQ(got[5].error, "LibreOffice 未生成 .docx 文件，请确认文件未损坏。");
  const std::vector<std::string> args = fake_args();
  // Six fixed arguments, then the four legacy copies.
  EXPECT_EQ(args.size(), 6u + 4u) << "the refused and the missing file never reach LibreOffice";
}

TEST_F(ConvertTest, FilesABatchCallFailedOnAreConvertedAgainAlone) {
  // The call with several inputs converts the first and then crashes; alone, every file but the
  // broken one converts, and the broken one fails as it does alone.
  const std::string crash_after_first = count_call(dir_) + "if [ $# -gt 7 ]; then /bin/cp '" + docx_.string() +
                                        "' \"$6/1.docx\"; echo crashed >&2; kill -SEGV $$; fi\n" +
                                        "/bin/grep -q BROKEN \"$7\" && { echo '无法读取' >&2; exit 1; }\n" +
                                        converts_each();
  // More than seven arguments means more than one input, so the crash happens in the batch call
  // only. The first file's result survives it; 二 and 三 then get calls with seven arguments each,
  // where 二 exits with status 1 and 三 is copied.
  fake_soffice("soffice", crash_after_first);
  ::setenv("PATH", (dir_ / "bin").c_str(), 1);
  const std::string word = compound_file({"WordDocument"});
  const std::vector<std::string> paths = {files::to_utf8(write("一.doc", word + "1")),
                                          files::to_utf8(write("二.doc", word + "BROKEN")),
                                          files::to_utf8(write("三.doc", word + "3"))};
  const std::vector<NormalizedInput> got = normalize_inputs(paths, job_, only_path());
  ASSERT_TRUE(got[0].normalized) << got[0].error;
  // After a failed batch call a result counts only if _is_valid_docx accepts it, which is why the
  // script leaves a real package here.
  EXPECT_EQ(files::read_file(files::from_utf8(got[0].normalized->docx_path)), files::read_file(docx_))
      << "the whole package the crashed call left is kept";
  EXPECT_EQ(got[1].error, "LibreOffice 转换失败：无法读取");
  ASSERT_TRUE(got[2].normalized) << got[2].error;
  // These bytes are not a zip package. A lone call that ends without an error is taken at its
  // word, with no validity check on the result.
  EXPECT_EQ(files::read_file(files::from_utf8(got[2].normalized->docx_path)), word + "3");
  EXPECT_EQ(text::splitlines(files::read_file(dir_ / "calls.txt")).size(), 3u) << "the batch call, then 二 and 三 alone";
  // The batch has one folder and each repeated conversion makes another.
  EXPECT_EQ(job_.dirs().size(), 3u);
}

// The processes whose process group is `pgid` (zombies aside), read from /proc.
std::vector<std::string> group_members(pid_t pgid) {
  std::vector<std::string> out;
  std::error_code ec;
  // The error code keeps a failure to open /proc from throwing; the list is then empty.
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    std::ifstream stat(e.path() / "stat");
    std::string line;
    // Entries that are no process, or whose process ended meanwhile, give no line to read.
    if (!std::getline(stat, line)) continue;
    // The command name stands in parentheses and may itself hold spaces or parentheses, so it runs
    // from the first opening to the last closing one. For "42 (a) b) S 1 40" the name is "a) b",
    // the state S, the parent 1 and the group 40.
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    long ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    // A killed process stays a zombie until its parent reaps it; counting it would make a group
    // that has ended look alive.
    if (pgrp == pgid && state != "Z") out.push_back(line.substr(open + 1, close - open - 1));
  }
  return out;
}

// Polls done every 20 ms until it holds or the limit has passed. The condition is tested before
// the clock, so it is tried at least once, and a success seen just after the deadline still
// counts.
template <class Pred>
bool wait_for(Pred done, std::chrono::seconds limit) {
  // The steady clock is not moved by changes of the system time.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The command line of a process, one argument an element; empty once it is gone.
std::vector<std::string> command_line(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> out;
  // The kernel ends each argument with a NUL, so splitting there keeps spaces and line breaks
  // inside an argument.
  for (std::string arg; std::getline(in, arg, '\0');) out.push_back(arg);
  return out;
}

// The conversion folder named on a LibreOffice command line (the parent of its --outdir).
fs::path folder_of(const std::vector<std::string>& cmd) {
  // Searched for by name, not by position: for a shell script the command line begins with the
  // interpreter and the script's path, which shifts the arguments.
  const auto at = std::find(cmd.begin(), cmd.end(), "--outdir");
  // The option's value is folder/out, so its parent is the conversion folder. Without the option
  // or its value the result is an empty path, which callers take as not found.
  return at != cmd.end() && at + 1 != cmd.end() ? fs::path(*(at + 1)).parent_path() : fs::path();
}

// A forked caller converts `path`; once `started` says of the conversion's process (the caller's
// child whose command line converts) that it runs, the caller gets SIGTERM. Returns that process,
// the leader of the conversion's process group.
pid_t terminate_caller_during(const std::string& path, const ConvPlatform& pf,
                              const std::function<bool(pid_t leader)>& started) {
  // The child inherits PATH and so finds the same LibreOffice as the test would.
  const pid_t caller = ::fork();
  if (caller == 0) {
    // The child must never return into the test runner, so exceptions are swallowed and it leaves
    // by _exit, which skips exit handlers and the inherited output buffers.
    try {
      // This job lives in the child only. The fixture's job never learns of the folder, so
      // TearDown cannot be what removes it.
      ConvJob job;
      normalize_input(path, job, pf);
    } catch (...) {
    }
    ::_exit(0);
  }
  pid_t leader = 0;
  const bool running = wait_for(
      [&] {
        // The kernel lists children by thread. After a fork the caller's main thread has the
        // process id as its thread id, hence the same number twice.
        std::ifstream children("/proc/" + std::to_string(caller) + "/task/" + std::to_string(caller) + "/children");
        for (pid_t pid; children >> pid;) {
          const std::vector<std::string> cmd = command_line(pid);
          // Picks out the conversion among the caller's children. A child that has not yet
          // replaced its program still shows the caller's command line, which lacks this option.
          if (std::find(cmd.begin(), cmd.end(), "--convert-to") != cmd.end()) leader = pid;
        }
        // started is not asked before the process is known, and it may be asked many times.
        return leader && started(leader);
      },
      std::chrono::seconds(600));
  // An EXPECT, so that the caller is still signalled and reaped when the conversion did not start
  // in time.
  EXPECT_TRUE(running) << "the conversion never started";
  ::kill(caller, SIGTERM);
  int status = 0;
  ::waitpid(caller, &status, 0);
  // Death by the signal shows that the caller was cut off during the conversion and did not reach
  // its _exit(0).
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "the caller ended by the signal";
  return leader;
}

TEST_F(ConvertTest, SigtermToTheCallerEndsTheConversionAndRemovesItsFolder) {
  const fs::path pid_file = dir_ / "sleeper.pid";
  // The process id is written once the background sleep has started, so the file's existence means
  // that the script and its child are both there to be ended.
  fake_soffice("soffice", "/bin/sleep 300 & echo $! > '" + pid_file.string() + "'; wait");
  ::setenv("PATH", (dir_ / "bin").c_str(), 1);
  const fs::path in = write("长.doc", compound_file({"WordDocument"}));
  fs::path folder;
  const pid_t group = terminate_caller_during(files::to_utf8(in), only_path(), [&](pid_t leader) {
    // Read while the process runs, because its command line is gone once it has ended. The first
    // answer found is kept.
    if (folder.empty()) folder = folder_of(command_line(leader));
    return fs::exists(pid_file);
  });
  ASSERT_FALSE(folder.empty());
  // The parent exists, so a missing folder further down means that it was removed, not that the
  // path was misread.
  ASSERT_TRUE(fs::is_directory(folder.parent_path()));
  // The processes end some time after the caller does, so their end is awaited, not tested once.
  EXPECT_TRUE(wait_for([&] { return group_members(group).empty(); }, std::chrono::seconds(30)))
      << "still running: " << ::testing::PrintToString(group_members(group));
  // The signalled caller never ran cleanup_conv_dirs; the folder has to go without it.
  EXPECT_TRUE(wait_for([&] { return !fs::exists(folder); }, std::chrono::seconds(30))) << folder;
}

// ---- what may reach LibreOffice: no web page, no junk, no network, no scratch left ----------------

fs::path hostile(const char* name) { return testing::source_dir() / "tests" / "data" / "hostile" / name; }

TEST_F(ConvertTest, RtfAndWordXmlAreReadBeforeConversion) {
  struct Case {
    std::string name, data;
    // False stands for a web page as well as for other content, since _is_word_document tells only
    // documents from the rest.
    bool word;
  };
  using namespace std::string_literals;
  const std::string word_xml_ns = "xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\"";
  // In the first case \bin6 is followed by six raw bytes: NUL, two braces, a backslash, 0x01 and
  // 0xFF. Read as text, the backslash before 0x01 would be refused, so the reader has to skip
  // exactly six. The literals with embedded NULs need the s suffix or an explicit length, 14 for
  // the UTF-16 page. The document type case fails because "!DOCTYPE" is taken as the root's name.
  const std::vector<Case> cases = {
      {"rtf with the constructs writers use",
       "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\r\n"
       "{\\*\\generator Writer;}\\uc1\\pard\\fi-420\\li420\\sa120 \\u31532?\\~\\-\\_\\{x\\}\\\\\\par\r\n"
       "{\\pict\\pngblip\\bin6 \x00{}\\\x01\xFF}\\par\n}\r\n\x00"s,
       true},
      {"rtf with raw 8-bit text", "{\\rtf1 第一章 绪论\\par}", true},
      {"rtf not closed", "{\\rtf1 {\\b text}", false},
      {"rtf closed twice", "{\\rtf1 text}}", false},
      {"rtf with text after its group", "{\\rtf1 text} and more", false},
      {"rtf control word of 33 letters", "{\\rtf1 \\" + std::string(33, 'a') + " x}", false},
      {"rtf parameter of 11 digits", "{\\rtf1 \\fs12345678901 x}", false},
      {"rtf escape without hex digits", "{\\rtf1 \\'zz}", false},
      {"rtf backslash before a control character", "{\\rtf1 \\\x01}", false},
      {"rtf control character in the text", "{\\rtf1 a\x02" "b}", false},
      {"rtf binary data past the end", "{\\rtf1 {\\pict\\bin999 abc}}", false},
      {"word xml with a comment before the root",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- x -->\n<w:wordDocument " + word_xml_ns + "><w:body/></w:wordDocument>",
       true},
      {"word xml with a document type",
       "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY e SYSTEM \"http://127.0.0.1:9/e\">]><w:wordDocument " +
           word_xml_ns + ">&e;</w:wordDocument>",
       false},
      {"other xml naming word's namespace", "<?xml version=\"1.0\"?><notes " + word_xml_ns + "/>", false},
      {"text naming word's namespace", "正文提到 " + word_xml_ns + " 和 urn:schemas-microsoft-com:office:word。", false},
      {"utf-16 web page", std::string("\xFF\xFE<\0h\0t\0m\0l\0>\0", 14), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file is overwritten for each case, so the bytes alone decide.
    EXPECT_EQ(_is_word_document(write("x.doc", c.data)), c.word);
  }
}

TEST_F(ConvertTest, WebPagesJunkRtfAndTextAreRefusedWithoutStartingLibreOffice) {
  // It would report success for any input, so a refusal can come only from the check before it.
  fake_soffice("soffice", converted_by_copy());
  ::setenv("PATH", (dir_ / "bin").c_str(), 1);
  // Web pages have a message of their own, which also names the extension; the other refusals
  // share the second text.
  const std::string web = "所选文件是网页（HTML/MHT）格式，只是扩展名为 .doc，未作转换：";
  const std::string other = "所选文件不是 Word 或 WPS 文档（或已损坏），未作转换：";
  struct Case {
    const char* name;
    std::string message;
  };
  // The web page names a style sheet, a picture and a background by address (port 9, where
  // nothing answers): LibreOffice fetched each of them while converting it.
  const std::vector<Case> cases = {
      {"legacy-web-page.doc", web},
      {"legacy-web-archive.doc", web},
      {"legacy-rtf-junk.doc", other},
      {"legacy-text-namespace.doc", other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = hostile(c.name);
    fs::remove(dir_ / "args.txt");
    try {
      normalize_input(files::to_utf8(p), job_, only_path());
      ADD_FAILURE() << "converted";
    } catch (const Error& e) {
      // Compared up to the line break after the path, which leaves the advice that follows out of
      // the test.
      EXPECT_THAT(e.what(), StartsWith(c.message + p.string() + "\n"));
    }
    EXPECT_FALSE(fs::exists(dir_ / "args.txt")) << "LibreOffice was started";
  }
  EXPECT_TRUE(job_.dirs().empty());
}

TEST_F(ConvertTest, LibreOfficeScratchesInTheConversionFolderWhichLosesItWhenLibreOfficeEnds) {
  // The stand-in leaves a scratch folder as a killed LibreOffice does, records its environment and
  // profile, and then converts or hangs.
  const std::string record = "mkdir \"$TMPDIR/lu7777.tmp\"\nprintf '%s\\n' \"$TMPDIR\" \"$TMP\" \"$TEMP\" > '" +
                             (dir_ / "env.txt").string() + "'\ncp \"${1#-env:UserInstallation=file://}/user/"
                             "registrymodifications.xcu\" '" + (dir_ / "profile.xcu").string() + "'\n";
  const fs::path in = write("x.doc", compound_file({"WordDocument"}));
  ConvPlatform quick = only_path();
  // Long enough for the script to write its records before the hanging round is stopped.
  quick.soffice_timeout = std::chrono::milliseconds(1000);
  for (const bool hangs : {false, true}) {
    SCOPED_TRACE(hangs ? "time-out" : "converted");
    // The records are made first, so they exist in the hanging round too. PATH is left alone in
    // this test because the recording lines call mkdir and cp by plain name.
    const fs::path soffice = fake_soffice("soffice", record + (hangs ? "/bin/sleep 60" : converted_by_copy()));
    try {
      _convert_doc_to_docx(files::to_utf8(in), soffice, job_, quick);
      // Getting here means the conversion succeeded, which is right only for the round that does
      // not hang.
      EXPECT_FALSE(hangs);
    } catch (const Error& e) {
      EXPECT_TRUE(hangs) << e.what();
      EXPECT_THAT(e.what(), StartsWith("调用 LibreOffice 失败："));
    }
    const fs::path folder = job_.dirs().back();
    const std::vector<std::string> env = text::splitlines(files::read_file(dir_ / "env.txt"));
    // TMPDIR, TMP and TEMP must all name the same folder inside the conversion folder.
    EXPECT_EQ(env, std::vector<std::string>(3, (folder / "tmp").string()));
    EXPECT_FALSE(fs::exists(folder / "tmp")) << "LibreOffice's scratch is removed as soon as it ends";
    EXPECT_THAT(files::read_file(dir_ / "profile.xcu"),
                HasSubstr("<prop oor:name=\"BlockUntrustedRefererLinks\" oor:op=\"fuse\"><value>true</value>"));
  }
}

// Counts the connections made to a port of 127.0.0.1 and closes each at once.
class ConnectionCounter {
 public:
  ConnectionCounter() {
    // With SOCK_CLOEXEC the socket is not inherited by the LibreOffice this process starts.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port is left at zero, so the system picks a free one; getsockname then writes the chosen
    // port into the address. The three calls depend on each other in this order.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ADD_FAILURE() << "no listening socket";
    }
    port_ = ntohs(a.sin_port);
    // Started last, when the socket and the port are already set.
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // Waits at most 50 ms at a time, so the loop notices stop_ soon even if nobody connects.
        if (::poll(&p, 1, 50) == 1) {
          const int c = ::accept(fd_, nullptr, nullptr);
          if (c >= 0) {
            ++count_;
            ::close(c);
          }
        }
      }
    });
  }
  ~ConnectionCounter() {
    // The order matters: the thread is told to stop and joined before the socket it polls is
    // closed. Destroying a thread that was not joined would end the program.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  int count() const { return count_; }

 private:
  int fd_ = -1, port_ = 0;
  // Atomic, as is the counter, because the test's thread and the listening thread both use them
  // without a lock.
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::thread thread_;
};

TEST_F(ConvertTest, RealLibreOfficeFetchesNoLinkedPicture) {
  if (!find_soffice()) GTEST_SKIP() << "LibreOffice is not installed";
  // Created first, since the address in the document needs its port.
  ConnectionCounter listener;
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/picture.png";
  // A package named .doc (converted, as its extension says) whose one picture is only linked.
  const std::string picture =
      R"(<w:p><w:r><w:drawing><wp:inline><wp:extent cx="914400" cy="914400"/><wp:docPr id="1" name="P"/>)"
      R"(<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic>)"
      R"(<pic:nvPicPr><pic:cNvPr id="1" name="p.png"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill>)"
      R"(<a:blip r:link="rIdPic"/></pic:blipFill><pic:spPr><a:xfrm><a:off x="0" y="0"/>)"
      R"(<a:ext cx="914400" cy="914400"/></a:xfrm><a:prstGeom prst="rect"/></pic:spPr></pic:pic>)"
      R"(</a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>)";
  // The picture's r:link and the relationship share the id rIdPic. TargetMode External makes the
  // target an address outside the package, so the picture could be had only by connecting to the
  // listener.
  const fs::path in = testing::DocxBuilder()
                          .body(testing::para("正文"))
                          .body(picture)
                          .member("word/_rels/document.xml.rels",
                                  R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                                  R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                                  R"(<Relationship Id="rIdPic" Type="http://schemas.openxmlformats.org/officeDocument/)"
                                  R"(2006/relationships/image" Target=")" + url + R"(" TargetMode="External"/>)"
                                  R"(</Relationships>)")
                          .write(dir_ / "linked-picture.doc");
  // Taken before the real soffice starts and held until the test ends.
  testing::SofficeLock lock;
  const Normalized n = normalize_input(files::to_utf8(in), job_);
  // The conversion must have worked, or a count of zero would prove nothing.
  EXPECT_TRUE(_is_valid_docx(files::from_utf8(n.docx_path)));
  EXPECT_EQ(listener.count(), 0) << "LibreOffice fetched " << url;
  EXPECT_FALSE(fs::exists(job_.dirs().back() / "tmp"));
}

// ---- real LibreOffice on the corpus --------------------------------------------------------------

TEST_F(ConvertTest, CorpusLegacyFilesConvertForReal) {
  const auto legacy = testing::corpus_files({".doc", ".wps"}, "legacy");
  if (legacy.empty()) GTEST_SKIP() << "corpus legacy files absent (set DORVANE_CORPUS)";
  if (!find_soffice()) GTEST_SKIP() << "LibreOffice is not installed";
  testing::SofficeLock lock;  // the conversions below start the real soffice
  for (const fs::path& doc : legacy) {
    // Copied under a name that begins with "-" and holds a space, so the argument handling is real.
    const fs::path copy = dir_ / files::from_utf8("-旧 " + files::to_utf8(doc.filename()));
    fs::copy_file(doc, copy);
    Normalized n = normalize_input(files::to_utf8(copy), job_);
    EXPECT_EQ(n.note, std::string(NOTE_LIBREOFFICE)) << doc;
    // An ASSERT, because run_check below needs a package it can open.
    ASSERT_TRUE(_is_valid_docx(files::from_utf8(n.docx_path))) << doc;
    // The conversion must not have altered its input.
    EXPECT_EQ(files::read_file(copy), files::read_file(doc));
    const std::string report = run_check(n.docx_path);
    EXPECT_THAT(report, StartsWith("# ")) << doc;
  }
  // A template converted from .doc still yields its profile.
  DORVANE_CORPUS_FILE_OR_SKIP(tpl, "legacy/dlnu-professional-master-template-comments.doc");
  Normalized n = normalize_input(files::to_utf8(tpl), job_);
  const std::string profile = run_build_profile(n.docx_path, files::to_utf8(dir_ / "画像.json"));
  EXPECT_THAT(profile, HasSubstr("\"")) << profile;
}

TEST_F(ConvertTest, CorpusSigtermDuringARealConversionLeavesNoLibreOfficeBehind) {
  DORVANE_CORPUS_FILE_OR_SKIP(doc, "legacy/ahnu-paper.doc");
  if (!find_soffice()) GTEST_SKIP() << "LibreOffice is not installed";
  testing::SofficeLock lock;
  fs::path folder;
  const pid_t group = terminate_caller_during(files::to_utf8(doc), system_conv_platform(), [&](pid_t leader) {
    if (folder.empty()) folder = folder_of(command_line(leader));
    // Waits for soffice.bin, not just the leading process, so the signal falls while LibreOffice
    // proper is running. The kernel cuts command names to 15 characters, and this one fits.
    const std::vector<std::string> members = group_members(leader);
    return std::find(members.begin(), members.end(), "soffice.bin") != members.end();
  });
  // Stops here when no folder was read; the wait below would otherwise pass at once on an empty
  // path.
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(wait_for([&] { return !fs::exists(folder); }, std::chrono::seconds(60))) << folder;
  // The group is killed before the folder goes: what is left is only on its way out.
  EXPECT_TRUE(wait_for([&] { return group_members(group).empty(); }, std::chrono::seconds(10)))
      << "still running: " << ::testing::PrintToString(group_members(group));
}

TEST_F(ConvertTest, CorpusDocxPassesAndTheOwnerFileIsRefused) {
  DORVANE_CORPUS_FILE_OR_SKIP(thesis, "theses/zutxs-2018.docx");
  DORVANE_CORPUS_FILE_OR_SKIP(owner, "edge/word-owner-lockfile.docx");
  Normalized n = normalize_input(files::to_utf8(thesis), job_);
  EXPECT_EQ(n.docx_path, files::to_utf8(thesis));
  EXPECT_EQ(n.note, std::nullopt);
  try {
    normalize_input(files::to_utf8(owner), job_);
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), HasSubstr("临时锁定文件"));
    // The message has to name the refused file, so that the user can tell which one was chosen.
    EXPECT_THAT(e.what(), HasSubstr(files::to_utf8(owner)));
  }
}

}  // namespace
}  // namespace dorvane::engine
