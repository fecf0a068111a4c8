#include "ZALinkWays.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include "ZAFolders.h"

namespace zip {

namespace {

constexpr int MaxLinkHops = 40;  // as many links as the kernel follows in one path
// Where no way can lead: a name at which no link may be made any more in the run.
const std::string Disagreeing(1, '\1');

bool PlainTarget(const std::string& t) {
  return !t.empty() && t.size() <= TZALinkWays::MaxTarget && t.front() != '/' && t.find('\\') == std::string::npos &&
         t.find('\0') == std::string::npos;
}

std::optional<std::string> ReadLinkAt(int dir, const std::string& path) {
  std::string target(TZALinkWays::MaxTarget + 1, '\0');
  const ssize_t n = ::readlinkat(dir, path.c_str(), target.data(), target.size());
  if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(n));
  return target;
}

}  // namespace

std::vector<std::string> PathParts(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start && path.compare(start, end - start, ".") != 0) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string JoinPathParts(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// The parts ways take from a name on, merged: one node per path.
struct TZALinkWays::TWayTree {
  std::unordered_map<std::string, std::unique_ptr<TWayTree>> Next;
  bool Ends = false;  // a way ends here
};

namespace {

using TSlot = std::unique_ptr<TZALinkWays::TWayTree>;

void Merge(TZALinkWays::TWayTree& into, TSlot from) {
  if (!from) return;
  into.Ends = into.Ends || from->Ends;
  for (auto& [name, child] : from->Next) {
    if (!child) continue;
    TSlot& slot = into.Next[name];
    if (!slot) {
      slot = std::move(child);
    } else {
      Merge(*slot, std::move(child));
    }
  }
}

}  // namespace

struct TZALinkWays::TJudgement {
  // Where a way ends: a place below the base folder and, when it met a name where nothing (or a
  // file) was, that name's path in At and the parts after it as written in Rest.
  struct TEnd {
    std::vector<std::string> At;
    bool Missing = false;
    std::vector<std::string> Rest;
    // One text per place, to compare where two links lead.
    std::string Key() const {
      std::string key = JoinPathParts(At);
      if (Missing) key += std::string(1, '\0') + JoinPathParts(Rest);
      return key;
    }
  };
  // Ways waiting at a name that, continued through the new link, wait at another one.
  struct TGraft {
    std::string Path;
    std::vector<std::string> Rest;
    TSlot* Ways;
  };

  bool Inside = false;
  std::string Path;
  std::string Target;
  TEnd End;                                                // where the new link leads
  std::vector<std::pair<std::string, std::string>> Linked;  // links the ways went through, and where to
  std::vector<TSlot*> Continued;                            // ways continued through the new link
  std::vector<TGraft> Grafts;
};

namespace {

using TEnd = TZALinkWays::TJudgement::TEnd;

// Follows ways below the base folder as the kernel would, with the new link in place.
class TWalk {
 public:
  TWalk(int base, TZALinkWays::TJudgement& judgement) : FBase(base), J(judgement) {}

  // Follows parts from the real folder at. False when the way leaves the base folder, climbs after
  // a part that is not a real folder, meets a target that is not a plain relative one, or takes
  // more than MaxLinkHops links.
  bool Follow(std::vector<std::string> at, const std::vector<std::string>& parts, int& hops, TEnd& end) {
    bool climbable = true;  // every part so far was a real folder
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (parts[i] == "..") {
        if (!climbable || at.empty()) return false;
        at.pop_back();
        continue;
      }
      at.push_back(parts[i]);
      const std::string path = JoinPathParts(at);
      std::optional<std::string> target;
      if (path == J.Path) {
        target = J.Target;
      } else {
        struct stat st {};
        const bool found = ::fstatat(FBase, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (found && S_ISDIR(st.st_mode)) continue;
        if (found && S_ISLNK(st.st_mode)) {
          target = ReadLinkAt(FBase, path);
          if (!target) return false;
        } else {
          // Nothing, or a file: what follows is taken as written.
          end = TEnd{std::move(at), true, {}};
          return Descend(parts, i + 1, end);
        }
      }
      // A link: its target goes on from the link's own folder.
      climbable = false;
      if (!PlainTarget(*target) || ++hops > MaxLinkHops) return false;
      at.pop_back();
      TEnd through;
      if (!Follow(at, PathParts(*target), hops, through)) return false;
      J.Linked.emplace_back(path, through.Key());
      if (through.Missing) {
        end = std::move(through);
        return Descend(parts, i + 1, end);
      }
      at = std::move(through.At);
    }
    end = TEnd{std::move(at), false, {}};
    return true;
  }

  // Continues the ways of the tree at slot from where from is. Ways that meet a missing name wait
  // there (a graft); others must stay inside.
  bool Continue(const TEnd& from, TSlot& slot, int hops) {
    if (!slot) return true;
    if (from.Missing) {
      J.Grafts.push_back({JoinPathParts(from.At), from.Rest, &slot});
      return true;
    }
    for (auto& [name, child] : slot->Next) {
      if (!child) continue;
      int h = hops;
      TEnd end;
      if (!Follow(from.At, {name}, h, end) || !Continue(end, child, h)) return false;
    }
    return true;
  }

 private:
  // The parts after a missing name, which may only descend.
  static bool Descend(const std::vector<std::string>& parts, std::size_t from, TEnd& end) {
    for (std::size_t k = from; k < parts.size(); ++k) {
      if (parts[k] == "..") return false;
      end.Rest.push_back(parts[k]);
    }
    return true;
  }

  int FBase;
  TZALinkWays::TJudgement& J;
};

}  // namespace

TZALinkWays::TZALinkWays() = default;
TZALinkWays::~TZALinkWays() = default;

void TZALinkWays::Clear() {
  FPending.clear();
  FLinked.clear();
}

bool TZALinkWays::Inside(const TJudgement& judgement) { return judgement.Inside; }

void TZALinkWays::TJudgementDeleter::operator()(TJudgement* judgement) const { delete judgement; }

TZALinkWays::TJudgementPtr TZALinkWays::Judge(int base, const std::string& path, const std::string& target) {
  TJudgementPtr j(new TJudgement());
  j->Path = path;
  j->Target = target;
  if (!PlainTarget(target)) return j;
  TWalk walk(base, *j);
  // Its own way.
  int hops = 0;
  if (!walk.Follow(PathParts(FolderPrefixOf(path)), PathParts(target), hops, j->End)) return j;
  // A link that earlier ways of the run went through stays where it led.
  const auto linked = FLinked.find(path);
  if (linked != FLinked.end() && linked->second != j->End.Key()) return j;
  // The ways of the run that wait at its path (or pass it below a name that was missing) go on
  // through it.
  const std::vector<std::string> parts = PathParts(path);
  std::string prefix;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    prefix += (i > 0 ? "/" : "") + parts[i];
    const auto pending = FPending.find(prefix);
    if (pending == FPending.end()) continue;
    TSlot* slot = &pending->second;
    for (std::size_t k = i + 1; k < parts.size() && slot != nullptr && *slot; ++k) {
      const auto next = (*slot)->Next.find(parts[k]);
      slot = next == (*slot)->Next.end() ? nullptr : &next->second;
    }
    if (slot == nullptr || !*slot) continue;
    j->Continued.push_back(slot);
    if (!walk.Continue(j->End, *slot, 0)) {
      // No link is made at that name in this run any more: its ways are not walked again for each
      // link the archive puts there.
      FLinked[path] = Disagreeing;
      return j;
    }
  }
  j->Inside = true;
  return j;
}

void TZALinkWays::Made(TJudgement& j) {
  const auto remember = [this](const std::string& path, const std::string& leads) {
    const auto [it, added] = FLinked.emplace(path, leads);
    if (!added && it->second != leads) it->second = Disagreeing;  // two ways disagree: no link may move
  };
  const auto wait = [this](const std::string& path, const std::vector<std::string>& rest, TSlot ways) {
    TSlot* slot = &FPending[path];
    for (const std::string& part : rest) {
      if (!*slot) *slot = std::make_unique<TWayTree>();
      slot = &(*slot)->Next[part];
    }
    if (!*slot) {
      *slot = std::move(ways);
    } else {
      Merge(**slot, std::move(ways));
    }
  };
  for (TJudgement::TGraft& graft : j.Grafts) wait(graft.Path, graft.Rest, std::move(*graft.Ways));
  for (TSlot* continued : j.Continued) continued->reset();
  if (!j.Continued.empty()) remember(j.Path, j.End.Key());
  for (const auto& [path, leads] : j.Linked) remember(path, leads);
  if (j.End.Missing) {
    auto end = std::make_unique<TWayTree>();
    end->Ends = true;
    wait(JoinPathParts(j.End.At), j.End.Rest, std::move(end));
  }
}

}  // namespace zip
