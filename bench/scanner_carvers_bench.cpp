// The scanner beside the carving tools users pick for a disk: one disk image
// of the files today's writers make (made at run time by the writers that
// scripts/deps installs: ImageMagick, cjpeg, netpbm, exiftool, ffmpeg, sox,
// lame, AtomicParsley, GStreamer), about eight of each kind, each laid on a
// 4 KiB block with random bytes between them, as a file system leaves files
// and the slack of deleted ones. It is scanned by the built
// `cvcrate scan --extract`, by PhotoRec (`photorec /cmd`, every file kind
// enabled) and by foremost (all its built-in kinds, its configuration as
// installed), in turn, each where it is installed.
//
// A file counts as found when one of the files a tool wrote is byte for
// byte a planted file: its head and its end both right. Each tool's time is
// that of its whole run (start, scan, the files written), the median of
// CVC_CARVERS_ROUNDS rounds (default 5) taken in turn. The counters give
// each tool's count per kind; the program prints the same as a Markdown
// table, and on standard error the planted files each tool missed.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kCvcrate = CVC_CVCRATE_PATH;
constexpr std::size_t kBlock = 4096;

int EnvNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    const int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

using cvc::bench::LoadAverage;

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Installed(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(at, end - at)) / program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

// A folder of this program's own, removed when it ends: everything it makes
// and every tool it runs writes there, the tools' settings and logs too.
const fs::path& Root() {
    struct Folder {
        fs::path path;
        Folder() {
            std::string name = (fs::temp_directory_path() / "cvc-carvers-XXXXXX").string();
            if (mkdtemp(name.data())) path = name;
        }
        ~Folder() {
            std::error_code ec;
            if (!path.empty()) fs::remove_all(path, ec);
        }
    };
    static Folder folder;
    return folder.path;
}

struct Run {
    bool ok = false;        // exited 0
    bool timedOut = false;  // killed at the deadline
    double seconds = 0;
};

