#pragma once

#include <functional>
#include <string>

namespace bv::web {

// Where the web face's lines go: one call per line, without its line break.
using LogSink = std::function<void(const std::string&)>;

// Writes the line to the sink, or, without one, to standard error in one
// write, so that the lines of several threads do not mix.
void WriteLogLine(const LogSink& sink, const std::string& line);

} // namespace bv::web
