// The flags that several commands share, declared the same way by each (CLI11), and the commands'
// common shape: each command's file declares its own flags beside the options they fill and
// gives main() a command to run once the command line is parsed.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "layerio/id_selection.h"
#include "layerio/layer_file.h"
#include "zarnith-host/command_args.h"
#include "zarnith-host/frame_pattern.h"
#include "zarnith-host/session/control_values.h"
#include "zarnith-host/session/session_options.h"

namespace zarnith_host {

// A command of the program: its CLI11 subcommand, and what runs when the command line chose it.
// `run` first reads the flags the program's own parsers read (a bad value is one line naming the
// flag, exit 1), then runs the command; it returns the exit code (program_error.h).
struct ProgramCommand {
    CLI::App* app = nullptr;
    std::function<int(std::ostream& out, std::ostream& err)> run;
};

// The exit codes, as every command's help ends.
std::string ExitCodesHelp();

void AddPluginOption(CLI::App* command, std::string& path);
void AddFaultOption(CLI::App* command, std::vector<std::string>& faults);
// The flags that name the file's channels (render, pick and view).
void AddChannelNameOptions(CLI::App* command, layerio::LayerRequest& layer);
// Where IDs come from (render, pick and view: `source`, checked here and converted by
// IdSourceOf), and the Cryptomatte layer (render, pick, view and names).
void AddIdSourceOptions(CLI::App* command, layerio::CryptomatteRequest& request,
                        std::string* source);
layerio::IdSource IdSourceOf(const std::string& text);

// The flags of the layer session that render, pick and view share, declared in two groups so that
// a command can put its own between them; parse() fills in what the program's own parsers read.
struct SessionFlags {
    std::string idSource = "auto";
    std::vector<std::string> faults;

    // --layer, the channel names, --max-pixels, --id-source and --crypto-layer.
    void addLayerFlags(CLI::App* command, SessionOptions& options);
    // --plugin and --fail-callback.
    void addPluginFlags(CLI::App* command, SessionOptions& options);
    // The ID source and the callback faults into `options`; throws ProgramError for a bad fault.
    void parse(SessionOptions& options) const;
};

// The flags that set the effect's controls. Only what is given reaches the request; the rest
// keeps the control's default.
struct ControlFlags {
    std::string channel;
    std::string idText;       // --id as given
    std::vector<int64_t> ids; // --id as parsed (parseIds): one ID, or a selection of several
    double feather = 0.0;
    bool invert = false;
    bool coverage = false;
    CLI::Option* channelOption = nullptr;
    CLI::Option* idOption = nullptr;
    CLI::Option* featherOption = nullptr;

    // --channel and --id with `idText`; with `all`, also --invert, --coverage and --feather.
    void add(CLI::App* command, const std::string& idHelp, bool all);
    // Reads --id: throws ProgramError naming the flag for a text that is no list of numbers.
    void parseIds();
    // The control values; ID Selection is the smallest ID that --id lists.
    ControlRequest request() const;
};

// A selection of several IDs (render, pick, names and view): the IDs that --id lists, --name and
// --exclude, each repeated and each a name or a pattern (layerio/id_selection.h).
struct SelectionFlags {
    std::vector<std::string> names;
    std::vector<std::string> excludes;
    CLI::Option* nameOption = nullptr;

    // --name (which excludes --id) and --exclude.
    void add(CLI::App* command, const ControlFlags& controls);
    // The names and patterns of the request.
    layerio::SelectionRequest request() const;
    // The IDs --id lists when they are a selection (several, or one with --exclude: with one ID
    // alone, ID Selection is set and there is no selection), as given.
    std::vector<int64_t> selectionIds(const ControlFlags& controls) const;
    // Names come from Cryptomatte: the source becomes Cryptomatte, and --id-source index is a
    // usage error (one line on `err`, false).
    bool chooseSource(layerio::CryptomatteRequest& request, std::ostream& err) const;
    // The above for a command: the source chosen, then the selection (with the IDs) and the
    // control values filled; false after a usage error.
    bool fill(const ControlFlags& controls, SessionOptions& options, ControlRequest& values,
              std::ostream& err) const;
};

// Help: selections, for the commands' footers.
std::string SelectionHelp();

// Each --fail-callback text parsed.
std::vector<CallbackFault> ParseFaults(const std::vector<std::string>& texts);
// --frames FIRST-LAST, when given: the range, and its text for messages.
void ParseFrames(const std::string& text, std::optional<FrameRange>& frames,
                 std::string& framesText);
// A point flag (X,Y) into `x` and `y`, when given.
void ParsePointFlag(const std::string& text, const char* flag, double& x, double& y);

// The flags of a command over a layer session (render, pick, view): the session's, the controls'
// and the selection's, read after the command's own.
struct SessionCommandFlags {
    SessionFlags session;
    ControlFlags controls;
    SelectionFlags selection;

    // The ID source, the callback faults and --id; throws ProgramError for a bad value.
    void parse(SessionOptions& options);
    // The selection into `options` and the control values into `values`; false after a usage
    // error, written to `err`.
    bool select(SessionOptions& options, ControlRequest& values, std::ostream& err) const;
};

// Runs `parse` (the command's own flag parsers), then `command`; a ProgramError from parsing is
// one line on `err` and exit 1.
int ParseThenRun(std::ostream& err, const std::function<void()>& parse,
                 const std::function<int()>& command);

} // namespace zarnith_host
