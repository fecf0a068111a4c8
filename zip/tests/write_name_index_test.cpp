// The name index behind the operations that add, rename and delete items: after any series of
// changes it answers what a walk of the directory from its first item answers (names held twice
// included), and it follows each change instead of being built again, so that filling a bracket
// with many items costs time in step with their number.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ZANameIndex.h"
#include "ZAStrFunc.h"
#include "ZipEngineRun.h"
#include "ZipWriteSupport.h"

namespace {

using namespace ziptest;

// What the index must answer: the first item of that name.
std::int32_t Walk(const zip::TZADirArray& dir, const std::string& name) {
  for (std::int32_t i = 0; i < dir.GetCount(); ++i)
    if (dir.ItemRef(i).Name == name) return i;
  return -1;
}

bool WalkPrefix(const zip::TZADirArray& dir, const std::string& prefix, std::int32_t except) {
  for (std::int32_t i = 0; i < dir.GetCount(); ++i)
    if (i != except && dir.ItemRef(i).Name.starts_with(prefix)) return true;
  return false;
}

// Names that collide, nest and differ only by case or a trailing "/".
const std::vector<std::string> Pool = {"a", "a/", "A", "a/b", "a/b/", "a/bc", "ab", "b", "b/c", "", "x.txt"};

TEST(NameIndex, FollowsEveryChangeOfTheDirectory) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto pick = [&](std::size_t n) { return static_cast<std::int32_t>(random() % n); };
    zip::TZADirArray dir;
    zip::TZANameIndex index;
    // A directory loaded with names held twice, before the index is first used.
    for (const char* name : {"a", "b", "a", "a/b"}) {
      dir.SetCount(dir.GetCount() + 1);
      dir.ItemRef(dir.GetCount() - 1).Name = name;
    }
    for (int step = 0; step < 400; ++step) {
      const int what = pick(10);
      if (what < 5 || dir.GetCount() == 0) {
        zip::TDirItem item;
        item.Name = Pool[pick(Pool.size())];
        dir.SetCount(dir.GetCount() + 1);
        dir.SetItem(dir.GetCount() - 1, item);
        index.Added(dir, dir.GetCount() - 1);
      } else if (what < 8) {
        const std::int32_t at = pick(dir.GetCount());
        const std::string old = dir.ItemRef(at).Name;
        dir.ItemRef(at).Name = Pool[pick(Pool.size())];
        index.Renamed(dir, at, old);
      } else {
        const std::int32_t at = pick(dir.GetCount());
        const std::string old = dir.ItemRef(at).Name;
        dir.RemoveItem(at);
        index.Removed(dir, at, old);
      }
      for (const std::string& name : Pool) {
        ASSERT_EQ(Walk(dir, name), index.Find(dir, name)) << "step " << step << ", name \"" << name << "\"";
        const std::int32_t except = pick(dir.GetCount() + 1) - 1;
        ASSERT_EQ(WalkPrefix(dir, name + "/", except), index.AnyOtherWithPrefix(dir, name + "/", except))
            << "step " << step << ", prefix \"" << name << "/\" except " << except;
      }
    }
    // Built once, at the first look-up, and kept in step from then on.
    EXPECT_EQ(1, index.Builds());
  }
}

TEST(NameIndex, WholeChangesOfTheDirectoryAreNotMissed) {
  zip::TZADirArray dir;
  zip::TZANameIndex index;
  dir.SetCount(2);
  dir.ItemRef(0).Name = "a";
  dir.ItemRef(1).Name = "b";
  EXPECT_EQ(1, index.Find(dir, "b"));
  // An item appended or removed without a word: the count tells.
  dir.SetCount(3);
  dir.ItemRef(2).Name = "c";
  EXPECT_EQ(2, index.Find(dir, "c"));
  dir.RemoveItem(0);
  EXPECT_EQ(0, index.Find(dir, "b"));
  EXPECT_EQ(-1, index.Find(dir, "a"));
  // An item renamed without a word is found out when its old name is asked for.
  dir.ItemRef(0).Name = "z";
  EXPECT_EQ(-1, index.Find(dir, "b"));
  EXPECT_EQ(0, index.Find(dir, "z"));
  // A directory replaced as a whole, once the index is told.
  zip::TZADirArray other;
  other.SetCount(2);
  other.ItemRef(0).Name = "q";
  other.ItemRef(1).Name = "z";
  dir.CopyFrom(other);
  index.Forget();
  EXPECT_EQ(1, index.Find(dir, "z"));
  EXPECT_EQ(0, index.Find(dir, "q"));
}

