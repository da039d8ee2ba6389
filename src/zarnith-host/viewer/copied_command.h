// The `render` command line of what the viewer shows, for the page's Copy command: the frame's
// file, the controls, the session's selection and the layer flags the viewer was started with,
// said through the one place that says a render (render_arguments.h), so that the line writes
// what the page's download of the same format writes.
#pragma once

#include <string>

#include "layerio/id_names.h"
#include "layerio/id_selection.h"
#include "layerio/layer_file.h"
#include "zarnith-host/session/control_values.h"

namespace zarnith_host::viewer {

// What is on screen, as the session knows it.
struct ShownMatte {
    std::string input; // the frame's file, as the viewer was given it
    layerio::LayerRequest layer;
    ControlRequest controls;             // every control's value now (SessionControls::current)
    layerio::SelectionRequest selection; // the session's (empty: ID Selection's value alone)
    // The frame's names of the chosen kind where its IDs came from Cryptomatte, else none: the
    // chosen numbers are then said as the names they stand for, which stay the same from frame
    // to frame and file to file, where the numbers need not.
    const layerio::IdNames* names = nullptr;
    layerio::OutputFormat format = layerio::OutputFormat::Png;
};

// The file a matte of `input` is written to: its stem, "-matte" and the format's extension.
std::string MatteFileName(const std::string& input, layerio::OutputFormat format);

// `program render INPUT -o MatteFileName ...`, every word quoted for a POSIX shell.
std::string CopiedCommand(const ShownMatte& shown, const std::string& program);

} // namespace zarnith_host::viewer
