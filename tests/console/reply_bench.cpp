// Reply timing and idle cost of the window against the simulated module at
// 9600 bit/s on a pty, offscreen:
//   - 50 reads of CH1 (Command41, tenths) from the click to the filled field,
//     p50 and p95, beside the window the reply path's schedule allows;
//   - CPU time used while the window sits idle with the port open;
//   - peak resident memory.
// The simulator runs on a thread of this process, so its (small) share is in
// the CPU and memory figures too.
//
//   reply_bench [--idle-seconds=N]     (default 60)
//
// SIGINT, SIGTERM or SIGHUP ends it early, with no figures.
#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "console/frmmain.h"
#include "console/toolkit/msgbox.h"
#include "console/toolkit/qteventpump.h"
#include "console/toolkit/stopsignals.h"
#include "platform/sio_posix.h"
#include "platform/ticks.h"
#include "tests/sim/zt48_sim.h"
#include "tests/support/pty.h"

namespace {

constexpr int kReads = 50;
constexpr int kBaud = 9600;
constexpr int kRequestBytes = 8;  // 01 03 00 28 00 01 + CRC
constexpr int kReplyBytes = 7;    // 01 03 02 hi lo + CRC
constexpr double kPollMs = 50;    // cComm's poll
constexpr double kSilenceMs = 100;
constexpr double kSettleMs = 300;  // Timer1

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const double pos = p * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<std::size_t>(pos);
    const std::size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
}

double cpuMs(const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
}

void runLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int idleSecondsFrom(int argc, char** argv) {
    int seconds = 60;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        constexpr char kOpt[] = "--idle-seconds=";
        if (std::strncmp(a, kOpt, sizeof kOpt - 1) == 0) {
            char* end = nullptr;
            const long v = std::strtol(a + sizeof kOpt - 1, &end, 10);
            if (*end != '\0' || v < 1 || v > 86400) {
                std::fprintf(stderr, "bad --idle-seconds: %s\n", a);
                std::exit(2);
            }
            seconds = static_cast<int>(v);
        } else if (std::strcmp(a, "--help") != 0 && std::strcmp(a, "-h") != 0) {
            std::fprintf(stderr, "unknown option: %s\nusage: reply_bench [--idle-seconds=N]\n", a);
            std::exit(2);
        } else {
            std::printf("usage: reply_bench [--idle-seconds=N]   (default 60)\n");
            std::exit(0);
        }
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int idleSeconds = idleSecondsFrom(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    td::SetMsgBoxHook([](const QString& text, int, const QString&) {
        std::fprintf(stderr, "message box: %s\n", text.toStdString().c_str());
        return 1;
    });

    tdtest::PortDir ports;  // THERMODESK_PORTS points at it from here on
    std::mutex mu;
    Clock::time_point replyOut{};
    tdsim::Zt48Simulator::Options o;
    o.baud = kBaud;
    o.station = 1;
    o.log = [&](const std::string& line) {
        if (line.rfind("tx ", 0) == 0) {
            std::lock_guard<std::mutex> l(mu);
            replyOut = Clock::now();
        }
    };
    tdsim::Zt48Simulator sim(ports.path(), 1, o);
    sim.start();

    tdtest::TempFolder locks;  // the pty's lock file, not in the machine's lock folder
    td::PosixSio sio(locks.path());
    td::QtEventPump pump;
    frmMain form(sio, td::systemTicks(), pump);
    // SIGINT / SIGTERM / SIGHUP watched as the program watches them (the same pipe and
    // notifier among the idle wake-ups); here they also end the bench's own
    // event loops, which QCoreApplication::quit() alone would not.
    bool stopped = false;
    td::StopSignals stopWatch([&] {
        stopped = true;
        QApplication::closeAllWindows();
        QCoreApplication::exit(1);
    });
    auto stoppedEarly = [&] {
        if (stopped) std::fprintf(stderr, "stopped by a signal\n");
        return stopped;
    };
    form.show();  // loads: lists COM1 and selects it
    if (form.ComboPort->Text() != QStringLiteral("COM1") || !form.Combt->setListIndex(5)) {
        std::fprintf(stderr, "COM1 or 9600 not in the lists\n");
        return 1;
    }
    form.cmdOpenPort->click();
    if (!form.oComm->PortOpen()) {
        std::fprintf(stderr, "COM1 did not open\n");
        return 1;
    }
    form.Slaveaddr->setText(QStringLiteral("1"));
    form.temp_High->setChecked(false);

    // ---------------------------------------------------------- reads
    bool filled = false;
    Clock::time_point filledAt{};
    QEventLoop waiting;
    td::Connection tick = form.Timer1->Tick.bind([&] {  // after the window's own handler
        if (form.PT_T1->Text() != QStringLiteral(" ")) {
            filled = true;
            filledAt = Clock::now();
            waiting.quit();
        }
    });
    std::vector<double> total, module;
    for (int i = 0; i < kReads; ++i) {
        runLoopFor(37 + (i * 13) % 50);  // a different phase against the poll each time
        if (stoppedEarly()) return 1;
        filled = false;
        const Clock::time_point click = Clock::now();
        form.Command41->click();
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, &waiting, &QEventLoop::quit);
        giveUp.start(3000);
        if (!filled) waiting.exec();
        if (stoppedEarly()) return 1;
        if (!filled) {
            std::fprintf(stderr, "read %d: no answer shown\n", i + 1);
            return 1;
        }
        Clock::time_point out;
        {
            std::lock_guard<std::mutex> l(mu);
            out = replyOut;
        }
        total.push_back(msSince(click, filledAt));
        module.push_back(msSince(click, out));
    }
    tick.reset();
    const QString shown = form.PT_T1->Text();

    const double requestTx = kRequestBytes * 10.0 * 1000.0 / kBaud;
    const double replyTx = kReplyBytes * 10.0 * 1000.0 / kBaud;
    const double latency = percentile(module, 0.5);
    // After the reply's last byte: the poll that reads it (0..50), the first
    // poll that finds more than 100 ms of silence (100..150 after that one,
    // nominally the third), then Timer1's settle.
    const double afterLo = 0 + kSilenceMs + kSettleMs;
    const double afterHi = kPollMs + kSilenceMs + kPollMs + kSettleMs;

    std::printf("reads: %d x Command41 (CH1, tenths) at %d bit/s, field shows \"%s\"\n", kReads, kBaud,
                shown.toStdString().c_str());
    std::printf("  click -> filled field: p50 %.1f ms, p95 %.1f ms (min %.1f, max %.1f)\n",
                percentile(total, 0.5), percentile(total, 0.95), *std::min_element(total.begin(), total.end()),
                *std::max_element(total.begin(), total.end()));
    std::printf("  click -> module's reply written (pty, median): %.1f ms\n", latency);
    std::printf("  schedule after the reply's last byte: poll 0..%.0f + silence %.0f..%.0f + settle %.0f = %.0f..%.0f ms\n",
                kPollMs, kSilenceMs, kSilenceMs + kPollMs, kSettleMs, afterLo, afterHi);
    std::printf("  allowed on the pty (bytes arrive at once): %.1f..%.1f ms\n", latency + afterLo,
                latency + afterHi);
    std::printf("  allowed on a 9600 line (request %.2f ms + reply %.2f ms on the wire): %.1f..%.1f ms\n",
                requestTx, replyTx, requestTx + latency + replyTx + afterLo, requestTx + latency + replyTx + afterHi);

    // ---------------------------------------------------------- idle
    runLoopFor(500);  // the last read's tail
    // The whole process holds the simulated module's thread too; the
    // window's own thread is what the program costs. Its voluntary context
    // switches count how often it went to sleep, i.e. its wake-ups.
    rusage before{}, after{}, windowBefore{}, windowAfter{};
    getrusage(RUSAGE_SELF, &before);
    getrusage(RUSAGE_THREAD, &windowBefore);
    const Clock::time_point idleStart = Clock::now();
    runLoopFor(idleSeconds * 1000);
    if (stoppedEarly()) return 1;
    const double wall = msSince(idleStart, Clock::now());
    getrusage(RUSAGE_THREAD, &windowAfter);
    getrusage(RUSAGE_SELF, &after);
    const double cpu = cpuMs(after) - cpuMs(before);
    const double windowCpu = cpuMs(windowAfter) - cpuMs(windowBefore);
    const double wakeups = static_cast<double>(windowAfter.ru_nvcsw - windowBefore.ru_nvcsw);
    std::printf("idle with the port open for %d s: %.1f ms CPU (user+sys), %.3f %% of one core\n", idleSeconds,
                cpu, 100.0 * cpu / wall);
    std::printf("  of which the window's thread: %.1f ms CPU, %.1f wake-ups per second\n", windowCpu,
                1000.0 * wakeups / wall);
    std::printf("peak memory (max RSS): %.1f MiB\n", static_cast<double>(after.ru_maxrss) / 1024.0);

    form.close();
    sim.stop();
    return 0;
}
