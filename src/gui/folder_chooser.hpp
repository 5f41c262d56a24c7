#pragma once
// The window's own folder chooser: Tk's leaves a folder that is only highlighted unused (it
// returns the one shown) and cannot make a folder.
#include <filesystem>
#include <optional>
#include <string>

#include "gui/tk/interp.hpp"

namespace dorvane::gui {

// The chooser's toplevel over `parent`.
std::string folder_chooser_window(const std::string& parent);

// Shows the chooser over `parent` at `start` (or the nearest folder of it that exists) and waits.
// The highlighted subfolder, else the one shown (UTF-8); nothing when cancelled or closed.
std::optional<std::string> choose_folder_dialog(tk::Interp& tk, const std::string& parent, const std::string& title,
                                                const std::filesystem::path& start);

}  // namespace dorvane::gui
