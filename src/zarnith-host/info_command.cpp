#include "zarnith-host/info_command.h"

#include <cstdio>
#include <ostream>
#include <string>

#include "refhost/controls_description.h"
#include "refhost/host.h"
#include "refhost/plugin_library.h"
#include "refhost/registration.h"

namespace zarnith_host {
namespace {

std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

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
    refhost::PluginLibrary plugin(pluginPath);
    if (!plugin.ok()) {
        err << "zarnith-host: " << plugin.error() << "\n";
        return 1;
    }
    const refhost::RegistrationResult reg = refhost::RegisterPlugin(plugin.dataEntry());
    if (reg.result != 0) {
        err << "zarnith-host: " << pluginPath << ": registration failed with code " << reg.result
            << "\n";
        return 1;
    }
    out << "Plug-in: " << pluginPath << "\n";
    for (const refhost::RegisteredEffect& e : reg.effects) {
        out << "Effect: " << refhost::DisplayText(e.nameKey) << "\n"
            << "  name key:     " << e.nameKey << "\n"
            << "  match name:   " << e.matchName << "\n"
            << "  category:     " << refhost::DisplayText(e.categoryKey) << "  (" << e.categoryKey
            << ")\n"
            << "  entry point:  " << e.entryPointName << "\n"
            << "  kind:         '" << FourCCText(e.kind) << "' (" << Hex(e.kind) << "), interface "
            << e.interfaceMajor << "." << e.interfaceMinor << ", info " << e.infoValue << "\n";
    }

    refhost::Host host(plugin);
    if (const HostErr e = host.globalSetup()) {
        err << "zarnith-host: global setup failed (code " << e << "): " << host.message() << "\n";
        return 1;
    }
    out << "Version word: " << host.out.version << " (" << Hex(host.out.version) << "), version "
        << (host.out.version >> 19) << "." << ((host.out.version >> 15) & 0xF) << "\n"
        << "Flags: " << Hex(host.out.outFlags) << ", " << Hex(host.out.outFlags2) << "\n";
    host.clearMessage();
    if (const HostErr e = host.paramsSetup()) {
        err << "zarnith-host: parameter setup failed (code " << e << "): " << host.message()
            << "\n";
        host.globalSetdown();
        return 1;
    }
    out << refhost::DescribeControls(host);
    if (const HostErr e = host.send(CmdAbout)) {
        err << "zarnith-host: about failed (code " << e << "): " << host.message() << "\n";
        host.globalSetdown();
        return 1;
    }
    out << "About:\n" << refhost::ExpandLineBreaks(host.message()) << "\n";
    host.globalSetdown();
    return 0;
}

} // namespace zarnith_host
