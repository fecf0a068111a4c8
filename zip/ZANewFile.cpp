#include "ZANewFile.h"

#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "ZAFolders.h"
#include "os/unique_fd.h"

namespace zip {

namespace {

constexpr const char* TempMark = ".FC";
constexpr const char* TempSuffix = ".tmp";
constexpr std::size_t TempTagLength = 12;
// The owner's name in a temporary name is cut so that the whole stays within NAME_MAX.
constexpr std::size_t MaxOwnerInTempName = 200;
constexpr unsigned NameAttempts = 100;

std::string TempPrefix(const std::string& owner) {
  return "." + owner.substr(0, std::min(owner.size(), MaxOwnerInTempName)) + TempMark;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Unnamed files are named through /proc/self/fd; without /proc, temporary names serve instead.
bool UnnamedFilesNameable() {
  static const bool nameable = ::access("/proc/self/fd", X_OK) == 0;
  return nameable;
}

// The entry takes the name only while no entry has it: in one step where the file system can; else
// as a second name, the temporary one then dropped; else (a file system without either) by a look
// just before the rename.
TNaming RenameIfFree(int dir, const std::string& temp, const std::string& target) {
  if (::renameat2(dir, temp.c_str(), dir, target.c_str(), RENAME_NOREPLACE) == 0) return TNaming::Done;
  if (errno == EEXIST) return TNaming::NameTaken;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return TNaming::Failed;
  if (::linkat(dir, temp.c_str(), dir, target.c_str(), 0) == 0) {
    ::unlinkat(dir, temp.c_str(), 0);
    return TNaming::Done;
  }
  if (errno == EEXIST) return TNaming::NameTaken;
  struct stat st {};
  if (::fstatat(dir, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return TNaming::NameTaken;
  return ::renameat(dir, temp.c_str(), dir, target.c_str()) == 0 ? TNaming::Done : TNaming::Failed;
}

}  // namespace

std::string TemporaryTag() {
  static std::atomic<std::uint64_t> counter{0};
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  std::uint64_t x = (static_cast<std::uint64_t>(ts.tv_sec) << 32) ^ static_cast<std::uint64_t>(ts.tv_nsec) ^
                    (static_cast<std::uint64_t>(::getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15ull);
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string tag;
  for (std::size_t i = 0; i < TempTagLength; ++i) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    tag += digits[x % 62];
  }
  return tag;
}

std::string TemporaryNameFor(const std::string& owner) { return TempPrefix(owner) + TemporaryTag() + TempSuffix; }

bool IsTemporaryNameOf(const std::string& name, const std::string& owner) {
  const std::string prefix = TempPrefix(owner);
  const std::size_t suffix = std::char_traits<char>::length(TempSuffix);
  if (name.size() != prefix.size() + TempTagLength + suffix) return false;
  if (name.compare(0, prefix.size(), prefix) != 0 || name.compare(name.size() - suffix, suffix, TempSuffix) != 0) {
    return false;
  }
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                     name.end() - static_cast<std::ptrdiff_t>(suffix), [](char c) {
                       return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
                     });
}

TZABeside TZABeside::OfPath(const std::string& target, const std::string& ownerPath) {
  const std::string folder = FolderOfPath(target);
  return {AT_FDCWD, folder == "/" ? folder : folder + "/", BaseOfPath(ownerPath.empty() ? target : ownerPath)};
}

TNaming NameEntry(int dir, const std::string& temp, const std::string& target, bool replace) {
  if (!replace) return RenameIfFree(dir, temp, target);
  return ::renameat(dir, temp.c_str(), dir, target.c_str()) == 0 ? TNaming::Done : TNaming::Failed;
}

TNaming PlaceLink(const std::string& linkTarget, int dir, const std::string& leaf, bool replace,
                  const timespec* times) {
  for (unsigned attempt = 0; attempt < NameAttempts; ++attempt) {
    const std::string temp = TemporaryNameFor(leaf);
    if (::symlinkat(linkTarget.c_str(), dir, temp.c_str()) != 0) {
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

// The lock is taken while an unnamed file has no name yet, and before a named one is checked to be
// still under its name: a cleaner that removed it first is noticed, and another name is made.
TZANewFile::TZANewFile(TZABeside where, std::string target, mode_t mode)
    : FWhere(std::move(where)), FTarget(std::move(target)) {
  if (UnnamedFilesNameable()) {
    const std::string folder = FWhere.Prefix.empty() ? "." : FWhere.Prefix;
    os::UniqueFd fd(::openat(FWhere.Dir, folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (fd) {
      (void)::flock(fd.get(), LOCK_EX);
      (void)::fstat(fd.get(), &FId);
      FHandle = fd.release();
      return;
    }
    // EOPNOTSUPP (the file system has none), EISDIR (the kernel has none), ...: a named file.
  }
  for (unsigned attempt = 0; attempt < NameAttempts; ++attempt) {
    const std::string name = FWhere.Name(TemporaryNameFor(FWhere.Owner));
    os::UniqueFd fd(::openat(FWhere.Dir, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd) {
      if (errno == EEXIST) continue;
      return;
    }
    (void)::flock(fd.get(), LOCK_EX);
    struct stat named {};
    if (::fstat(fd.get(), &FId) == 0 && ::fstatat(FWhere.Dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(FId, named)) {
      FHandle = fd.release();
      FTempName = name;
      return;
    }
  }
}

TZANewFile::TZANewFile(TZANewFile&& other) noexcept
    : FWhere(std::move(other.FWhere)),
      FTarget(std::move(other.FTarget)),
      FHandle(other.FHandle),
      FOwned(other.FOwned),
      FId(other.FId),
      FTempName(std::move(other.FTempName)) {
  other.FHandle = -1;
  other.FTempName.clear();
}

TZANewFile::~TZANewFile() {
  if (FHandle >= 0 && FOwned) ::close(FHandle);
  DropTempName();
}

void TZANewFile::DropTempName() {
  if (FTempName.empty()) return;
  struct stat named {};
  if (::fstatat(FWhere.Dir, FTempName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(named, FId)) {
    (void)::unlinkat(FWhere.Dir, FTempName.c_str(), 0);
  }
  FTempName.clear();
}

// Through /proc where it is mounted; else by the descriptor itself, which a process with the right
// to read any folder may do. errno is that of the first way when both fail.
bool TZANewFile::LinkUnnamed(const std::string& name) const {
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", FHandle);
  if (::linkat(AT_FDCWD, self, FWhere.Dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  const int error = errno;
  if (error == EEXIST) return false;
  if (::linkat(FHandle, "", FWhere.Dir, name.c_str(), AT_EMPTY_PATH) == 0) return true;
  if (errno != EEXIST) errno = error;
  return false;
}

bool TZANewFile::TakeTempName() {
  if (!FTempName.empty()) return true;
  for (unsigned attempt = 0; attempt < NameAttempts; ++attempt) {
    const std::string name = FWhere.Name(TemporaryNameFor(FWhere.Owner));
    if (LinkUnnamed(name)) {
      FTempName = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

TNaming TZANewFile::CommitTo(bool replace) {
  if (FTempName.empty()) {
    // An unnamed file: named straight where the name is to be free, else first beside it.
    if (!replace) {
      if (LinkUnnamed(FTarget)) return TNaming::Done;
      return errno == EEXIST ? TNaming::NameTaken : TNaming::Failed;
    }
    if (!TakeTempName()) return TNaming::Failed;
  }
  const TNaming named = NameEntry(FWhere.Dir, FTempName, FTarget, replace);
  if (named == TNaming::Done) FTempName.clear();
  return named;
}

}  // namespace zip
