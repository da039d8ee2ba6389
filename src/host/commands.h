// Command numbers that the host passes as the first argument of the effect's command entry point.
// The numbers are the host's; the effect answers the ones listed here and returns 0 for every
// other value (compared as an unsigned 32-bit number).
#pragma once

#include <cstdint>

enum HostCommand : uint32_t {
    CmdAbout = 0,           // about text into HostOutput::returnMsg
    CmdGlobalSetup = 1,     // first command of a session: string table, global data, flag words
    CmdGlobalSetdown = 3,   // last command of a session: releases what global setup created
    CmdParamsSetup = 4,     // declare the controls and the click interface
    CmdEvent = 15,          // user interface event; extra is a HostEvent
    CmdSmartPreRender = 23, // extra is a PreRenderExtra
    CmdSmartRender = 24,    // extra is a RenderExtra
    CmdLastKnown = CmdSmartRender,
};
