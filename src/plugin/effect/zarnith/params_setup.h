// Parameter setup: the five controls and the click interface.
#pragma once

#include "host/host.h"

namespace zarnith {

HostErr DeclareParameters(HostInput* in, HostOutput* out, ParamRecord** params);

} // namespace zarnith
