// zarnith-host: the reference host as a command-line program.
#include <CLI/CLI.hpp>
#include <iostream>

#include "info_command.h"
#include "plugin_library.h"

int main(int argc, char** argv) {
    CLI::App app{
        "zarnith-host: loads the Zarnith plug-in as a compositing host does and drives it."};
    // Exactly one subcommand must be given; otherwise parsing fails.
    app.require_subcommand(1);
    std::string pluginPath = refhost::DefaultPluginPath();
    // The default path is set beforehand, because its value is captured here for the help text.
    app.add_option("--plugin", pluginPath, "the plug-in library to load")->capture_default_str();

    CLI::App* info =
        app.add_subcommand("info", "register the plug-in and print what a host learns");

    // On a parse error or a help request this macro returns from main with CLI11's exit code.
    CLI11_PARSE(app, argc, argv);

    if (info->parsed()) {
        return refhost::RunInfo(pluginPath, std::cout, std::cerr);
    }
    return 0;
}
