/*
 * Byte streams over a file descriptor and over memory, with two helpers in the base built on Read:
 * ReadBuffer, which wants every byte, and ReadAt, which takes what is there. File streams keep
 * their own position and use pread and pwrite, so the descriptor's offset is never moved. A file
 * write that fails stops and returns the count written, its errno kept in FWriteError. Memory
 * streams grow to take writes past their end.
 */
#include "ZAStream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ZAFiles.h"

namespace zip {

// A short Read is continued; a Read of 0 before count is reached (the data ended) throws.
void TZAStream::ReadBuffer(void* buffer, std::size_t count) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t n = Read(out + done, count - done);
    if (n == 0) throw EStreamError("Stream read error");
    done += n;
  }
}

// A position past Size gives 0 bytes; otherwise reads stop at the end of the data. Example: Size
// 100, position 90, count 20 gives 10.
std::size_t TZAStream::ReadAt(std::int64_t position, void* buffer, std::size_t count) {
  if (position < 0 || position > Size()) return 0;
  Seek(position);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t n = Read(out + done, count - done);
    if (n == 0) break;
    done += n;
  }
  return done;
}

namespace {
std::string ErrnoText(const std::string& what, const std::string& path) {
  return what + " \"" + path + "\". " + std::strerror(errno);
}
}  // namespace

TZAFileStream::TZAFileStream(const std::string& path, int mode) : FPath(path) {
  int flags = O_CLOEXEC;
  // fmCreate truncates, fmOpenReadWriteDenyWrite opens for reading and writing, and any other mode
  // opens read-only.
  if (mode == fmCreate) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else if (mode == fmOpenReadWriteDenyWrite) {
    flags |= O_RDWR;
  } else {
    flags |= O_RDONLY;
  }
  // Without waiting: a FIFO or a device under the name must not hold the open.
  FHandle = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY, 0666);
  if (FHandle < 0) {
    throw EStreamError(ErrnoText(mode == fmCreate ? "Cannot create file" : "Cannot open file", path));
  }
  // A file that is not regular is closed and refused, a folder with EISDIR's text. When fstat
  // itself fails, the open stands.
  struct stat st {};
  if (::fstat(FHandle, &st) == 0 && !S_ISREG(st.st_mode)) {
    ::close(FHandle);
    FHandle = -1;
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      throw EStreamError(ErrnoText("Cannot open file", path));
    }
    throw EStreamError("Cannot open file \"" + path + "\". It is " + SpecialFileKind(st.st_mode) + ", not a regular file");
  }
  (void)::fcntl(FHandle, F_SETFL, ::fcntl(FHandle, F_GETFL) & ~O_NONBLOCK);
  // Deny-write modes keep other writers of this process family away where the file system allows
  // (advisory); nothing more is possible on this platform.
  if (mode == fmOpenReadDenyWrite || mode == fmOpenReadWriteDenyWrite) {
    (void)::flock(FHandle, LOCK_SH | LOCK_NB);
  }
}

TZAFileStream::TZAFileStream(int handle, std::string path) : FHandle(handle), FPath(std::move(path)) {}

TZAFileStream::~TZAFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

// EINTR is retried; 0 means the end of the file, and the position moves by the bytes read.
std::size_t TZAFileStream::Read(void* buffer, std::size_t count) {
  for (;;) {
    const ssize_t n = ::pread(FHandle, buffer, count, FPosition);
    if (n >= 0) {
      FPosition += n;
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) throw EStreamError(ErrnoText("Stream read error", FPath));
  }
}

// The caller compares the result with count: an error other than EINTR, or a write of 0, ends the
// loop early.
std::size_t TZAFileStream::Write(const void* buffer, std::size_t count) {
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(FHandle, in + done, count - done, FPosition);
    if (n < 0) {
      if (errno == EINTR) continue;
      FWriteError = errno;
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
    FPosition += n;
  }
  return done;
}

// Negative positions become 0; a position past the end is kept, and a write there leaves a gap.
void TZAFileStream::Seek(std::int64_t position) { FPosition = std::max<std::int64_t>(position, 0); }

std::int64_t TZAFileStream::Size() const {
  struct stat st {};
  if (::fstat(FHandle, &st) != 0) return 0;
  return st.st_size;
}

// A position past the new end is pulled back to it.
void TZAFileStream::SetSize(std::int64_t size) {
  if (::ftruncate(FHandle, size) != 0) throw EStreamError(ErrnoText("Cannot set size of", FPath));
  if (FPosition > size) FPosition = size;
}

void TZAFileStream::Flush() {
  if (::fsync(FHandle) != 0) throw EStreamError(ErrnoText("Cannot flush", FPath));
}

// Example: Size 10, position 7, count 5 copies 3 bytes and leaves the position at 10.
std::size_t TZAMemoryStream::Read(void* buffer, std::size_t count) {
  if (FPosition >= Size()) return 0;
  const std::size_t n = std::min<std::size_t>(count, static_cast<std::size_t>(Size() - FPosition));
  std::memcpy(buffer, FData.data() + FPosition, n);
  FPosition += static_cast<std::int64_t>(n);
  return n;
}

// A write past the end grows the data, zero-filling any gap. Example: size 4, position 6, count 2
// gives size 8, bytes 4 and 5 zero.
std::size_t TZAMemoryStream::Write(const void* buffer, std::size_t count) {
  const auto end = static_cast<std::size_t>(FPosition) + count;
  if (end > FData.size()) FData.resize(end);
  if (count > 0) std::memcpy(FData.data() + FPosition, buffer, count);
  FPosition = static_cast<std::int64_t>(end);
  return count;
}

void TZAMemoryStream::Seek(std::int64_t position) { FPosition = std::max<std::int64_t>(position, 0); }

// A negative size empties the data.
void TZAMemoryStream::SetSize(std::int64_t size) {
  FData.resize(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
  if (FPosition > size) FPosition = size;
}

}  // namespace zip
