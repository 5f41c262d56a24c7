#pragma once
// A line of program code told by its shape, whatever the language: markup tags and attributes
// (HTML, Vue, XML), calls, assignments, braces and closing semicolons (Java, C, JavaScript), SQL
// statements and column definitions, shell commands, Python blocks, configuration keys (YAML,
// properties, INI, JSON), comment and annotation marks. Chinese may stand only in its strings and
// comments. Code is no prose: no body format, no punctuation change, its white space kept.
#include <functional>
#include <string_view>

#include "base/xml.hpp"

namespace dorvane::docxutils {

// `text` is the line without its surrounding white space; `indented` tells, when asked, whether
// the paragraph starts with an indent typed as blanks (starts_indented): code keeps its indent,
// which counts as one mark of code on a line that is no sentence.
bool reads_as_code(std::string_view text, const std::function<bool()>& indented = {});

// The paragraph's text starts with a tab or with two blanks or more.
bool starts_indented(pugi::xml_node p);

}  // namespace dorvane::docxutils
