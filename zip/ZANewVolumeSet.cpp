#include "ZANewVolumeSet.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ZABesideFile.h"
#include "ZAExcept.h"
#include "ZAPlatform.h"
#include "ZipArchiver.h"

namespace zip {

namespace {

// Complete volumes kept open (without a name where the file system allows it): a larger set
// closes the rest under temporary names, within the process's descriptors.
constexpr std::size_t MaxOpenVolumes = 256;

}  // namespace

TZANewVolumeSet::~TZANewVolumeSet() { Drop(); }

void TZANewVolumeSet::Start(const std::string& archive) {
  Drop();
  FArchive = archive;
  RemoveLeftoversBeside(FArchive);
}

std::unique_ptr<TZAFdFile> TZANewVolumeSet::Add(const std::string& volume) {
  std::unique_ptr<TZAFdFile> file = CreateBesideFile(volume, FArchive);
  if (!file) return nullptr;
  // A volume gets the mode a created file gets.
  (void)::fchmod(file->Handle(), 0666 & ~platform::GetUmask());
  TVolume v;
  v.Name = volume;
  (void)::fstat(file->Handle(), &v.Id);
  FVolumes.push_back(std::move(v));
  return file;
}

void TZANewVolumeSet::Keep(std::unique_ptr<TZAFdFile> file) {
  if (!file || FVolumes.empty()) return;
  TVolume& v = FVolumes.back();
  if (FOpen < MaxOpenVolumes) {
    v.File = std::move(file);
    ++FOpen;
    return;
  }
  if (!file->NewFile().TakeTempName()) {
    throw EStreamError("Cannot name \"" + v.Name + "\". " + std::strerror(errno));
  }
  v.Temp = file->NamedPath();
  file->Keep();
}

void TZANewVolumeSet::Retarget(TZAFdFile& file, const std::string& volume) {
  file.SetTarget(volume);
  if (!FVolumes.empty()) FVolumes.back().Name = volume;
}

void TZANewVolumeSet::PlaceAllButLast(const TZABaseArchiver& archiver) {
  for (std::size_t i = 0; i + 1 < FVolumes.size(); ++i) {
    TVolume& v = FVolumes[i];
    if (v.HasName) continue;
    const auto failed = [&](const std::string& from) {
      return EZAException(zaerr::RenameFailed, &archiver,
                          {platform::FromFileSystemPath(from), platform::FromFileSystemPath(v.Name)});
    };
    if (v.File) {
      // An unnamed volume gets a temporary name first: only a rename replaces an old volume.
      if (!v.File->NewFile().TakeTempName()) throw failed(v.Name);
      v.Temp = v.File->NamedPath();
      v.File->Keep();
    }
    if (NameEntry(AT_FDCWD, v.Temp, v.Name, true) != TNaming::Done) throw failed(v.Temp);
    v.HasName = true;
    if (v.File) {
      v.File.reset();
      --FOpen;
    }
  }
}

void TZANewVolumeSet::Placed() {
  FVolumes.clear();
  FArchive.clear();
  FOpen = 0;
}

void TZANewVolumeSet::Drop() {
  for (TVolume& v : FVolumes) {
    if (v.HasName) continue;
    if (!v.Temp.empty()) RemoveIfSameFile(v.Temp, v.Id);
    // An unnamed volume goes with its descriptor; a named one kept open takes its name along.
    v.File.reset();
  }
  Placed();
}

}  // namespace zip
