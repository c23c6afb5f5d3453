// The desktop player's console and log file, and a designer's own build list: run the real
// player under a virtual display with its data folder in a temporary directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stb_image.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/runner.h"
#include "engine/scene/scene_file.h"

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The status stays -1 when the command did not exit by itself, for example when a signal ended it.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Each test gets its own folder with a small build list, one scene that loads and one that does
// not. player() runs the real program to its end and returns its exit status and both output
// streams; the log file is read separately through logFile().
class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp at once, so dir stays empty, which TearDown checks before it removes
    // anything.
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    // The process id keeps test processes that run side by side out of each other's folders.
    dir = fs::temp_directory_path() / ("he-player-" + std::to_string(::getpid()));
    fs::create_directories(dir / "room");
    // A designer's folder: a build list that borrows the game's materials, and one scene.
    std::ofstream(dir / "room" / "build.json") << R"({"format": 1, "assets": ")" HE_SOURCE_DIR R"(/scenes/assets.json",
      "scenes": [ {"name": "Room", "file": "room.json"}, {"name": "Broken", "file": "broken.json"} ] })";
    // The lamp's countdown is what the log test looks for: it starts at 2, so a run that plays
    // this scene logs "2...".
    std::ofstream(dir / "room" / "room.json") << R"({"format": 1, "name": "Room", "objects": [
      { "name": "Floor", "position": [0, -0.5, 0], "scale": [6, 1, 6],
        "components": [ {"type": "BoxCollider"}, {"type": "MeshRenderer", "mesh": "box", "materials": ["Concrete"]} ] },
      { "name": "Lamp", "position": [0, 2, 0], "components": [ {"type": "SampleLamp", "countdown": 2} ] },
      { "name": "Main Camera", "position": [0, 3, -7], "rotation": [18, 0, 0], "components": [ {"type": "Camera"} ] } ] })";
    std::ofstream(dir / "room" / "broken.json") << R"({"format": 1, "objects": [ { "name": "Lamp",
      "components": [ {"type": "SampleLamp", "countdown": "three"} ] } ] })";
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }

  // The arguments go into a shell command as they are, so a caller can also add a redirect, as the
  // step test does with its command file. The data home is set to a folder under dir, which puts
  // the log file there too.
  Outcome player(const std::string& args) {
    const fs::path out = dir / "stdout", err = dir / "stderr";
    const std::string cmd = "cd " + dir.string() + " && " HE_PLAYER_ENV "XDG_DATA_HOME=" + (dir / "data").string() +
                            " SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 1280x720x24' " HE_PLAYER " " + args +
                            " >" + out.string() + " 2>" + err.string();
    Outcome r;
    // xvfb-run sometimes fails to remove its own folder when many displays start at once (its
    // status 5, said on stderr), which hides the player's status: that run is made again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      // The redirects empty both output files at each attempt, so what is read back belongs to the
      // last run alone.
      const int s = std::system(cmd.c_str());
      r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
      r.out = readAll(out);
      r.err = readAll(err);
      // Both signs are needed to run again: a status of 5 without the message is taken as the
      // result. After the third attempt the last outcome is returned, whatever it was.
      if (r.status != 5 || r.err.find("problem while cleaning up temporary directory") == std::string::npos) break;
    }
    return r;
  }
  fs::path logFile() const { return dir / "data" / "horror-escape" / "horror-escape.log"; }

  fs::path dir;
};

