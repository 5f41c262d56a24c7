#pragma once
// The engine: the one door through which the desktop program reaches the document tools. Paths in
// (UTF-8 text), texts and files out. Every function here throws dorvane::Error carrying a Chinese
// message for the user, unless it says it never throws; it may be called from any thread.
//
// Tools run inside this process through their entries main(argv, out, err): what they print to
// `out` is captured in a string stream and returned; their `err` is the process's standard error.
// One process-wide lock lets one tool run at a time; other callers wait.
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/process.hpp"
#include "platform/office_automation.hpp"

namespace dorvane::engine {

// ---- tools and the runner ----------------------------------------------------------------------

using ToolMain = std::function<int(const std::vector<std::string>&, std::ostream&, std::ostream&)>;

// The four tools the facade runs. builtin_tools() are the program's own; tests hand in others.
struct Tools {
  ToolMain format_profile, format_checker, headings_fix, ref_reformat;
};
const Tools& builtin_tools();

// A tool that ended with a non-zero status: the message names the tool and its status, followed by
// what it printed (its usage text, typically).
struct ToolFailed : Error {
  ToolFailed(const std::string& message, int status, std::string printed)
      : Error(message), status(status), printed(std::move(printed)) {}
  int status;
  std::string printed;
};

// Runs `module` with `argv` (argv[0] the tool's name) under the process-wide lock and returns
// exactly what it printed to its output. A status other than 0 throws ToolFailed. A dorvane::Error
// of the tool passes unchanged; any other exception becomes a dorvane::Error with its message
// (memory exhaustion: 「内存不足…」). Output printed before a failure is dropped.
std::string _run_module_main(const ToolMain& module, const std::vector<std::string>& argv);

// The engine's four jobs and their captions, in this order: check, fix, ref, profile.
extern const std::vector<std::pair<std::string_view, std::string_view>> MODES;

// ---- facade --------------------------------------------------------------------------------------

// The Markdown check report of the .docx at `path` (normalised by the caller), against the profile
// JSON at `profile_path` or, when that is empty, the general rules. When `out_md` is not empty the
// report is also written there (atomically; a new file gets mode 0600). On a failure of the
// check nothing is written.
std::string run_check(const std::string& path, const std::string& profile_path = "",
                      const std::string& out_md = "", const Tools& tools = builtin_tools());

// The format profile JSON text of the template at `template_path`, also written to `out_json`
// (atomically, a new file mode 0600) whether or not it parses; the caller validates it.
std::string run_build_profile(const std::string& template_path, const std::string& out_json,
                              const Tools& tools = builtin_tools());

struct FixOptions {
  std::string profile_path;  // empty: the general rules
  std::string report_docx;   // empty: no change report, and a single attempt
  bool add_comments = true;
  bool modify = true;        // false: the annotated copy (comments only)
  std::string author;        // empty: the fixer's default author
  std::string xlsx_path;     // empty: no workbook
};

// The argument vectors of the fix attempts with their labels: with a change report first
// "模板+修改报告" (the list ending "--report", report_docx), then always "模板（无修改报告）".
std::vector<std::pair<std::vector<std::string>, std::string>> fix_attempts(const std::string& src,
                                                                           const std::string& dst,
                                                                           const FixOptions& o);

// Writes the fixed (or annotated) copy `dst` of `src` and returns the fixer's printed text: the
// change list (after the profile summary when a profile is given), then the lines naming the change
// report and the workbook it wrote. Each failed attempt (an error or a non-zero status) is logged
// with _log_fix_error; when every attempt failed, the last attempt's error is thrown.
std::string run_fix_headings(const std::string& src, const std::string& dst, const FixOptions& o = {},
                             const Tools& tools = builtin_tools());

// run_fix_headings with comments on, modify off and no change report: one attempt.
std::string run_annotate(const std::string& src, const std::string& dst, const std::string& profile_path = "",
                         const std::string& author = "", const std::string& xlsx_path = "",
                         const Tools& tools = builtin_tools());

// The reference reformatter's report, then an empty line and "已写出重排后文档 -> " dst; only
// "未检测到参考文献区。" (and no file) when the thesis has no numbered reference list.
std::string run_reformat_refs(const std::string& src, const std::string& dst, const Tools& tools = builtin_tools());

// The fix error log: "zuk_fix_error.log" in the per-user temporary root (files::temp_root()).
std::filesystem::path fix_error_log_path();

// Appends one record for a failed fix attempt to the log (one write to a file opened for appending
// only, mode 0600, never through a link) and echoes the failure to `err`. Never throws: a log that
// cannot be written is passed over.
void _log_fix_error(const std::string& src, const std::string& label, const std::exception& exc,
                    std::ostream& err = std::cerr) noexcept;

// ---- Markdown report to .docx ------------------------------------------------------------------

// Writes `md_text` (a check report) as a small .docx at `out_docx`: "# ", "## ", "### " lines become
// Heading1..3, "> " lines indented Quote paragraphs, "---" a drawn rule, "- " and "* " items bullet
// paragraphs ("• "), other non-blank lines plain paragraphs; "**" and "`" are dropped, as are
// characters XML 1.0 forbids. Severity marks read as 【高】【中】【低】, emoji as text (the report
// names its values in words already). Written to a temporary file beside
// the destination and renamed over it; the folder must exist (it is never created).
void md_to_docx(std::string_view md_text, const std::string& out_docx);

// The word/document.xml text md_to_docx writes (for tests and for callers that build their own package).
std::string md_document_xml(std::string_view md_text);

// ---- input normalisation ------------------------------------------------------------------------

// The conversion folders of one job. A job's clean-up removes its own folders only, so a job may
// clean up while another (the remembered template's pre-extraction, say) still reads its files.
// Should the process end before the clean-up (a signal, even SIGKILL), each folder is removed all
// the same, and a LibreOffice still converting into it is ended first.
class ConvJob {
 public:
  ConvJob() = default;
  ConvJob(const ConvJob&) = delete;
  ConvJob& operator=(const ConvJob&) = delete;
  // The folders remembered so far, in creation order.
  std::vector<std::filesystem::path> dirs() const;

