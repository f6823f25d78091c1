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
    int sync() override { return Drain() ? 0 : -1; }

private:
    bool Drain();

    int fd_;
    int error_ = 0;
    std::array<char, 65536> buffer_{};
};

// Runs the command line with the given arguments (without the program name),
// writing to out and err. Returns the exit status: 0 done, 1 the log reports
// a failure, 2 a usage error or an error that leaves an operation, or output
// that could not be written (a message on err says why).
int RunBvprice(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace bv::cli
