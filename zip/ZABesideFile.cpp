#include "ZABesideFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ZACommitLock.h"
#include "ZADirManager.h"
#include "ZAExcept.h"
#include "ZAFiles.h"
#include "ZAFolders.h"
#include "ZAPlatform.h"
#include "ZAStrFunc.h"
#include "ZipArchiver.h"
#include "os/unique_fd.h"

namespace zip {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

void RemoveIfSameFile(const std::string& name, const struct stat& id) {
  struct stat named {};
  if (::lstat(name.c_str(), &named) == 0 && SameFile(named, id)) (void)::unlink(name.c_str());
}

namespace {

// Placing one new archive under its name, step by step.
class TZAPlacement {
 public:
  TZAPlacement(const TZABaseArchiver& archiver, TZAFdFile& file, int oldHandle)
      : A(archiver), File(file), Target(file.Target()), Shown(platform::FromFileSystemPath(Target)) {
    KnownOld = oldHandle >= 0 && ::fstat(oldHandle, &Old) == 0;
  }

  void Run() {
    KeepOwnerAndMode();
    FlushOrFail(A, File);
    if (struct stat mine {}; ::fstat(File.Handle(), &mine) != 0) throw RenameFailed(Target);
    NameForTheSwap();
    if (KnownOld) {
      TradePlacesWithTheOldFile();
    } else {
      TakeTheFreeName();
    }
    File.Keep();
    File.MarkPlaced();
  }

 private:
  EZAException RenameFailed(const std::string& from) const {
    return EZAException(zaerr::RenameFailed, &A, {platform::FromFileSystemPath(from), Shown});
  }

  // Owner and group where this process may give them (the group alone else), then the mode, which
  // a change of owner may have cut. A file new under its name gets the mode a created file gets.
  void KeepOwnerAndMode() const {
    const int fd = File.Handle();
    if (KnownOld) {
      if (::fchown(fd, Old.st_uid, Old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), Old.st_gid);
      (void)::fchmod(fd, Old.st_mode & 07777);
    } else {
      (void)::fchmod(fd, 0666 & ~platform::GetUmask());
    }
  }

  // The unnamed file gets a temporary name of the archive's pattern, the one the rename takes it
  // from (a named file has one already).
  void NameForTheSwap() {
    StagedHere = File.NamedPath().empty();
    if (StagedHere && !File.NewFile().TakeTempName()) throw RenameFailed(Target);
    Staging = File.NamedPath();
  }

  // A temporary name this placement linked goes when the placement fails; a named file's own name
  // goes with its stream.
  void DropStagingName() {
    if (StagedHere) File.NewFile().DropTempName();
  }

  // The new archive and the file under the name trade places in one step, so that what it replaced
  // is known: the old archive, which then goes; or a file another program put there meanwhile,
  // which gets its name back. Where the file system cannot trade places, a plain rename.
  void TradePlacesWithTheOldFile() {
    if (::renameat2(AT_FDCWD, Staging.c_str(), AT_FDCWD, Target.c_str(), RENAME_EXCHANGE) != 0) {
      if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        DropStagingName();
        throw RenameFailed(Staging);
      }
      RenameOver();
      return;
    }
    struct stat displaced {};
    if (::lstat(Staging.c_str(), &displaced) != 0) return;  // gone already: nothing to drop
    if (SameFile(displaced, Old)) {
      (void)::unlink(Staging.c_str());
      return;
    }
    GiveTheNameBack();
  }

  // What had the name was not the old archive: it takes the name again and this placement fails.
  // Should that fail too, the new archive keeps the name and the other file is kept beside it,
  // under a name outside the temporary pattern where it can (so that no cleaner takes it for a
  // killed commit's file), which the message gives.
  [[noreturn]] void GiveTheNameBack() {
    if (::renameat2(AT_FDCWD, Staging.c_str(), AT_FDCWD, Target.c_str(), RENAME_EXCHANGE) != 0) {
      File.Keep();
      File.MarkPlaced();
      const std::string kept = Target + ".displaced-" + TemporaryTag();
      if (::renameat2(AT_FDCWD, Staging.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) Staging = kept;
      throw RenameFailed(Staging);
    }
    DropStagingName();
    throw EZAException(zaerr::ArchiveReplaced, &A, {Shown});
  }

  // No file had the name when the archive was opened: the name is taken only while it is free, so
  // that a file another program created meanwhile stays.
  void TakeTheFreeName() {
    const TNaming named = NameEntry(AT_FDCWD, Staging, Target, false);
    if (named == TNaming::Done) return;
    DropStagingName();
    if (named == TNaming::NameTaken) throw EZAException(zaerr::ArchiveReplaced, &A, {Shown});
    throw RenameFailed(Staging);
  }

  void RenameOver() {
    if (NameEntry(AT_FDCWD, Staging, Target, true) != TNaming::Done) {
      DropStagingName();
      throw RenameFailed(Staging);
    }
  }

  const TZABaseArchiver& A;
  TZAFdFile& File;
  const std::string Target;
  const std::string Shown;
  bool KnownOld = false;
  struct stat Old {};
  std::string Staging;
  bool StagedHere = false;
};

}  // namespace

std::string ResolveArchivePath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
  // A link that leads to no file yet: the archive is made where it leads, and the link stays.
  constexpr int MostLinks = 40;
  std::string current = path;
  for (int hop = 0; hop < MostLinks; ++hop) {
    char target[PATH_MAX];
    const ssize_t n = ::readlink(current.c_str(), target, sizeof target);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) break;
    const std::string next(target, static_cast<std::size_t>(n));
    current = next.front() == '/' ? next : FolderPrefixOf(current) + next;
  }
  if (current == path) return path;
  if (::realpath(FolderOfPath(current).c_str(), resolved) == nullptr) return current;
  const std::string folder = resolved;
  return (folder == "/" ? std::string() : folder) + "/" + BaseOfPath(current);
}