// Runs a program in `folder`, its standard input /dev/null and its output
// in folder/run.log, with HOME and the XDG folders inside `folder`, so that
// nothing it writes (settings, sessions, logs) lands anywhere else. It runs
// in a process group of its own, which is killed whole when it outlives
// `timeout`: a tool that asks a question or loops cannot hang the benchmark.
Run RunIn(const fs::path& folder, std::vector<std::string> args, double timeout) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        const bool ours = entry.starts_with("HOME=") || entry.starts_with("XDG_CONFIG_HOME=") ||
                          entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("XDG_CACHE_HOME=") ||
                          entry.starts_with("XDG_STATE_HOME=");
        if (!ours) env.emplace_back(entry);
    }
    const fs::path home = Root() / "home";
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        env.push_back(std::string(name) + "=" + home.string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string dir = folder.string();
    const std::string log = (folder / "run.log").string();

    Run run;
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        setpgid(0, 0);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (chdir(dir.c_str()) != 0 || in < 0 || out < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    setpgid(pid, pid);
    // The child is reaped only after `exited` is set under the lock, so the
    // watchdog's kill can only reach the child's own group, never a process
    // that took its number later.
    std::mutex lock;
    std::condition_variable woken;
    bool exited = false;
    std::thread watchdog([&] {
        std::unique_lock held(lock);
        if (!woken.wait_for(held, std::chrono::duration<double>(timeout), [&] { return exited; })) {
            run.timedOut = true;
            kill(-pid, SIGKILL);
        }
    });
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    {
        std::lock_guard held(lock);
        exited = true;
    }
    woken.notify_one();
    watchdog.join();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.ok = !run.timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// ---------------------------------------------------------------------------
// The planted files.

struct Kind {
    const char* key;    // of the counters
    const char* title;  // of the table
};
const std::vector<Kind> kKinds = {{"jpeg", "JPEG"}, {"bmp", "BMP"},   {"gif", "GIF"},  {"png", "PNG"},
                                  {"wave", "WAVE"}, {"mp3", "MP3"},   {"voc", "VOC"},  {"avi", "AVI"},
                                  {"mov", "MOV/MP4"}};

struct Recipe {
    const char* kind;
    std::string name;     // the writer and its options
    std::string command;  // a shell script that writes out.bin in its folder
    std::function<std::string(std::string)> after;  // our own change to what the writer wrote
};

std::string Plasma(int seed, int width, int height) {
    return "convert -seed " + std::to_string(seed) + " -size " + std::to_string(width) + "x" + std::to_string(height) +
           " plasma:fractal";
}

const std::string kFfmpeg = "ffmpeg -nostdin -v error -y -threads 1 ";
const std::string kPattern = "-f lavfi -i testsrc=size=160x120:rate=10:duration=1 ";
const std::string kTone = "-f lavfi -i sine=frequency=440:duration=1 ";
const std::string kX264 = "-c:v libx264 -pix_fmt yuv420p ";
const std::string kGstFrames =
    "gst-launch-1.0 -q videotestsrc num-buffers=10 ! video/x-raw,width=160,height=120,framerate=10/1 ! jpegenc ! ";

std::uint32_t Le32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// A bitmap of a 40-byte header turned top-down, as some programs and game
// tools store theirs: the height negated, the rows in the other order. No
// writer scripts/deps installs stores rows top-down.
std::string TopDown(std::string b) {
    if (b.size() < 54 || Le32(b, 14) != 40) return b;
    const std::uint32_t width = Le32(b, 18);
    const auto height = static_cast<std::int32_t>(Le32(b, 22));
    const std::uint32_t bits = static_cast<unsigned char>(b[28]) | static_cast<unsigned char>(b[29]) << 8;
    const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    const std::size_t pixels = Le32(b, 10);
    if (height <= 0 || pixels + stride * static_cast<std::size_t>(height) > b.size()) return b;
    const std::string rows = b.substr(pixels, stride * static_cast<std::size_t>(height));
    for (std::int32_t r = 0; r < height; ++r)
        b.replace(pixels + static_cast<std::size_t>(r) * stride, stride,
                  rows, static_cast<std::size_t>(height - 1 - r) * stride, stride);
    const auto negated = static_cast<std::uint32_t>(-height);
    for (int i = 0; i < 4; ++i) b[22 + static_cast<std::size_t>(i)] = static_cast<char>(negated >> (8 * i));
    return b;
}

std::vector<Recipe> Recipes() {
    const std::string wave = "sox -n -r 44100 -c 2 -b 16 w.wav synth ";
    return {
        // Pictures of a camera or phone open with Exif, not JFIF: exiftool
        // writes the camera's tags and thumbnail, and the JFIF segment a
        // camera never writes is taken out.
        {"jpeg", "cjpeg -optimize (JFIF)", Plasma(11, 320, 240) + " ppm:- | cjpeg -optimize > out.bin", {}},
        {"jpeg", "cjpeg -progressive (JFIF)",
         Plasma(12, 320, 240) + " ppm:- | cjpeg -progressive -quality 80 > out.bin", {}},
        {"jpeg", "convert (JFIF)", Plasma(13, 320, 240) + " -quality 85 jpg:out.bin", {}},
        {"jpeg", "camera: Exif first, with a thumbnail (exiftool)",
         Plasma(14, 640, 480) + " -quality 88 c.jpg && " + Plasma(15, 160, 120) +
             " t.jpg && exiftool -q -overwrite_original -Make=Nikon '-Model=COOLPIX P7100'"
             " '-DateTimeOriginal=2024:05:01 10:00:00' '-ThumbnailImage<=t.jpg' c.jpg &&"
             " exiftool -q -overwrite_original -JFIF:all= c.jpg && mv c.jpg out.bin",
         {}},
        {"jpeg", "camera: Exif first (exiftool)",
         Plasma(16, 400, 300) + " -quality 92 c.jpg && exiftool -q -overwrite_original -Make=Canon"
                                " '-Model=PowerShot A1' -Artist=me -JFIF:all= c.jpg && mv c.jpg out.bin",
         {}},
        {"jpeg", "convert -colorspace CMYK (Adobe)", Plasma(17, 240, 180) + " -colorspace CMYK -quality 85 jpg:out.bin", {}},
        {"jpeg", "exiftool -all= (tables first)",
         Plasma(18, 320, 240) + " -quality 80 c.jpg && exiftool -q -overwrite_original -all= c.jpg && mv c.jpg out.bin", {}},
        {"jpeg", "comment first (exiftool -all= -Comment=)",
         Plasma(19, 240, 180) + " -quality 80 c.jpg && exiftool -q -overwrite_original -all= '-Comment=made here' c.jpg"
                                " && mv c.jpg out.bin",
         {}},

        {"bmp", "convert (124-byte header)", Plasma(21, 200, 150) + " bmp:out.bin", {}},
        {"bmp", "convert, alpha (124-byte header, bit fields)",
         Plasma(22, 160, 120) + " -alpha set -channel A -evaluate set 60% bmp:out.bin", {}},
        {"bmp", "convert BMP3: (40-byte header)", Plasma(23, 200, 150) + " BMP3:out.bin", {}},
        {"bmp", "convert BMP2: (OS/2, 12-byte header)", Plasma(24, 200, 150) + " BMP2:out.bin", {}},
        {"bmp", "convert BMP3:, 8-bit palette", Plasma(25, 200, 150) + " -colors 200 -type palette BMP3:out.bin", {}},
        {"bmp", "ppmtobmp (40-byte header)", Plasma(26, 160, 120) + " ppm:- | ppmtobmp > out.bin", {}},
        {"bmp", "ffmpeg", kFfmpeg + kPattern + "-frames:v 1 -f image2 -c:v bmp out.bin", {}},
        {"bmp", "convert BMP3:, rows top-down", Plasma(27, 160, 120) + " BMP3:out.bin", TopDown},

        {"gif", "convert", Plasma(31, 240, 180) + " -colors 64 gif:out.bin", {}},
        {"gif", "convert, small", Plasma(32, 64, 48) + " gif:out.bin", {}},
        {"gif", "convert, animated",
         "convert -delay 10 -size 80x60 -seed 33 plasma:fractal -seed 34 plasma:fractal -seed 35 plasma:fractal"
         " -loop 0 gif:out.bin",
         {}},
        {"gif", "convert logo:", "convert logo: -resize 40% gif:out.bin", {}},
        {"gif", "pamtogif", Plasma(36, 200, 150) + " -colors 128 ppm:- | pamtogif > out.bin", {}},
        {"gif", "ffmpeg (aspect byte)", kFfmpeg + kPattern + "-frames:v 1 -f gif out.bin", {}},
        {"gif", "ffmpeg, animated (aspect byte)", kFfmpeg + kPattern + "-f gif out.bin", {}},
        {"gif", "ffmpeg from a PNG (aspect byte)",
         Plasma(37, 100, 80) + " p.png && " + kFfmpeg + "-i p.png -f gif out.bin", {}},

        {"png", "convert", Plasma(41, 200, 150) + " png:out.bin", {}},
        {"png", "convert, alpha", Plasma(42, 160, 120) + " -alpha set -channel A -evaluate set 50% png:out.bin", {}},
        {"png", "convert, grey", Plasma(43, 200, 150) + " -colorspace Gray png:out.bin", {}},
        {"png", "convert PNG48:", Plasma(44, 160, 120) + " PNG48:out.bin", {}},
        {"png", "convert png8:", Plasma(45, 200, 150) + " -colors 64 png8:out.bin", {}},
        {"png", "pnmtopng", Plasma(46, 160, 120) + " ppm:- | pnmtopng > out.bin", {}},
        {"png", "ffmpeg", kFfmpeg + kPattern + "-frames:v 1 -f image2 -c:v png out.bin", {}},
        {"png", "ffmpeg, RGBA", kFfmpeg + kPattern + "-frames:v 1 -pix_fmt rgba -f image2 -c:v png out.bin", {}},

        {"wave", "sox 16-bit mono", "sox -n -r 22050 -c 1 -b 16 -t wav out.bin synth 0.5 sine 440", {}},
        {"wave", "sox 8-bit mono", "sox -n -r 11025 -c 1 -b 8 -t wav out.bin synth 0.5 sine 440", {}},
        {"wave", "sox 16-bit stereo", "sox -n -r 44100 -c 2 -b 16 -t wav out.bin synth 0.3 sine 440 sine 660", {}},
        {"wave", "sox 24-bit stereo", "sox -n -r 48000 -c 2 -b 24 -t wav out.bin synth 0.3 sine 440", {}},
        {"wave", "sox IMA ADPCM", "sox -n -r 22050 -c 1 -e ima-adpcm -t wav out.bin synth 0.5 sine 440", {}},
        {"wave", "ffmpeg 16-bit", kFfmpeg + kTone + "-ar 22050 -c:a pcm_s16le -f wav out.bin", {}},
        {"wave", "ffmpeg 8-bit", kFfmpeg + kTone + "-ar 8000 -c:a pcm_u8 -f wav out.bin", {}},
        {"wave", "ffmpeg, tags",
         kFfmpeg + kTone + "-ar 16000 -metadata title=Tone -metadata artist=Me -c:a pcm_s16le -f wav out.bin", {}},

        {"mp3", "lame 128 kbit/s", wave + "1 sine 440 && lame --quiet -b 128 w.wav out.bin", {}},
        {"mp3", "lame -V 2", wave + "1 sine 440 sine 550 && lame --quiet -V 2 w.wav out.bin", {}},
        {"mp3", "lame, 0.2 s", "sox -n -r 44100 -c 1 -b 16 w.wav synth 0.2 sine 880 && lame --quiet w.wav out.bin", {}},
        {"mp3", "lame 32 kbit/s mono",
         "sox -n -r 22050 -c 1 -b 16 w.wav synth 1 sine 440 && lame --quiet -b 32 w.wav out.bin", {}},
        {"mp3", "lame --abr 96",
         "sox -n -r 22050 -c 2 -b 16 w.wav synth 0.8 sine 330 && lame --quiet --abr 96 w.wav out.bin", {}},
        {"mp3", "lame -t (no Info header)", wave + "0.7 sine 300 && lame --quiet -t -b 96 w.wav out.bin", {}},
        {"mp3", "lame, ID3 tags", wave + "0.7 sine 440 && lame --quiet --tt Tone --ta Me w.wav out.bin", {}},
        {"mp3", "ffmpeg (ID3 tag first)", kFfmpeg + kTone + "-c:a libmp3lame -b:a 64k -f mp3 out.bin", {}},

        {"voc", "sox 8-bit mono", "sox -n -r 8000 -c 1 -b 8 -t voc out.bin synth 0.3 sine 440", {}},
        {"voc", "sox 8-bit stereo", "sox -n -r 8000 -c 2 -b 8 -t voc out.bin synth 0.3 sine 440", {}},
        {"voc", "sox 16-bit mono", "sox -n -r 11025 -c 1 -b 16 -t voc out.bin synth 0.3 sine 440", {}},
        {"voc", "sox 16-bit stereo", "sox -n -r 11025 -c 2 -b 16 -t voc out.bin synth 0.3 sine 440", {}},
        {"voc", "sox -c 3", "sox -n -r 8000 -c 3 -b 16 -t voc out.bin synth 0.3 sine 440", {}},
        {"voc", "ffmpeg mono", kFfmpeg + "-f lavfi -i sine=d=0.5 -f voc out.bin", {}},
        {"voc", "ffmpeg stereo", kFfmpeg + "-f lavfi -i sine=d=0.5 -ac 2 -c:a pcm_u8 -f voc out.bin", {}},
        {"voc", "ffmpeg -ac 6", kFfmpeg + "-f lavfi -i sine=d=0.5 -ac 6 -f voc out.bin", {}},

        {"avi", "ffmpeg MPEG-4", kFfmpeg + kPattern + "-c:v mpeg4 -f avi out.bin", {}},
        {"avi", "ffmpeg Motion JPEG", kFfmpeg + kPattern + "-c:v mjpeg -f avi out.bin", {}},
        {"avi", "ffmpeg MPEG-4 and PCM", kFfmpeg + kPattern + kTone + "-c:v mpeg4 -c:a pcm_s16le -shortest -f avi out.bin", {}},
        {"avi", "ffmpeg MS MPEG-4 and MP3",
         kFfmpeg + kPattern + kTone + "-c:v msmpeg4v2 -c:a libmp3lame -shortest -f avi out.bin", {}},
        {"avi", "ffmpeg H.264", kFfmpeg + kPattern + kX264 + "-f avi out.bin", {}},
        {"avi", "ffmpeg HuffYUV",
         kFfmpeg + "-f lavfi -i testsrc=size=64x48:rate=5:duration=1 -c:v huffyuv -f avi out.bin", {}},
        {"avi", "GStreamer avimux, Motion JPEG", kGstFrames + "avimux ! filesink location=out.bin", {}},
        {"avi", "GStreamer avimux, sound",
         "gst-launch-1.0 -q audiotestsrc num-buffers=20 ! audio/x-raw,rate=22050,channels=1 ! avimux !"
         " filesink location=out.bin",
         {}},

        {"mov", "ffmpeg MP4", kFfmpeg + kPattern + kTone + kX264 + "-c:a aac -shortest -f mp4 out.bin", {}},
        {"mov", "ffmpeg MOV", kFfmpeg + kPattern + kTone + "-c:v mpeg4 -c:a aac -shortest -f mov out.bin", {}},
        {"mov", "ffmpeg MOV, Motion JPEG", kFfmpeg + kPattern + "-c:v mjpeg -f mov out.bin", {}},
        {"mov", "ffmpeg MP4 +faststart",
         kFfmpeg + kPattern + kTone + kX264 + "-c:a aac -shortest -movflags +faststart -f mp4 out.bin", {}},
        {"mov", "ffmpeg MP4, fragmented",
         kFfmpeg + kPattern + kTone + kX264 + "-c:a aac -shortest -movflags frag_keyframe+empty_moov -f mp4 out.bin", {}},
        {"mov", "GStreamer qtmux faststart=true", kGstFrames + "qtmux faststart=true ! filesink location=out.bin", {}},
        {"mov", "AtomicParsley, tagged",
         kFfmpeg + kPattern + kTone + kX264 + "-c:a aac -shortest m.mp4 && AtomicParsley m.mp4 --title Tone --artist Me"
                                              " -o out.bin",
         {}},
        {"mov", "exiftool, tagged",
         kFfmpeg + kPattern + kTone + "-c:v mpeg4 -c:a aac -shortest m.mov && exiftool -q -overwrite_original"
                                      " -Title=Tone m.mov && mv m.mov out.bin",
         {}},
        {"mov", "ffmpeg M4A, cover and chapters",
         Plasma(51, 64, 64) + " c.jpg && printf ';FFMETADATA1\\n[CHAPTER]\\nTIMEBASE=1/1000\\nSTART=0\\nEND=500\\n"
                              "title=One\\n' > ch.txt && " +
             kFfmpeg + "-f lavfi -i sine=duration=1 -i c.jpg -i ch.txt -map 0 -map 1 -map_chapters 2 -c:a aac"
                       " -c:v copy -disposition:v attached_pic -f ipod out.bin",
         {}},
    };
}

struct Planted {
    std::string kind;
    std::string name;
    std::string bytes;
};

// Runs every recipe, a few at a time, each in a folder of its own. Empty
// with `failure` set when a writer fails.
std::vector<Planted> MakeFiles(std::string& failure) {
    const std::vector<Recipe> recipes = Recipes();
    std::vector<Planted> made(recipes.size());
    std::vector<std::string> errors(recipes.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < recipes.size(); i = next++) {
            const fs::path folder = Root() / "writers" / std::to_string(i);
            fs::create_directories(folder);
            std::ofstream(folder / "make.sh") << "set -e\n" << recipes[i].command << "\n";
            const Run run = RunIn(folder, {"sh", "make.sh"}, 300);
            std::string bytes = ReadAll(folder / "out.bin");
            if (!run.ok || bytes.empty()) {
                errors[i] = recipes[i].name + " (" + recipes[i].kind + "): " +
                            (run.timedOut ? std::string("no end within 300 s") : ReadAll(folder / "run.log"));
                continue;
            }
            if (recipes[i].after) bytes = recipes[i].after(std::move(bytes));
            made[i] = {recipes[i].kind, recipes[i].name, std::move(bytes)};
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    };
    std::vector<std::thread> workers;
    const unsigned n = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
    for (unsigned t = 0; t < n; ++t) workers.emplace_back(work);
    for (auto& w : workers) w.join();
    for (const std::string& e : errors)
        if (!e.empty()) failure += "the writer failed (scripts/deps installs it): " + e + "\n";
    if (!failure.empty()) made.clear();
    return made;
}

// The disk image: the files in an order of a fixed seed, each starting on a
// block, the rest of its last block and 0 to 2 blocks after it random bytes.
std::string LayOut(const std::vector<Planted>& files) {
    std::mt19937_64 rng(4096);
    std::vector<std::size_t> order(files.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    std::string image;
    auto random = [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) image.push_back(static_cast<char>(rng() & 0xFF));
    };
    random(kBlock);
    for (const std::size_t i : order) {
        image += files[i].bytes;
        random((kBlock - image.size() % kBlock) % kBlock + kBlock * (rng() % 3));
    }
    random(kBlock);
    return image;
}

// ---------------------------------------------------------------------------
// The tools.

struct Tool {
    const char* key;
    const char* title;
    std::string program;
    // The command line, given the image and an output folder that does not exist yet.
    std::function<std::vector<std::string>(const std::string&, const std::string&)> args;
};

std::vector<Tool> Tools() {
    return {
        {"ours", "this scanner", kCvcrate,
         [](const std::string& image, const std::string& out) {
             return std::vector<std::string>{kCvcrate, "scan", image, "--extract", out};
         }},
        // Every file kind enabled, no question asked: PhotoRec writes into
        // out.1, out.2, ... and its log beside them.
        {"photorec", "PhotoRec", "photorec",
         [](const std::string& image, const std::string& out) {
             return std::vector<std::string>{"photorec", "/log", "/d", out, "/cmd", image,
                                             "partition_none,options,mode_ext2,fileopt,everything,enable,search"};
         }},
        // Without -t foremost runs all its built-in kinds; its installed
        // configuration adds none of ours (its MP3 lines are commented out).
        {"foremost", "foremost", "foremost",
         [](const std::string& image, const std::string& out) {
             return std::vector<std::string>{"foremost", "-Q", "-i", image, "-o", out};
         }},
    };
}

struct Recovered {
    std::vector<bool> whole;  // by planted file
    int files = 0;            // every file the tool wrote
};

// The planted files that some file below `folder` is byte for byte.
Recovered Count(const fs::path& folder, const std::vector<Planted>& planted) {
    std::multimap<std::size_t, std::size_t> bySize;
    for (std::size_t i = 0; i < planted.size(); ++i) bySize.emplace(planted[i].bytes.size(), i);
    Recovered r;
    r.whole.assign(planted.size(), false);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Logs and reports are not recovered files.
        const fs::path name = it->path().filename();
        if (!it->is_regular_file(ec) || name == "run.log" || name == "photorec.log" || name == "report.xml" ||
            name == "audit.txt")
            continue;
        ++r.files;
        const auto size = static_cast<std::size_t>(it->file_size(ec));
        const auto [from, to] = bySize.equal_range(size);
        if (from == to) continue;
        const std::string bytes = ReadAll(it->path());
        for (auto m = from; m != to; ++m)
            if (bytes == planted[m->second].bytes) r.whole[m->second] = true;
    }
    return r;
}

struct Outcome {
    bool installed = false;
    std::string failure;
    std::vector<double> seconds;
    Recovered recovered;
};

std::string Figure(const Outcome& o, const std::string& text) {
    if (!o.installed) return "not installed";
    if (!o.failure.empty()) return "failed";
    return text;
}

void BM_CarversOnWritersImage(benchmark::State& state) {
    const double loadBefore = LoadAverage();
    if (Root().empty()) {
        state.SkipWithError("no temporary folder could be made");
        return;
    }
    fs::create_directories(Root() / "home");
    std::string failure;
    const std::vector<Planted> planted = MakeFiles(failure);
    if (planted.empty()) {
        std::fprintf(stderr, "%s", failure.c_str());
        state.SkipWithError(failure.c_str());
        return;
    }
    const std::string bytes = LayOut(planted);
    const fs::path image = Root() / "disk.img";
    std::ofstream(image, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    const int rounds = EnvNumber("CVC_CARVERS_ROUNDS", 5);
    const double timeout = EnvNumber("CVC_CARVERS_TIMEOUT_S", 300);
    const std::vector<Tool> tools = Tools();
    std::vector<Outcome> outcomes(tools.size());
    for (std::size_t t = 0; t < tools.size(); ++t)
        outcomes[t].installed = t == 0 ? fs::exists(tools[t].program) : Installed(tools[t].program);

    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t t = 0; t < tools.size(); ++t) {
                Outcome& o = outcomes[t];
                if (!o.installed || !o.failure.empty()) continue;
                const fs::path folder = Root() / (std::string(tools[t].key) + "-" + std::to_string(round));
                fs::create_directories(folder);
                const Run run = RunIn(folder, tools[t].args(image.string(), (folder / "out").string()), timeout);
                // foremost exits 1 after a run that found files; a tool's
                // own failure shows in its log and in what it wrote.
                if (run.timedOut) o.failure = "no end within " + std::to_string(static_cast<int>(timeout)) + " s";
                else if (t == 0 && !run.ok) o.failure = "exit status not 0: " + ReadAll(folder / "run.log");
                o.seconds.push_back(run.seconds);
                if (round == 0) o.recovered = Count(folder, planted);
                std::error_code ec;
                fs::remove_all(folder, ec);
            }
        }
        const double ours = Median(outcomes[0].seconds);
        state.SetIterationTime(ours > 0 ? ours : 0);
    }

    std::map<std::string, int> plantedPerKind;
    for (const Planted& p : planted) ++plantedPerKind[p.kind];
    std::vector<std::map<std::string, int>> wholePerKind(tools.size());
    for (std::size_t t = 0; t < tools.size(); ++t) {
        const Outcome& o = outcomes[t];
        if (!o.installed) continue;
        if (!o.failure.empty())
            std::fprintf(stderr, "%s failed: %s\n", tools[t].title, o.failure.c_str());
        for (const Kind& k : kKinds) {
            std::string missed;
            for (std::size_t i = 0; i < planted.size(); ++i) {
                if (planted[i].kind != k.key) continue;
                if (!o.recovered.whole.empty() && o.recovered.whole[i]) ++wholePerKind[t][k.key];
                else missed += (missed.empty() ? "" : "; ") + planted[i].name;
            }
            if (!missed.empty()) std::fprintf(stderr, "%s missed %s: %s\n", tools[t].title, k.title, missed.c_str());
        }
    }

    const double loadAfter = LoadAverage();
    state.counters["MiB"] = static_cast<double>(bytes.size()) / (1 << 20);
    state.counters["planted"] = static_cast<double>(planted.size());
    state.counters["load1_before"] = loadBefore;
    state.counters["load1_after"] = loadAfter;
    for (const Kind& k : kKinds) state.counters[std::string("planted_") + k.key] = plantedPerKind[k.key];
    for (std::size_t t = 0; t < tools.size(); ++t) {
        const Outcome& o = outcomes[t];
        const bool counted = o.installed && o.failure.empty();
        const std::string key = tools[t].key;
        int all = 0;
        for (const Kind& k : kKinds) {
            all += wholePerKind[t][k.key];
            state.counters[key + "_" + k.key] = counted ? wholePerKind[t][k.key] : -1;
        }
        state.counters[key + "_all"] = counted ? all : -1;
        state.counters[key + "_files"] = counted ? o.recovered.files : -1;
        state.counters[key + "_s"] = counted ? Median(o.seconds) : -1;
    }

    char date[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    std::printf("\nFound whole (byte for byte) on one disk image of %zu files of today's writers, %.1f MiB, "
                "each on a 4 KiB block, random bytes between; %s, load %.1f before, %.1f after:\n\n",
                planted.size(), static_cast<double>(bytes.size()) / (1 << 20), date, loadBefore, loadAfter);
    std::printf("| kind | planted |");
    for (const Tool& tool : tools) std::printf(" %s |", tool.title);
    std::printf("\n|---|---:|");
    for (std::size_t t = 0; t < tools.size(); ++t) std::printf("---:|");
    std::printf("\n");
    int total = 0;
    for (const Kind& k : kKinds) {
        total += plantedPerKind[k.key];
        std::printf("| %s | %d |", k.title, plantedPerKind[k.key]);
        for (std::size_t t = 0; t < tools.size(); ++t)
            std::printf(" %s |", Figure(outcomes[t], std::to_string(wholePerKind[t][k.key])).c_str());
        std::printf("\n");
    }
    std::printf("| all | %d |", total);
    for (std::size_t t = 0; t < tools.size(); ++t) {
        int all = 0;
        for (const auto& [kind, n] : wholePerKind[t]) all += n;
        std::printf(" %s |", Figure(outcomes[t], std::to_string(all)).c_str());
    }
    std::printf("\n| files written | |");
    for (const Outcome& o : outcomes) std::printf(" %s |", Figure(o, std::to_string(o.recovered.files)).c_str());
    std::printf("\n| time, median of %d runs | |", rounds);
    for (const Outcome& o : outcomes) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f s", Median(o.seconds));
        std::printf(" %s |", Figure(o, text).c_str());
    }
    std::printf("\n\n");
    std::fflush(stdout);
}

[[maybe_unused]] const bool kRegistered = [] {
    benchmark::RegisterBenchmark("BM_CarversOnWritersImage", BM_CarversOnWritersImage)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
