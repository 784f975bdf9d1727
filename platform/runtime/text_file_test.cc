/*
 * Exercises the text and byte file operations on small files in a temporary folder, comparing
 * either the lines read back or the exact bytes left on disk. Most tests are tables of cases, each
 * with a short description that is printed when the case fails. Since a failing operation ends the
 * whole process, the abort tests run it in a forked child and bring back its exit code and
 * standard output. Faults are injected in the child just before the operation that is to meet
 * them. The last test also installs an exit procedure there, so that the explanation comes out
 * ahead of the abort message.
 */
#include "platform/runtime/text_file.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/test_support.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempFolder;
using testing_support::WriteFile;

// Used with regex_match, which must cover the whole string, so any output before or after the
// message fails the check. The CR LF is part of the message.
const std::regex kAbortMessage("Runtime error [0-9]{3} at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");

// TextEof is asked before each read, which decides how many lines come back: an empty file gives
// none, and a last line without an end is still read. A Ctrl-Z is never skipped by TextReadLine,
// so "one\r\ntw" followed by Ctrl-Z gives "one" and "tw", and then TextEof stops the loop at the
// mark.
std::vector<std::string> ReadAllLines(const std::string& path) {
  TextFile file;
  TextReset(&file, ShortString(path));
  std::vector<std::string> lines;
  ShortString line;
  while (!TextEof(&file)) {
    TextReadLine(&file, &line);
    lines.push_back(line.str());
  }
  TextClose(&file);
  return lines;
}

struct ReadCase {
  const char* what;
  // A std::string rather than a C string, so that a case can hold NUL bytes.
  std::string bytes;
  std::vector<std::string> lines;
};

TEST(TextFileTest, ReadsLinesUpToTheirEnd) {
  // 300 bytes is past the 255 that a line can hold, so 45 bytes are left over that the reader must
  // skip without giving them as a second line.
  const std::string kLong(300, 'x');
  // Ctrl-Z literals are split before text such as "Area", because a hex escape takes in every hex
  // digit after it and A is one. Strings with a NUL inside are built with an explicit length,
  // since construction from a bare pointer would stop at the NUL.
  const std::vector<ReadCase> cases = {
      {"empty", "", {}},
      {"Ctrl-Z first",
       "\x1a"
       "Area X\r\n",
       {}},
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"lone CR", "one\rtwo\r", {"one", "two"}},
      {"lone LF", "one\ntwo\n", {"one", "two"}},
      {"LF CR is two ends", "one\n\rtwo", {"one", "", "two"}},
      {"CR CR LF", "one\r\r\ntwo", {"one", "", "two"}},
      {"no end on the last line", "one\r\ntwo", {"one", "two"}},
      {"empty lines", "\r\n\r\nx", {"", "", "x"}},
      {"Ctrl-Z mid-line", "one\r\ntw\x1ao\r\nthree\r\n", {"one", "tw"}},
      {"Ctrl-Z after a line end", "one\r\n\x1a", {"one"}},
      {"NUL bytes kept", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
      {"long line cut at 255, rest skipped", kLong + "\r\nnext", {kLong.substr(0, 255), "next"}},
      {"Ctrl-Z in the skipped rest still ends",
       kLong + "\x1a"
               "next",
       {kLong.substr(0, 255)}},
      {"255 exactly", std::string(255, 'y') + "\rz", {std::string(255, 'y'), "z"}},
  };
  TempFolder folder;
  for (const ReadCase& c : cases) {
    WriteFile(folder / "t", c.bytes);
    EXPECT_EQ(ReadAllLines(folder / "t"), c.lines) << c.what;
  }
}

TEST(TextFileTest, LineEndsAcrossBufferRefills) {
  // The CR falls on the last byte of the first 4096-byte read and its LF on
  // the first of the next: still one line end.
  TempFolder folder;
  std::string first(4095, 'a');
  WriteFile(folder / "t", first + "\r\nsecond\r\n");
  // An LF taken as a second line end after the refill would show up here as an empty line between
  // the two. The first line is cut to 255 bytes, so its CR is met while the rest of the line is
  // being skipped.
  EXPECT_EQ(ReadAllLines(folder / "t"), (std::vector<std::string>{first.substr(0, 255), "second"}));
}

TEST(TextFileTest, HugeLineWithoutEndReadsAsOneLine) {
  TempFolder folder;
  // 3 MiB is 768 fills of the 4096-byte buffer, nearly all of it passed over as the rest of one
  // line.
  std::string bytes(3 * 1024 * 1024, 'q');
  // The NUL lies beyond the 255 bytes kept, in the skipped part, where it must not be taken for a
  // line end.
  bytes[1000] = '\0';
  WriteFile(folder / "t", bytes);
  EXPECT_EQ(ReadAllLines(folder / "t"), (std::vector<std::string>{bytes.substr(0, 255)}));
}