std::unique_ptr<TZAFdFile> CreateBesideFile(const std::string& target, const std::string& archiveTarget) {
  TZANewFile file(TZABeside::OfPath(target, archiveTarget), target, 0600);
  if (!file.Valid()) return nullptr;
  const std::string shown = file.TempName().empty() ? FolderOfPath(target) : file.TempName();
  return std::make_unique<TZAFdFile>(std::move(file), shown);
}

// ---- the archive file of a writing open -----------------------------------------------------------

void TZABaseArchiver::PrepareArchiveFile() {
  FCommitLock.Release();
  FNewVolumes.Drop();
  if (InMemory()) return;
  // A FIFO or a device under the name is no archive: refused before anything opens it (an open
  // could wait for ever) and never replaced.
  struct stat archive {};
  const std::string fsName = platform::ToFileSystemPath(FileName);
  if (::stat(fsName.c_str(), &archive) == 0) {
    if (const std::string kind = SpecialFileKind(archive.st_mode); !kind.empty()) {
      throw EZAException(zaerr::NotARegularFile, this, {FileName, kind});
    }
  }
  if (FFileOpenMode != fmOpenReadWriteDenyWrite && FFileOpenMode != ZAFileModeCreate) return;
  const bool newSet = SpanningMode() != smNone;
  if (newSet && FFileOpenMode != ZAFileModeCreate) return;
  // The name the archive's directory is to take: a new set's last volume's (a split
  // self-extracting set ends in another name than the archive's).
  std::string name = FileName;
  if (newSet) MakeVolumeFileName(name, -1, false);
  const std::string target = ResolveArchivePath(platform::ToFileSystemPath(name));
  FCommitLock.Take(*this, target, std::chrono::milliseconds(std::max<std::int32_t>(CommitLockWait, 0)));
  if (FFileOpenMode != ZAFileModeCreate) return;
  // A file under the name that this process may not write (or a folder) is refused, as a create
  // in place would be.
  if (!FCommitLock.Held()) {
    struct stat named {};
    if (::stat(target.c_str(), &named) == 0) {
      const os::UniqueFd probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
      if (!probe) throw EStreamError("Cannot create file \"" + target + "\". " + std::strerror(errno));
    }
  }
  // A file under the name (and its volumes) stays until the new archive is complete; a new set's
  // volumes are made beside their names as the set is written.
  if (newSet) {
    FNewVolumes.Start(target);
    return;
  }
  RemoveLeftoversBeside(target);
  FArchiveStream = CreateBesideFile(target);
  if (!FArchiveStream) {
    throw EZAException(zaerr::CannotCreateTempFile, this, {ExtractFilePath(FileName), std::string(std::strerror(errno))});
  }
}

void TZABaseArchiver::CompleteNewArchive() {
  if (!FArchiveStream || !FDirManager || !FDirManager->Creating) return;
  auto* fresh = dynamic_cast<TZAFdFile*>(FArchiveStream.get());
  const bool unplaced = fresh && !fresh->Placed();
  if (FDirectoryWritten && !unplaced) return;
  // A create whose commit failed makes nothing: a file that had the name stays as it was, and
  // where none had it none comes.
  const bool failed = FLastCommit.State != TZACommitState::None && !FLastCommit.Succeeded();
  if (unplaced && failed) return;
  if (!FDirectoryWritten) SaveCentralDirectory();
  if (!unplaced) return;
  // The directory may have gone on to another volume of a set, which then holds the name.
  fresh = dynamic_cast<TZAFdFile*>(FArchiveStream.get());
  if (!fresh) return;
  FNewVolumes.PlaceAllButLast(*this);
  PlaceBesideFile(*this, *fresh, FCommitLock.Handle());
  FNewVolumes.Placed();
  (void)FlushFolder(FolderOfPath(fresh->Target()));
}

void FlushOrFail(const TZABaseArchiver& archiver, TZAStream& stream) {
  try {
    stream.Flush();
  } catch (const EStreamError&) {
    throw EZAException(zaerr::ShortWrite, &archiver);
  }
}

void PlaceBesideFile(TZABaseArchiver& archiver, TZAFdFile& file, int oldHandle) {
  // The new file is locked before it has the name: a commit that waited for the old file and finds
  // the new one under the name waits for this one.
  TZACommitLock lock = TZACommitLock::OfNewFile(file.Handle());
  TZAPlacement(archiver, file, oldHandle).Run();
  archiver.FCommitLock = std::move(lock);
}

void RemoveLeftoversBeside(const std::string& target) {
  const std::string base = BaseOfPath(target);
  DIR* dir = ::opendir(FolderOfPath(target).c_str());
  if (!dir) return;
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!IsTemporaryNameOf(name, base)) continue;
    const os::UniqueFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) continue;
    struct stat held {}, named {};
    // A live commit holds its file's lock until the file has taken the archive's name.
    if (::fstat(fd.get(), &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named)) {
      (void)::unlinkat(dirFd, name.c_str(), 0);
    }
  }
  ::closedir(dir);
}

}  // namespace zip