TEST_F(PlayerTest, TheConsoleShowsWarningsAndErrorsAndTheLogFileHasEveryLine) {
  const std::string build = (dir / "room" / "build.json").string();
  const Outcome quiet = player("--build " + build + " --frames 5");
  ASSERT_EQ(quiet.status, 0) << quiet.out << quiet.err;
  EXPECT_THAT(quiet.out, ::testing::StartsWith("horror-escape: log file " + logFile().string() + "\n"))
      << "the first console line names the log file";
  // Kept in memory because the next run writes to the same path, and the two contents are compared
  // at the end.
  const std::string log = readAll(logFile());
  // In the file the line carries its level letter, "I "; on the console, further down, the same
  // line is expected without it.
  EXPECT_THAT(log, ::testing::HasSubstr("I 2...\n")) << "the designer's scene ran and logged into the file";
  EXPECT_THAT(quiet.out + quiet.err, ::testing::Not(::testing::HasSubstr("2...")))
      << "information lines stay off the console";

  const Outcome verbose = player("--build " + build + " --frames 5 --verbose");
  ASSERT_EQ(verbose.status, 0) << verbose.out << verbose.err;
  EXPECT_THAT(verbose.out, ::testing::StartsWith("horror-escape: log file "));
  EXPECT_THAT(verbose.out, ::testing::HasSubstr("\n2...\n")) << "--verbose prints every line";
  // This holds only while log lines carry nothing that changes from run to run, such as a time,
  // and while --verbose changes the console but not the file.
  EXPECT_EQ(readAll(logFile()), log) << "a new run starts the file afresh with the same lines";
}

TEST_F(PlayerTest, ADesignersBuildListOpensAtItsFirstSceneOrStopsAtItsLoadError) {
  const std::string build = (dir / "room" / "build.json").string();
  const fs::path dump = dir / "end.json";
  const Outcome ok = player("--build " + build + " --frames 3 --dump " + dump.string());
  ASSERT_EQ(ok.status, 0) << ok.out << ok.err;
  EXPECT_THAT(readAll(dump), ::testing::HasSubstr(R"("path":"Lamp")")) << "the designer's first scene is the one played";
  EXPECT_THAT(readAll(dump), ::testing::Not(::testing::HasSubstr(R"("path":"Relic1")")));

  // The scene is chosen by its name in the build list here; other tests choose one by number. Load
  // errors and a wrong option alike must end the run with status 2.
  const Outcome broken = player("--build " + build + " --scene Broken --frames 3");
  EXPECT_EQ(broken.status, 2);
  EXPECT_THAT(broken.err, ::testing::HasSubstr("broken.json: line 2: Lamp: SampleLamp.countdown: "));
  EXPECT_THAT(readAll(logFile()), ::testing::HasSubstr("E broken.json: line 2: Lamp: SampleLamp.countdown: "))
      << "the load error is in the log file too";

  std::ofstream(dir / "room" / "empty.json") << R"({"format": 1, "scenes": []})";
  const Outcome empty = player("--build " + (dir / "room" / "empty.json").string() + " --frames 3");
  EXPECT_EQ(empty.status, 2);
  EXPECT_THAT(empty.err, ::testing::HasSubstr("empty.json: the build list names no scene"));

  // This folder is never created, so the build list itself cannot be opened, unlike the empty list
  // above, which reads well but has nothing to play.
  const Outcome missing = player("--build " + (dir / "nowhere" / "build.json").string() + " --frames 3");
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.err, ::testing::HasSubstr("build.json"));

  const Outcome unknown = player("--bild " + build);
  EXPECT_EQ(unknown.status, 2);
  EXPECT_THAT(unknown.err, ::testing::StartsWith("horror-escape: unknown option \"--bild\"\nusage:\n"));
}

// The player in step mode as a child process: commands written to its input, its replies read
// one line at a time.
class SteppedPlayer {
 public:
  // If a pipe cannot be made, the members keep their -1 values, and the destructor then has
  // nothing to close or stop.
  explicit SteppedPlayer(const std::string& cmd) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    // The child puts its pipe ends on standard input and output and closes the parent's ends. If
    // it kept the writing end of its own input, closing that pipe in the parent would never reach
    // it as an end of input. _exit is reached only when the shell cannot be started, and leaves
    // without running the test program's own exit handlers.
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  // A failed ASSERT leaves the test early with the player still running, so it is stopped and
  // waited for here.
  ~SteppedPlayer() {
    if (to_ >= 0) ::close(to_);
    // The check on pid_ matters: kill with -1 would signal every process this user may signal.
    // waited_ keeps a process that finish() has already collected from being signalled or waited
    // for again.
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (from_ >= 0) ::close(from_);
  }
  /// Sends a command and returns its reply line ("" when none came within a minute).
  std::string send(const std::string& command) {
    const std::string line = command + "\n";
    // A short write counts as a failure, since half a command would bring no reply that belongs to
    // it.
    if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
    return replyLine();
  }
  /// The exit status once the input is closed.
  int finish() {
    ::close(to_);
    // Marks the input as closed, so the destructor does not close the same number again, which
    // could by then belong to another file.
    to_ = -1;
    int s = 0;
    ::waitpid(pid_, &s, 0);
    waited_ = true;
    return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  }

