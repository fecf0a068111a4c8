#pragma once
// Judging the links an extraction makes: whether a link leads inside the folder the run extracts
// into, now and after whatever later items and later runs make there.
//
// A link's target may climb ("..") only through real folders, from the link's own folder and never
// above the base folder; once its way meets a link, a file or a missing name, it only descends. A
// link's meaning then never depends on another link's for a "..": a later link placed anywhere on
// its way is judged on its own, and what it leads to is inside, so the earlier link's way stays
// inside too, in any order of the items and over any number of runs into the same folder.
//
// What that rule cannot see is a link someone else put in the folder that leads outside: a way is
// followed through the links on disk as they are when it is judged, and for the rest of the run
// the run remembers where its links' ways went past names that were missing (or files, or links):
// a link the run later makes there is judged with those ways continued through it. Each way is
// continued once, so the cost grows with the run's links, never with the folder's contents.
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zip {

// The non-empty parts of a "/" separated path, "." left out; and back.
std::vector<std::string> PathParts(const std::string& path);
std::string JoinPathParts(const std::vector<std::string>& parts);

class TZALinkWays {
 public:
  TZALinkWays();
  ~TZALinkWays();
  TZALinkWays(const TZALinkWays&) = delete;
  TZALinkWays& operator=(const TZALinkWays&) = delete;

  // What judging one link found; Inside tells whether it may be made. What else it holds is what
  // Made records.
  struct TJudgement;
  struct TJudgementDeleter {
    void operator()(TJudgement* judgement) const;
  };
  using TJudgementPtr = std::unique_ptr<TJudgement, TJudgementDeleter>;

  // Judges the link at path (relative to the base folder, "/" separated, in real folders) to target,
  // with base the open base folder.
  TJudgementPtr Judge(int base, const std::string& path, const std::string& target);
  static bool Inside(const TJudgement& judgement);
  // The link was made: the run remembers its way and the ways it continued.
  void Made(TJudgement& judgement);

  // Forgets everything (another base folder).
  void Clear();

  // The longest target a link may have.
  static constexpr std::size_t MaxTarget = 4095;

  struct TWayTree;

 private:
  // Paths (below the base folder) that the run's links' ways passed where nothing, or a file, was:
  // the parts the ways take from there, as a tree.
  std::unordered_map<std::string, std::unique_ptr<TWayTree>> FPending;
  // Paths where the ways passed a link, and where that link led; a mark no place has where two ways
  // disagree, or where a link was refused for the ways waiting there: no link is made there again.
  std::unordered_map<std::string, std::string> FLinked;
};

}  // namespace zip
