// Everything the effect compiles against.
#pragma once

#include "channels.h"
#include "commands.h"
#include "effect_records.h"
#include "event.h"
#include "feather.h"
#include "host_types.h"
#include "params.h"
#include "registration.h"
#include "smart_render.h"
#include "strings.h"
#include "suites.h"
#include "world.h"
