/*
 * Prints what a host learns from the plug-in without loading a layer: its registered effects,
 * version, flags, controls and about text. RunInfo opens a session for the plug-in alone and
 * writes each part as it gets it, so a late failure leaves the earlier lines on `out`. Exceptions
 * derived from std::exception end as one line on `err` and the failure exit code. AddInfoCommand
 * ties this to the command line.
 */
#include "zarnith-host/info_command.h"

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

#include "refhost/controls_description.h"
#include "refhost/registration.h"
#include "refhost/string_service.h"
#include "zarnith-host/program_error.h"
#include "zarnith-host/program_version.h"
#include "zarnith-host/session/layer_session.h"

namespace zarnith_host {
namespace {

std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Reads the four bytes from the highest down and shows those outside printable ASCII as '?', so
// 0x61620A63 gives "ab?c".
std::string FourCCText(uint32_t v) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((v >> shift) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

} // namespace

int RunInfo(const std::string& pluginPath, std::ostream& out, std::ostream& err) {
    try {
        SessionOptions options;
        options.pluginPath = pluginPath;
        LayerSession session(options); // no layer: what the host learns needs none
        refhost::Host& host = session.host();
        out << "Program: " << ProgramVersion() << "\n";
        out << "Plug-in: " << pluginPath << "\n";
        for (const refhost::RegisteredEffect& e : session.effect().registration().effects) {
            out << "Effect: " << refhost::DisplayText(e.nameKey) << "\n"
                << "  name key:     " << e.nameKey << "\n"
                << "  match name:   " << e.matchName << "\n"
                << "  category:     " << refhost::DisplayText(e.categoryKey) << "  ("
                << e.categoryKey << ")\n"
                << "  entry point:  " << e.entryPointName << "\n"
                << "  kind:         '" << FourCCText(e.kind) << "' (" << Hex(e.kind)
                << "), interface " << e.interfaceMajor << "." << e.interfaceMinor << ", info "
                << e.infoValue << "\n";
        }
        // The major version is everything from bit 19 up, the minor the four bits 15 to 18: the
        // word 0x00088000 prints as version 1.1.
        out << "Version word: " << host.out.version << " (" << Hex(host.out.version)
            << "), version " << (host.out.version >> 19) << "." << ((host.out.version >> 15) & 0xF)
            << "\n"
            << "Flags: " << Hex(host.out.outFlags) << ", " << Hex(host.out.outFlags2) << "\n";
        out << refhost::DescribeControls(host);
        // Cleared first so that a message left by an earlier command isn't printed as the about
        // text.
        host.clearMessage();
        if (const HostErr e = host.send(CmdAbout)) {
            throw ProgramError(pluginPath + ": about failed: " + DescribeFailure(host, e));
        }
        out << "About:\n" << refhost::ExpandLineBreaks(host.message()) << "\n";
        return ExitOk;
    } catch (const std::exception& e) {
        err << "zarnith-host: " << e.what() << "\n";
        return ExitFailed;
    }
}

ProgramCommand AddInfoCommand(CLI::App& program, const std::string& defaultPlugin) {
    // Shared with the returned function: the option is bound to this string by reference and the
    // command reads it after parsing, when this function has long returned. It holds the default
    // until then.
    auto plugin = std::make_shared<std::string>(defaultPlugin);
    CLI::App* cmd =
        program.add_subcommand("info", "register the plug-in and print what a host learns");
    AddPluginOption(cmd, *plugin);
    return {cmd,
            [plugin](std::ostream& out, std::ostream& err) { return RunInfo(*plugin, out, err); }};
}

} // namespace zarnith_host
