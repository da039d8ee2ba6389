// The command entry point.
#include <new>

#include "zarnith/click_event.h"
#include "zarnith/error_reporting.h"
#include "zarnith/global_commands.h"
#include "zarnith/params_setup.h"
#include "zarnith/smart_render.h"
#include "zarnith/string_table.h"

namespace zarnith {
namespace {

HostErr Dispatch(uint32_t command, HostInput* in, HostOutput* out, ParamRecord** params,
                 EffectWorld* output, void* extra) {
    switch (command) {
    case CmdGlobalSetup:
        return GlobalSetup(in, out);
    case CmdGlobalSetdown:
        return GlobalSetdown(in, out);
    case CmdSmartPreRender:
        // Pre-render reports nothing and fetches no text; without the HostInput it has no layer.
        if (in == nullptr) {
            return ErrCallbackFailed;
        }
        return SmartPreRender(in, static_cast<PreRenderExtra*>(extra));
    case CmdAbout:
    case CmdParamsSetup:
    case CmdEvent:
    case CmdSmartRender:
        // A command that fetches texts needs the global record: a host that sends one before a
        // successful global setup gets a failure code instead of a crash.
        if (Globals(in) == nullptr) {
            return ReportNotInitialized(in, out);
        }
        break;
    default:
        return ErrNone;
    }
    switch (command) {
    case CmdAbout:
        return About(in, out);
    case CmdParamsSetup:
        return DeclareParameters(in, out, params);
    case CmdEvent:
        return OnEvent(in, out, params, output, static_cast<HostEvent*>(extra));
    default: // CmdSmartRender
        return SmartRender(in, out, static_cast<RenderExtra*>(extra));
    }
}

} // namespace
} // namespace zarnith

extern "C" ZARNITH_EXPORT HostErr EffectMainExtra(uint32_t command, HostInput* in, HostOutput* out,
                                                  ParamRecord** params, EffectWorld* output,
                                                  void* extra) {
    // No exception may reach the host.
    try {
        return zarnith::Dispatch(command, in, out, params, output, extra);
    } catch (const std::bad_alloc&) {
        return ErrOutOfMemory;
    } catch (...) {
        return ErrCallbackFailed;
    }
}
