// The render commands, not built yet: they answer like unhandled commands.
#include "smart_render.h"

namespace zarnith {

HostErr SmartPreRender(HostInput*, PreRenderExtra*) {
    return ErrNone;
}
HostErr SmartRender(HostInput*, HostOutput*, RenderExtra*) {
    return ErrNone;
}

} // namespace zarnith
