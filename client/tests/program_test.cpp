// The built OrvalisP.exe, started as a user would start it, from folders of its own (its
// files live beside it) and with a runtime folder of its own (where its single-instance lock
// lives), so that these runs meet neither each other nor a client the developer has open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = ORVALIS_CLIENT_EXE;
    ASSERT_TRUE(fs::exists(program_)) << program_;
    char pattern[] = "/tmp/orvalisp-run-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    runtime_ = dir_ / "run";
    fs::create_directory(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
  }
  void TearDown() override {
    for (pid_t pid : children_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  // A folder holding a copy of the program, as an installation would.
  fs::path Install(const std::string& name) {
    const fs::path folder = dir_ / name;
    fs::create_directory(folder);
    fs::copy_file(program_, folder / "OrvalisP.exe");
    return folder;
  }

  // Without a display the client runs offscreen; with one, on that X display. With a wrapper
  // (strace and its options) the wrapper is started, with the client as its last argument.
  pid_t Start(const fs::path& folder, const std::string& display = "", std::vector<std::string> wrapper = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.starts_with("XDG_RUNTIME_DIR=") || entry.starts_with("QT_QPA_PLATFORM=") || entry.starts_with("DISPLAY="))
        continue;
      env.push_back(entry);
    }
    env.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
    if (display.empty()) {
      env.push_back("QT_QPA_PLATFORM=offscreen");
    } else {
      env.push_back("QT_QPA_PLATFORM=xcb");
      env.push_back("DISPLAY=" + display);
    }
    // The leak checker of a sanitized build cannot run under strace.
    if (!wrapper.empty()) env.push_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    wrapper.push_back((folder / "OrvalisP.exe").string());
    std::vector<char*> argv;
    for (auto& a : wrapper) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
    children_.push_back(pid);
    return pid;
  }

  // True while some process holds the client's lock.
  bool LockHeld() const {
    const int fd = ::open((runtime_ / "OrvalisP.mutex").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // also lets go of the lock if this test took it
    return held;
  }

  bool WaitUntilLocked(std::chrono::seconds limit) const {
    for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
      if (LockHeld()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // The wait status once the process has ended, or nothing when it still runs after `limit`.
  std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
    for (auto until = std::chrono::steady_clock::now() + limit;;) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(children_, pid);
        return status;
      }
      if (std::chrono::steady_clock::now() >= until) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
  }

  // Whether the process ignores the signal, or catches it (its SigIgn or SigCgt mask in /proc).
  static bool SignalMaskHas(pid_t pid, const std::string& mask, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with(mask + ":")) return (std::stoull(line.substr(mask.size() + 1), nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
  }
  static bool IgnoresSignal(pid_t pid, int signal) { return SignalMaskHas(pid, "SigIgn", signal); }
  static bool WaitUntilCatching(pid_t pid, int signal, std::chrono::seconds limit) {
    for (auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
      if (SignalMaskHas(pid, "SigCgt", signal)) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  static std::string Contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }

  static std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path program_, dir_, runtime_;
  std::vector<pid_t> children_;
};

TEST_F(ProgramTest, ASecondClientEndsAtOnceAndTheFirstKeepsRunning) {
  const fs::path first = Install("first");
  const fs::path other = Install("other");
  const pid_t running = Start(first);
  ASSERT_TRUE(WaitUntilLocked(30s)) << "the first client never took its lock";

  // From another installation and from the same one.
  for (const fs::path& folder : {other, first}) {
    SCOPED_TRACE(folder.filename().string());
    const auto begin = std::chrono::steady_clock::now();
    const auto status = WaitForExit(Start(folder), 15s);
    ASSERT_TRUE(status.has_value()) << "the second client did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"OrvalisP.exe"}) << "it wrote nothing";
  }

  EXPECT_FALSE(WaitForExit(running, 500ms).has_value()) << "the first client is still running";
  EXPECT_TRUE(LockHeld());
  EXPECT_EQ(FilesIn(first), std::vector<std::string>{"OrvalisP.exe"}) << "and has written nothing before a close";
}

// From its start on, a write past a file size limit (`ulimit -f`) fails with EFBIG instead of
// ending the client by SIGXFSZ; the signal is ignored before the lock is taken.
TEST_F(ProgramTest, TheClientOutlivesAFileSizeLimit) {
  const pid_t client = Start(Install("client"));
  ASSERT_TRUE(WaitUntilLocked(30s));
  EXPECT_TRUE(IgnoresSignal(client, SIGXFSZ));
}

TEST_F(ProgramTest, TheLockGoesWithAClientThatWasKilled) {
  const fs::path folder = Install("client");
  const pid_t killed = Start(folder);
  ASSERT_TRUE(WaitUntilLocked(30s));
  ::kill(killed, SIGKILL);
  ASSERT_TRUE(WaitForExit(killed, 10s).has_value());
  EXPECT_FALSE(LockHeld());

  const pid_t next = Start(folder);
  EXPECT_TRUE(WaitUntilLocked(30s)) << "the next start runs as the only client";
  EXPECT_FALSE(WaitForExit(next, 300ms).has_value());
}

// What a logout, a shutdown, a closed terminal or Ctrl+C sends: the client saves what its
// window shows, as a close does but without the question, then ends by itself. On a first run
// the window shows the settings page with "Messages" and "Bip" ticked, whatever was saved; the
// friends list is written back with its lines ended by CR LF.
TEST_F(ProgramTest, AStopSignalSavesWhatTheWindowShowsThenEndsTheClient) {
  struct Before {
    const char* name;
    std::optional<std::string> settings;  // "serie.ini" before the start
    std::vector<std::string> expected;    // lines of "serie.ini" after the signal
  };
  const Before befores[] = {
      {"first run", std::nullopt, {"[Form1]\r\nnom_ov=\r\n", "message_ov=1\r\n", "bip_ov=1\r\n", "pop_port=110\r\n"}},
      {"saved settings",
       "[Form1]\r\nnom_ov=dupont\r\nmessage_ov=0\r\nbip_ov=0\r\n[Autre]\r\ncle=valeur\r\n",
       {"nom_ov=dupont\r\n", "message_ov=1\r\n", "bip_ov=1\r\n", "[Autre]\r\ncle=valeur\r\n"}},
  };
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    for (const Before& start : befores) {
      SCOPED_TRACE(std::string(strsignal(signal)) + ", " + start.name);
      const fs::path folder = Install(std::string("client-") + std::to_string(signal) + "-" + start.name);
      if (start.settings) Write(folder / "serie.ini", *start.settings);
      Write(folder / "base.ami", "ami@exemple.fr\n@autre.fr");
      const pid_t client = Start(folder);
      ASSERT_TRUE(WaitUntilCatching(client, signal, 30s)) << "the client never caught the signal";
      ASSERT_EQ(::kill(client, signal), 0);

      const auto status = WaitForExit(client, 15s);
      ASSERT_TRUE(status.has_value()) << "the client did not end";
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
      const std::string settings = Contents(folder / "serie.ini");
      for (const std::string& line : start.expected) EXPECT_NE(settings.find(line), std::string::npos) << line << settings;
      EXPECT_EQ(Contents(folder / "base.ami"), "@autre.fr\r\nami@exemple.fr\r\n") << "the list as shown, sorted";
    }
  }
}

// The display goes away under the client (the X server ends with the session): the client
// still saves what its window shows before it ends.
TEST_F(ProgramTest, TheDisplayGoneSavesWhatTheWindowShows) {
  const char* xvfb = "/usr/bin/Xvfb";
  if (!fs::exists(xvfb)) GTEST_SKIP() << "no Xvfb";
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string fd = std::to_string(ends[1]);
  std::vector<std::string> args{xvfb, "-displayfd", fd, "-screen", "0", "800x600x24", "-nolisten", "tcp"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t server = 0;
  ASSERT_EQ(::posix_spawn(&server, xvfb, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  children_.push_back(server);
  ::close(ends[1]);
  std::string number;
  char c = 0;
  while (::read(ends[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(ends[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb gave no display";

  const fs::path folder = Install("client");
  const pid_t client = Start(folder, ":" + number);
  ASSERT_TRUE(WaitUntilCatching(client, SIGTERM, 30s));
  std::this_thread::sleep_for(1500ms);  // the window comes up
  ASSERT_FALSE(fs::exists(folder / "serie.ini"));
  ::kill(server, SIGTERM);
  ASSERT_TRUE(WaitForExit(server, 10s).has_value());

  ASSERT_TRUE(WaitForExit(client, 15s).has_value()) << "the client did not end";
  const std::string settings = Contents(folder / "serie.ini");
  EXPECT_NE(settings.find("message_ov=1\r\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("bip_ov=1\r\n"), std::string::npos) << settings;
}

// The client that strace runs, once it is there (strace starts short-lived children of its own
// first, to learn what the kernel offers).
pid_t ClientUnder(pid_t tracer) {
  for (int i = 0; i < 1500; ++i) {
    std::ifstream children("/proc/" + std::to_string(tracer) + "/task/" + std::to_string(tracer) + "/children");
    for (pid_t child = 0; children >> child;) {
      std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
      std::string name;
      if (std::getline(comm, name) && name == "OrvalisP.exe") return child;
    }
    std::this_thread::sleep_for(20ms);
  }
  return 0;
}

// A read of "serie.ini" or of a friends file fails with EIO (strace injects it), at the start's
// first or middle read or at the save's: the window then never held what the file holds, and
// the save that comes with the end of the session leaves the file byte for byte as it was.
// Without a fault the same save does change each file: so would it with one, but for the check.
TEST_F(ProgramTest, AFileThatCouldNotBeReadWholeIsNeverRewritten) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  std::string settings = "[Form1]\r\nnom_ov=dupont\r\npass_ov=x\r\nsite_ov=127.0.0.1:1\r\n[Autre]\r\n";
  for (int i = 0; i < 2500; ++i) settings += "cle" + std::to_string(i) + "=" + std::string(40, 'v') + "\r\n";
  std::string friends;  // in an order the list does not keep
  for (int i = 0; i < 3000; ++i) friends += "ami" + std::to_string(i) + "@exemple.fr\r\n";
  struct Fault {
    const char* file;
    int read;  // 0: none
    bool kept;
  };
  // "serie.ini" (124 KB) is read in two reads and an end, at the start then at the save; a
  // friends file (59 KB) in 4 KB reads, at the start only.
  const Fault faults[] = {
      {"serie.ini", 0, false}, {"serie.ini", 1, true}, {"serie.ini", 2, true}, {"serie.ini", 4, true},
      {"serie.ini", 5, true},  {"base.ami", 0, false}, {"base.ami", 1, true},  {"base.ami", 7, true},
      {"sujet.ami", 7, true},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(std::string(fault.file) + " read " + std::to_string(fault.read));
    const fs::path folder = Install(std::string("client-") + fault.file + "-" + std::to_string(fault.read));
    Write(folder / "serie.ini", settings);
    Write(folder / "base.ami", friends);
    Write(folder / "sujet.ami", friends);
    const std::string watched = (folder / fault.file).string();
    // strace may end as soon as the last client's first thread has gone, before the others
    // (and the client's lock) have.
    for (int i = 0; i < 500 && LockHeld(); ++i) std::this_thread::sleep_for(20ms);
    std::vector<std::string> strace{"strace", "-f", "-qq", "-o", "/dev/null", "-P", watched, "-e", "trace=read"};
    if (fault.read > 0) strace.insert(strace.end(), {"-e", "inject=read:error=EIO:when=" + std::to_string(fault.read)});
    const pid_t tracer = Start(folder, "", strace);
    const pid_t client = ClientUnder(tracer);
    ASSERT_NE(client, 0);
    children_.push_back(client);  // not ours to wait for, but ours to end should the test fail
    ASSERT_TRUE(WaitUntilCatching(client, SIGTERM, 30s));
    ::kill(client, SIGTERM);
    ASSERT_TRUE(WaitForExit(tracer, 30s).has_value()) << "the client did not end";

    const std::string before = std::string(fault.file) == "serie.ini" ? settings : friends;
    if (fault.kept)
      EXPECT_TRUE(Contents(watched) == before) << "the file was rewritten";
    else
      EXPECT_FALSE(Contents(watched) == before) << "the save that the test relies on never came";
  }
}

}  // namespace
