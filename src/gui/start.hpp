#pragma once
// The desktop program's way in.
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "gui/launch.hpp"
#include "gui/tk/interp.hpp"

namespace dorvane::gui {

// The prefixes of the run folders the window makes under the temporary root: at start those of
// its runs that were killed go.
extern const std::vector<std::string_view> RUN_FOLDER_PREFIXES;

// The entry: starts the window toolkit; when it cannot be started, the error text goes to `err`
// and the result is 1. Otherwise runs the start sequence until the main window is closed (0).
// The program takes no arguments and reads none.
int main(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

// The error box before the toolkit is up: `msg` on `err` (standard error); never throws.
void _show_error_win(const std::string& msg, std::ostream& err) noexcept;

class App;
struct Look;

// Start-sequence steps up to the shown main window: DPI, hidden root, fonts, icon, styles, root
// shown, the application window built on it.
std::unique_ptr<App> open_main_window(tk::Interp& tk, Look& look);

// The start sequence on a Tk interpreter whose root window exists: fonts, icon, styles, the
// application window, the launch thread, the event loop.
void run_main(tk::Interp& tk, LaunchStarter start_launch);

}  // namespace dorvane::gui
