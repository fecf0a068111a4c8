#pragma once
// A new set of volumes is written beside the files whose names it is to take, so that the old
// archive and its volumes stay untouched: each volume a file of its own in its folder, without a
// name while the set is written (where the file system allows it, and for as many volumes as the
// set keeps open; else under a temporary name of the archive's own pattern). Each volume reaches
// the disk when it is full; only when the whole set is complete do the volumes take their names,
// the one that holds the directory (the archive's own name) last. A set that never gets there
// leaves nothing: its files go with its object, and what a killed one left under temporary names
// is removed by the next commit on the archive.
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "ZABesideFile.h"

namespace zip {

class TZABaseArchiver;

class TZANewVolumeSet {
 public:
  TZANewVolumeSet() = default;
  ~TZANewVolumeSet();
  TZANewVolumeSet(const TZANewVolumeSet&) = delete;
  TZANewVolumeSet& operator=(const TZANewVolumeSet&) = delete;

  // A new set whose directory is to take the name archive (a file system path, links followed);
  // what killed commits left beside it goes first.
  void Start(const std::string& archive);
  bool Active() const { return !FArchive.empty(); }
  const std::string& Archive() const { return FArchive; }

  // The next volume, empty, beside volume (the file system path it is to take); nullptr when no
  // file can be made there.
  std::unique_ptr<TZAFdFile> Add(const std::string& volume);
  // The volume written last (file, complete and flushed) is kept until the set takes its names.
  void Keep(std::unique_ptr<TZAFdFile> file);
  // The volume being written (open as file) is to take the name volume instead.
  void Retarget(TZAFdFile& file, const std::string& volume);
  // The volumes before the last take their names (the last one, which holds the directory, is
  // placed by the caller, replacing the old archive). Code 72 when one cannot take its name.
  void PlaceAllButLast(const TZABaseArchiver& archiver);
  // Every volume has its name: the set is no longer this object's to remove.
  void Placed();
  // Removes the files of the volumes that have not taken their names, and forgets the set.
  void Drop();

 private:
  struct TVolume {
    std::string Name;                  // the name it is to take
    std::unique_ptr<TZAFdFile> File;   // the complete volume, kept open
    std::string Temp;                  // else the temporary name it was closed under
    struct stat Id {};
    bool HasName = false;
  };
  std::string FArchive;
  std::vector<TVolume> FVolumes;
  std::size_t FOpen = 0;  // volumes kept open
};

}  // namespace zip
