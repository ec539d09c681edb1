#include "core/FileIo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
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
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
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

// Saves write to "<folder>/.<name>.kvortel-save-XXXXXX" beside the file they replace. The name is
// hidden, so that a save cut short (a killed program) is neither listed nor copied along with the
// data files by "*" until the next save of that file removes it; and it is distinctive, so that
// the removal never takes a file of the operator's.
constexpr std::string_view kTemporaryTag = ".kvortel-save-";
constexpr std::size_t kUniqueLength = 6;  // mkostemp's XXXXXX: letters and digits

struct TemporaryName {
  std::filesystem::path folder;
  std::string prefix;  // ".<name>.kvortel-save-"

  explicit TemporaryName(const std::filesystem::path& target)
      : folder(target.has_parent_path() ? target.parent_path() : "."), prefix(".") {
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about "." + string.
    prefix += target.filename().string();
    prefix += kTemporaryTag;
  }

  std::string Template() const { return (folder / prefix).string() + "XXXXXX"; }

  bool Matches(std::string_view name) const {
    if (name.size() != prefix.size() + kUniqueLength || !name.starts_with(prefix)) return false;
    name.remove_prefix(prefix.size());
    return std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
  }
};

// A descriptor to lock the file by, whatever permissions the save gave it (those of the file it
// replaces); -1 when it cannot be opened.
int OpenForLocking(const std::filesystem::path& path) {
  for (const int access : {O_RDONLY, O_WRONLY}) {
    const int fd = ::open(path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES) return fd;
  }
  return -1;
}

// Removes the temporary files that saves of this file left when they were cut short. A save in
// progress (another copy of the program) holds its temporary file locked, so that one stays.
void RemoveLeftovers(const TemporaryName& temporary) {
  std::error_code error;
  std::filesystem::directory_iterator entry(temporary.folder, error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    if (!temporary.Matches(entry->path().filename().string())) continue;
    FileDescriptor file(OpenForLocking(entry->path()));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    ::unlink(entry->path().c_str());
  }
}

// What a file created by open() with 0666 would get.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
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
  ReplaceFileBytes(fileName, bytes, std::nullopt);
}

void ReplaceFileBytes(const std::string& fileName, std::string_view bytes,
                      std::optional<unsigned> mode) {
  if (fileName.empty()) RaiseIoError(ENOENT);
  const std::string target = ReplacedPath(fileName);
  const TemporaryName temporaryName(target);
  RemoveLeftovers(temporaryName);
  // Locked at once and held until the rename, through a duplicate that outlives the written
  // descriptor: another save takes an unlocked temporary file for a leftover. One it removed in
  // the moment between creating and locking (then locking fails, or the file is gone) is made
  // anew.
  std::string temporary;
  FileDescriptor file(-1);
  FileDescriptor lock(-1);
  for (int attempt = 0;; ++attempt) {
    temporary = temporaryName.Template();
    file.Reset(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.get() < 0) RaiseIoError(errno);
    // A file system without locks saves as before, unlocked.
    const bool taken = ::flock(file.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    struct stat created {};
    const bool removed = ::fstat(file.get(), &created) == 0 && created.st_nlink == 0;
    if (!taken && !removed) break;
    if (attempt == 10) RaiseIoError(EBUSY);
  }
  lock.Reset(::fcntl(file.get(), F_DUPFD_CLOEXEC, 0));

  try {
    // mkostemp made the file 0600, and an asked mode is set before any byte is written.
    struct stat previous {};
    mode_t finalMode = NewFileMode();
    if (mode) {
      finalMode = static_cast<mode_t>(*mode);
    } else if (::stat(target.c_str(), &previous) == 0) {
      finalMode = previous.st_mode & 07777;
    }
    if (::fchmod(file.get(), finalMode) != 0) RaiseIoError(errno);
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
