// Commands not built yet. Each answers like an unhandled command until its file replaces it here.
#include "click_event.h"
#include "params_setup.h"
#include "smart_render.h"

namespace zarnith {

HostErr DeclareParameters(HostInput*, HostOutput*, ParamRecord**) {
    return ErrNone;
}
HostErr OnEvent(HostInput*, HostOutput*, ParamRecord**, EffectWorld*, HostEvent*) {
    return ErrNone;
}
HostErr SmartPreRender(HostInput*, PreRenderExtra*) {
    return ErrNone;
}
HostErr SmartRender(HostInput*, HostOutput*, RenderExtra*) {
    return ErrNone;
}

} // namespace zarnith