 private:
  // The next line that is a reply: "ok...", "error: ..." or "ended ..." (the log file's name
  // comes first on the console).
  std::string replyLine() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      // Takes whole lines from the buffer until one is a reply and drops the others. Lines after
      // the reply stay for the next call.
      for (size_t nl; (nl = buffer_.find('\n')) != std::string::npos;) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        if (line.rfind("ok", 0) == 0 || line.rfind("error: ", 0) == 0 || line.rfind("ended", 0) == 0) return line;
      }
      pollfd p{from_, POLLIN, 0};
      // The wait is at most a second at a time, so the deadline is checked again even when the
      // player says nothing. A timeout and an interrupted poll are both simply tried again.
      if (::poll(&p, 1, 1000) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(from_, buf, sizeof buf);
      // End of output means the player is gone, so the empty reply comes at once instead of after
      // the full minute.
      if (n <= 0) return "";
      // A read can end in the middle of a line. With "ok frame 2\no" in the buffer, the first line
      // is returned and the "o" waits for its rest.
      buffer_.append(buf, static_cast<size_t>(n));
    }
    return "";
  }
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  bool waited_ = false;
  std::string buffer_;
};

// The pointer leads into the given dump, so the dump must outlive it and stay unchanged. It is
// null when no object has that path.
const eng::Json* objectAt(const eng::Json& dump, const std::string& path) {
  for (const auto& o : dump)
    if (o["path"] == path) return &o;
  return nullptr;
}

eng::Json readDump(const fs::path& p) {
  eng::Json j;
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one. A dump that fails to read marks the test failed, and the caller goes on with
  // whatever j holds.
  EXPECT_EQ(eng::readJsonFile(p.string(), j).message(), "") << p;
  return j;
}

