#include "ZANewFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace zip {

namespace {

constexpr unsigned NameAttempts = 100;

// Unnamed files are named through /proc/self/fd; without /proc, temporary names serve instead.
bool UnnamedFilesNameable() {
  static const bool nameable = ::access("/proc/self/fd", X_OK) == 0;
  return nameable;
}

// The entry takes the name only while no entry has it: in one step where the file system can; else
// as a second name, the temporary one then dropped; else (a file system without either) by a look
// just before the rename.
TNaming RenameIfFree(int dir, const std::string& temp, const std::string& leaf) {
  if (::renameat2(dir, temp.c_str(), dir, leaf.c_str(), RENAME_NOREPLACE) == 0) return TNaming::Done;
  if (errno == EEXIST) return TNaming::NameTaken;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return TNaming::Failed;
  if (::linkat(dir, temp.c_str(), dir, leaf.c_str(), 0) == 0) {
    ::unlinkat(dir, temp.c_str(), 0);
    return TNaming::Done;
  }
  if (errno == EEXIST) return TNaming::NameTaken;
  struct stat st {};
  if (::fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return TNaming::NameTaken;
  return ::renameat(dir, temp.c_str(), dir, leaf.c_str()) == 0 ? TNaming::Done : TNaming::Failed;
}

}  // namespace

std::string TemporaryNameFor(const std::string& leaf) {
  static constexpr char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string name = "." + leaf.substr(0, 100) + ".za";
  std::uint32_t r = ::arc4random();
  for (int i = 0; i < 6; ++i, r /= 36) name += Digits[r % 36];
  return name;
}

TNaming NameEntry(int dir, const std::string& temp, const std::string& leaf, bool replace) {
  if (!replace) return RenameIfFree(dir, temp, leaf);
  return ::renameat(dir, temp.c_str(), dir, leaf.c_str()) == 0 ? TNaming::Done : TNaming::Failed;
}

TNaming PlaceLink(const std::string& target, int dir, const std::string& leaf, bool replace, const timespec* times) {
  for (unsigned attempt = 0; attempt < NameAttempts; ++attempt) {
    const std::string temp = TemporaryNameFor(leaf);
    if (::symlinkat(target.c_str(), dir, temp.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return TNaming::Failed;
    }
    TNaming named = TNaming::Refused;
    if (times == nullptr || ::utimensat(dir, temp.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0) {
      named = NameEntry(dir, temp, leaf, replace);
    }
    if (named != TNaming::Done) {
      const int error = errno;
      ::unlinkat(dir, temp.c_str(), 0);
      errno = error;
    }
    return named;
  }
  return TNaming::Failed;
}

TZANewFile::TZANewFile(int dir, std::string leaf, mode_t mode) : FDir(dir), FLeaf(std::move(leaf)) {
  if (UnnamedFilesNameable()) {
    FHandle = ::openat(FDir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (FHandle >= 0) return;
    // EOPNOTSUPP (the file system has none), EISDIR (the kernel has none), ...: a named file.
  }
  for (unsigned attempt = 0; attempt < NameAttempts && FHandle < 0; ++attempt) {
    const std::string name = TemporaryNameFor(FLeaf);
    FHandle = ::openat(FDir, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, mode);
    if (FHandle >= 0) {
      FTempName = name;
    } else if (errno != EEXIST) {
      break;
    }
  }
}

TZANewFile::~TZANewFile() {
  if (FHandle >= 0 && FOwned) ::close(FHandle);
  if (!FTempName.empty() && !FCommitted) ::unlinkat(FDir, FTempName.c_str(), 0);
}

bool TZANewFile::NameUnnamed(const std::string& name) const {
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", FHandle);
  return ::linkat(AT_FDCWD, self, FDir, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

TNaming TZANewFile::Committed(TNaming naming) {
  FCommitted = naming == TNaming::Done;
  return naming;
}

TNaming TZANewFile::CommitTo(bool replace) {
  if (FTempName.empty()) {
    // An unnamed file: named straight where the name is to be free, else first beside it.
    if (!replace) {
      if (NameUnnamed(FLeaf)) return Committed(TNaming::Done);
      return errno == EEXIST ? TNaming::NameTaken : TNaming::Failed;
    }
    for (unsigned attempt = 0; attempt < NameAttempts && FTempName.empty(); ++attempt) {
      const std::string name = TemporaryNameFor(FLeaf);
      if (NameUnnamed(name)) {
        FTempName = name;
      } else if (errno != EEXIST) {
        return TNaming::Failed;
      }
    }
    if (FTempName.empty()) return TNaming::Failed;
  }
  return Committed(NameEntry(FDir, FTempName, FLeaf, replace));
}

}  // namespace zip
