#include "core/FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/Error.h"

namespace kvortel {
namespace {

[[noreturn]] void RaiseIoError(int errorNumber) {
  throw Error(IoErrorText(errorNumber));
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now so that a failing close (a full disk on some file systems) is seen.
  int CloseNow() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// The file that a save replaces: the target of a symbolic link, or the name itself.
std::string ReplacedPath(const std::string& fileName) {
  std::error_code error;
  if (std::filesystem::is_symlink(fileName, error)) {
    const auto target = std::filesystem::weakly_canonical(fileName, error);
    if (!error) return target.string();
  }
  return fileName;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) RaiseIoError(errno);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

std::string IoErrorText(int errorNumber) {
  switch (errorNumber) {
    case ENOENT:
    case ENOTDIR:
      return "File not found";
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return "File access denied";
    case EMFILE:
    case ENFILE:
      return "Too many open files";
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return "Disk full";
    case ENAMETOOLONG:
    case EINVAL:
      return "Invalid filename";
    default:
      return "I/O error " + std::to_string(errorNumber);
  }
}

std::string ReadFileBytes(const std::string& fileName) {
  if (fileName.empty()) RaiseIoError(ENOENT);
  FileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) RaiseIoError(errno);
  struct stat info {};
  if (::fstat(file.get(), &info) == 0 && S_ISDIR(info.st_mode)) RaiseIoError(EISDIR);

  std::string bytes;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) RaiseIoError(errno);
    if (got == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return bytes;
}

void ReplaceFileBytes(const std::string& fileName, std::string_view bytes) {
  if (fileName.empty()) RaiseIoError(ENOENT);
  const std::string target = ReplacedPath(fileName);
  std::string temporary = target + ".XXXXXX";
  FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (file.get() < 0) RaiseIoError(errno);

  try {
    struct stat previous {};
    const mode_t mode = ::stat(target.c_str(), &previous) == 0 ? (previous.st_mode & 07777) : [] {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      return static_cast<mode_t>(0666 & ~mask);
    }();
    if (::fchmod(file.get(), mode) != 0) RaiseIoError(errno);
    WriteAll(file.get(), bytes);
    if (::fsync(file.get()) != 0) RaiseIoError(errno);
    if (file.CloseNow() != 0) RaiseIoError(errno);
    if (::rename(temporary.c_str(), target.c_str()) != 0) RaiseIoError(errno);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
}

}  // namespace kvortel