TEST(TextFileTest, ReadOnlyFileReadsNormally) {
  TempFolder folder;
  WriteFile(folder / "t", "line\r\n");
  // Asserted, because with the attribute not set the test would pass on an ordinary file and prove
  // nothing.
  ASSERT_EQ(dos::SetAttributes(ShortString(folder / "t"), dos::kReadOnly), 0);
  EXPECT_EQ(ReadAllLines(folder / "t"), (std::vector<std::string>{"line"}));
}

TEST(TextFileTest, RewriteCreatesAndBuffersPastOneBuffer) {
  TempFolder folder;
  WriteFile(folder / "out", "old content");
  std::string expected;
  TextFile file;
  TextRewrite(&file, ShortString(folder / "out"));
  // Each line takes 10 bytes plus the digits of its number, 12890 bytes in all. That is three full
  // buffers and 602 bytes over, so the text has to go out during the writes as well as at the
  // close.
  for (int i = 0; i < 1000; ++i) {
    // A byte above 127 and a control byte, which must both reach the file unchanged.
    std::string text = "line " + std::to_string(i) + " \xb3\x01";
    TextWrite(&file, text);
    TextWriteLine(&file);
    expected += text + "\r\n";
  }
  TextClose(&file);
  EXPECT_EQ(ReadFile(folder / "out"), expected);
}

struct AppendCase {
  const char* what;
  std::string before;
  std::string after;  // once "ENTRY" has been appended
};

TEST(TextFileTest, AppendCutsAtTheFirstCtrlZOfTheLast128Bytes) {
  // Longer than the 128-byte tail that is searched, so a mark in front of these bytes is out of
  // reach and stays as content.
  const std::string k200(200, 'b');
  // Short enough to keep both marks in the tail: the first is the 63rd byte from the end, counting
  // itself, the y, the 60 bytes and the last mark. The cut is made there, not at the last one.
  const std::string k60(60, 'c');
  const std::vector<AppendCase> cases = {
      {"empty", "", "ENTRY"},
      {"no mark", "abc\r\n", "abc\r\nENTRY"},
      {"mark at the end", "abc\r\n\x1a", "abc\r\nENTRY"},
      {"mark alone", "\x1a", "ENTRY"},
      {"two marks in the tail", k200 + "x\x1ay" + k60 + "\x1a", k200 + "xENTRY"},
      {"mark 200 bytes before the end stays", "a\x1a" + k200, "a\x1a" + k200 + "ENTRY"},
      {"mark exactly 128 bytes before the end", "a\x1a" + std::string(127, 'd'), "aENTRY"},
      {"mark 129 bytes before the end stays", "a\x1a" + std::string(128, 'd'),
       "a\x1a" + std::string(128, 'd') + "ENTRY"},
  };
  TempFolder folder;
  for (const AppendCase& c : cases) {
    WriteFile(folder / "list", c.before);
    TextFile file;
    TextAppend(&file, ShortString(folder / "list"));
    TextWrite(&file, "ENTRY");
    // The entry sits in the buffer until the close, so the file can be compared only after it.
    TextClose(&file);
    EXPECT_EQ(ReadFile(folder / "list"), c.after) << c.what;
  }
}

