// The output writer: the file it leaves (content, mode, owner and group, links followed,
// devices, pipes and terminals written in place), the targets it refuses, and that no
// failure, signal or size limit leaves a temporary file or a changed target. Failing and
// logged system calls come from an LD_PRELOAD shim around a probe process; the tool's -o
// options are run through the writer too.

#include "fileio/atomic_output.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tool_test_util.h"

namespace {

using ostrel::fileio::AtomicOutput;
using ostrel::fileio::OutputError;
using ostrel::fileio::OutputProblem;
using tool_test::Contains;
using tool_test::ReadText;
using tool_test::Result;
using tool_test::WriteText;

// The user that the tests run as when they run as root and need someone who is not.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// Bigger than the writer's buffer and a pipe's, so that some of it is written before the
// end.
constexpr std::size_t kBig = std::size_t{1} << 20;

// What a write through the writer came to.
struct Outcome {
  bool thrown = false;
  OutputProblem problem = OutputProblem::kCannotOpen;
  bool folder_named = false;  // the error named the target's folder
  bool output_named = true;   // the error named the output as it was given
};

// Writes text to path through the writer and commits.
Outcome WriteThrough(const std::string& path, const std::string& text) {
  try {
    AtomicOutput out(path);
    out.Write(text);
    out.Commit();
  } catch (const OutputError& e) {
    return {true, e.Problem(), !e.Folder().empty(), e.Name() == path};
  }
  return {};
}

// Runs f in a child process as kNobody when the test runs as root (as the test's own user
// otherwise) and returns what it returned. The child never returns to the test.
Outcome AsUser(const std::function<Outcome()>& f) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {true, OutputProblem::kCannotOpen, true, false};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(1);
    }
    const Outcome outcome = f();
    const unsigned char bytes[4] = {outcome.thrown, static_cast<unsigned char>(outcome.problem),
                                    outcome.folder_named, outcome.output_named};
    const bool sent = ::write(pipe_ends[1], bytes, sizeof bytes) == sizeof bytes;
    ::_exit(sent ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  unsigned char bytes[4] = {};
  const bool got = ::read(pipe_ends[0], bytes, sizeof bytes) == sizeof bytes;
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(got && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed";
  return {bytes[0] != 0, static_cast<OutputProblem>(bytes[1]), bytes[2] != 0, bytes[3] != 0};
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

class AtomicOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/atomic_output_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ::chmod(dir_.c_str(), 0755);  // for the child that runs as another user
  }
  void TearDown() override {
    // Folders made read-only by a test are opened again for the removal.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
      if (entry.is_directory() && !entry.is_symlink()) ::chmod(entry.path().c_str(), 0755);
    }
    std::filesystem::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // The names in folder (the test's own by default), hidden ones included, sorted.
  std::vector<std::string> Names(const std::string& folder = "") const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? dir_ : folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The one temporary file in folder (a hidden name), or "".
  std::string Temporary(const std::string& folder) const {
    std::string found;
    for (const std::string& name : Names(folder)) {
      if (name[0] == '.') {
        EXPECT_TRUE(found.empty()) << "two temporary files in " << folder;
        found = folder + "/" + name;
      }
    }
    return found;
  }

  // A file of text with mode.
  std::string Make(const std::string& name, const std::string& text, mode_t mode) const {
    WriteText(Path(name), text);
    ::chmod(Path(name).c_str(), mode);
    return Path(name);
  }

  std::string dir_;
};

// --- Modes ---------------------------------------------------------------------------

struct ModeCase {
  const char* name;
  int old_mode;  // -1: no file before
  mode_t umask;
  mode_t mode;  // after
};

