// The viewer's page (HTML, CSS, JavaScript), built into the program from the files beside this
// one in page/, so that it needs no file and no network at run time.
#pragma once

#include <cstddef>
#include <string>

namespace zarnith_host::viewer {

struct PageAsset {
    const char* path;        // as requested: "/", "/main.js"
    const char* contentType; // for the reply
    const unsigned char* data;
    size_t size;
};

// The asset served at `path`, or null: nothing else is ever served from here.
const PageAsset* FindPageAsset(const std::string& path);

} // namespace zarnith_host::viewer
