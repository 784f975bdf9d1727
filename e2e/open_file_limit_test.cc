// Runs under a lowered limit on open files (`ulimit -n`), as a mailer's
// hook, a container or a service unit may start the tool: the copies of a
// group hold a handle each until the group's end, and the group must end
// before the handles run out, so that neither a copy nor any other open
// of the run fails for want of one.
#include <cstdio>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/e2e_names.h"
#include "testing/inbound_fixture.h"

namespace e2e {

namespace {

// More TICs than a group takes at any of the limits below, and more areas
// than a group may span folders and the DOS layer holds at once, so that
// the groups end for each of these reasons and folders are held anew.
constexpr int kTics = 80;
constexpr int kAreas = 20;

// The lowest limit at which one copy goes through: the three standard
// files, the inbound guard's folder and the folder index's watch stay open
// for the run, and a copy into a new folder has at once its source, its
// folder's hold and that folder's sweep for temporaries left by a killed
// run (8 handles in all).
constexpr int kLowestLimit = 8;

// How a run is asked.
enum class Form { kPlain, kRouted, kVerified };

struct Job {
  std::string tic;
  std::string file;
  std::string content;
  int area = 0;  // its area's number, in a routed run
};

class OpenFileLimitTest : public testing_support::InboundTest {
 protected:
  std::string Tag(int area) const { return "AREA" + std::to_string(area); }
  std::string Folder(int area) const { return root_ / ("area" + std::to_string(area)); }
  std::string AreaListing(int area) const {
    return lists() + "/AREA" + std::to_string(area) + ".DIR";
  }
  std::string Areas() const { return root_ / "AREAS"; }

  // Lays the inbound afresh: kTics TICs and files, in turns over the
  // areas, each TIC with a Size and a Crc line that its file matches, and
  // the areas file that routes each area to a folder and a listing of its
  // own.
  std::vector<Job> LayInbound() {
    LayFreshFolders();
    std::string areas;
    for (int a = 0; a < kAreas; ++a) {
      MakeFolder(Folder(a));
      std::remove(AreaListing(a).c_str());
      areas += Tag(a) + " " + Folder(a) + " " + AreaListing(a) + "\n";
    }
    WriteFile(Areas(), areas);
    std::vector<Job> jobs;
    for (int i = 0; i < kTics; ++i) {
      char number[8];
      std::snprintf(number, sizeof number, "%03d", i);
      Job job{.tic = std::string("T") + number + ".TIC",
              .file = std::string("F") + number + ".ZIP",
              .content = "the bytes of file " + std::string(number),
              .area = i % kAreas};
      char crc[16];
      std::snprintf(crc, sizeof crc, "%08X", Crc32(job.content));
      WriteFile(In(job.file), job.content);
      WriteFile(In(job.tic), "Area " + Tag(job.area) + "\r\nFile " + job.file + "\r\nDesc File " +
                                 number + "\r\nSize " + std::to_string(job.content.size()) +
                                 "\r\nCrc " + crc + "\r\n");
      jobs.push_back(job);
    }
    return jobs;
  }

  // Runs the built vektic in the inbound with `args`, under the limit
  // `limit` on open files.
  RunResult RunUnderLimit(int limit, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {
        "/bin/sh", "-c", "ulimit -n " + std::to_string(limit) + " && exec \"$0\" \"$@\"",
        VekticBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(inbound(), argv);
  }

  std::vector<std::string> ArgsOf(Form form) const {
    switch (form) {
      case Form::kPlain:
        return Args();
      case Form::kRouted:
        return {"--areas", Areas(), "*.TIC"};
      case Form::kVerified:
        return {"--verify", "*.TIC", area(), listing()};
    }
    return {};
  }

  // Where the job's copy goes and its entry is written, in a run of `form`.
  std::string CopyOf(Form form, const Job& job) const {
    return (form == Form::kRouted ? Folder(job.area) : area()) + "/" + job.file;
  }
  std::string ListingOf(Form form, const Job& job) const {
    return form == Form::kRouted ? AreaListing(job.area) : listing();
  }
};

// Each form of run over the same inbound, at limits from the lowest that
// lets one copy through to a few above it, and at 32: every file is
// copied and listed, the inbound is left empty, and the run ends with 0
// and no failure.
TEST_F(OpenFileLimitTest, NoCopyFailsForWantOfAHandle) {
  const struct {
    const char* name;
    Form form;
  } forms[] = {
      {"plain", Form::kPlain},
      {"routed by areas", Form::kRouted},
      {"checked with --verify", Form::kVerified},
  };
  const int limits[] = {kLowestLimit,     kLowestLimit + 1, kLowestLimit + 2,
                        kLowestLimit + 3, kLowestLimit + 4, 32};
  for (const auto& f : forms) {
    for (int limit : limits) {
      SCOPED_TRACE(std::string(f.name) + ", ulimit -n " + std::to_string(limit));
      std::vector<Job> jobs = LayInbound();
      RunResult run = RunUnderLimit(limit, ArgsOf(f.form));
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_EQ(run.err.find("FileCopy Error!"), std::string::npos) << run.err;
      EXPECT_EQ(run.err.find("Runtime error"), std::string::npos) << run.err;
      EXPECT_NE(run.log_end.find("ends: listed and copied 80, re-sent 0, orphaned 0, kept 0, "
                                 "failed copies 0, exit code 0"),
                std::string::npos)
          << run.log_end;
      EXPECT_EQ(ListFolder(inbound()), std::vector<std::string>{});
      // The jobs whose copy or entry is not there, by file name.
      std::vector<std::string> uncopied;
      std::vector<std::string> unlisted;
      for (const Job& job : jobs) {
        if (ReadFile(CopyOf(f.form, job)) != job.content) uncopied.push_back(job.file);
        if (ReadFile(ListingOf(f.form, job)).find(job.file + " ") == std::string::npos)
          unlisted.push_back(job.file);
      }
      EXPECT_EQ(uncopied, std::vector<std::string>{});
      EXPECT_EQ(unlisted, std::vector<std::string>{});
    }
  }
}

}  // namespace

}  // namespace e2e