// The archiver's own look-up, as its add, rename and delete operations use it.
class TIndexedArchiver : public zip::TZipArchiver {
 public:
  using zip::TZABaseArchiver::FindItemByName;
  std::int64_t IndexBuilds() const { return FNameIndex.Builds(); }
};

void MakeArchiveWithDuplicates(const fs::path& archive) {
  // Python writes a second entry of a name it holds already (with a warning).
  ASSERT_EQ(0, RunPython("import sys, zipfile, warnings\n"
                         "warnings.simplefilter('ignore')\n"
                         "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                         "    for n in ['a', 'b', 'a', 'a/b', 'sub/', 'a']:\n"
                         "        z.writestr(n, n)\n",
                         {archive.string()}));
}

// A random series of the operations a caller makes in one bracket, disk files and streams, files
// and folders, renames refused and taken, deletes by mask and by index: after each one the
// archiver finds every name where a walk of its directory does.
TEST(NameIndex, AnArchiverBracketFindsWhatAWalkFinds) {
  TTempDir dir;
  WriteText(dir / "src" / "x.txt", "x");
  WriteText(dir / "src" / "sub" / "y.txt", "y");
  std::vector<std::string> names = Pool;
  for (const char* more : {"sub", "sub/", "sub/y.txt", "c", "c/"}) names.push_back(more);
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto pick = [&](std::size_t n) { return static_cast<std::int32_t>(random() % n); };
    const fs::path archive = dir / ("a" + std::to_string(seed) + ".zip");
    MakeArchiveWithDuplicates(archive);
    TIndexedArchiver a;
    TWriteRun run;
    PrepareArchiver(a, run);
    a.FileName = EngineName(archive);
    a.BaseDir = EngineName(dir / "src");
    a.OpenArchive(zip::fmOpenReadWriteDenyWrite);
    a.BeginUpdate();
    int cancelled = 0;
    for (int step = 0; step < 150; ++step) {
      const std::string name = names[pick(names.size())];
      const std::string other = names[pick(names.size())];
      const int what = pick(12);
      try {
        if (what < 4) {
          if (!name.empty()) a.AddFromStream(name, nullptr, pick(2) ? zip::faDirectory : zip::faArchive);
        } else if (what < 5) {
          a.AddFiles(pick(2) ? "x.txt" : "sub");
        } else if (what < 6) {
          a.UpdateFiles(pick(2) ? "x.txt" : "sub/y.txt");
        } else if (what < 9) {
          a.RenameItem(name, other);
        } else if (what < 10) {
          if (!name.empty()) a.DeleteFiles(name);
        } else if (a.ItemCount() > 0) {
          a.DeleteDirItem(pick(a.ItemCount()));
        }
      } catch (const zip::EZAException&) {
        // A refusal drops the bracket's changes; the series goes on in a new one.
        ++cancelled;
      }
      if (!a.InUpdate()) a.BeginUpdate();
      for (const std::string& n : names) {
        ASSERT_EQ(Walk(*a.CentralDir(), n), a.FindItemByName(n)) << "step " << step << ", name \"" << n << "\"";
      }
    }
    // Built again only after a dropped bracket put the whole directory back.
    EXPECT_LE(a.IndexBuilds(), 1 + cancelled);
    a.CloseArchive();
  }
}

// Thousands of items added, renamed and deleted in one bracket: the index is built once, at the
// first look-up, and follows every change from then on.
TEST(NameIndex, ManyChangesInOneBracketBuildItOnce) {
  TTempDir dir;
  TIndexedArchiver a;
  TWriteRun run;
  PrepareArchiver(a, run);
  a.FileName = EngineName(dir / "many.zip");
  a.OpenArchive(zip::ZAFileModeCreate);
  a.BeginUpdate();
  for (int i = 0; i < 3000; ++i) a.AddFromStream("f" + std::to_string(i), std::make_shared<zip::TZAMemoryStream>());
  for (int i = 0; i < 3000; i += 3) a.RenameItem("f" + std::to_string(i), "r/" + std::to_string(i));
  for (int i = 1; i < 3000; i += 3) a.DeleteDirItem(a.FindItemByName("f" + std::to_string(i)));
  for (int i = 0; i < 3000; i += 3) a.AddFromStream("f" + std::to_string(i), std::make_shared<zip::TZAMemoryStream>());
  ASSERT_TRUE(a.InUpdate());
  EXPECT_EQ(3000, a.ItemCount());
  EXPECT_EQ(1, a.IndexBuilds());
  for (const char* name : {"r/2997", "f2997", "f2996", "f0"}) {
    EXPECT_NE(-1, a.FindItemByName(name)) << name;
    EXPECT_EQ(Walk(*a.CentralDir(), name), a.FindItemByName(name)) << name;
  }
  EXPECT_EQ(-1, a.FindItemByName("f2998"));
  a.CloseArchive();
  EXPECT_TRUE(a.LastCommitResult().Succeeded()) << a.LastCommitResult().Message;
}

