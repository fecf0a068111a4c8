#pragma once
// A new entry beside its target that takes the target's name only once it is complete: a file's
// data or a link, made under no name (or a fresh temporary one) in the target's folder, then named
// where the name is free, or put in place of what is there in one rename. No partial file is ever
// seen under the real name, and a failed or killed run leaves nothing behind but (without unnamed
// files) a temporary name of its own.
#include <sys/types.h>
#include <time.h>

#include <string>

namespace zip {

// How giving an entry its name went: done; the name was found free but is taken now (by something
// that appeared since, which the caller's rules must judge before it is replaced); failed; or the
// entry was not named because the system refused what it was to carry (a link's date), errno
// telling why.
enum class TNaming { Done, NameTaken, Failed, Refused };

// A fresh name beside leaf for a file or link on its way to it.
std::string TemporaryNameFor(const std::string& leaf);

// The entry temp in dir takes the name leaf: in place of what is there (replace), else only while
// no entry has it. Nothing is left under temp when it is done.
TNaming NameEntry(int dir, const std::string& temp, const std::string& leaf, bool replace);

// Makes a link to target named leaf in dir, with the link's own times when given. errno tells why
// it failed or was refused.
TNaming PlaceLink(const std::string& target, int dir, const std::string& leaf, bool replace, const timespec* times);

// The file an item's data goes into, in the target's folder: an unnamed file (O_TMPFILE) that gets
// its name only once it is complete. Where the file system has no unnamed files, a file under a
// temporary name beside the target, renamed when complete and removed otherwise.
class TZANewFile {
 public:
  TZANewFile(int dir, std::string leaf, mode_t mode);
  ~TZANewFile();
  TZANewFile(const TZANewFile&) = delete;
  TZANewFile& operator=(const TZANewFile&) = delete;

  bool Valid() const { return FHandle >= 0; }
  int Handle() const { return FHandle; }
  // The descriptor passes to a stream, which closes it; it stays usable here until then.
  int Release() {
    FOwned = false;
    return FHandle;
  }
  // Gives the complete file the target's name. replace: something is there, which it takes the
  // place of in one rename; else the name is taken only while it is free, and a file that
  // appeared under it meanwhile stays (NameTaken).
  TNaming CommitTo(bool replace);

 private:
  bool NameUnnamed(const std::string& name) const;
  TNaming Committed(TNaming naming);

  int FDir;
  std::string FLeaf;
  int FHandle = -1;
  bool FOwned = true;
  std::string FTempName;  // the named file, or the unnamed one's name on its way to the target
  bool FCommitted = false;
};

}  // namespace zip
