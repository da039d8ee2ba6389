#include "render_desk.h"

namespace refhost {

void RenderDesk::wire() {}

} // namespace refhost
