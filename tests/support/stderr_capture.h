// Captures what file descriptor 2 receives, whoever writes it: stdio, iostreams
// or Qt's own messages. The window tests use it to read the program's
// diagnostics.

#ifndef SCRIVANE_TESTS_SUPPORT_STDERR_CAPTURE_H_
#define SCRIVANE_TESTS_SUPPORT_STDERR_CAPTURE_H_

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace scrivane::testing {

// Redirects standard error into a temporary file from construction until
// `bytes()` or destruction, whichever comes first.
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(::fileno(file_), STDERR_FILENO);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  ~StderrCapture() {
    restore();
    std::fclose(file_);
  }

  // Ends the capture and returns the bytes written.
  std::string bytes() {
    restore();
    std::string out;
    std::rewind(file_);
    char buffer[4096];
    for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) {
      out.append(buffer, n);
    }
    return out;
  }

 private:
  void restore() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
  }

  std::FILE* file_;
  int saved_ = -1;
};

}  // namespace scrivane::testing

#endif  // SCRIVANE_TESTS_SUPPORT_STDERR_CAPTURE_H_
