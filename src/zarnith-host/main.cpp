// zarnith-host: the reference host as a command-line program. Each command declares its own flags
// in its own file; main only puts them together and runs the one the command line chose.
#include <CLI/CLI.hpp>
#include <iostream>
#include <vector>

#include "refhost/plugin_library.h"
#include "zarnith-host/demo_command.h"
#include "zarnith-host/info_command.h"
#include "zarnith-host/names_command.h"
#include "zarnith-host/pick_command.h"
#include "zarnith-host/program_error.h"
#include "zarnith-host/program_version.h"
#include "zarnith-host/render_command.h"
#include "zarnith-host/sample_command.h"
#include "zarnith-host/verify_command.h"
#include "zarnith-host/view_command.h"

int main(int argc, char** argv) {
    CLI::App app{
        "zarnith-host: loads the Zarnith plug-in as a compositing host does and drives it: "
        "renders mattes of OpenEXR layers, picks IDs by clicking, and makes a sample "
        "scene."};
    // Exactly one command is required, so a bare `zarnith-host` fails in the parse with a
    // ParseError and ends in the usage exit below.
    app.require_subcommand(1);
    app.set_version_flag("--version", zarnith_host::ProgramVersion(),
                         "print the version and the commit it was built from, and exit");
    app.footer("A selection of several objects, by Cryptomatte names and patterns:\n"
               "  zarnith-host render shot.exr -o trees.exr --name 'Tree_*' --exclude Tree_07 "
               "--coverage\n" +
               zarnith_host::ExitCodesHelp());
    const std::string plugin = refhost::DefaultPluginPath();
    // The program's name as started: on the PATH "zarnith-host", else the path that ran it.
    const std::string program = std::string(argv[0]).find('/') == std::string::npos
                                    ? std::string("zarnith-host")
                                    : std::string(argv[0]);
    // Each Add call declares its command in app and hands back the function that runs it, so this
    // list must be built before the lookup of known names and before the parse.
    const std::vector<zarnith_host::ProgramCommand> commands = {
        zarnith_host::AddInfoCommand(app, plugin),
        zarnith_host::AddRenderCommand(app, plugin),
        zarnith_host::AddVerifyCommand(app),
        zarnith_host::AddPickCommand(app, plugin),
        zarnith_host::AddSampleCommand(app),
        zarnith_host::AddNamesCommand(app, plugin),
        zarnith_host::AddDemoCommand(app, plugin, program),
        zarnith_host::AddViewCommand(app, plugin),
    };

    // CLI11 reads an unknown command as a stray argument; name it instead.
    const auto known = [&app](const std::string& name) {
        // An empty filter returns the declared subcommands. The overload without an argument would
        // return the parsed ones, and nothing is parsed yet.
        for (const CLI::App* command : app.get_subcommands({})) {
            if (command->check_name(name)) {
                return true;
            }
        }
        return false;
    };
    // Looks at the first argument alone, before CLI11 sees it. One that starts with a dash, such
    // as --help, is left to the parser. With `zarnith-host rendr a.exr`, rendr matches no
    // subcommand, so the program prints the command list and returns 2.
    if (argc > 1 && argv[1][0] != '-' && !known(argv[1])) {
        std::cerr << "zarnith-host: unknown command " << argv[1]
                  << " (commands: info, render, verify, pick, view, names, sample, demo)\n";
        return zarnith_host::ExitUsage;
    }
    // CLI11's help and version exceptions derive from ParseError, so their handlers must come
    // first; otherwise --help would be reported as a bad command line with code 2. For them
    // app.exit prints the requested text and returns 0.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "zarnith-host: " << e.what() << " (see zarnith-host --help)\n";
        return zarnith_host::ExitUsage;
    }
    // The parse has filled the flags by now, so the chosen command can run; its result becomes the
    // exit code of the process.
    for (const zarnith_host::ProgramCommand& command : commands) {
        if (command.app->parsed()) {
            return command.run(std::cout, std::cerr);
        }
    }
    return zarnith_host::ExitUsage;
}