// A power loss can leave a file longer than what reached its blocks: the
// tail reads as NUL bytes.  They are cut, with the line they cut short,
// before anything is appended; NUL bytes anywhere else are the file's own.
TEST(TextFileTest, SeekEndAfterPowerLossCutsTheNulRunAndTheLineItCutShort) {
  const std::string kBlock(4096, '\0');
  // Longer than the 512 bytes searched back for a line end, so none is found and only the NUL
  // bytes are cut.
  const std::string kLong(600, 'x');
  struct Case {
    const char* what;
    std::string before;
    int64_t cut;
    std::string after;  // once "ENTRY" has been appended
  };
  // The cut counts the NUL bytes plus what follows the last line end before them. "NEW.ZIP   12"
  // is 12 bytes, giving 4108. With no line end at all, the start of the file serves as one, so
  // "NEW" adds 3. A Ctrl-Z after the last line end counts as part of the short line and adds 1. A
  // last byte other than NUL means that nothing is cut, whatever lies inside the file.
  const std::vector<Case> cases = {
      {"no NUL", "OLD\r\n", 0, "OLD\r\nENTRY"},
      {"empty", "", 0, "ENTRY"},
      {"a block of NULs after a whole line", "OLD\r\n" + kBlock, 4096, "OLD\r\nENTRY"},
      {"NULs over several reads", "OLD\n" + kBlock + kBlock + std::string(1, '\0'), 8193,
       "OLD\nENTRY"},
      {"NULs after half a line", "OLD\r\nNEW.ZIP   12" + kBlock, 4096 + 12, "OLD\r\nENTRY"},
      {"NULs alone", kBlock, 4096, "ENTRY"},
      {"half a line alone before them", "NEW" + kBlock, 4099, "ENTRY"},
      {"a line too long to be one: the NULs alone", "OLD\r\n" + kLong + kBlock, 4096,
       "OLD\r\n" + kLong + "ENTRY"},
      {"NULs inside, text after", "OLD\r\n" + kBlock + "NEW\r\n", 0,
       "OLD\r\n" + kBlock + "NEW\r\nENTRY"},
      {"a Ctrl-Z mark before the NULs goes too", "OLD\r\n\x1a" + kBlock, 4097, "OLD\r\nENTRY"},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    WriteFile(folder / "list", c.before);
    TextFile file;
    TextOpenForAppend(&file, ShortString(folder / "list"));
    EXPECT_EQ(TextSeekEndAfterPowerLoss(&file), c.cut) << c.what;
    TextWrite(&file, "ENTRY");
    TextClose(&file);
    EXPECT_EQ(ReadFile(folder / "list"), c.after) << c.what;
  }
}

// The two steps of an append with the end looked for only at the second,
// as a caller that locks between them needs: what another open wrote in
// between is kept, and the create never empties a file that is there.
TEST(TextFileTest, AppendInTwoStepsFindsTheEndAtTheSecond) {
  TempFolder folder;
  const std::string path = folder / "list";
  for (bool create : {false, true}) {
    SCOPED_TRACE(create ? "create" : "open");
    // The first pass finds nothing to remove, so the result is not looked at. The second pass
    // needs the file gone for the open to create it.
    std::remove(path.c_str());
    if (!create) WriteFile(path, "old\r\n\x1a");
    TextFile file;
    TextOpenForAppend(&file, ShortString(path));
    // Another program writes meanwhile, mark and all.
    WriteFile(path, (create ? std::string() : "old\r\n") + "other\r\n\x1a");
    // The end and the mark are looked for only now, so the mark cut is the one that was written
    // after the open. An end remembered from the open would put the entry over the other program's
    // text.
    TextSeekEnd(&file);
    TextWrite(&file, "ENTRY");
    TextClose(&file);
    EXPECT_EQ(ReadFile(path), (create ? std::string() : "old\r\n") + "other\r\nENTRY");
  }
  // Made by nobody else, a created file holds the entry alone.
  TextFile file;
  TextOpenForAppend(&file, ShortString(folder / "new"));
  TextSeekEnd(&file);
  TextWrite(&file, "ENTRY");
  TextClose(&file);
  EXPECT_EQ(ReadFile(folder / "new"), "ENTRY");
}

TEST(TextFileTest, ByteFileSeeks) {
  TempFolder folder;
  WriteFile(folder / "b", "0123456789");
  ByteFile file;
  ByteReset(&file, ShortString(folder / "b"), dos::kRead);
  // Zero bytes from the end gives the length of the file.
  EXPECT_EQ(ByteSeek(&file, dos::kFromEnd, 0), 10);
  EXPECT_EQ(ByteSeek(&file, dos::kFromStart, 4), 4);
  // Moving by zero from the current position only reports it, which shows that the seek before
  // really moved the pointer.
  EXPECT_EQ(ByteSeek(&file, dos::kFromCurrent, 0), 4);
  ByteClose(&file);
}

TEST(TextFileTest, LocationTextTellsSitesApartAndStaysStable) {
  // The two calls stand on separate lines so that their locations differ, though file and function
  // are the same.
  auto here = std::source_location::current();
  auto there = std::source_location::current();
  ShortString a = RuntimeLocationText(here);
  EXPECT_TRUE(std::regex_match(a.str(), std::regex("[0-9A-F]{4}:[0-9A-F]{4}"))) << a.str();
  EXPECT_EQ(RuntimeLocationText(here), a);
  EXPECT_NE(RuntimeLocationText(there).str(), a.str());
}

// --- The runtime abort, run in a child process --------------------------

struct ChildOutcome {
  // Stays -1 until the child has been waited for; no exit status has that value, as they run from
  // 0 to 255.
  int exit_code = -1;
  std::string out;
};

