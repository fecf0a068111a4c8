/*
 * Looks up an existing file by name, first exactly and then ignoring letter case within its
 * folder, and names a file's extension or special kind.
 */
#include "ZAFiles.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <memory>

#include "ZAPlatform.h"
#include "ZAStrFunc.h"

namespace zip {

// Only the file-name part is searched for a dot, so "dir.v1/readme" has no extension.
std::string ExtractFileExt(const std::string& name) {
  const std::string fileName = ExtractFileName(name);
  const auto dot = fileName.rfind('.');
  if (dot == std::string::npos) return {};
  return fileName.substr(dot);
}

std::string SpecialFileKind(unsigned mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return {};
}

namespace {
// stat follows links, so a link to a file counts; anything that exists and is not a folder passes.
bool IsRegularFile(const std::string& fsPath) {
  struct stat st {};
  return ::stat(fsPath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}
}  // namespace

std::optional<std::string> FindFileNoCase(const std::string& name) {
  if (name.empty()) return std::nullopt;
  // The exact name is tried first; the folder is read only when it is missing.
  if (IsRegularFile(platform::ToFileSystemPath(name))) return name;
  const std::string folder = ExtractFilePath(name);
  const std::string wanted = platform::ToFileSystemPath(ExtractFileName(name));
  if (wanted.empty()) return std::nullopt;
  // A name without a folder is searched for in the current folder, and the result then carries no
  // folder either.
  const std::string fsFolder = folder.empty() ? std::string(".") : platform::ToFileSystemPath(folder);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(fsFolder.c_str()), ::closedir);
  if (!dir) return std::nullopt;
  while (const dirent* entry = ::readdir(dir.get())) {
    // The first entry in readdir order that matches ignoring case and is not a folder is taken.
    if (::strcasecmp(entry->d_name, wanted.c_str()) != 0) continue;
    std::string found = folder + platform::FromFileSystemPath(entry->d_name);
    if (IsRegularFile(platform::ToFileSystemPath(found))) return found;
  }
  return std::nullopt;
}

bool FileExistsNoCase(const std::string& name) { return FindFileNoCase(name).has_value(); }

}  // namespace zip