// A command file on the standard input: the frames come from the commands, each 1/60 s, and
// the recorded play replays headless to the state the step run ended in.
TEST_F(PlayerTest, AStepRunAdvancesByItsCommandsAndReplaysHeadless) {
  const fs::path cmds = dir / "cmds.txt", rec = dir / "rec.json", end = dir / "end.json";
  std::ofstream(cmds) << "frames 3\n"
                         "button Canvas/Intro/Start\n"
                         "frames 5\n"
                         "# walk, then turn\n"
                         "down w\n"
                         "frames 40\n"
                         "down d\n"
                         "frames 12\n"
                         "up d\n"
                         "up w\n"
                         "frames\n"
                         "fly\n"
                         "dump " + (dir / "unturned.json").string() + "\n"
                         "# the mouse's sideways sweep turns the player while play holds the pointer\n"
                         "look 40\n"
                         "frames 2\n"
                         "dump " + (dir / "mid.json").string() + "\n";
  const Outcome r = player("--build " HE_SOURCE_DIR "/scenes/build.json --scene 1 --step --record " + rec.string() + " --dump " +
                           end.string() + " <" + cmds.string());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // One reply for each command, in order; the lines starting with # get none. "frames" without a
  // number runs a single frame, from 60 to 61, and the unknown "fly" gives an error without
  // stopping the run.
  EXPECT_THAT(r.out, ::testing::HasSubstr("ok frame 3\nok\nok frame 8\nok\nok frame 48\nok\nok frame 60\nok\nok\n"
                                          "ok frame 61\nerror: unknown command \"fly\" (down, up, move, click, look,"));
  EXPECT_THAT(r.out, ::testing::HasSubstr("dump, quit)\nok\nok\nok frame 63\nok\n"));
  eng::Json recorded;
  ASSERT_EQ(eng::readJsonFile(rec.string(), recorded).message(), "");
  // The sum of the frames commands: 3 + 5 + 40 + 12 + 1 + 2.
  EXPECT_EQ(recorded["settings"]["frames"], 63);
  ASSERT_EQ(recorded["dts"].size(), 63u);
  // Compared exactly, so the step must come through the recording's text without losing a digit.
  for (const auto& dt : recorded["dts"]) ASSERT_EQ(dt.get<double>(), 1.0 / 60);

  std::ostringstream out;
  ASSERT_EQ(app::runScenario(rec.string(), out), 0) << out.str();
  std::string last;
  std::istringstream lines(out.str());
  // The scenario's output can hold several dumps; the last one wins, as that is the state at the
  // end. The 7 skips "] DUMP " itself and leaves the JSON.
  for (std::string line; std::getline(lines, line);)
    if (auto at = line.find("] DUMP "); at != std::string::npos) last = line.substr(at + 7);
  ASSERT_FALSE(last.empty());
  const eng::Json played = readDump(end);
  EXPECT_EQ(played, eng::Json::parse(last));
  EXPECT_EQ(readDump(dir / "mid.json"), played) << "the input's end stops the run where the commands left it";
  const eng::Json* p = objectAt(played, "Player");
  ASSERT_NE(p, nullptr);
  EXPECT_GT(std::abs((*p)["position"][2].get<double>() - (-11.2)), 1.0) << "the player walked";
  EXPECT_GT(std::abs((*p)["rotation"][1].get<double>()), 5.0) << "and turned";
  const eng::Json unturned = readDump(dir / "unturned.json");
  const eng::Json* before = objectAt(unturned, "Player");
  ASSERT_NE(before, nullptr);
  // The walk also turned the player, so the end is compared with the dump taken just before the
  // look command, not with the start.
  EXPECT_GT(std::abs((*p)["rotation"][1].get<double>() - (*before)["rotation"][1].get<double>()), 1.0)
      << "the look turned the player";
}

