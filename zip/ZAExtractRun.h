#pragma once
// The state of one extraction run, made by the run and handed to each of its items: the folders it
// writes into, kept open from one item to the next (the items of a folder usually follow each
// other), and what it knows of the ways its links take. A run started by an event handler of
// another run has its own.
#include <fcntl.h>

#include <string>

#include "ZALinkWays.h"
#include "os/unique_fd.h"

namespace zip {

inline constexpr int FolderOpenFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Opens the folder relative ("/" separated plain names) below the open folder base, creating the
// missing ones. Below base nothing may be a link or anything but a folder: an item written through
// a link that an earlier item created could land anywhere. Invalid when a folder cannot be made or
// something else is in the way.
os::UniqueFd OpenFolderBelow(int base, const std::string& relative);

class TZAExtractRun {
 public:
  // The base folder of the run, created when asked; -1 when it cannot be opened. Another base
  // folder than the last item's starts afresh.
  int Base(const std::string& path, bool create);
  // The folder relative ("/" separated, may be empty) below the base folder, made when missing.
  int Below(const std::string& relative);
  // The links of the run below the base folder.
  TZALinkWays& Links() { return FLinks; }

 private:
  std::string FBasePath;
  os::UniqueFd FBase;
  std::string FRelative;
  os::UniqueFd FFolder;
  TZALinkWays FLinks;
};

}  // namespace zip