// Runs `body` in a child with standard output on a pipe; the body is to
// end the process.
template <typename Body>
ChildOutcome RunInChild(Body body) {
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // From here on everything the child writes to standard output, the abort message included,
    // goes into the pipe.
    dup2(pipe_fds[1], 1);
    close(pipe_fds[0]);
    body();
    // _exit and not a return, which would let the child carry on with the parent's remaining
    // tests. It also skips exit handlers and the flushing of stdio buffers copied from the parent.
    _exit(99);  // the body did not end the run
  }
  // The parent must give up its own write end, or the read loop would never see the end of the
  // pipe and would hang.
  close(pipe_fds[1]);
  ChildOutcome outcome;
  char buffer[256];
  ssize_t n;
  // The pipe is emptied before the wait: a child blocked on a full pipe would never end, and the
  // parent would wait for it forever.
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
    outcome.out.append(buffer, static_cast<size_t>(n));
  }
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal is reported the way a shell does it, as 128 plus the signal number,
  // so a crash on signal 11 gives 139.
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

TEST(TextFileAbortTest, WritesTheMessageAndLosesBufferedText) {
  TempFolder folder;
  std::string path = folder / "out";
  ChildOutcome outcome = RunInChild([&] {
    static TextFile file;
    TextRewrite(&file, ShortString(path));
    // 22 bytes, far below the buffer size, so nothing is written out before the abort.
    TextWrite(&file, "never reaches the disk");
    RuntimeAbort(5);
  });
  EXPECT_EQ(outcome.exit_code, 5);
  EXPECT_TRUE(std::regex_match(outcome.out, kAbortMessage)) << outcome.out;
  EXPECT_EQ(outcome.out.substr(0, 18), "Runtime error 005 ");
  // The file is there but empty: TextRewrite created it, and the text was lost with the buffer.
  EXPECT_EQ(ReadFile(path), "");
}

TEST(TextFileAbortTest, FailuresEndTheRunWithTheirNumbers) {
  TempFolder folder;
  std::string missing = folder / "missing";
  std::string in_missing_folder = folder / "nowhere/file";
  std::string present = folder / "present";
  WriteFile(present, std::string(5000, 'p'));
  std::string read_only = folder / "read-only";
  WriteFile(read_only, "x");
  ASSERT_EQ(dos::SetAttributes(ShortString(read_only), dos::kReadOnly), 0);

  struct Case {
    const char* what;
    int code;
    ChildOutcome outcome;
  };
  // Each child runs to its end while its entry is being built, so the cases run one after another
  // and the loop below only checks stored outcomes.
  std::vector<Case> cases;
  cases.push_back({"reset of a missing file", 2, RunInChild([&] {
                     static TextFile file;
                     TextReset(&file, ShortString(missing));
                   })});
  cases.push_back({"rewrite in a missing folder", 3, RunInChild([&] {
                     static TextFile file;
                     TextRewrite(&file, ShortString(in_missing_folder));
                   })});
  cases.push_back({"append to a read-only file", 5, RunInChild([&] {
                     static TextFile file;
                     TextAppend(&file, ShortString(read_only));
                   })});
  cases.push_back({"append to a folder", 5, RunInChild([&] {
                     static TextFile file;
                     TextAppend(&file, ShortString(folder.path()));
                   })});
  cases.push_back({"open-for-append of a name of 255 characters", 3, RunInChild([&] {
                     static TextFile file;
                     std::string name = folder.path() + "/";
                     // Fills the whole path, folder and slash included, to exactly 255 characters.
                     // The folder's own path has to be shorter than that, as the subtraction is
                     // unsigned.
                     name += std::string(255 - name.size(), 'n');
                     TextOpenForAppend(&file, ShortString(name));
                   })});
  cases.push_back({"open-for-append of a folder", 5, RunInChild([&] {
                     static TextFile file;
                     TextOpenForAppend(&file, ShortString(folder.path()));
                   })});
  cases.push_back({"byte reset for writing of a read-only file", 5, RunInChild([&] {
                     ByteFile file;
                     ByteReset(&file, ShortString(read_only), dos::kReadWrite);
                   })});
  cases.push_back({"a short write", kRuntimeDiskFull, RunInChild([&] {
                     static TextFile file;
                     TextRewrite(&file, ShortString(folder / "short"));
                     TextWrite(&file, "abc");
                     // Set once the three bytes are in the buffer. The write that falls short is
                     // then the one TextClose makes to empty it.
                     dos::InjectShortWriteForTesting(1, 1);
                     TextClose(&file);
                   })});
  cases.push_back({"a read error", 162, RunInChild([&] {
                     static TextFile file;
                     TextReset(&file, ShortString(present));
                     // Set after the open, so that the fault falls on the read TextEof needs in
                     // order to look at the next byte.
                     dos::InjectReadFaultForTesting(1);
                     TextEof(&file);
                   })});
  for (const Case& c : cases) {
    EXPECT_EQ(c.outcome.exit_code, c.code) << c.what;
    EXPECT_TRUE(std::regex_match(c.outcome.out, kAbortMessage)) << c.what << ": " << c.outcome.out;
    // Room for three digits and the closing NUL; code 5 becomes "005".
    char digits[4];
    snprintf(digits, sizeof digits, "%03d", c.code);
    // "Runtime error " is 14 characters long, so the number starts at offset 14.
    EXPECT_EQ(c.outcome.out.substr(14, 3), digits) << c.what;
  }
}