// A designer edits the scene while the player runs: each save loads it again with the player
// where it was; a save that does not load shows its error over the picture and the last good
// scene plays on.
TEST_F(PlayerTest, SavingTheSceneReloadsItInTheRunningPlayer) {
  fs::create_directories(dir / "level");
  std::ofstream(dir / "level" / "build.json") << R"({"format": 1, "assets": ")" HE_SOURCE_DIR R"(/scenes/assets.json",
    "scenes": [ {"name": "Proving", "file": "proving.json"} ] })";
  eng::Json level;
  ASSERT_EQ(eng::readJsonFile(HE_SOURCE_DIR "/scenes/proving.json", level).message(), "");
  const fs::path file = dir / "level" / "proving.json";
  // Saved as editors do: a new file renamed over the old one.
  auto save = [&](const std::string& text) {
    std::ofstream(dir / "level" / "saving.tmp") << text;
    fs::rename(dir / "level" / "saving.tmp", file);
  };
  // An indent of 1 spreads the JSON over many lines, which gives the line number in the later load
  // error something to point at.
  save(level.dump(1));
  // Much the same command as in player(), but standard output is left alone: it is the pipe the
  // replies come through.
  const std::string cmd = "cd " + dir.string() + " && " HE_PLAYER_ENV "XDG_DATA_HOME=" + (dir / "data").string() +
                          " SDL_AUDIODRIVER=dummy xvfb-run -a -s '-screen 0 1280x720x24' " HE_PLAYER " --build " +
                          (dir / "level" / "build.json").string() + " --step 2>" + (dir / "stderr").string();
  SteppedPlayer run(cmd);
  ASSERT_EQ(run.send("frames 2"), "ok frame 2");
  ASSERT_EQ(run.send("button Canvas/Intro/Start"), "ok");
  // These bring the count to 2 + 5 + 30 + 20 + 2 = 59, which is why the first frame after the save
  // must answer 60. Both keys are released before the player's place is noted.
  for (const char* c : {"frames 5", "down w", "down d", "frames 30", "up d", "frames 20", "up w", "frames 2"})
    ASSERT_THAT(run.send(c), ::testing::StartsWith("ok")) << c;
  const fs::path before = dir / "before.json", waited = dir / "waited.json";
  ASSERT_EQ(run.send("dump " + before.string()), "ok");
  // Real time passes here without a command, so a player that ran by the clock would show a
  // different second dump.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ASSERT_EQ(run.send("dump " + waited.string()), "ok");
  const eng::Json first = readDump(before);
  EXPECT_EQ(first, readDump(waited)) << "nothing runs between commands";
  const eng::Json* was = objectAt(first, "Player");
  ASSERT_NE(was, nullptr);
  // The starting place is read from the scene itself, so the check still holds if the level's
  // author moves the player.
  double startZ = 0;
  for (const auto& o : level["objects"])
    if (o["name"] == "Player") startZ = o["position"][2].get<double>();
  ASSERT_GT(std::abs((*was)["position"][2].get<double>() - startZ), 0.5) << "the player walked before the save";

  // A new object in the saved scene, and the player kept where it stood, facing where it faced.
  eng::Json edited = level;
  // The marker goes in last, and the later edits rely on that when they change the last object
  // through back().
  edited["objects"].push_back({{"name", "Marker"}, {"position", {1, 2, 3}}});
  save(edited.dump(1));
  // The reload happens within this one frame, and the count goes on from 59 instead of starting
  // again.
  ASSERT_EQ(run.send("frames 1"), "ok frame 60");
  const fs::path after = dir / "after.json";
  ASSERT_EQ(run.send("dump " + after.string()), "ok");
  const eng::Json reloaded = readDump(after);
  EXPECT_NE(objectAt(reloaded, "Marker"), nullptr) << "the saved scene is the one playing";
  const eng::Json* is = objectAt(reloaded, "Player");
  ASSERT_NE(is, nullptr);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR((*is)["position"][i].get<double>(), (*was)["position"][i].get<double>(), 1e-3) << i;
    EXPECT_NEAR((*is)["rotation"][i].get<double>(), (*was)["rotation"][i].get<double>(), 1e-3) << i;
  }
  EXPECT_EQ((*objectAt(reloaded, "Canvas/Intro"))["active"], true) << "the scene starts over, intro and all";

  // A save with a bad value: the error on screen, the last good scene still playing.
  eng::Json broken = edited;
  broken["objects"].back()["position"] = "up";
  save(broken.dump(1));
  // The frame must still run: a bad save is reported but does not end the player.
  ASSERT_EQ(run.send("frames 1"), "ok frame 61");
  const fs::path shot = dir / "error.png";
  ASSERT_EQ(run.send("screenshot " + shot.string()), "ok");
  ASSERT_EQ(run.send("dump " + after.string()), "ok");
  // The marker came with the save before, so finding it shows that the last good scene is kept,
  // not the one the run began with.
  EXPECT_NE(objectAt(readDump(after), "Marker"), nullptr);
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(shot.c_str(), &w, &h, &n, 3);
  ASSERT_NE(px, nullptr);
  int red = 0;
  // Every fourth pixel of one row is tested, and a dark, nearly pure red counts. At a width of
  // 1280 that is 320 samples, and more than 288 of them must be red.
  for (int x = 0; x < w; x += 4) {
    const unsigned char* p = px + (static_cast<size_t>(4) * w + static_cast<size_t>(x)) * 3;  // the fourth row
    if (p[0] > 70 && p[1] < 30 && p[2] < 30) ++red;
  }
  stbi_image_free(px);
  EXPECT_GT(red, w / 4 * 9 / 10) << "the error's band runs across the top";
  EXPECT_THAT(readAll(logFile()), ::testing::ContainsRegex("E reload: proving.json: line [0-9]+: Marker: position: "));

  // Mended: it loads, and the band is gone.
  edited["objects"].back()["name"] = "Marker2";
  save(edited.dump(1));
  ASSERT_EQ(run.send("frames 1"), "ok frame 62");
  ASSERT_EQ(run.send("dump " + after.string()), "ok");
  EXPECT_NE(objectAt(readDump(after), "Marker2"), nullptr);
  ASSERT_EQ(run.send("screenshot " + shot.string()), "ok");
  px = stbi_load(shot.c_str(), &w, &h, &n, 3);
  ASSERT_NE(px, nullptr);
  red = 0;
  for (int x = 0; x < w; x += 4) {
    const unsigned char* p = px + (static_cast<size_t>(4) * w + static_cast<size_t>(x)) * 3;
    if (p[0] > 70 && p[1] < 30 && p[2] < 30) ++red;
  }
  stbi_image_free(px);
  // At a width of 1280, fewer than 32 of the 320 samples may still be red.
  EXPECT_LT(red, w / 4 / 10);
  // Closing the input is the normal way to end a step run, so the status must be 0.
  EXPECT_EQ(run.finish(), 0);
}

}  // namespace

