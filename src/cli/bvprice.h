#pragma once

#include <array>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace bv::cli {

// The buffer behind the program's standard output: writes to a file
// descriptor and keeps the error of the first write that failed, so that the
// reason of a full disk is known however far the output had got.
class OutputBuffer : public std::streambuf {
public:
    explicit OutputBuffer(int fd) : fd_(fd) {
        setp(buffer_.data(), buffer_.data() + buffer_.size());
    }
    ~OutputBuffer() override { Drain(); }
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    // The errno of the first failed write; 0 while none failed.
    int Error() const { return error_; }

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    int sync() override { return Drain() ? 0 : -1; }

private:
    // Writes what is buffered and then count bytes from bytes; false when a
    // write failed.
    bool WriteOut(const char* bytes, std::size_t count);
    bool Drain() { return WriteOut(nullptr, 0); }

    static constexpr std::size_t kSize = 65536;

    int fd_;
    int error_ = 0;
    std::array<char, kSize> buffer_{};
};

// Runs the command line with the given arguments (without the program name),
// writing to out and err. Returns the exit status: 0 done, 1 the log reports
// a failure, 2 a usage error or an error that leaves an operation, or output
// that could not be written (a message on err says why).
int RunBvprice(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace bv::cli
