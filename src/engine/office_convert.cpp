// Legacy conversion through Word or WPS Office: COM in process, then a script for the script host.
#include "base/files.hpp"
#include "engine/engine.hpp"

namespace dorvane::engine {

namespace fs = std::filesystem;

// The arguments are source, target and an optional format number. Under On Error Resume Next a
// failed call doesn't stop the script, so the steps test Err.Number and clear it before trying a
// fallback. The caller reads the echoed word. The text must stay ASCII, and it starts with an
// empty line because the raw string opens with a line break.
const std::string_view _VBS_CONVERT = R"(
Option Explicit
Dim app, doc, ok, dst, ff
ok = False
dst = WScript.Arguments(1)
ff = ""
If WScript.Arguments.Count > 2 Then ff = WScript.Arguments(2)
On Error Resume Next
Set app = CreateObject("Word.Application")
If Err.Number <> 0 Then
  Err.Clear
  Set app = CreateObject("KWPS.Application")
End If
If Err.Number <> 0 Then
  Err.Clear
  Set app = CreateObject("WPS.Application")
End If
If Err.Number <> 0 Then
  WScript.Echo "NO_APP"
  WScript.Quit 1
End If
app.Visible = False
app.DisplayAlerts = 0
Set doc = app.Documents.Open(WScript.Arguments(0), False, True)
If Err.Number = 0 Then
  If ff = "" Then
    doc.SaveAs2 dst
    If Err.Number <> 0 Then
      Err.Clear
      doc.SaveAs dst
    End If
  Else
    doc.SaveAs2 dst, CInt(ff)
    If Err.Number <> 0 Then
      Err.Clear
      doc.SaveAs dst, CInt(ff)
    End If
  End If
  If Err.Number = 0 Then ok = True
  doc.Close False
End If
app.Quit
If ok Then
  WScript.Echo "OK"
Else
  WScript.Echo "FAIL"
End If
)";

namespace {

const char* const kProgIds[] = {"Word.Application", "KWPS.Application", "WPS.Application"};
// Tried in this order; nullopt saves without naming a format. The script route walks the same
// three choices as "", "12" and "16".
const std::optional<int> kFormats[] = {std::nullopt, 12, 16};

// The error code form doesn't throw when the file is absent or can't be deleted.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// The first application object: ProgIDs in order, each by the three creation ways in order.
std::unique_ptr<platform::OfficeApp> create_app(platform::ComAutomation& com) {
  for (const char* prog_id : kProgIds) {
    for (auto way : {platform::CreateWay::early_bound, platform::CreateWay::local_server,
                     platform::CreateWay::late_bound}) {
      try {
        // A null result and an exception both lead to the next way, so at most nine creations are
        // tried.
        if (auto app = com.create(prog_id, way)) return app;
      } catch (...) {
      }
    }
  }
  return nullptr;
}

}  // namespace

// Makes up to three attempts, each with a fresh application object and up to three save formats.
// The result is the path of a valid document or nothing; failures of the application don't reach
// the caller.
std::optional<std::string> _convert_doc_via_com_inproc(const std::string& path, const fs::path& out_dir,
                                                       platform::ComAutomation& com) {
  if (!com.available()) return std::nullopt;
  const fs::path target = out_dir / "_converted.docx";
  const std::string target_text = files::to_utf8(target);
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::unique_ptr<platform::OfficeApp> app;
    std::optional<std::string> result;
    bool no_app = false;
    try {
      com.CoInitialize();
      app = create_app(com);
      if (!app) {
        no_app = true;
      } else {
        try {
          app->set_Visible(false);
        } catch (...) {
        }
        try {
          app->set_DisplayAlerts(0);
        } catch (...) {
        }
        for (const auto& format : kFormats) {
          // Without this, a file from an earlier format could pass the validity check below and be
          // taken for this one's output.
          remove_quietly(target);
          std::unique_ptr<platform::OfficeDocument> doc;
          try {
            doc = app->Open(path, false, true);
            try {
              doc->SaveAs2(target_text, format);
            } catch (...) {
              // SaveAs takes over when SaveAs2 throws. If it throws as well, the outer handler
              // closes the document and the next format opens it again.
              doc->SaveAs(target_text, format);
            }
            doc->Close(false);
            // Clearing the pointer tells the handler below that the document is already closed.
            doc.reset();
          } catch (...) {
            if (doc) {
              try {
                doc->Close(false);
              } catch (...) {
              }
            }
          }
          // The file decides, not the calls: a good save still counts when Close throws
          // afterwards.
          if (_is_valid_docx(target)) {
            result = target_text;
            break;
          }
        }
      }
    } catch (...) {
    }
    // This stands after the try block so that the application is told to quit on success and on
    // failure alike, before any pause or return.
    if (app) {
      try {
        app->Quit();
      } catch (...) {
      }
      app.reset();
    }
    // With no application to create, waiting wouldn't help, so there is no second attempt.
    if (no_app) return std::nullopt;
    if (result) return result;
    if (attempt < 2) com.pause(std::chrono::milliseconds(1000));
  }
  return std::nullopt;
}

std::optional<std::string> _convert_doc_via_script_host(const std::string& path, const fs::path& out_dir,
                                                        platform::ScriptHost& host, std::chrono::milliseconds timeout) {
  const fs::path target = out_dir / "_converted.docx";
  const fs::path script = out_dir / "_convert.vbs";
  files::atomic_write(script, platform::encode_script_utf16le(std::string(_VBS_CONVERT)), false, 0600);
  for (const char* format : {"", "12", "16"}) {
    remove_quietly(target);
    std::vector<std::string> argv{"cscript.exe", "//nologo", files::to_utf8(script), path, files::to_utf8(target)};
    // The first round passes no third argument, so the script sees a count of 2 and saves without
    // a format.
    if (*format) argv.emplace_back(format);
    process::Result r;
    try {
      r = host.run(argv, timeout);
    } catch (const std::exception& e) {
      throw Error(std::string("调用本机 Word/WPS 转换失败：") + e.what());
    }
    if (r.timed_out) {
      // A timeout ends the whole route at once; the remaining formats aren't tried. For 240000 ms
      // the message says 240 seconds.
      throw Error("调用本机 Word/WPS 转换失败：超过 " + std::to_string(timeout.count() / 1000) + " 秒仍未完成，已终止");
    }
    std::error_code ec;
    // The word is searched for, not compared, because the output carries a line end. "NO_APP"
    // doesn't contain "OK", and the file must still pass its own check.
    if (r.out.find("OK") != std::string::npos && fs::is_regular_file(target, ec) && _is_valid_docx(target)) {
      return files::to_utf8(target);
    }
  }
  return std::nullopt;
}

MsAppResult _convert_doc_via_ms_app(const std::string& path, ConvJob& job, const ConvPlatform& pf) {
  const fs::path out_dir = files::make_temp_dir("zuk_conv_");
  // The folder is recorded before any conversion starts, so the job knows of it even when the
  // script route throws.
  _track_conv_dir(job, out_dir);
  if (auto p = _convert_doc_via_com_inproc(path, out_dir, *pf.com)) return {p, std::string(NOTE_COM)};
  if (auto p = _convert_doc_via_script_host(path, out_dir, *pf.script_host, pf.script_timeout)) {
    return {p, std::string(NOTE_SCRIPT)};
  }
  return {};
}

}  // namespace dorvane::engine
