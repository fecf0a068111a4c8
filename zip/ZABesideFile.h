#pragma once
// The new archive that a commit writes beside the old one: a file in the archive's folder that has
// no name while it is written and is locked for as long as it lives, then takes the archive's name
// at once when it is complete and on disk. What a killed commit left in the folder (a temporary
// name of this archive's own pattern, which no live process holds) is removed by the next commit.
// A new archive is written the same way: a file that had its name stays until it is complete.
#include <sys/stat.h>

#include <memory>
#include <string>

#include "ZANewFile.h"
#include "ZAStream.h"

namespace zip {

class TZABaseArchiver;

// A file on a descriptor of its own: the new archive beside the old one.
class TZAFdFile final : public TZAFileStream {
 public:
  // file: the new file, whose descriptor the stream takes over; shown: where the file is, for the
  // messages of its failures. A temporary name the file has goes with the stream unless Keep()
  // was called.
  TZAFdFile(TZANewFile file, const std::string& shown) : TZAFileStream(file.Handle(), shown), FFile(std::move(file)) {
    FFile.Release();
  }
  const std::string& Target() const { return FFile.Target(); }
  // The file is to take the name target instead.
  void SetTarget(std::string target) { FFile.SetTarget(std::move(target)); }
  const std::string& NamedPath() const { return FFile.TempName(); }
  TZANewFile& NewFile() { return FFile; }
  // The file's name is no longer this stream's to remove.
  void Keep() { FFile.Keep(); }
  // Whether the file has taken its target's name.
  bool Placed() const { return FPlaced; }
  void MarkPlaced() { FPlaced = true; }

 private:
  TZANewFile FFile;
  bool FPlaced = false;
};

// The file an archive's name leads to: a symbolic link is followed to its target, so that the new
// archive replaces the target and the link stays.
std::string ResolveArchivePath(const std::string& path);

// A new, empty, locked file in the folder of target (a file system path), to take target's name
// later; nullptr when none can be made there. Where it cannot be left unnamed, its temporary name
// is of the pattern of the archive archiveTarget (empty: target).
std::unique_ptr<TZAFdFile> CreateBesideFile(const std::string& target, const std::string& archiveTarget = {});

// Removes name only while it is still the file known by id: never one that another program put
// there.
void RemoveIfSameFile(const std::string& name, const struct stat& id);

// Flushes a written file's data; code 46 when that fails.
void FlushOrFail(const TZABaseArchiver& archiver, TZAStream& stream);

// Gives the complete new archive file its target's name: the owner, group and mode of the old file
// (open on oldHandle; -1 where no file had the name) where they can be kept, the data flushed, a
// temporary name of the archive's pattern, then the name, which the old file gives up in the same
// step. The archiver's commit lock moves to the new file. Code 46 when the flush fails; 72 when the
// file cannot take the name, or a file of another program that had it cannot get it back; 75 when
// the name held another program's file instead of the old one (that file keeps the name). The
// folder is not flushed here.
void PlaceBesideFile(TZABaseArchiver& archiver, TZAFdFile& file, int oldHandle);

// Removes from the folder of target the temporary files of that archive that killed commits left:
// only names of its own pattern, only regular files, only those no live process holds.
void RemoveLeftoversBeside(const std::string& target);

}  // namespace zip
