#include "DownloadFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace updater {

EWriteError::EWriteError(const std::string& Path, int Error)
    : forms::Exception("Erreur d'écriture dans le fichier " + Path + " : " +
                       std::generic_category().message(Error)) {}

TDownloadFile::TDownloadFile(std::string Path) : path_(std::move(Path)) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
  fd_ = ::open(path_.c_str(), kFlags | O_TRUNC, 0644);
  // A link at the name (an archive's item may have left one) is never followed: it is
  // replaced by the file, so that it writes nowhere else and blocks no later update.
  if (fd_ < 0 && errno == ELOOP && ::unlink(path_.c_str()) == 0) fd_ = ::open(path_.c_str(), kFlags | O_EXCL, 0644);
  if (fd_ < 0) {
    throw forms::Exception("Impossible de créer le fichier " + path_ + " : " +
                           std::generic_category().message(errno));
  }
}

TDownloadFile::~TDownloadFile() {
  if (fd_ >= 0) ::close(fd_);
}

void TDownloadFile::Write(std::string_view Bytes) {
  while (!Bytes.empty()) {
    if (fd_ < 0) throw EWriteError(path_, EBADF);
    const ssize_t written = ::write(fd_, Bytes.data(), Bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // A regular file takes at least one byte or says why not (ENOSPC, EFBIG, EIO, ...).
    if (written <= 0) throw EWriteError(path_, written < 0 ? errno : EIO);
    Bytes.remove_prefix(static_cast<std::size_t>(written));
    size_ += written;
  }
}

void TDownloadFile::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) throw EWriteError(path_, errno);
}

}  // namespace updater
