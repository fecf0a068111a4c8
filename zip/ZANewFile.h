#pragma once
// A new entry beside its target that takes the target's name only once it is complete: a file's
// data (an extracted item, a new archive or volume) or a link, made under no name (or a fresh
// temporary one) in the target's folder, then named where the name is free, or put in place of what
// is there in one rename. No partial file is ever seen under the real name, and a failed or killed
// run leaves nothing behind but (without unnamed files) a temporary name of its own.
//
// Temporary names are of one pattern, tied to the name they serve (an archive's, whose commits
// remove what a killed one left): ".NAME.FC", twelve letters or digits, ".tmp".
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <string>

namespace zip {

// How giving an entry its name went: done; the name was found free but is taken now (by something
// that appeared since, which the caller's rules must judge before it is replaced); failed; or the
// entry was not named because the system refused what it was to carry (a link's date), errno
// telling why.
enum class TNaming { Done, NameTaken, Failed, Refused };

// A fresh tag of letters and digits; only its uniqueness matters, names made of it are taken
// exclusively. It needs no entropy from the system, which may have none to give.
std::string TemporaryTag();

// A fresh temporary name (a leaf) for an entry on its way to a name in the folder of owner, a name
// whose pattern it takes.
std::string TemporaryNameFor(const std::string& owner);

// Whether name is a temporary name of the pattern of owner (a leaf).
bool IsTemporaryNameOf(const std::string& name, const std::string& owner);

// The folder a new entry is made in: a descriptor of it, names being leaves; or AT_FDCWD, names
// carrying the folder's path.
struct TZABeside {
  int Dir = AT_FDCWD;
  std::string Prefix;  // what a leaf in the folder is prefixed with to name it with Dir
  std::string Owner;   // the leaf whose pattern the temporary names take

  // The folder of the file system path target (owner: the leaf of ownerPath, empty: of target).
  static TZABeside OfPath(const std::string& target, const std::string& ownerPath = {});
  // The folder open on dir, for the leaf owner.
  static TZABeside InFolder(int dir, std::string owner) { return {dir, {}, std::move(owner)}; }

  std::string Name(const std::string& leaf) const { return Prefix + leaf; }
};

// The entry temp takes the name target (both named with dir): in place of what is there (replace),
// else only while no entry has it. Nothing is left under temp when it is done.
TNaming NameEntry(int dir, const std::string& temp, const std::string& target, bool replace);

// Makes a link to linkTarget named leaf in dir, with the link's own times when given. errno tells
// why it failed or was refused.
TNaming PlaceLink(const std::string& linkTarget, int dir, const std::string& leaf, bool replace,
                  const timespec* times);

// A new, empty file in a folder, to take the name target there: an unnamed file (O_TMPFILE) that
// gets a name only once it is complete; where the file system has no unnamed files (or they cannot
// be named), a file under a temporary name, removed unless it is named or kept. The file is locked
// for as long as it is open, so that no cleaner of killed runs' files takes it for one.
class TZANewFile {
 public:
  TZANewFile(TZABeside where, std::string target, mode_t mode);
  ~TZANewFile();
  TZANewFile(TZANewFile&& other) noexcept;
  TZANewFile(const TZANewFile&) = delete;
  TZANewFile& operator=(const TZANewFile&) = delete;
  TZANewFile& operator=(TZANewFile&&) = delete;

  bool Valid() const { return FHandle >= 0; }
  int Handle() const { return FHandle; }
  // The descriptor passes to a stream, which closes it; it stays usable here until then.
  int Release() {
    FOwned = false;
    return FHandle;
  }
  const std::string& Target() const { return FTarget; }
  // The file is to take the name target instead.
  void SetTarget(std::string target) { FTarget = std::move(target); }
  // The file's temporary name (named with the folder's Dir); empty while it has none.
  const std::string& TempName() const { return FTempName; }
  // An unnamed file gets a temporary name, which is then this object's to remove; false (errno
  // telling why) when it cannot.
  bool TakeTempName();
  // Removes the temporary name while it still names this file (never what another program put
  // there), and forgets it.
  void DropTempName();
  // The file's temporary name is no longer this object's to remove.
  void Keep() { FTempName.clear(); }
  // Gives the complete file the target's name. replace: something is there, which it takes the
  // place of in one rename; else the name is taken only while it is free, and a file that
  // appeared under it meanwhile stays (NameTaken).
  TNaming CommitTo(bool replace);

 private:
  bool LinkUnnamed(const std::string& name) const;

  TZABeside FWhere;
  std::string FTarget;
  int FHandle = -1;
  bool FOwned = true;
  struct stat FId {};
  std::string FTempName;
};

}  // namespace zip
