/*
 * Both conversion routes run here against fakes, so no office program is needed to see their order
 * of calls, retries and fallbacks. FakeOffice fails on demand and logs what it is asked to do,
 * while FakeHost answers each script run with the next prepared output. The fixture supplies one
 * valid document and an output folder. The later tests check the script's exact bytes and the
 * function that tries COM first and the script second.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "base/files.hpp"
#include "engine/engine.hpp"
#include "support/corpus.hpp"
#include "support/docx_fixture.hpp"

namespace dorvane::engine {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// A word processor in a script: which calls fail, and a log of the calls made.
struct FakeOffice : platform::ComAutomation {
  bool usable = true;
  int apps_available = 1;         // 0: no ProgID gives an object
  int fail_open_attempts = 0;     // attempts (numbered from 0) below this fail every Open
  bool saveas2_raises = false;
  bool visible_raises = false;
  bool save_writes_garbage = false;
  // Must be set before a save that should succeed, since that save copies this file to the target.
  fs::path good_docx;
  std::vector<std::string> log;
  // CoInitialize raises this at the start of each attempt, so the first attempt is number 0. A
  // copied FakeOffice needs it set back to -1.
  int attempt = -1;
  int pauses = 0;

  // Documents and applications refer back to the FakeOffice that made them, so a copy of it logs
  // only its own calls.
  struct Doc : platform::OfficeDocument {
    FakeOffice& o;
    explicit Doc(FakeOffice& o) : o(o) {}
    void save(const std::string& how, const std::string& target, std::optional<int> format) {
      // A save without a format is logged as "SaveAs2()", one with format 12 as "SaveAs2(12)".
      o.log.push_back(how + (format ? "(" + std::to_string(*format) + ")" : "()"));
      if (o.save_writes_garbage) {
        std::ofstream(target) << "not a package";
      } else {
        fs::copy_file(o.good_docx, target, fs::copy_options::overwrite_existing);
      }
    }
    void SaveAs2(const std::string& t, std::optional<int> f) override {
      if (o.saveas2_raises) {
        o.log.push_back("SaveAs2 raises");
        throw Error("no SaveAs2");
      }
      save("SaveAs2", t, f);
    }
    void SaveAs(const std::string& t, std::optional<int> f) override { save("SaveAs", t, f); }
    void Close(bool) override { o.log.push_back("Close"); }
  };
  struct App : platform::OfficeApp {
    FakeOffice& o;
    explicit App(FakeOffice& o) : o(o) {}
    void set_Visible(bool) override {
      if (o.visible_raises) throw Error("Visible");
    }
    void set_DisplayAlerts(int) override {}
    std::unique_ptr<platform::OfficeDocument> Open(const std::string&, bool, bool) override {
      // Logged before the failure, so the log counts refused opens too.
      o.log.push_back("Open");
      if (o.attempt < o.fail_open_attempts) throw Error("busy");
      return std::make_unique<Doc>(o);
    }
    void Quit() override { o.log.push_back("Quit"); }
  };

  bool available() override { return usable; }
  void CoInitialize() override { ++attempt; }
  std::unique_ptr<platform::OfficeApp> create(const std::string& prog_id, platform::CreateWay way) override {
    log.push_back("create " + prog_id + " " + std::to_string(static_cast<int>(way)));
    // Only the last of the three ways works, which forces the code under test through both earlier
    // ones.
    if (apps_available == 0 || way != platform::CreateWay::late_bound) throw Error("no class");
    return std::make_unique<App>(*this);
  }
  // Nothing sleeps here; the fake checks the length of the pause and counts it.
  void pause(std::chrono::milliseconds ms) override {
    EXPECT_EQ(ms.count(), 1000);
    ++pauses;
  }
};

struct FakeHost : platform::ScriptHost {
  std::vector<std::vector<std::string>> calls;
  std::vector<std::string> outputs;  // per call
  bool write_target = false;
  bool time_out = false;
  process::Result run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) override {
    // No test sets a timeout, so this pins the default of 240 seconds.
    EXPECT_EQ(timeout.count(), 240000);
    calls.push_back(argv);
    process::Result r;
    r.exit_code = 0;
    r.timed_out = time_out;
    // A call beyond the prepared outputs makes at() throw, so an unexpected extra run can't go
    // unnoticed.
    r.out = outputs.at(calls.size() - 1);
    // Index 4 is the target: it follows the host, its switch, the script and the source.
    if (write_target) std::ofstream(argv[4]) << "garbage";
    return r;
  }
};

class OfficeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::scratch_dir("office");
    com_.good_docx = testing::DocxBuilder().body(testing::para("正文")).write(dir_ / "good.docx");
    fs::create_directories(dir_ / "out");
  }
  std::string target() const { return files::to_utf8(dir_ / "out" / "_converted.docx"); }
  fs::path dir_;
  FakeOffice com_;
  FakeHost host_;
};

TEST_F(OfficeTest, ComChannelConvertsAndQuitsTheApplication) {
  EXPECT_EQ(_convert_doc_via_com_inproc("in.doc", dir_ / "out", com_), target());
  // The first format already gives a valid file, so one Open and one save are enough, and Close
  // comes before Quit.
  EXPECT_THAT(com_.log, ElementsAre("create Word.Application 0", "create Word.Application 1",
                                    "create Word.Application 2", "Open", "SaveAs2()", "Close", "Quit"));
  EXPECT_EQ(com_.pauses, 0);
}

TEST_F(OfficeTest, ComChannelFallbacks) {
  com_.saveas2_raises = true;
  com_.visible_raises = true;
  EXPECT_EQ(_convert_doc_via_com_inproc("in.doc", dir_ / "out", com_), target());
  EXPECT_THAT(com_.log, ::testing::Contains("SaveAs()"));

  // The copy keeps the settings made above, visible_raises among them, so just what differs is set
  // again.
  FakeOffice second = com_;
  second.log.clear();
  second.attempt = -1;
  second.saveas2_raises = false;
  second.fail_open_attempts = 1;
  EXPECT_EQ(_convert_doc_via_com_inproc("in.doc", dir_ / "out", second), target());
  EXPECT_EQ(second.pauses, 1) << "one pause between the failed attempt and the good one";
  // Attempt 0 fails to open for all three formats and attempt 1 succeeds at once: 3 + 1 = 4.
  EXPECT_EQ(std::count(second.log.begin(), second.log.end(), "Open"), 4) << "three formats, then success";

  FakeOffice garbage = com_;
  garbage.saveas2_raises = false;
  garbage.save_writes_garbage = true;
  garbage.attempt = -1;
  EXPECT_EQ(_convert_doc_via_com_inproc("in.doc", dir_ / "out", garbage), std::nullopt);
  // Each of the three attempts ends without a valid file, with pauses after the first and second.
  EXPECT_EQ(garbage.pauses, 2) << "never after the third attempt";

  FakeOffice none = com_;
  none.apps_available = 0;
  none.log.clear();
  EXPECT_EQ(_convert_doc_via_com_inproc("in.doc", dir_ / "out", none), std::nullopt);
  EXPECT_EQ(none.pauses, 0);
  EXPECT_EQ(none.log.size(), 9u) << "three ProgIDs by three ways, once";
  EXPECT_EQ(_convert_doc_via_com_inproc("in.doc", dir_ / "out", platform::com_automation()), std::nullopt);
}

TEST_F(OfficeTest, ScriptChannelRunsThreeFormatsAndTrustsOnlyAValidPackage) {
  // The answers belong to the rounds without a format, with 12 and with 16. Only the second says
  // "OK", and its file is garbage.
  host_.outputs = {"NO_APP\r\n", "OK\r\n", "FAIL\r\n"};
  host_.write_target = true;  // "OK" with an invalid file is not accepted
  EXPECT_EQ(_convert_doc_via_script_host("旧.doc", dir_ / "out", host_), std::nullopt);
  ASSERT_EQ(host_.calls.size(), 3u);
  const std::string script = files::to_utf8(dir_ / "out" / "_convert.vbs");
  EXPECT_EQ(host_.calls[0], (std::vector<std::string>{"cscript.exe", "//nologo", script, "旧.doc", target()}));
  EXPECT_EQ(host_.calls[1].back(), "12");
  EXPECT_EQ(host_.calls[2].back(), "16");

  // A valid file without "OK" is not accepted either.
  FakeHost quiet;
  quiet.outputs = {"", "", ""};
  // A good file is placed there in advance. If the route didn't delete it, it could be mistaken
  // for the script's result.
  fs::copy_file(com_.good_docx, target(), fs::copy_options::overwrite_existing);
  EXPECT_EQ(_convert_doc_via_script_host("旧.doc", dir_ / "out", quiet), std::nullopt);
  EXPECT_FALSE(fs::exists(target())) << "an earlier target is deleted before each run";

  FakeHost late;
  late.time_out = true;
  late.outputs = {""};
  try {
    _convert_doc_via_script_host("旧.doc", dir_ / "out", late);
    // Reached only when the call returns normally, which would mean the timeout was not reported.
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), StartsWith("调用本机 Word/WPS 转换失败："));
  }
  try {
    // The platform's own host is used here, and its failure must reach the caller with the same
    // opening words.
    _convert_doc_via_script_host("旧.doc", dir_ / "out", platform::script_host());
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_THAT(e.what(), StartsWith("调用本机 Word/WPS 转换失败："));
  }
}

TEST_F(OfficeTest, ScriptFileBytes) {
  host_.outputs = {"FAIL", "FAIL", "FAIL"};
  _convert_doc_via_script_host("a.doc", dir_ / "out", host_);
  const std::string bytes = files::read_file(dir_ / "out" / "_convert.vbs");
  ASSERT_GE(bytes.size(), 6u);
  // The length is given because the text holds zero bytes, which would otherwise end the string
  // early.
  EXPECT_EQ(bytes.substr(0, 6), std::string("\xFF\xFE\r\0\n\0", 6)) << "BOM, then the empty first line";
  EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string("\r\0\n\0", 4));
  // Decoded back: the script text with CR LF line ends, and no lone LF anywhere.
  std::string ascii;
  // Starts after the two BOM bytes and takes one UTF-16 unit, low byte first, per step.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    ASSERT_EQ(bytes[i + 1], '\0') << "the script is ASCII";
    ascii.push_back(bytes[i]);
  }
  std::string want;
  for (char c : _VBS_CONVERT) {
    if (c == '\n') want += "\r\n";
    else want.push_back(c);
  }
  EXPECT_EQ(ascii, want);
  // 论 is U+8BBA, stored as BA 8B. 𠀀 is U+20000 and needs the pair D840 DC00, stored as 40 D8 00
  // DC. The text has no final line end, so one is added, which gives 16 bytes; the script above
  // already ends with one and gets no second.
  EXPECT_EQ(platform::encode_script_utf16le("论\n𠀀"), std::string("\xFF\xFE\xBA\x8B\r\0\n\0\x40\xD8\x00\xDC\r\0\n\0", 16));
}

TEST_F(OfficeTest, MsAppRouteNotesAndFolder) {
  ConvJob job;
  ConvPlatform pf;
  pf.com = &com_;
  pf.script_host = &host_;
  MsAppResult r = _convert_doc_via_ms_app("in.doc", job, pf);
  EXPECT_EQ(r.note, std::string(NOTE_COM));
  ASSERT_EQ(job.dirs().size(), 1u);
  EXPECT_EQ(r.path, files::to_utf8(job.dirs()[0] / "_converted.docx"));

  FakeOffice none;
  none.apps_available = 0;
  host_.outputs = {"NO_APP", "NO_APP", "NO_APP"};
  pf.com = &none;
  r = _convert_doc_via_ms_app("in.doc", job, pf);
  EXPECT_EQ(r.path, std::nullopt);
  EXPECT_EQ(r.note, std::nullopt);
  // Three calls in total also show that the first conversion, which COM handled, never reached the
  // script host.
  EXPECT_EQ(host_.calls.size(), 3u);
  cleanup_conv_dirs(job);
}

}  // namespace
}  // namespace dorvane::engine
