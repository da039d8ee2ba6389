#include "event_desk.h"

namespace refhost {

void EventDesk::wire() {}

} // namespace refhost
