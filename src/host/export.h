// The one export macro: it marks the plug-in's entry points, and nothing else is exported.
#pragma once

#if defined(_WIN32)
#define ZARNITH_EXPORT __declspec(dllexport)
#else
#define ZARNITH_EXPORT __attribute__((visibility("default")))
#endif
