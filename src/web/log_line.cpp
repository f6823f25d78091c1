/*
 * A set sink gets the bare line; otherwise text and line break go out together, a failed write
 * being ignored.
 */
#include "web/log_line.h"

#include <unistd.h>

namespace bv::web {

void WriteLogLine(const LogSink& sink, const std::string& line) {
    if (sink) {
        sink(line);
        return;
    }
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
}

} // namespace bv::web
