// The template profile step and the once-per-profile confirmation. These run on background
// threads (step worker, batch worker); the window's fields are read and changed only through
// _run_on_main, boxes and redraws are posted.
#include <string>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "core/format_profile/profile_view.hpp"
#include "gui/app.hpp"
#include "gui/manual_profile.hpp"
#include "gui/wizard.hpp"

namespace dorvane::gui {

namespace {

bool is_file(const std::string& p) {
  std::error_code ec;
  return !p.empty() && fs::is_regular_file(files::from_utf8(p), ec);
}

}  // namespace

void App::_do_profile(const std::string& /*src*/) {
  if (_run_on_main([this] { return state.input_mode.get(); }) == "manual") {
    if (_run_on_main([this] { return _manual_profile_ready(); })) {
      state._profile_confirmed = true;
      _post([this] { _update_profile_box(); });
      return;
    }
    _post([this] {
      dialogs->info("请先填写格式要求", "当前为「手动填写格式」模式，请先点「手动填写格式要求」录入格式，再点「① 使用手动格式」。");
    });
    return;
  }
  const std::string tpl = text::strip(_run_on_main([this] { return state.template_path.get(); }));
  if (is_file(tpl)) {
    const std::optional<std::string> out = _extract_profile(tpl);
    const std::string line = out ? "学校模板画像已保存：" + *out : std::string("学校模板要求提取失败（模板可能无样式/批注）");
    _post([this, line] { state._debug(line); });
    return;
  }
  _run_on_main([this] { state.profile_path.set(""); });
  state._profile_confirmed = true;
  _post([this] {
    dialogs->info("无需提取学校要求",
                  "未选择学校模板，将按通用论文格式规范检查 / 修正。\n\n"
                  "如需按学校具体要求处理，请点“上一步”回到第①步，先选择学校模板再重做。");
  });
  _post([this] { _update_profile_box(); });
}

bool App::_reuse_confirmed(const std::string& tpl) {
  const auto it = state._confirmed_profiles.find(tpl);
  if (it == state._confirmed_profiles.end()) return false;
  std::error_code ec;
  const fs::path t = files::from_utf8(tpl);
  const auto size = fs::file_size(t, ec);
  const auto mtime = ec ? fs::file_time_type() : fs::last_write_time(t, ec);
  if (ec || size != it->second.size || mtime != it->second.mtime) {
    state._confirmed_profiles.erase(it);  // the template changed: its profile is built and asked anew
    return false;
  }
  const fs::path out = template_profile_file(tpl);
  try {
    files::atomic_write(out, it->second.text);
  } catch (const std::exception& e) {
    state._debug(std::string("[已确认画像写回失败] ") + e.what());
    return false;
  }
  state.profile_path.set(files::to_utf8(out));
  state._profile_confirmed = true;
  state._profile_abandoned = false;
  return true;
}

void App::_remember_confirmed(const std::string& profile_path) {
  const std::string tpl = text::strip(state.template_path.get());
  // In template mode the profile in use is always the one built from the chosen template.
  if (tpl.empty() || state.input_mode.get() == "manual") return;
  std::error_code ec;
  const fs::path t = files::from_utf8(tpl);
  RunState::ConfirmedProfile c;
  c.size = fs::file_size(t, ec);
  if (!ec) c.mtime = fs::last_write_time(t, ec);
  if (ec) return;
  try {
    c.text = files::read_file(files::from_utf8(profile_path));
  } catch (const std::exception&) {
    return;
  }
  state._confirmed_profiles[tpl] = std::move(c);
}

std::optional<std::string> App::_extract_profile(const std::string& src) {
  // A template whose profile was confirmed earlier in this session is not asked about again.
  if (_run_on_main([this, &src] { return _reuse_confirmed(src); })) {
    _post([this] { _update_profile_box(); });
    return _run_on_main([this] { return state.profile_path.get(); });
  }
  const ExtractStamp stamp = _run_on_main([this] { return extract_stamp(state); });
  const std::optional<std::string> out = profile_builder(src);
  const bool current = _run_on_main([this, &stamp, &out] {
    // The user chose another template or started over meanwhile: this profile describes neither.
    if (!(extract_stamp(state) == stamp)) return false;
    state.profile_path.set(out ? *out : std::string());
    if (out) {
      state._profile_confirmed = false;
      state._profile_abandoned = false;
    }
    return true;
  });
  if (!current) return std::nullopt;
  if (!out) {
    _post([this] { dialogs->info("未能提取模板要求", "未能从模板提取格式要求，将按通用规范处理。"); });
    return std::nullopt;
  }
  _post([this] { _update_profile_box(); });
  return out;
}

std::optional<std::string> App::_ensure_profile_ready() {
  // The chosen format source only: in manual mode a template still chosen is never read.
  if (_run_on_main([this] { return state.input_mode.get(); }) == "manual") {
    return _run_on_main([this]() -> std::optional<std::string> {
      if (!state._manual_filled) return std::nullopt;
      return _manual_profile_ready();
    });
  }
  if (state._profile_abandoned) return std::nullopt;
  const auto [p, t] = _run_on_main([this] {
    return std::make_pair(text::strip(state.profile_path.get()), text::strip(state.template_path.get()));
  });
  if (is_file(p)) return p;
  if (!is_file(t)) return std::nullopt;
  return _extract_profile(t);
}

std::optional<std::string> App::_confirm_profile_if_needed() {
  // Never asked in manual mode: the user wrote that profile in the form.
  const std::optional<std::string> p = _ensure_profile_ready();
  if (_run_on_main([this] { return state.input_mode.get(); }) == "manual") return p;
  if (!p || !is_file(*p) || state._profile_confirmed) return p;
  Json profile;
  try {
    profile = format_profile::read_profile_file(files::from_utf8(*p));
  } catch (const std::exception&) {
    return p;  // used as it is; the next step tries again
  }
  const auto [answer, edits] = _ask_profile_confirm(profile);
  if (answer != ConfirmAnswer::confirmed) {
    state._profile_confirm_closed = answer == ConfirmAnswer::closed;
    state._profile_abandoned = true;
    // The window says from now on that the general rules are in use.
    _post([this] { _update_profile_box(); });
    return std::nullopt;
  }
  state._profile_abandoned = false;
  if (!edits.empty()) {
    apply_profile_edits(profile, edits);
    try {
      files::atomic_write(files::from_utf8(*p), json::dumps(profile, 2, false, false));
    } catch (const std::exception& e) {
      // The file keeps the extracted values; the user is told and asked again next time.
      const std::string why = e.what();
      _post([this, why] {
        state._debug("[画像修正写回失败] " + why);
        dialogs->error("修正未保存", "您在「学校模板要求 · 请确认」中所做的修改未能写入格式画像：\n" + why +
                                         "\n\n本次仍按提取结果处理；下次检查或修正前会再次请您确认。");
      });
      return p;
    }
  }
  state._profile_confirmed = true;
  try {
    _run_on_main([this, &p] { _remember_confirmed(*p); });
  } catch (const std::exception&) {
    // The window closed meanwhile.
  }
  _post([this] { _update_profile_box(); });
  return p;
}

std::pair<App::ConfirmAnswer, EditList> App::_ask_profile_confirm(const Json& profile) {
  try {
    return _run_on_main([this, &profile]() -> std::pair<ConfirmAnswer, EditList> {
      try {
        return _profile_confirm_dialog(profile);
      } catch (const std::exception& e) {
        // A dialog that cannot be shown counts as declining the profile.
        state._debug(std::string("[画像确认框失败] ") + e.what());
        return {ConfirmAnswer::closed, {}};
      }
    });
  } catch (const std::exception&) {
    return {ConfirmAnswer::closed, {}};  // the window closed while the worker waited
  }
}

std::optional<std::string> App::_manual_profile_ready() {
  const std::string mp = state.manual_profile_path;
  if (!is_file(mp)) {
    if (!state._manual_filled) return std::nullopt;
    // The temporary folder was cleaned meanwhile: the confirmed form still says what to use.
    const fs::path path = manual_profile_file(state._manual_form_values);
    files::atomic_write(path, json::dumps(_build_manual_profile(state._manual_form_values), 2, false, false));
    state.manual_profile_path = files::to_utf8(path);
  }
  state.profile_path.set(state.manual_profile_path);
  return state.manual_profile_path;
}

}  // namespace dorvane::gui
