// Writing one item to disk, in the steps of ExtractItemToFile: where the item goes (under the base
// folder, never outside it, never through a link), whether it may replace what is there (the
// overwrite rules), then a link as a Unix host stored it, made only where it leads inside the base
// folder, or a file whose data goes into a new file beside the target that gets the target's name
// only once the data passed its checks, with the item's date and permissions.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ZADirManager.h"
#include "ZAExtractRun.h"
#include "ZAFolders.h"
#include "ZANewFile.h"
#include "ZAPlatform.h"
#include "ZAStrFunc.h"
#include "ZipArchiver.h"
#include "os/unique_fd.h"

namespace zip {

namespace {

constexpr int CodeRefusedName = 23;  // "Cannot create file "%s"": a stored name or link that leaves the base folder

// A stored name made relative and plain: no drive, server or root in front, no step above its top.
// Nothing when the name would leave the folder it is extracted to. The parts are joined with sep;
// a trailing separator stays.
std::optional<std::string> ContainedName(const std::string& name, char sep = '\\') {
  if (name.empty()) return std::string();
  if (name.find(':') != std::string::npos) return std::nullopt;  // a drive ("C:") or a stream
  if (name.front() == '\\' || name.front() == '/') return std::nullopt;  // root or "\\server\share"
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto at = name.find_first_of("\\/", start);
    const std::string part = name.substr(start, at == std::string::npos ? std::string::npos : at - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (at == std::string::npos) break;
    start = at + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  const char last = name.back();
  if ((last == '\\' || last == '/') && !out.empty()) out += sep;
  return out;
}

// ---- dates --------------------------------------------------------------------------------------

// The time zone is read once; the conversions below then use it without going back to the system's
// zone files for every item.
void PrepareTimeZone() {
  static const bool ready = [] {
    ::tzset();
    return true;
  }();
  (void)ready;
}

constexpr std::uint32_t DosTimeFirst = (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
constexpr std::uint32_t DosTimeLast =
    (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;  // 2107-12-31 23:59:58

// A file time as a DOS date-time in local time, clamped to the range the DOS format can hold. DOS
// date-times are ordered as unsigned numbers: from 2044 on the year's top bit is set.
std::uint32_t DosDateTimeOf(std::time_t t) {
  PrepareTimeZone();
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return t < 0 ? DosTimeFirst : DosTimeLast;
  if (tm.tm_year < 80) return DosTimeFirst;
  if (tm.tm_year > 80 + 127) return DosTimeLast;
  const std::uint32_t v = (static_cast<std::uint32_t>(tm.tm_year - 80) << 25) |
                          (static_cast<std::uint32_t>(tm.tm_mon + 1) << 21) |
                          (static_cast<std::uint32_t>(tm.tm_mday) << 16) |
                          (static_cast<std::uint32_t>(tm.tm_hour) << 11) |
                          (static_cast<std::uint32_t>(tm.tm_min) << 5) | static_cast<std::uint32_t>(tm.tm_sec / 2);
  return v;
}

// A DOS date-time (local time) as a file time. Fields out of their range are brought into it; nothing
// when the local time cannot be converted, and the file then keeps its own time.
std::optional<std::time_t> TimeOfDos(std::uint16_t date, std::uint16_t time) {
  PrepareTimeZone();
  std::tm tm{};
  tm.tm_year = ((date >> 9) & 0x7F) + 80;
  tm.tm_mon = std::clamp((date >> 5) & 0x0F, 1, 12) - 1;
  static constexpr int DaysIn[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  tm.tm_mday = std::clamp(date & 0x1F, 1, DaysIn[tm.tm_mon]);
  tm.tm_hour = std::min((time >> 11) & 0x1F, 23);
  tm.tm_min = std::min((time >> 5) & 0x3F, 59);
  tm.tm_sec = std::min((time & 0x1F) * 2, 58);
  // The fields read as UTC, then moved by the zone's offset at that moment (looked up twice, so
  // that a date beside a change of the offset takes the offset in force on its side).
  const std::time_t asUtc = ::timegm(&tm);
  if (asUtc == static_cast<std::time_t>(-1)) return std::nullopt;
  std::time_t t = asUtc;
  for (int pass = 0; pass < 2; ++pass) {
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return std::nullopt;
    t = asUtc - local.tm_gmtoff;
  }
  return t;
}

// ---- modes --------------------------------------------------------------------------------------

// Read once: the mask of the process when it first extracts.
mode_t ProcessUmask() {
  static const mode_t mask = platform::GetUmask();
  return mask;
}

// The Unix half of the external attributes (type and permissions), when a Unix host wrote it (or
// a tool flagged it as such).
std::optional<std::uint32_t> UnixAttributesOf(std::uint16_t versionMadeBy, std::uint32_t attributes) {
  const std::uint32_t high = attributes >> 16;
  if (high == 0) return std::nullopt;
  if ((versionMadeBy >> 8) != 3 && !(attributes & 0x8000)) return std::nullopt;
  return high;
}

// Only the permission bits are restored: never setuid, setgid or sticky, never a file type.
std::optional<mode_t> UnixModeOf(std::uint16_t versionMadeBy, std::uint32_t attributes) {
  const auto unixBits = UnixAttributesOf(versionMadeBy, attributes);
  if (!unixBits) return std::nullopt;
  return static_cast<mode_t>(*unixBits & 0777);
}

bool IsSymbolicLinkItem(const TDirItem& item) {
  const auto unixBits = UnixAttributesOf(item.VersionMadeBy, item.ExternalAttributes);
  return unixBits && (*unixBits & S_IFMT) == S_IFLNK;
}

// ---- places on disk -----------------------------------------------------------------------------

bool EndsWithSeparator(const std::string& name) { return !name.empty() && (name.back() == '\\' || name.back() == '/'); }

// Where one item goes: an open folder and a name in it, and the folder's path (for messages and
// the run's flush).
struct TPlace {
  int Dir = -1;
  os::UniqueFd Owned;  // the folder's descriptor when it is not one of the run's
  std::string DirPath;
  std::string Leaf;
};

// A folder the application named, created with its parents; links in it are the application's.
bool OpenNamedFolder(TPlace& place, const std::string& folderPath, bool create) {
  const std::string where = folderPath.empty() ? std::string(".") : folderPath;
  std::error_code ec;
  if (create) std::filesystem::create_directories(where, ec);
  place.Owned.reset(::open(where.c_str(), FolderOpenFlags));
  place.Dir = place.Owned.get();
  place.DirPath = folderPath;
  return place.Dir >= 0;
}

// With FlushBuffers, a new file from this size on starts its write-back as soon as it is written,
// so that the run's end has less to wait for; smaller ones reach the disk together when the run
// flushes its file systems (a write-back started for each small file costs more than it saves).
constexpr std::uint64_t WriteBackStartSize = 0x100000;

// A link's data: its target, taken no further than the longest target a link may have; a longer
// one stops the data step as a short write.
class TLinkTargetStream final : public TZAStream {
 public:
  std::size_t Read(void*, std::size_t) override { return 0; }
  std::size_t Write(const void* buffer, std::size_t count) override {
    if (count > TZALinkWays::MaxTarget - FTarget.size()) return 0;
    FTarget.append(static_cast<const char*>(buffer), count);
    return count;
  }
  void Seek(std::int64_t) override {}
  std::int64_t Position() const override { return static_cast<std::int64_t>(FTarget.size()); }
  std::int64_t Size() const override { return static_cast<std::int64_t>(FTarget.size()); }
  void SetSize(std::int64_t) override {}
  const std::string& Target() const { return FTarget; }

 private:
  std::string FTarget;
};

// One item on its way to disk.
class TItemExtraction {
 public:
  TItemExtraction(TZABaseArchiver& archiver, TZAExtractRun& run, std::int32_t index)
      : A(archiver), Run(run), Index(index), Item(archiver.FDirManager->CentralDir.GetItem(index)) {}

  void Extract(std::string fileName, const std::string& baseFolder) {
    ChooseName(std::move(fileName), baseFolder);
    OpenFolder();
    if (FolderItem) return;  // done once its folder exists
    PrepareDates();
    if (Exists && !MayReplace(Old, true)) {
      A.FSkipFile = true;
      return;
    }
    if (IsSymbolicLinkItem(Item)) {
      PlaceLinkItem();
    } else {
      WriteFileItem();
    }
  }

 private:
  // The item's name: the application may change it (and the attributes). A stored name stays inside
  // the base folder; a name the application chose may be a full path. FileName stays the engine's
  // form (events about the item); DiskName is the path on disk, "/" separated: the item's real name,
  // every character of it, unless the application chose another.
  void ChooseName(std::string fileName, const std::string& baseFolder) {
    FileName = std::move(fileName);
    BaseFolder = baseFolder;
    Attributes = Item.ExternalAttributes;
    Offered = ToBackslashes(FileName);
    A.DoExtractFile(FileName, Attributes, Item.Comment);
    RenamedByHandler = FileName != Offered;
    if (!RenamedByHandler) {
      const auto contained = ContainedName(FileName);
      const auto containedReal = ContainedName(A.FDirManager->FullNameOf(Item), '/');
      if (!contained || !containedReal) throw EZAException(CodeRefusedName, &A, {Offered});
      FileName = *contained;
      DiskName = *containedReal;
    } else {
      if (FileName.find(':') != std::string::npos || FileName.find("\\\\") != std::string::npos ||
          (!FileName.empty() && (FileName.front() == '\\' || FileName.front() == '/'))) {
        BaseFolder.clear();
      }
      DiskName = platform::ToFileSystemPath(FileName);
    }
    DiskBase = platform::ToFileSystemPath(BaseFolder);
    // A folder: a name that ends with a separator, or the folder attribute on an item without data
    // (with data, it is a file, which unzip writes too).
    FolderItem = EndsWithSeparator(FileName) || FolderAttributeWithoutData(Item);
    if (FolderItem && !EndsWithSeparator(DiskName) && !DiskName.empty()) DiskName += '/';
    if (!A.Options().CreateDirs) {
      FileName = ExtractFileName(FileName);
      DiskName = BaseOfPath(DiskName);
    }
  }

  // The item's folder, made when missing (or, without CreateDirs, the base folder for every item).
  // An archive's name reaches it from the base folder through real folders only.
  void OpenFolder() {
    std::string folder = FolderPrefixOf(DiskName);
    if (!folder.empty()) folder.pop_back();
    if (RenamedByHandler) {
      OpenNamedFolder(Place, DiskBase + FolderPrefixOf(DiskName), A.Options().CreateDirs);
    } else {
      Base = Run.Base(DiskBase, A.Options().CreateDirs);
      if (Base >= 0) {
        Place.Dir = Run.Below(folder);
        Place.DirPath = DiskBase + FolderPrefixOf(DiskName);
      }
    }
    if (Place.Dir < 0) {
      if (A.Options().CreateDirs) {
        throw EZAException(zaerr::CannotCreateDirectory, &A, {Shown(DiskBase + FolderPrefixOf(DiskName))});
      }
      throw EZAException(zaerr::CannotCreateFile, &A, {Shown(DiskBase + DiskName)});
    }
    if (FolderItem) return;
    Place.Leaf = BaseOfPath(DiskName);
    if (FileName.empty() || Place.Leaf.empty()) throw EZAException(CodeRefusedName, &A, {Offered});
    Exists = ::fstatat(Place.Dir, Place.Leaf.c_str(), &Old, AT_SYMLINK_NOFOLLOW) == 0;
  }

  // A path on disk as the application is shown it.
  static std::string Shown(const std::string& path) { return platform::FromFileSystemPath(path); }
  std::string Target() const { return Shown(Place.DirPath + Place.Leaf); }

  void PrepareDates() {
    When = TimeOfDos(Item.ModDate, Item.ModTime);
    if (When) {
      Times[0].tv_sec = *When;
      Times[1] = Times[0];
    }
  }

  // Whether the item may replace now, what is at its name. With a question, the answer may send
  // the item to another file (mayMove: only while its data is not yet written), which it then
  // replaces without a further question.
  bool MayReplace(const struct stat& now, bool mayMove) {
    if (!A.Options().ReplaceReadOnly && !(now.st_mode & S_IWUSR)) return false;
    const std::uint32_t itemTime = (static_cast<std::uint32_t>(Item.ModDate) << 16) | Item.ModTime;
    switch (A.Options().OverwriteMode) {
      case omPrompt: {
        bool confirm = false;
        const std::string offeredTarget = Target();
        std::string target = offeredTarget;
        A.DoConfirmOverwrite(FileName, target, confirm);
        if (!confirm) return false;
        if (target != offeredTarget) MoveTo(target, mayMove);
        return true;
      }
      case omAlways:
        return true;
      case omNever:
        return false;
      case omIfNewer:
        return itemTime > DosDateTimeOf(now.st_mtime);
      case omIfOlder:
        return itemTime < DosDateTimeOf(now.st_mtime);
    }
    return false;
  }

  // The handler chose another file: its folder as the handler named it.
  void MoveTo(const std::string& target, bool mayMove) {
    // Once the data is written, the new file is in its folder and cannot move to another.
    if (!mayMove) throw EZAException(zaerr::CannotCreateFile, &A, {target});
    const std::string targetPath = platform::ToFileSystemPath(target);
    Place = TPlace();
    if (!OpenNamedFolder(Place, FolderPrefixOf(targetPath), false)) {
      throw EZAException(zaerr::CannotCreateFile, &A, {target});
    }
    Place.Leaf = BaseOfPath(targetPath);
    PlaceChanged = true;
    Exists = ::fstatat(Place.Dir, Place.Leaf.c_str(), &Old, AT_SYMLINK_NOFOLLOW) == 0;
  }

  // Gives the item its name. The name found free may be taken by the time the item gets it: what
  // took it is judged by the same rules, and stays unless they let the item replace it. False: the
  // item stays out.
  bool TakeName(const std::function<TNaming(bool replace)>& name) {
    bool replace = Exists;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      const TNaming done = name(replace);
      if (done == TNaming::Done) return true;
      if (done == TNaming::Failed) throw EZAException(zaerr::CannotCreateFile, &A, {Target()});
      if (done == TNaming::Refused) Refused(errno);
      struct stat now {};
      if (::fstatat(Place.Dir, Place.Leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone again
      if (!MayReplace(now, false)) return false;
      replace = true;
    }
    throw EZAException(zaerr::CannotCreateFile, &A, {Target()});
  }

  // A call that sets what the new entry carries failed: told with the system's reason.
  [[noreturn]] void Refused(int error) const {
    throw EZAException(zaerr::WriteRefused, &A, {Target(), std::string(std::strerror(error))});
  }

  // A link: its data is the target, which must lead inside the base folder, now and whatever later
  // items and runs make.
  void PlaceLinkItem() {
    if (RenamedByHandler || PlaceChanged || !A.Options().CreateDirs ||
        Item.GetUncompressedSize() > TZALinkWays::MaxTarget) {
      throw EZAException(CodeRefusedName, &A, {Target()});
    }
    TLinkTargetStream data;
    A.ExtractItemDataToStream(Index, data);
    if (A.FSkipFile || A.FCancel) return;
    auto judgement = Run.Links().Judge(Base, DiskName, data.Target());
    if (!TZALinkWays::Inside(*judgement)) throw EZAException(zaerr::LinkLeadsOutside, &A, {Target()});
    if (!TakeName([&](bool replace) {
          return PlaceLink(data.Target(), Place.Dir, Place.Leaf, replace, When ? Times : nullptr);
        })) {
      A.FSkipFile = true;
      return;
    }
    Run.Links().Made(*judgement);
    if (A.Options().FlushBuffers) A.FDeferredFlush.AddFolder(Place.DirPath);
  }

  // The permissions the new file gets.
  mode_t ModeOfFile() const {
    const std::optional<mode_t> unixMode = UnixModeOf(Item.VersionMadeBy, Attributes);
    mode_t mode;
    if (A.Options().SetAttributes && unixMode) {
      mode = *unixMode;
    } else if (Exists && S_ISREG(Old.st_mode)) {
      mode = Old.st_mode & 0777;
    } else {
      mode = 0666 & ~ProcessUmask();
    }
    if (A.Options().SetAttributes && !unixMode && (Attributes & faReadOnly)) mode &= ~static_cast<mode_t>(0222);
    return mode;
  }

  // A file: the data goes into a new file in the target's folder; the target stays as it is until
  // the new file takes its name.
  void WriteFileItem() {
    const mode_t mode = ModeOfFile();
    TZANewFile file(TZABeside::InFolder(Place.Dir, Place.Leaf), Place.Leaf, mode);
    if (!file.Valid()) throw EZAException(zaerr::CannotCreateFile, &A, {Target()});
    const int fd = file.Handle();
    TZAFileStream stream(file.Release(), Place.DirPath + Place.Leaf);
    // The data step; its exception passes on once the new file is gone.
    A.ExtractItemDataToStream(Index, stream);
    // A failure that was not raised (ExtractCorruptedFiles) keeps what came out, as before.
    if (A.FSkipFile || A.FCancel) return;
    // Date and exact permissions (the creation is subject to the umask or the folder's default
    // ACL) on the open file.
    if (When && ::futimens(fd, Times) != 0) Refused(errno);
    if (::fchmod(fd, mode) != 0) Refused(errno);
    // With FlushBuffers, a file that replaces another reaches the disk before it does; a new one
    // reaches it when the run flushes its file systems and folders at its end.
    bool synced = false;
    const auto syncBeforeReplacing = [&] {
      if (synced || !A.Options().FlushBuffers) return;
      if (::fsync(fd) != 0) throw EZAException(zaerr::CannotCreateFile, &A, {Target()});
      synced = true;
    };
    if (A.Options().FlushBuffers && !Exists && Item.GetUncompressedSize() >= WriteBackStartSize) {
      TZADeferredFlush::StartWriteBack(fd);
    }
    if (!TakeName([&](bool replace) {
          if (replace) syncBeforeReplacing();
          return file.CommitTo(replace);
        })) {
      A.FSkipFile = true;
      return;
    }
    if (A.Options().FlushBuffers) A.FDeferredFlush.AddFolder(Place.DirPath);
  }

  TZABaseArchiver& A;
  TZAExtractRun& Run;
  const std::int32_t Index;
  const TDirItem Item;
  std::string FileName;
  std::string BaseFolder;
  std::uint32_t Attributes = 0;
  std::string Offered;
  bool RenamedByHandler = false;
  std::string DiskName;
  std::string DiskBase;
  bool FolderItem = false;
  int Base = -1;
  TPlace Place;
  bool Exists = false;
  struct stat Old {};
  bool PlaceChanged = false;
  std::optional<std::time_t> When;
  timespec Times[2] = {};
};

}  // namespace

void TZABaseArchiver::ExtractItemToFile(std::int32_t Index, std::string FileName, const std::string& BaseFolder,
                                        TZAExtractRun& Run) {
  TItemExtraction(*this, Run, Index).Extract(std::move(FileName), BaseFolder);
}

}  // namespace zip