// An archive of count small entries: "a/fNNN" but every third one "b/fNNN", and a name held twice
// under each folder (the second of each near the end).
std::vector<std::string> MakeManyEntries(const fs::path& archive, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back((i % 3 == 1 ? "b/f" : "a/f") + std::to_string(i));
  names.insert(names.begin() + 7, "a/twice");
  names.insert(names.begin() + 9, "b/twice");
  names.insert(names.end() - 5, "a/twice");
  names.insert(names.end() - 3, "b/twice");
  std::string list;
  for (const std::string& n : names) list += n + "\n";
  WriteText(archive.string() + ".names", list);
  EXPECT_EQ(0, RunPython("import sys, zipfile, warnings\n"
                         "warnings.simplefilter('ignore')\n"
                         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                         "    for n in open(sys.argv[1] + '.names').read().split():\n"
                         "        z.writestr(n, n * 3)\n",
                         {archive.string()}));
  return names;
}

std::vector<std::string> DirectoryNames(zip::TZipArchiver& a) {
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < a.ItemCount(); ++i) names.push_back(a.CentralDir()->ItemRef(i).Name);
  return names;
}

std::vector<std::string> PythonNames(const fs::path& archive) {
  std::vector<std::string> names;
  for (const auto& [name, data] : PythonContents(archive)) {
    EXPECT_EQ(name + name + name, data) << name;
    names.push_back(name);
  }
  return names;
}

// Deleting most of a large archive in one run, as a caller meets it: one confirmation per matching
// item, in the directory's order; when it comes, the items confirmed before are gone and no other,
// and the look-up by name finds what a walk finds; the other items keep their order. A run aborted
// part way, or a commit cancelled, puts every item back and leaves the file as it was.
TEST(DeleteRun, ManyItemsGoOneByOneAndAllComeBackWhenTheRunOrCommitFails) {
  struct Case {
    const char* Label;
    int KeepEvery;      // the handler refuses every n-th match (0: none)
    int AbortAt;        // the handler's failure, answered with Abort, at this match (-1: none)
    bool CancelCommit;  // the commit is cancelled at its first copy
  };
  const Case cases[] = {
      {"every match deleted", 0, -1, false},
      {"every fifth match kept by the handler", 5, -1, false},
      {"the run aborted at the 400th match", 0, 400, false},
      {"the commit cancelled while it copies", 0, -1, true},
  };
  TTempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    const fs::path archive = dir / "many.zip";
    const std::vector<std::string> original = MakeManyEntries(archive, 900);
    const auto bytes = ReadBytes(archive);
    TIndexedArchiver a;
    TWriteRun run;
    PrepareArchiver(a, run);
    a.FileName = EngineName(archive);
    a.OpenArchive(zip::fmOpenReadWriteDenyWrite);
    ASSERT_EQ(original, DirectoryNames(a));

    std::vector<std::string> model = original;  // the directory as it must be at each question
    std::vector<std::string> asked, expected;
    std::int32_t pending = -1;  // the model's index of the item confirmed at the last question
    std::size_t cursor = 0;     // where the run is in the model
    a.OnConfirmProcessFile = [&](auto*, const std::string& fileName, zip::TZAProcessOperation operation, bool& confirm) {
      ASSERT_EQ(zip::poDelete, operation);
      if (pending >= 0) model.erase(model.begin() + pending);
      pending = -1;
      while (cursor < model.size() && !model[cursor].starts_with("a/")) ++cursor;
      ASSERT_LT(cursor, model.size());
      const std::string name = model[cursor];
      asked.push_back(zip::ToSlashes(fileName));
      ASSERT_EQ(name, asked.back());
      ASSERT_EQ(static_cast<std::int32_t>(model.size()), a.ItemCount());
      ASSERT_EQ(name, a.CentralDir()->ItemRef(static_cast<std::int32_t>(cursor)).Name);
      for (const std::string& n : {name, model.front(), model.back(), std::string("a/twice"), std::string("b/twice")}) {
        const auto first = std::find(model.begin(), model.end(), n);
        ASSERT_EQ(first == model.end() ? -1 : first - model.begin(), a.FindItemByName(n)) << n;
      }
      if (static_cast<int>(asked.size()) == c.AbortAt) throw zip::EZAException(zip::zaerr::DeleteOutsideUpdate, &a);
      confirm = c.KeepEvery == 0 || asked.size() % static_cast<std::size_t>(c.KeepEvery) != 0;
      if (confirm) {
        pending = static_cast<std::int32_t>(cursor);
      } else {
        expected.push_back(name);
        ++cursor;
      }
    };
    a.OnProcessFileFailure = [](auto*, const std::string&, zip::TZAProcessOperation, int, int, const std::string&,
                                zip::TZAAction& action) { action = zip::fxaAbort; };
    a.OnCopyTempFileProgress = [&](auto*, double, zip::TZAProgressPhase, bool& cancel) { cancel = c.CancelCommit; };
    a.DeleteFiles("a/*");
    a.OnConfirmProcessFile = nullptr;

    std::vector<std::string> matches;
    for (const std::string& n : original)
      if (n.starts_with("a/")) matches.push_back(n);
    if (c.AbortAt > 0) {
      EXPECT_EQ(static_cast<std::size_t>(c.AbortAt), asked.size());
      EXPECT_FALSE(a.InUpdate());
    } else {
      EXPECT_EQ(matches, asked);
    }
    const bool fails = c.AbortAt > 0 || c.CancelCommit;
    if (fails) {
      EXPECT_EQ(original, DirectoryNames(a));
      a.CloseArchive();
      EXPECT_TRUE(bytes == ReadBytes(archive)) << "the file changed";
      continue;
    }
    EXPECT_TRUE(a.LastCommitResult().Succeeded()) << a.LastCommitResult().Message;
    std::vector<std::string> kept;
    for (const std::string& n : original)
      if (!n.starts_with("a/") || std::find(expected.begin(), expected.end(), n) != expected.end()) kept.push_back(n);
    EXPECT_EQ(kept, DirectoryNames(a));
    a.CloseArchive();
    EXPECT_EQ(kept, PythonNames(archive));
    EXPECT_EQ("", PeerCheck(archive));
  }
}