// The exit procedure of the children below: the line that explains the
// abort, on a line of its own before the abort message.
void WriteExplanation() {
  // The line end is written even when the explanation is empty, so the checks can split the output
  // at the first LF in every case.
  std::string line = RuntimeAbortExplanation() + "\n";
  EXPECT_EQ(write(STDOUT_FILENO, line.data(), line.size()), static_cast<ssize_t>(line.size()));
}

// In the child: what is in hand named, the explaining exit procedure set.
void ExplainAborts(const char* subject) {
  // Each child has its own copy of this state after the fork, so nothing set here reaches the
  // parent or the next case.
  AbortContext.subject = subject;
  AbortContext.consequence = "the run ends";
  SetExitProcedure(WriteExplanation);
}

TEST(TextFileAbortTest, TheAbortIsExplainedInWordsOfTheOperationAndTheError) {
  TempFolder folder;
  std::string present = folder / "present";
  WriteFile(present, std::string(5000, 'p'));
  EXPECT_EQ(RuntimeAbortExplanation(), "");  // no abort under way
  struct Case {
    const char* explanation;
    ChildOutcome outcome;
  };
  std::vector<Case> cases;
  cases.push_back(
      {"A.TIC cannot be opened for reading (file not found); the run ends", RunInChild([&] {
         static TextFile file;
         ExplainAborts("A.TIC");
         TextReset(&file, ShortString(folder / "missing"));
       })});
  cases.push_back({"A.TIC cannot be read (critical disk error); the run ends", RunInChild([&] {
                     static TextFile file;
                     TextReset(&file, ShortString(present));
                     // Named only after the open has succeeded: the explanation is put together
                     // from what is in hand when the abort happens.
                     ExplainAborts("A.TIC");
                     dos::InjectReadFaultForTesting(1);
                     TextEof(&file);
                   })});
  cases.push_back({"the listing cannot be written (disk full); the run ends", RunInChild([&] {
                     static TextFile file;
                     TextRewrite(&file, ShortString(folder / "short"));
                     TextWrite(&file, "abc");
                     ExplainAborts("the listing");
                     dos::InjectShortWriteForTesting(1, 1);
                     TextClose(&file);
                   })});
  cases.push_back({"A.ZIP cannot be closed (invalid handle); the run ends", RunInChild([&] {
                     ByteFile file;
                     ByteReset(&file, ShortString(present), dos::kReadWrite);
                     // Closes the handle behind the ByteFile's back, so that ByteClose is left
                     // with one that is no longer valid.
                     dos::Close(file.handle);
                     ExplainAborts("A.ZIP");
                     ByteClose(&file);
                   })});
  // An abort that is no file operation, or one with nothing in hand, is
  // explained by no line.
  cases.push_back({"", RunInChild([&] {
                     ExplainAborts("A.TIC");
                     RuntimeAbort(3);
                   })});
  cases.push_back({"", RunInChild([&] {
                     static TextFile file;
                     ExplainAborts("");
                     TextReset(&file, ShortString(folder / "missing"));
                   })});
  for (const Case& c : cases) {
    size_t end = c.outcome.out.find('\n');
    // Asserted, since the split below has no meaning without a line end. For an empty explanation
    // the LF is the first byte, `end` is 0 and the text before it is empty.
    ASSERT_NE(end, std::string::npos) << c.outcome.out;
    EXPECT_EQ(c.outcome.out.substr(0, end), c.explanation);
    // What follows the first line must be the abort message alone, which also proves that the
    // explanation came first and took a single line.
    EXPECT_TRUE(std::regex_match(c.outcome.out.substr(end + 1), kAbortMessage)) << c.outcome.out;
  }
}

}  // namespace
