#pragma once

#include <stdexcept>
#include <string>

namespace bv {

// The one kind of error that leaves an operation: a file that cannot be
// opened or read where the program lets the error reach its top-level error
// box. The message is Czech and readable as it stands.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The Czech words for a system error number (errno), as the file messages
// below end: "na disku není místo", "přístup odepřen" ...
std::string ErrorReason(int errnum);

// The Czech message for a file that cannot be opened or read; errnum is the
// system's error number (errno) of the failed call.
std::string FileErrorMessage(const std::string& path, int errnum);
// The same with the reason in words.
std::string FileErrorMessage(const std::string& path, const std::string& reason);

// The same for a file that cannot be written.
std::string FileWriteErrorMessage(const std::string& path, int errnum);
// The same with the reason in words.
std::string FileWriteErrorMessage(const std::string& path, const std::string& reason);

// The reason for a path that names a FIFO, a device or a socket where the
// program wants a file that it can read whole and replace.
inline constexpr const char* kNotRegularFile = "není to obyčejný soubor";

} // namespace bv