// Many new items of one bracket fail in its commit between items that are deleted and items that
// stay: each failed one is left out, the rest are stored in their order.
TEST(DeleteRun, ItemsThatFailInTheCommitAreLeftOutAndTheOthersKeepTheirOrder) {
  TTempDir dir;
  const fs::path archive = dir / "many.zip";
  const std::vector<std::string> original = MakeManyEntries(archive, 600);
  std::vector<std::string> expected;
  for (const std::string& n : original)
    if (!n.starts_with("a/")) expected.push_back(n);
  TWriteRun run;
  const auto result = WriteWithEngine(
      archive, false,
      [&](zip::TZipArchiver& a) {
        a.DeleteFiles("a/*");
        for (int i = 0; i < 600; ++i) {
          const std::string name = "c/n" + std::to_string(i);
          const std::string text = name + name + name;
          if (i % 2 == 0) {
            a.AddFromStream(name, std::make_shared<TShortStream>(text));
          } else {
            a.AddFromStream(name, std::make_shared<zip::TZAMemoryStream>(std::vector<std::uint8_t>(text.begin(), text.end())));
            expected.push_back(name);
          }
        }
      },
      {}, &run);
  EXPECT_EQ(300, result.Ignored);
  EXPECT_EQ(300u, run.Failures.size());
  EXPECT_EQ(expected, PythonNames(archive));
  EXPECT_EQ(expected, ListWithEngine(archive));
  EXPECT_EQ("", PeerCheck(archive));
}

// A folder given by its name with or without the "/" it is stored with is one entry, whichever
// way it is added again.
TEST(StreamFolders, AddedAgainIsOneEntry) {
  TTempDir dir;
  const fs::path archive = dir / "f.zip";
  const auto result = WriteWithEngine(archive, true, [&](zip::TZipArchiver& a) {
    a.AddFromStream("d", nullptr, zip::faDirectory);
    a.AddFromStream("d/", nullptr, zip::faDirectory);
    a.AddFromStream("d", nullptr, zip::faDirectory);
    a.AddFromStream("d/e.txt", std::make_shared<zip::TZAMemoryStream>(std::vector<std::uint8_t>{'e'}));
  });
  ASSERT_TRUE(result.Succeeded()) << result.Message;
  EXPECT_EQ((std::vector<std::string>{"d/", "d/e.txt"}), ListWithEngine(archive));
  EXPECT_EQ("", PeerCheck(archive));
}

}  // namespace