const ModeCase kModeCases[] = {
    {"PrivateStaysPrivate", 0600, 022, 0600},
    {"GroupReadableStays", 0640, 022, 0640},
    {"WiderThanTheUmaskStays", 0664, 077, 0664},
    {"ExecutableStays", 0750, 022, 0750},
    {"NewUnderUmask022", -1, 022, 0644},
    {"NewUnderUmask027", -1, 027, 0640},
    {"NewUnderUmask077", -1, 077, 0600},
    // A new file (an index is a trust file) is never writable by the group or others.
    {"NewUnderUmask0NotWritableByOthers", -1, 0, 0644},
    {"NewUnderUmask002NotWritableByTheGroup", -1, 002, 0644},
};

class ModeTest : public AtomicOutputTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeTest, OldFilesModeOrTheUmasksAndPrivateWhileWritten) {
  const ModeCase& c = GetParam();
  const mode_t saved = ::umask(c.umask);
  const std::string target = Path("out.txt");
  if (c.old_mode >= 0) Make("out.txt", "old", static_cast<mode_t>(c.old_mode));
  {
    AtomicOutput out(target);
    out.Write(std::string(kBig, 'n'));
    // Written so far to a temporary file that no one else may open, whatever the umask.
    const std::string temporary = Temporary(dir_);
    ASSERT_FALSE(temporary.empty());
    EXPECT_EQ(ModeOf(temporary), 0600u);
    EXPECT_EQ(ReadText(target), c.old_mode >= 0 ? "old" : "");
    out.Commit();
  }
  ::umask(saved);
  EXPECT_EQ(ReadText(target), std::string(kBig, 'n'));
  EXPECT_EQ(ModeOf(target), c.mode);
  EXPECT_EQ(Names(), std::vector<std::string>{"out.txt"});
}

INSTANTIATE_TEST_SUITE_P(Table, ModeTest, ::testing::ValuesIn(kModeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Root keeps any owner and group; a user who may not give the file its old owner and group
// still writes it, and no one gains access by what was not kept.
TEST_F(AtomicOutputTest, OwnerAndGroupAreKeptWherePermitted) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root: a file of another owner and group, written as root and as "
                    "a user who may not give it them";
  }
  const std::string theirs = Make("theirs.txt", "old", 0640);
  ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNoGroup), 0);
  EXPECT_FALSE(WriteThrough(theirs, "new").thrown);
  struct stat st {};
  ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNoGroup);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadText(theirs), "new");

  // root's files that others may write, written by kNobody in a folder it may write.
  ::chmod(dir_.c_str(), 0777);
  const struct {
    const char* name;
    mode_t old_mode;
    mode_t mode;  // with kNobody's owner and group
  } cases[] = {
      {"OthersMayWrite", 0666, 0666},
      {"GroupBitsNarrowedToOthers", 0676, 0666},
      {"SetUserIdDropped", 04666, 0666},
      {"SetGroupIdDropped", 02666, 0666},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root_file = Make("root.txt", "old", c.old_mode);
    const Outcome outcome = AsUser([&] { return WriteThrough(root_file, "new"); });
    EXPECT_FALSE(outcome.thrown);
    ASSERT_EQ(::stat(root_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNoGroup);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(ReadText(root_file), "new");
    std::filesystem::remove(root_file);
  }
}

// --- Links ---------------------------------------------------------------------------

struct LinkCase {
  const char* name;
  // Links to make, as name and what it holds; "@" at the start stands for the test's folder.
  std::vector<std::pair<std::string, std::string>> links;
  std::string written;  // the name given to the writer
  std::string target;   // the file that gets the bytes
  bool target_exists;   // made before, with mode 0640
};

const LinkCase kLinkCases[] = {
    {"OneLink", {{"link.txt", "target.txt"}}, "link.txt", "target.txt", true},
    {"ChainRelativeThenAbsolute",
     {{"a", "b"}, {"b", "@/sub/target.txt"}},
     "a",
     "sub/target.txt",
     true},
    {"RelativeToTheLinksFolder", {{"sub/link", "../target.txt"}}, "sub/link", "target.txt", true},
    {"DanglingLinkMakesItsFile", {{"link.txt", "sub/new.txt"}}, "link.txt", "sub/new.txt", false},
    {"IntoAnotherFolder",
     {{"link.txt", "@/other/target.txt"}},
     "link.txt",
     "other/target.txt",
     true},
};

