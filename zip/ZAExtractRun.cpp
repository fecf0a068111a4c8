#include "ZAExtractRun.h"

#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace zip {

os::UniqueFd OpenFolderBelow(int base, const std::string& relative) {
  // One call when every folder exists: the kernel refuses a link on the way and a step out of base.
  open_how how{};
  how.flags = FolderOpenFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long opened = ::syscall(SYS_openat2, base, relative.c_str(), &how, sizeof how);
  if (opened >= 0) return os::UniqueFd(static_cast<int>(opened));
  // A folder to make, or a kernel without openat2: folder by folder, never following a link.
  os::UniqueFd folder;
  int at = base;
  for (const std::string& part : PathParts(relative)) {
    int fd = ::openat(at, part.c_str(), FolderOpenFlags | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
      if (::mkdirat(at, part.c_str(), 0777) != 0 && errno != EEXIST) return os::UniqueFd();
      fd = ::openat(at, part.c_str(), FolderOpenFlags | O_NOFOLLOW);
    }
    if (fd < 0) return os::UniqueFd();
    folder.reset(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return os::UniqueFd();
    at = fd;
  }
  return folder;
}

int TZAExtractRun::Base(const std::string& path, bool create) {
  if (!FBase.valid() || path != FBasePath) {
    FFolder.reset();
    FRelative.clear();
    FLinks.Clear();
    const std::string where = path.empty() ? std::string(".") : path;
    std::error_code ec;
    if (create) std::filesystem::create_directories(where, ec);
    FBase.reset(::open(where.c_str(), FolderOpenFlags));
    FBasePath = path;
  }
  return FBase.get();
}

int TZAExtractRun::Below(const std::string& relative) {
  if (relative.empty()) return FBase.get();
  if (!FFolder.valid() || relative != FRelative) {
    FFolder = OpenFolderBelow(FBase.get(), relative);
    FRelative = relative;
  }
  return FFolder.get();
}

}  // namespace zip