 private:
  friend process::ExitWatch* _track_conv_dir(ConvJob&, const std::filesystem::path&);
  friend void cleanup_conv_dirs(ConvJob&) noexcept;
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> _conv_dirs;
  std::vector<std::unique_ptr<process::ExitWatch>> watches_;  // one per folder; null where none could start
};

// Remembers a conversion folder of the job for its clean-up, and has it removed should the process
// end first. The watch to hand the conversion's child process (process::Options::exit_watch), or
// null when no watcher could be started.
process::ExitWatch* _track_conv_dir(ConvJob& job, const std::filesystem::path& out_dir);
// Removes the job's folders, newest first, ignoring every error; the job's list ends empty. Never throws.
void cleanup_conv_dirs(ConvJob& job) noexcept;

// Where the legacy conversion looks for its programs; tests replace parts of it.
struct ConvPlatform {
  std::vector<std::filesystem::path> soffice_install_paths;  // tried after PATH
  platform::ComAutomation* com = nullptr;
  platform::ScriptHost* script_host = nullptr;
  std::chrono::milliseconds soffice_timeout{240000};
  std::chrono::milliseconds script_timeout{240000};
};
const ConvPlatform& system_conv_platform();

inline constexpr std::string_view NOTE_LIBREOFFICE = "已自动将旧格式转换为 .docx 后处理（LibreOffice，原文件未改动）";
inline constexpr std::string_view NOTE_COM = "已自动将旧格式转换为 .docx 后处理（软件内置转换，原文件未改动）";
inline constexpr std::string_view NOTE_SCRIPT = "已自动将旧格式转换为 .docx 后处理（备用通道转换，原文件未改动）";

struct Normalized {
  std::string docx_path;            // the input unchanged, or the converted file in a conversion folder
  std::optional<std::string> note;  // one of the NOTE_ texts when converted
};

// A .docx the tools can open for the file at `path`: a .docx (any letter case) is handed back
// unchanged, and so is any file that is neither .doc/.wps nor begins with the OLE2 signature;
// a legacy file is converted into a new conversion folder of `job` by LibreOffice when it is
// installed, else through Word/WPS. The user's file is only read. Throws 「文件不存在：」 path for a
// missing file or a folder, a clear refusal for a Word owner file (「~$…」 lock file) named .docx,
// a clear refusal for a legacy file that is a web page or holds no Word or WPS document (checked
// before any conversion), and the conversion's error.
Normalized normalize_input(const std::string& path, ConvJob& job,
                           const ConvPlatform& pf = system_conv_platform());

// One input of normalize_inputs: its .docx, or the message normalize_input would have thrown.
struct NormalizedInput {
  std::optional<Normalized> normalized;
  std::string error;
};

// normalize_input for every path, in order, but with the legacy files that LibreOffice converts
// converted together by one LibreOffice call (its time-out scaled to their number). A file the
// call could not convert is answered with the message its own call would give; the others are
// unaffected. Throws nothing but memory exhaustion.
std::vector<NormalizedInput> normalize_inputs(const std::vector<std::string>& paths, ConvJob& job,
                                              const ConvPlatform& pf = system_conv_platform());

// True when the file holds a document that Word or WPS writes: a compound file whose directory
// lists a "WordDocument" (Word 6 and later, WPS Writer) or "CONTENTS" (Works) stream, a ZIP package
// with a "word/" part, RTF that reads as RTF groups throughout, or Word's XML (its wordDocument
// root, no document type). A web page is none: LibreOffice would fetch what it links to. Never throws.
bool _is_word_document(const std::filesystem::path& path) noexcept;

// The LibreOffice program: "soffice", then "libreoffice" on PATH, then the install paths; none otherwise.
std::optional<std::filesystem::path> find_soffice(const ConvPlatform& pf = system_conv_platform());
// True when the file begins with the OLE2 compound-file signature. Never throws.
bool _looks_like_ole2(const std::filesystem::path& path) noexcept;
// True when the file is a ZIP archive with a member named exactly "word/document.xml". Never throws.
bool _is_valid_docx(const std::filesystem::path& path) noexcept;
// Converts with LibreOffice into a new conversion folder of `job` (remembered before anything can
// fail) and returns the converted file, named after the input. LibreOffice reads a copy of the
// input under a plain ASCII name in that folder (so no file name can read as an option or fail to
// decode) and gets its own profile folder there, set to load no linked picture, and its own
// scratch folder (TMPDIR, TMP, TEMP), removed when it ends; after the time-out, or when this
// process ends first, its whole process group is killed.
std::string _convert_doc_to_docx(const std::string& path, const std::filesystem::path& soffice, ConvJob& job,
                                 const ConvPlatform& pf = system_conv_platform());

// ---- legacy conversion through Word or WPS Office ---------------------------------------------

// The conversion script the script host runs (VBScript; begins with an empty line).
extern const std::string_view _VBS_CONVERT;

struct MsAppResult {
  std::optional<std::string> path, note;
};
// The in-process COM channel, then the script channel, into one new conversion folder of `job`.
// (none, none) when neither produced a valid .docx; throws the script channel's error.
MsAppResult _convert_doc_via_ms_app(const std::string& path, ConvJob& job,
                                    const ConvPlatform& pf = system_conv_platform());
// "_converted.docx" in out_dir, or none; never throws because a conversion failed.
std::optional<std::string> _convert_doc_via_com_inproc(const std::string& path, const std::filesystem::path& out_dir,
                                                       platform::ComAutomation& com);
// Writes "_convert.vbs" into out_dir and runs it for the formats "", "12", "16"; "_converted.docx"
// in out_dir, or none. Throws 「调用本机 Word/WPS 转换失败：…」 when the script host cannot run or
// exceeds the time-out.
std::optional<std::string> _convert_doc_via_script_host(const std::string& path, const std::filesystem::path& out_dir,
                                                        platform::ScriptHost& host,
                                                        std::chrono::milliseconds timeout = std::chrono::seconds(240));

}  // namespace dorvane::engine
