/*
 * Declares groups of command-line flags with CLI11 and turns what the user typed into the options
 * and control values of a session. Work runs in two phases: the add functions bind each flag to a
 * variable, which CLI11 fills when it parses the command line, and the parse and request functions
 * then convert those variables. The bound variables must therefore outlive the CLI11 parse.
 * Malformed values surface as ProgramError in the second phase, which ParseThenRun turns into a
 * message and an exit code.
 */
#include "zarnith-host/command_flags.h"

#include <algorithm>
#include <ostream>

#include "zarnith-host/max_pixels_option.h"
#include "zarnith-host/program_error.h"

namespace zarnith_host {

std::string ExitCodesHelp() {
    return "Exit status: 0 done; 1 an error (no output file written); 2 a bad command line;\n"
           "3 the layer has no channel of the chosen kind, and the unmatted copy was written.\n";
}

void AddPluginOption(CLI::App* command, std::string& path) {
    // The help shows the value `path` holds at this moment, so a default has to be in place before
    // the flag is added.
    command->add_option("--plugin", path, "the plug-in library to load")->capture_default_str();
}

void AddFaultOption(CLI::App* command, std::vector<std::string>& faults) {
    command->add_option("--fail-callback", faults,
                        "make the N-th call of a host callback fail (NAME or NAME@N, such as "
                        "AcquireSuite or CheckoutChannel@2), to see how the plug-in reports it");
}

void AddChannelNameOptions(CLI::App* command, layerio::LayerRequest& layer) {
    command->add_option("--layer", layer.colourLayer,
                        "the colour layer, for files with several (\"ViewLayer.Combined\")");
    command->add_option("--object-channel", layer.objectChannel, "the object-ID channel's name");
    command->add_option("--material-channel", layer.materialChannel,
                        "the material-ID channel's name");
    command->add_option("--coverage-channel", layer.coverageChannel, "the coverage channel's name");
}

void AddIdSourceOptions(CLI::App* command, layerio::CryptomatteRequest& request,
                        std::string* source) {
    // A null `source` leaves --id-source off the command, while --crypto-layer is added either
    // way.
    if (source != nullptr) {
        command
            ->add_option("--id-source", *source,
                         "IDs from the ID passes or from Cryptomatte: auto (the ID pass of the "
                         "chosen kind when there is one, else Cryptomatte), index or cryptomatte")
            ->check(CLI::IsMember({"auto", "index", "cryptomatte"}))
            ->capture_default_str();
    }
    command->add_option("--crypto-layer", request.layer,
                        "the Cryptomatte layer by its name (default: the one ending in "
                        "CryptoObject, or CryptoMaterial with --channel material)");
}

// Any text but the two named ones gives Auto, so a misspelling is caught only by the IsMember
// check on --id-source, not here.
layerio::IdSource IdSourceOf(const std::string& text) {
    return text == "index"         ? layerio::IdSource::Index
           : text == "cryptomatte" ? layerio::IdSource::Cryptomatte
                                   : layerio::IdSource::Auto;
}

void SessionFlags::addLayerFlags(CLI::App* command, SessionOptions& options) {
    AddChannelNameOptions(command, options.layer);
    AddMaxPixelsOption(command, options.layer);
    AddMaxBytesOption(command, options.layer);
    AddIdSourceOptions(command, options.layer.cryptomatte, &idSource);
}

void SessionFlags::addPluginFlags(CLI::App* command, SessionOptions& options) {
    AddPluginOption(command, options.pluginPath);
    AddFaultOption(command, faults);
}

// Run this before SelectionFlags::chooseSource: it overwrites the source with the --id-source
// choice, and would undo the switch to Cryptomatte that a name selection makes.
void SessionFlags::parse(SessionOptions& options) const {
    options.failCallbacks = ParseFaults(faults);
    options.layer.cryptomatte.source = IdSourceOf(idSource);
}

void ControlFlags::add(CLI::App* command, const std::string& idHelp, bool all) {
    channelOption = command->add_option("--channel", channel,
                                        "Aux. Channel: material or object (default: object)");
    // Bound as plain text, because the comma-separated list is split later, by parseIds.
    idOption = command->add_option("--id", idText, idHelp);
    // Without `all`, featherOption is not set here, which is why request() tests it for null
    // before asking for its count.
    if (!all) {
        return;
    }
    command->add_flag("--invert", invert, "Invert: clear the chosen ID instead of the others");
    command->add_flag("--coverage", coverage, "Use Coverage: weight the edges by coverage");
    featherOption =
        command->add_option("--feather", feather, "Feather: soften the matte (default 0)");
}

// Passes on only the controls given on the command line; the others stay as ControlRequest
// initialises them. Needs add() to have run, since channelOption is used without a null test, and
// parseIds(), since an unparsed --id would look like none.
ControlRequest ControlFlags::request() const {
    ControlRequest r;
    if (channelOption->count() > 0) {
        r.channel = channel;
    }
    if (!ids.empty()) {
        // One ID stands for the whole list here: --id 5,2,9 gives 2. The full list travels
        // separately, through selectionIds().
        r.id = *std::min_element(ids.begin(), ids.end());
    }
    if (featherOption != nullptr && featherOption->count() > 0) {
        r.feather = feather;
    }
    if (invert) {
        r.invert = true;
    }
    if (coverage) {
        r.coverage = true;
    }
    return r;
}

void ControlFlags::parseIds() {
    // An absent flag leaves `ids` empty instead of handing ParseIdList an empty text.
    if (idOption->count() > 0) {
        ids = ParseIdList(idText, "--id");
    }
}

void SelectionFlags::add(CLI::App* command, const ControlFlags& controls) {
    // Each flag takes one value, as it stands: without allow_extra_args(false) CLI11 would read
    // a value in brackets as a list ("[b*]" as the pattern b*, "[a,b]" as two values, "[]" as
    // none), where a bracket expression is a pattern of one character.
    nameOption = command
                     ->add_option("--name", names,
                                  "choose by the object's (or material's) name in the file's "
                                  "Cryptomatte layer, or a pattern of names (Tree_*); repeat "
                                  "for several")
                     ->allow_extra_args(false);
    // CLI11 refuses --name together with --id. ControlFlags::add must come first, as it sets
    // idOption. --exclude has no such bar, so it can narrow an --id list.
    nameOption->excludes(controls.idOption);
    command
        ->add_option("--exclude", excludes,
                     "leave out a name or the names a pattern matches (repeat for several; "
                     "alone: all but these)")
        ->allow_extra_args(false);
}

layerio::SelectionRequest SelectionFlags::request() const {
    layerio::SelectionRequest r;
    r.names = names;
    r.excludes = excludes;
    return r;
}

// A single ID without excludes needs no list, because ControlRequest already carries it: --id 5
// gives an empty list, --id 2,5 gives both, and --id 5 with an --exclude gives just 5.
std::vector<int64_t> SelectionFlags::selectionIds(const ControlFlags& controls) const {
    if (controls.ids.size() > 1 || !excludes.empty()) {
        return controls.ids;
    }
    return {};
}

bool SelectionFlags::chooseSource(layerio::CryptomatteRequest& request, std::ostream& err) const {
    if (names.empty() && excludes.empty()) {
        return true;
    }
    if (request.source == layerio::IdSource::Index) {
        err << "zarnith-host: "
            << (names.empty() ? "--exclude " + excludes.front() : "--name " + names.front())
            << ": names come from Cryptomatte, not with --id-source index\n";
        return false;
    }
    // Auto is settled here too: once a name or pattern is given, the IDs come from Cryptomatte
    // even if the file has an ID pass.
    request.source = layerio::IdSource::Cryptomatte;
    return true;
}

bool SelectionFlags::fill(const ControlFlags& controls, SessionOptions& options,
                          ControlRequest& values, std::ostream& err) const {
    // Checked first, so that a refusal leaves the selection and `values` untouched.
    if (!chooseSource(options.layer.cryptomatte, err)) {
        return false;
    }
    options.selection = request();
    options.selectionIds = selectionIds(controls);
    values = controls.request();
    return true;
}

// Must precede select(), which reads the parsed IDs and may replace the source set here. Either
// step can throw ProgramError; a bad --fail-callback is reported before a bad --id.
void SessionCommandFlags::parse(SessionOptions& options) {
    session.parse(options);
    controls.parseIds();
}

bool SessionCommandFlags::select(SessionOptions& options, ControlRequest& values,
                                 std::ostream& err) const {
    return selection.fill(controls, options, values, err);
}

std::string SelectionHelp() {
    return "Selections: --id 2,5,9 keeps several IDs; --name (repeated) takes names or patterns\n"
           "of names (* any run, ? one character, [...] one of a set, \\ a literal character,\n"
           "\\xNN the byte NN, as `names` shows what a terminal would not print),\n"
           "--exclude leaves names or patterns out (alone: everything but them), such as\n"
           "  --name 'Tree_*' --exclude Tree_07 --coverage\n"
           "With Cryptomatte and --coverage the matte is the exact Cryptomatte matte (every "
           "rank).\n";
}

std::vector<CallbackFault> ParseFaults(const std::vector<std::string>& texts) {
    std::vector<CallbackFault> faults;
    for (const std::string& text : texts) {
        faults.push_back(ParseCallbackFault(text, "--fail-callback"));
    }
    return faults;
}

void ParseFrames(const std::string& text, std::optional<FrameRange>& frames,
                 std::string& framesText) {
    if (!text.empty()) {
        // Parsed before framesText is assigned, so a range that throws changes neither variable.
        frames = ParseFrameRange(text);
        framesText = text;
    }
}

// An empty text keeps the caller's x and y, which thus serve as the defaults.
void ParsePointFlag(const std::string& text, const char* flag, double& x, double& y) {
    if (!text.empty()) {
        const IntPoint p = ParsePoint(text, flag);
        x = p.x;
        y = p.y;
    }
}

int ParseThenRun(std::ostream& err, const std::function<void()>& parse,
                 const std::function<int()>& command) {
    try {
        parse();
    } catch (const ProgramError& e) {
        err << "zarnith-host: " << e.what() << "\n";
        return ExitFailed;
    }
    // Outside the try block: a ProgramError thrown by the command itself goes on to the caller and
    // is not reported here as a parse failure.
    return command();
}

} // namespace zarnith_host
