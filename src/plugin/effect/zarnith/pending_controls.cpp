// Controls and click-to-pick, not built yet: they answer like unhandled commands.
#include "click_event.h"
#include "params_setup.h"

namespace zarnith {

HostErr DeclareParameters(HostInput*, HostOutput*, ParamRecord**) {
    return ErrNone;
}
HostErr OnEvent(HostInput*, HostOutput*, ParamRecord**, EffectWorld*, HostEvent*) {
    return ErrNone;
}

} // namespace zarnith
