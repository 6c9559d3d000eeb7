// Asks sway (through its IPC socket, named by SWAYSOCK) which output has the focus.
#pragma once

#include <string>

// The focused output's name, or empty when no sway answers.
std::string sway_focused_output();

// The "name" of the first object with "focused": true in a JSON array of objects; empty when
// there is none or the text is not such an array.
std::string focused_name_in_json(const std::string &json);