class LinkTest : public AtomicOutputTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkTest, TheFileItNamesIsReplacedAndTheLinksStay) {
  const LinkCase& c = GetParam();
  std::filesystem::create_directories(Path("sub"));
  std::filesystem::create_directories(Path("other"));
  const mode_t saved = ::umask(022);
  if (c.target_exists) Make(c.target, "old", 0640);
  for (const auto& [name, holds] : c.links) {
    const std::string text = holds[0] == '@' ? dir_ + holds.substr(1) : holds;
    std::filesystem::create_symlink(text, Path(name));
  }
  const std::string target_folder = std::filesystem::path(Path(c.target)).parent_path().string();
  {
    AtomicOutput out(Path(c.written));
    out.Write(std::string(kBig, 'n'));
    // Beside the file it replaces, so that the rename stays on its file system.
    EXPECT_FALSE(Temporary(target_folder).empty());
    out.Commit();
  }
  ::umask(saved);
  EXPECT_EQ(ReadText(Path(c.target)), std::string(kBig, 'n'));
  EXPECT_EQ(ModeOf(Path(c.target)), c.target_exists ? 0640u : 0644u);
  for (const auto& [name, holds] : c.links) {
    EXPECT_TRUE(std::filesystem::is_symlink(Path(name))) << name;
  }
  for (const char* folder : {"", "sub", "other"}) {
    EXPECT_EQ(Temporary(folder[0] == '\0' ? dir_ : Path(folder)), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, LinkTest, ::testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// In a world-writable sticky folder (such as /tmp) another user's link is not followed and
// another user's file not replaced, as the system refuses '>' there, root included; the
// user's own are.
TEST_F(AtomicOutputTest, OthersEntriesInAWorldWritableStickyFolderAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: entries owned by another user";
  const std::string shared = Path("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string victim = Make("victim.txt", "old", 0644);
  std::filesystem::create_symlink(victim, shared + "/their_link");
  ASSERT_EQ(::lchown((shared + "/their_link").c_str(), kNobody, kNoGroup), 0);
  const std::string their_file = Make("shared/their_file", "old", 0666);
  ASSERT_EQ(::chown(their_file.c_str(), kNobody, kNoGroup), 0);
  std::filesystem::create_symlink(victim, shared + "/own_link");
  for (const char* name : {"their_link", "their_file"}) {
    SCOPED_TRACE(name);
    const Outcome outcome = WriteThrough(shared + "/" + name, "new");
    EXPECT_TRUE(outcome.thrown);
    EXPECT_TRUE(outcome.output_named);
    EXPECT_EQ(outcome.problem, OutputProblem::kNotWritable);
  }
  EXPECT_EQ(ReadText(victim), "old");
  EXPECT_EQ(ReadText(their_file), "old");
  EXPECT_FALSE(WriteThrough(shared + "/own_link", "new").thrown);
  EXPECT_EQ(ReadText(victim), "new");
  EXPECT_EQ(Names(shared), (std::vector<std::string>{"own_link", "their_file", "their_link"}));
}

// --- Written in place -----------------------------------------------------------------

TEST_F(AtomicOutputTest, DevicesAndPipesAreWrittenInPlace) {
  struct stat before {};
  ASSERT_EQ(::stat("/dev/null", &before), 0);
  EXPECT_FALSE(WriteThrough("/dev/null", std::string(kBig, 'n')).thrown);
  struct stat after {};
  ASSERT_EQ(::stat("/dev/null", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_rdev, before.st_rdev);
  EXPECT_EQ(after.st_ino, before.st_ino);

  // A pipe with a reader: all of it comes through, and the pipe stays a pipe alone.
  const std::string fifo = Path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(Path("alias"));
  ASSERT_EQ(::link(fifo.c_str(), Path("alias/pipe").c_str()), 0);
  std::string got;
  std::thread reader([&] { got = ReadText(fifo); });
  std::string bytes(kBig, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  const Outcome outcome = WriteThrough(fifo, bytes);
  // Should the writer not have opened the pipe, its other name lets the reader go.
  const int release = ::open(Path("alias/pipe").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (release >= 0) ::close(release);
  reader.join();
  EXPECT_FALSE(outcome.thrown);
  EXPECT_EQ(got, bytes);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_EQ(Names(), (std::vector<std::string>{"alias", "pipe"}));
}

TEST_F(AtomicOutputTest, ATerminalIsWrittenInPlace) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminal: " << std::strerror(errno);
  }
  const std::string terminal = ::ptsname(master);
  // Kept open, so that what is written waits to be read when the writer closes its end.
  const int keep = ::open(terminal.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(keep, 0);
  EXPECT_FALSE(WriteThrough(terminal, "to the terminal").thrown);
  EXPECT_TRUE(std::filesystem::is_character_file(terminal));
  char got[64] = {};
  const ssize_t n = ::read(master, got, sizeof got);
  EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), "to the terminal");
  ::close(keep);
  ::close(master);
}

// --- Refused --------------------------------------------------------------------------

// What '>' refuses is refused, without a change or a file left; run as a user who is not
// root (kNobody when the test runs as root).
TEST_F(AtomicOutputTest, TargetsTheUserCouldNotWriteAreRefused) {
  const uid_t user = ::geteuid() == 0 ? kNobody : ::geteuid();
  const gid_t group = ::geteuid() == 0 ? kNoGroup : ::getegid();
  const struct {
    const char* name;
    mode_t file_mode;    // of the target, "old", made unless 0
    mode_t folder_mode;  // of its folder
    const char* written;
    OutputProblem problem;
    bool folder_named;
  } cases[] = {
      {"ReadOnlyFile", 0444, 0755, "f/out", OutputProblem::kNotWritable, false},
      {"ReadOnlyFolder", 0644, 0555, "f/out", OutputProblem::kNotWritable, true},
      {"NewFileInAReadOnlyFolder", 0, 0555, "f/out", OutputProblem::kNotWritable, true},
      {"MissingFolder", 0, 0755, "f/missing/out", OutputProblem::kCannotWrite, false},
      {"AFolder", 0, 0755, "f", OutputProblem::kCannotWrite, false},
      {"AFolderWithASlash", 0, 0755, "f/", OutputProblem::kCannotWrite, false},
      {"ALoopOfLinks", 0, 0755, "f/loop_a", OutputProblem::kCannotWrite, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = Path("f");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    std::filesystem::create_symlink("loop_b", folder + "/loop_a");
    std::filesystem::create_symlink("loop_a", folder + "/loop_b");
    const std::string out = folder + "/out";
    if (c.file_mode != 0) Make("f/out", "old", c.file_mode);
    ::chown(out.c_str(), user, group);
    ::chown(folder.c_str(), user, group);
    ::chmod(folder.c_str(), c.folder_mode);
    const std::vector<std::string> before = Names(folder);
    const std::string written = Path(c.written);
    const Outcome outcome = AsUser([&] { return WriteThrough(written, "new"); });
    EXPECT_TRUE(outcome.thrown);
    EXPECT_TRUE(outcome.output_named);
    EXPECT_EQ(outcome.problem, c.problem);
    EXPECT_EQ(outcome.folder_named, c.folder_named);
    EXPECT_EQ(Names(folder), before);
    if (c.file_mode != 0) {
      EXPECT_EQ(ReadText(out), "old");
    }
    ::chmod(folder.c_str(), 0755);
    std::filesystem::remove_all(folder);
  }
  // Root may write a read-only file with '>', and so here.
  if (::geteuid() == 0) {
    const std::string read_only = Make("read_only", "old", 0444);
    EXPECT_FALSE(WriteThrough(read_only, "new").thrown);
    EXPECT_EQ(ReadText(read_only), "new");
    EXPECT_EQ(ModeOf(read_only), 0444u);
  }
}

// --- Signals --------------------------------------------------------------------------

enum class Disposition { kDefault, kIgnored, kOwnHandler };

struct SignalCase {
  const char* name;
  int signal_number;
  Disposition disposition;  // set by the program before the outputs are opened
};

const SignalCase kSignalCases[] = {
    {"Interrupt", SIGINT, Disposition::kDefault},
    {"Termination", SIGTERM, Disposition::kDefault},
    {"HangUp", SIGHUP, Disposition::kDefault},
    {"IgnoredHangUpStaysIgnored", SIGHUP, Disposition::kIgnored},
    {"OwnTerminationHandlerStays", SIGTERM, Disposition::kOwnHandler},
};

volatile sig_atomic_t own_handler_ran = 0;
void OwnHandler(int) { own_handler_ran = 1; }

bool HasHandler(int signal_number, void (*handler)(int)) {
  struct sigaction now {};
  return ::sigaction(signal_number, nullptr, &now) == 0 && now.sa_handler == handler;
}

class SignalTest : public AtomicOutputTest, public ::testing::WithParamInterface<SignalCase> {};

// A child with two outputs half written is sent the signal: by default it dies of it and
// both temporary files go; a signal ignored or handled by the program keeps its handling,
// and the outputs are then committed.
TEST_P(SignalTest, FatalSignalsRemoveEveryTemporaryFile) {
  const SignalCase& c = GetParam();
  const std::string a = Make("a.txt", "old a", 0644);
  const std::string b = Make("b.txt", "old b", 0644);
  int ready[2];
  int go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    void (*handler)(int) = c.disposition == Disposition::kIgnored      ? SIG_IGN
                           : c.disposition == Disposition::kOwnHandler ? OwnHandler
                                                                       : SIG_DFL;
    ::signal(c.signal_number, handler);
    int code = 0;
    {
      AtomicOutput first(a);
      AtomicOutput second(b);
      first.Write(std::string(kBig, 'a'));
      second.Write(std::string(kBig, 'b'));
      char byte = 'r';
      if (::write(ready[1], &byte, 1) != 1) ::_exit(10);
      ssize_t n = 0;
      do {
        n = ::read(go[0], &byte, 1);
      } while (n < 0 && errno == EINTR);
      first.Commit();
      second.Commit();
      if (!HasHandler(c.signal_number, handler)) code = 11;
      if (c.disposition == Disposition::kOwnHandler && own_handler_ran == 0) code = 12;
    }
    // Once no output is left, the defaults are back.
    if (c.signal_number != SIGINT && !HasHandler(SIGINT, SIG_DFL)) code = 13;
    if (!HasHandler(SIGXFSZ, SIG_DFL)) code = 14;
    ::_exit(code);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_EQ(Names().size(), 4u) << "two temporary files beside the targets";
  ASSERT_EQ(::kill(child, c.signal_number), 0);
  const bool survives = c.disposition != Disposition::kDefault;
  if (survives) {
    EXPECT_EQ(::write(go[1], "g", 1), 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  for (const int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
  if (survives) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(ReadText(a), std::string(kBig, 'a'));
    EXPECT_EQ(ReadText(b), std::string(kBig, 'b'));
  } else {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) << status;
    EXPECT_EQ(ReadText(a), "old a");
    EXPECT_EQ(ReadText(b), "old b");
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Table, SignalTest, ::testing::ValuesIn(kSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Past RLIMIT_FSIZE a write fails with EFBIG and raises SIGXFSZ, whose default ends the
// process: the writer ignores it while it lives, so the failure is an error like another.
TEST_F(AtomicOutputTest, TheFileSizeLimitIsAnErrorNotTheEnd) {
  const std::string target = Make("out.txt", "old", 0644);
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit limit{64 * 1024, 64 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
    int code = 11;
    try {
      AtomicOutput out(target);
      out.Write(std::string(kBig, 'n'));
      out.Commit();
    } catch (const OutputError& e) {
      code = e.Problem() == OutputProblem::kTooLarge && e.Error() == EFBIG ? 0 : 12;
    }
    if (!HasHandler(SIGXFSZ, SIG_DFL)) code = 13;
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadText(target), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"out.txt"});
}

// A real full file system: a 64 KiB tmpfs, mounted in a mount namespace of the child's own
// (needs the right to make one: root, here), that vanishes with it.
TEST_F(AtomicOutputTest, AFullFileSystemIsNoSpaceLeft) {
  const std::string small = Path("small");
  ASSERT_EQ(::mkdir(small.c_str(), 0755), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
      ::_exit(77);
    }
    const std::string target = small + "/out.txt";
    WriteText(target, "old");
    int code = 11;
    try {
      AtomicOutput out(target);
      out.Write(std::string(kBig, 'n'));
      out.Commit();
    } catch (const OutputError& e) {
      code = e.Problem() == OutputProblem::kNoSpace && e.Error() == ENOSPC ? 0 : 12;
    }
    if (ReadText(target) != "old") code = 13;
    if (std::distance(std::filesystem::directory_iterator(small),
                      std::filesystem::directory_iterator()) != 1) {
      code = 14;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == 77) {
    GTEST_SKIP() << "cannot mount a tmpfs in a mount namespace of its own (not root); the "
                    "shim rows below fail the writes instead";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// --- System calls failed and logged by the shim ---------------------------------------

// Runs the probe (or, with tool set, the command) under the shim, watching the folder work.
class ShimmedTest : public AtomicOutputTest {
 protected:
  void SetUp() override {
    AtomicOutputTest::SetUp();
    work_ = Path("work");
    std::filesystem::create_directories(work_);
  }

  std::string Environment(const std::string& fail, std::size_t after) const {
    std::string asan = "verify_asan_link_order=0";
    if (const char* options = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + options;
    return "env LD_PRELOAD=" OSTREL_IO_SHIM " OSTREL_SHIM_DIR=" + work_ +
           " OSTREL_SHIM_LOG=" + Path("shim.log") + " OSTREL_SHIM_FAIL=" + fail +
           " OSTREL_SHIM_AFTER=" + std::to_string(after) + " ASAN_OPTIONS=" + asan + " ";
  }

  Result Probe(const std::string& target, const std::string& fail = "", std::size_t after = 0) {
    return tool_test::Run(Environment(fail, after) + OSTREL_OUTPUT_PROBE " " + target + " " +
                          std::to_string(kBig));
  }

  std::string work_;
};

struct ShimCase {
  const char* name;
  const char* fail;
  std::size_t after;  // bytes written before write fails
  OutputProblem problem;
  int error;
};

const ShimCase kShimCases[] = {
    {"WriteNoSpace", "write:ENOSPC", 300000, OutputProblem::kNoSpace, ENOSPC},
    {"WriteOverQuota", "write:EDQUOT", 300000, OutputProblem::kNoSpace, EDQUOT},
    {"WriteTooLarge", "write:EFBIG", 0, OutputProblem::kTooLarge, EFBIG},
    {"WriteDeviceError", "write:EIO", 0, OutputProblem::kCannotWrite, EIO},
    {"FlushNoSpace", "fsync:ENOSPC", 0, OutputProblem::kNoSpace, ENOSPC},
    {"CloseOverQuota", "close:EDQUOT", 0, OutputProblem::kNoSpace, EDQUOT},
    {"RenameFails", "rename:EIO", 0, OutputProblem::kCannotReplace, EIO},
};

class ShimTest : public ShimmedTest, public ::testing::WithParamInterface<ShimCase> {};

TEST_P(ShimTest, FailuresLeaveTheTargetAndNoTemporaryFile) {
  const ShimCase& c = GetParam();
  const std::string target = work_ + "/out.txt";
  WriteText(target, "old");
  const Result r = Probe(target, c.fail, c.after);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.out,
            std::to_string(static_cast<int>(c.problem)) + " " + std::to_string(c.error) + "\n");
  EXPECT_EQ(ReadText(target), "old");
  EXPECT_EQ(Names(work_), std::vector<std::string>{"out.txt"});
}

INSTANTIATE_TEST_SUITE_P(Table, ShimTest, ::testing::ValuesIn(kShimCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The file is on disk before it is renamed into place, and the rename after it: a crash
// leaves the old file or the new one, whole.
TEST_F(ShimmedTest, TheFileIsFlushedBeforeTheRenameAndTheFolderAfter) {
  const std::string target = work_ + "/out.txt";
  WriteText(target, "old");
  const Result r = Probe(target);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> calls;
  std::istringstream log(ReadText(Path("shim.log")));
  for (std::string line; std::getline(log, line);) calls.push_back(line);
  // The temporary file's calls, by the name the rename gives.
  std::string temporary;
  for (const std::string& call : calls) {
    if (call.compare(0, 7, "rename ") == 0) temporary = call.substr(7, call.find(' ', 7) - 7);
  }
  ASSERT_FALSE(temporary.empty()) << ReadText(Path("shim.log"));
  EXPECT_EQ(std::filesystem::path(temporary).parent_path().string(), work_);
  EXPECT_EQ(calls, (std::vector<std::string>{"fsync " + temporary, "close " + temporary,
                                             "rename " + temporary + " " + target, "fsync " + work_,
                                             "close " + work_}));
  EXPECT_EQ(ReadText(target).size(), kBig);
}

// --- The tool's -o options ----------------------------------------------------------

// Every command that writes a file with -o, through the writer: its mode kept, a link
// followed, /dev/null written in place, the umask's mode for a new one, a full disk named.
TEST_F(ShimmedTest, EveryOutputOptionWritesThroughTheWriter) {
  const std::string input = Make("in.bin", std::string(5000, 'x'), 0644);
  const std::string ca = tool_test::Fixture("ca.pem");
  const std::string crl = tool_test::Fixture("ca.crl");
  const std::string commands[] = {
      "crl index --ca " + ca + " -o OUT " + crl,
      "base64 encode -o OUT " + input,
      "hex encode -o OUT " + input,
  };
  const auto run = [&](const std::string& command, const std::string& out,
                       const std::string& before = "") {
    std::string line = command;
    line.replace(line.find("OUT"), 3, out);
    return tool_test::Run(before + "LC_ALL=C.UTF-8 " OSTREL_TOOL " " + line);
  };
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const std::string kept = Make("work/kept", "old", 0600);
    Result r = run(command, kept);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(ReadText(kept), "old");
    EXPECT_EQ(ModeOf(kept), 0600u);

    const std::string real = Make("work/real", "old", 0640);
    std::filesystem::create_symlink(real, Path("work/link"));
    r = run(command, Path("work/link"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(Path("work/link")));
    EXPECT_NE(ReadText(real), "old");
    EXPECT_EQ(ModeOf(real), 0640u);

    r = run(command, "/dev/null");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));

    for (const auto& [umask, mode] : {std::pair{"0", 0644u}, std::pair{"077", 0600u}}) {
      std::filesystem::remove(Path("work/new"));
      r = run(command, Path("work/new"), std::string("umask ") + umask + "; ");
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(ModeOf(Path("work/new")), mode) << "umask " << umask;
    }

    // The wording is what this row checks: a full disk is no space left, naming the output.
    const std::string written = ReadText(kept);
    r = run(command, kept, Environment("write:ENOSPC", 0));
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "ostrel: " + kept + ": no space left: ")) << r.err;
    EXPECT_EQ(ReadText(kept), written);

    EXPECT_EQ(Names(work_), (std::vector<std::string>{"kept", "link", "new", "real"}));
    std::filesystem::remove_all(work_);
    std::filesystem::create_directories(work_);
  }
}

}  // namespace
