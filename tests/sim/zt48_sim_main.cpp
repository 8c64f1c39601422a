// zt48-sim: a simulated ZT48 module on a pseudo-terminal linked as COMn.
//
//   zt48-sim --port-dir DIR --com N [--baud 9600] [--station 1]
//            [--broken CH]... [--temp CH=DEGREES]... [--random N]
//            [--delay MS] [--silent] [--split MS] [--noise] [--corrupt-crc]
//
// Without --port-dir the folder is $THERMODESK_PORTS, else the per-user port
// folder ($XDG_CONFIG_HOME or ~/.config, then thermodesk/ports), made if
// missing. Runs until SIGINT or SIGTERM, then removes its link.
#include <signal.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "tests/sim/zt48_sim.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: zt48-sim [--port-dir DIR] --com N [--baud 9600] [--station 1]\n"
                 "                [--broken CH]... [--temp CH=DEGREES]... [--random N]\n"
                 "                [--delay MS] [--silent] [--split MS] [--noise] [--corrupt-crc]\n");
}

// Takes the whole string or nothing: empty text, trailing characters, overflow or a value outside
// lo..hi gives false and leaves out untouched. Base 0 lets the prefix pick the radix, so 0x10 is
// 16 and 010 is 8.
bool toInt(const char* s, long lo, long hi, long& out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 0);
    if (errno || end == s || *end || v < lo || v > hi) return false;
    out = v;
    return true;
}

// A variable that is set but empty counts as unset. THERMODESK_PORTS is returned as it stands,
// without making the folder; otherwise the levels are made one by one, because mkdir makes no
// parents. With nothing to build on the result is empty, which main turns into exit code 2.
std::string defaultPortDir() {
    if (const char* p = std::getenv("THERMODESK_PORTS"); p && *p) return p;
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        base = x;
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = std::string(h) + "/.config";
    else
        return {};
    ::mkdir(base.c_str(), 0755);
    ::mkdir((base + "/thermodesk").c_str(), 0755);
    ::mkdir((base + "/thermodesk/ports").c_str(), 0755);
    return base + "/thermodesk/ports";
}

}  // namespace

int main(int argc, char** argv) {
    // Unbuffered, so log lines show at once even when stdout is a pipe or a file.
    std::setvbuf(stdout, nullptr, _IONBF, 0);

    std::string dir;
    long com = 0;
    tdsim::Zt48Simulator::Options opt;
    std::vector<int> broken;
    std::vector<std::pair<int, std::int32_t>> temps;
    long delay = 0, split = 0;
    bool silent = false, noise = false, corrupt = false;

    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        long n = 0;
        // Reads the option's value from the next argument and steps i past it, so the loop does
        // not take it for an option. A missing or out-of-range value ends the process with 2, so
        // callers need no check.
        auto need = [&](long lo, long hi) {
            if (!v || !toInt(v, lo, hi, n)) {
                std::fprintf(stderr, "zt48-sim: %s needs a number %ld..%ld\n", a.c_str(), lo, hi);
                std::exit(2);
            }
            ++i;
            return n;
        };
        // With no value after it, the option falls through to the last branch and is reported as
        // incomplete.
        if (a == "--port-dir" && v) {
            dir = v;
            ++i;
        } else if (a == "--com") {
            com = need(1, 255);
        } else if (a == "--baud") {
            // Only the range is checked here. A rate the simulator does not support, such as
            // 14400, makes its constructor throw, and the program ends with 1 instead of 2.
            opt.baud = static_cast<int>(need(1, 1000000));
        } else if (a == "--station") {
            opt.station = static_cast<int>(need(1, 254));
        } else if (a == "--random") {
            opt.randomNumber = static_cast<std::uint16_t>(need(0, 65535));
        } else if (a == "--broken") {
            broken.push_back(static_cast<int>(need(1, tdsim::kChannels)));
        } else if (a == "--temp" && v) {
            int ch = 0;
            double deg = 0;
            if (std::sscanf(v, "%d=%lf", &ch, &deg) != 2 || ch < 1 || ch > tdsim::kChannels) {
                std::fprintf(stderr, "zt48-sim: --temp wants CH=DEGREES, e.g. 2=21.75\n");
                return 2;
            }
            // Kept in hundredths and rounded, since a plain cast truncates: 0.29 * 100 comes out
            // just below 29 and would give 28.
            temps.emplace_back(ch, static_cast<std::int32_t>(std::lround(deg * 100)));
            ++i;
        } else if (a == "--delay") {
            delay = need(0, 60000);
        } else if (a == "--split") {
            split = need(1, 60000);
        } else if (a == "--silent") {
            silent = true;
        } else if (a == "--noise") {
            noise = true;
        } else if (a == "--corrupt-crc") {
            corrupt = true;
        } else if (a == "-h" || a == "--help") {
            usage();
            return 0;
        } else {
            std::fprintf(stderr, "zt48-sim: unknown or incomplete option %s\n", a.c_str());
            usage();
            return 2;
        }
    }
    // 0 can only mean that --com was not given, as need() takes 1 or more.
    if (com == 0) {
        usage();
        return 2;
    }
    if (dir.empty()) dir = defaultPortDir();
    if (dir.empty()) {
        std::fprintf(stderr, "zt48-sim: no port folder (give --port-dir)\n");
        return 2;
    }

    // Signals are taken by sigwait below; block them before the thread starts.
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGINT);
    sigaddset(&sigs, SIGTERM);
    // New threads inherit this mask. If a thread had SIGINT unblocked, the default action would
    // kill the process there, sigwait would not return and the link would stay behind.
    pthread_sigmask(SIG_BLOCK, &sigs, nullptr);

    opt.log = [](const std::string& line) { std::printf("zt48-sim: %s\n", line.c_str()); };
    try {
        tdsim::Zt48Simulator sim(dir, static_cast<int>(com), opt);
        // Everything is set before start(), so the first request already meets the chosen
        // behaviour.
        for (int ch : broken) sim.setBroken(ch, true);
        for (auto [ch, h] : temps) sim.setTemperature(ch, h);
        sim.setReplyDelayMs(static_cast<int>(delay));
        sim.setSplitReply(static_cast<int>(split));
        sim.setSilent(silent);
        sim.setNoiseBeforeReply(noise);
        sim.setCorruptCrc(corrupt);
        std::printf("zt48-sim: COM%ld -> %s, %d bit/s, station %d (link %s)\n", com, sim.slavePath().c_str(),
                    sim.baudRate(), sim.station(), sim.linkPath().c_str());
        sim.start();
        int sig = 0;
        sigwait(&sigs, &sig);
        std::printf("zt48-sim: %s, stopping\n", sig == SIGINT ? "SIGINT" : "SIGTERM");
        sim.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