/// A little-endian field of a file's bytes.
static uint32_t field(const std::string& bytes, size_t at, int size) {
  uint32_t v = 0;
  // Goes from the highest byte down, so the first byte in the file ends up lowest: 80 BB 00 00
  // gives 0xBB80, which is 48000. The cast to unsigned char keeps bytes from 0x80 up from turning
  // negative and filling the upper bits.
  for (int i = size - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  return v;
}

TEST_F(PlayerTest, SoundGoesToAWavFileTheLengthOfTheGameTimePlayed) {
  const fs::path wav = dir / "level.wav";
  const Outcome r = player("--build " HE_SOURCE_DIR "/scenes/build.json --scene 1 --frames 90 --sound " + wav.string());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string bytes = readAll(wav);
  // The header checks read up to byte 44, so a shorter file must stop the test here.
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(field(bytes, 20, 2), 3u) << "float samples";
  EXPECT_EQ(field(bytes, 22, 2), 2u) << "stereo";
  EXPECT_EQ(field(bytes, 24, 4), 48000u);
  // At 48000 samples a second, 1/60 s is 800 samples, each 8 bytes: two channels of 4-byte floats.
  // For 90 frames that makes 576000 bytes.
  EXPECT_EQ(field(bytes, 40, 4), 90u * 800 * 8) << "1/60 s of sound for each of the 90 frames";
  // The RIFF size leaves out the first 8 bytes, the tag and the size itself: 576044 - 8 = 576036.
  EXPECT_EQ(field(bytes, 4, 4), bytes.size() - 8);
  // An ASSERT, because the loop below reads exactly this many bytes after the header.
  ASSERT_EQ(bytes.size(), 44 + 90u * 800 * 8);
  const auto* samples = reinterpret_cast<const float*>(bytes.data() + 44);
  float peak = 0;
  for (size_t i = 0; i < 90u * 800 * 2; ++i) peak = std::max(peak, std::abs(samples[i]));
  EXPECT_GT(peak, 0.001f) << "the level's music and hum are in it";
  // Staying under 1.0 means the mix does not reach full scale.
  EXPECT_LT(peak, 1.0f);

  // The folder does not exist, so the file cannot be created, and the run must say so and end with
  // status 2 instead of playing on without its recording.
  const Outcome bad = player("--build " HE_SOURCE_DIR "/scenes/build.json --scene 1 --frames 3 --sound " +
                             (dir / "no-such-folder" / "x.wav").string());
  EXPECT_EQ(bad.status, 2);
  EXPECT_THAT(bad.err, ::testing::HasSubstr("--sound: cannot write the sound file"));
}
