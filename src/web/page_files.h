#pragma once

#include <span>
#include <string_view>

namespace bv::web {

// One file of the page, built into the program: its path on the server
// ("/app.js"), its media type and its bytes.
struct PageFile {
    const char* path;
    const char* type;
    std::string_view bytes;
};

// Every file of the page, sorted by path.
std::span<const PageFile> PageFiles();

} // namespace bv::web
