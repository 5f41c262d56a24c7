#include "gui/tk/interp.hpp"

#include <tcl.h>
#include <tk.h>

#include <mutex>

namespace dorvane::tk {

namespace {

Tcl_Obj* new_string(const std::string& s) { return Tcl_NewStringObj(s.data(), static_cast<int>(s.size())); }

std::string obj_string(Tcl_Obj* obj) {
  int len = 0;
  const char* p = Tcl_GetStringFromObj(obj, &len);
  return std::string(p, static_cast<size_t>(len));
}

std::string result_of(Tcl_Interp* interp) { return obj_string(Tcl_GetObjResult(interp)); }

// Tcl_FindExecutable sets up Tcl's encodings (UTF-8 system encoding) once per process.
void init_tcl_library() {
  static std::once_flag once;
  std::call_once(once, [] { Tcl_FindExecutable(nullptr); });
}

}  // namespace

struct Interp::CommandSlot {
  Callback fn;
};

namespace {

int command_proc(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  auto* fn = static_cast<Callback*>(data);
  try {
    Words args;
    args.reserve(static_cast<size_t>(objc > 0 ? objc - 1 : 0));
    for (int i = 1; i < objc; ++i) args.push_back(obj_string(objv[i]));
    std::string r = (*fn)(args);
    Tcl_SetObjResult(interp, new_string(r));
    return TCL_OK;
  } catch (const std::exception& e) {
    Tcl_SetObjResult(interp, new_string(e.what()));
  } catch (...) {
    Tcl_SetObjResult(interp, new_string("未知错误"));
  }
  return TCL_ERROR;
}

}  // namespace

std::string list(const Words& words) {
  Tcl_Obj* l = Tcl_NewListObj(0, nullptr);
  Tcl_IncrRefCount(l);
  for (const auto& w : words) Tcl_ListObjAppendElement(nullptr, l, new_string(w));
  std::string s = obj_string(l);
  Tcl_DecrRefCount(l);
  return s;
}

std::unique_ptr<Interp> Interp::create(bool with_tk) {
  init_tcl_library();
  Tcl_Interp* interp = Tcl_CreateInterp();
  if (Tcl_Init(interp) != TCL_OK || (with_tk && Tk_Init(interp) != TCL_OK)) {
    std::string why = result_of(interp);
    Tcl_DeleteInterp(interp);
    throw TclError(why);
  }
  std::unique_ptr<Interp> tk(new Interp(interp));
  tk->call({"namespace", "eval", "::dorvane", ""});  // home of our commands and variables
  return tk;
}

Interp::Interp(Tcl_Interp* interp) : interp_(interp), queue_(std::make_shared<PostQueue>()) {}

Interp::~Interp() {
  // Workers see a closed queue before the interpreter goes away.
  queue_->close();
  Tcl_DeleteInterp(interp_);
}

std::string Interp::call(const Words& words) {
  std::vector<Tcl_Obj*> objs;
  objs.reserve(words.size());
  for (const auto& w : words) {
    Tcl_Obj* o = new_string(w);
    Tcl_IncrRefCount(o);
    objs.push_back(o);
  }
  const int rc = Tcl_EvalObjv(interp_, static_cast<int>(objs.size()), objs.data(), TCL_EVAL_GLOBAL);
  for (Tcl_Obj* o : objs) Tcl_DecrRefCount(o);
  std::string r = result_of(interp_);
  if (rc != TCL_OK) throw TclError(r);
  return r;
}

Words Interp::split_list(const std::string& text) {
  Tcl_Obj* o = new_string(text);
  Tcl_IncrRefCount(o);
  int n = 0;
  Tcl_Obj** elems = nullptr;
  Words out;
  if (Tcl_ListObjGetElements(interp_, o, &n, &elems) != TCL_OK) {
    Tcl_DecrRefCount(o);
    throw TclError(result_of(interp_));
  }
  for (int i = 0; i < n; ++i) out.push_back(obj_string(elems[i]));
  Tcl_DecrRefCount(o);
  return out;
}

Words Interp::call_list(const Words& words) { return split_list(call(words)); }

std::string Interp::command(const std::string& hint, Callback fn) {
  auto slot = std::make_unique<CommandSlot>(CommandSlot{std::move(fn)});
  std::string name = "::dorvane::" + hint + "_" + std::to_string(++next_command_);
  Tcl_CreateObjCommand(interp_, name.c_str(), command_proc, &slot->fn, nullptr);
  commands_.push_back(std::move(slot));
  return name;
}

void Interp::set_var(const std::string& name, const std::string& value) {
  Tcl_Obj* v = new_string(value);
  Tcl_IncrRefCount(v);
  Tcl_Obj* r = Tcl_SetVar2Ex(interp_, name.c_str(), nullptr, v, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
  Tcl_DecrRefCount(v);
  if (!r) throw TclError(result_of(interp_));
}

std::string Interp::get_var(const std::string& name) {
  Tcl_Obj* r = Tcl_GetVar2Ex(interp_, name.c_str(), nullptr, TCL_GLOBAL_ONLY);
  return r ? obj_string(r) : std::string();
}

bool Interp::on_ui_thread() const { return queue_->on_owner_thread(); }

void Interp::main_loop() {
  // This interpreter's root, not every Tk window of the process, ends the loop.
  while (Tk_MainWindow(interp_) != nullptr) Tcl_DoOneEvent(TCL_ALL_EVENTS);
  Tcl_ResetResult(interp_);
}

void Interp::update() {
  while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
  }
}

bool Interp::do_one_event(bool wait) {
  return Tcl_DoOneEvent(wait ? TCL_ALL_EVENTS : (TCL_ALL_EVENTS | TCL_DONT_WAIT)) != 0;
}

void TextVar::bind(Interp& tk, std::string name) {
  tk_ = &tk;
  name_ = std::move(name);
  tk_->set_var(name_, local_);
}

std::string TextVar::get() const { return tk_ ? tk_->get_var(name_) : local_; }

void TextVar::set(const std::string& value) {
  if (tk_) {
    tk_->set_var(name_, value);
  } else {
    local_ = value;
  }
}

}  // namespace dorvane::tk
