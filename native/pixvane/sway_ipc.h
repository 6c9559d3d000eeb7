// Asks sway (through its IPC socket, named by SWAYSOCK) about its outputs: which one has the
// focus, and which are switched off (sway keeps announcing those to Wayland clients).
#pragma once

#include <string>
#include <vector>

struct SwayOutputState {
    std::string name;
    bool active = true;
    bool focused = false;
};

// The outputs as sway lists them; empty when no sway answers.
std::vector<SwayOutputState> sway_outputs();

// The outputs in sway's answer to GET_OUTPUTS (a JSON array of objects); empty when the text is
// not such an array.
std::vector<SwayOutputState> sway_outputs_in_json(const std::string &json);
