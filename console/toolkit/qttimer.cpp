#include "console/toolkit/qttimer.h"

namespace td {

QtTimer::QtTimer(const QString& name, QObject* parent) : QObject(parent), timer_(this) {
    setObjectName(name);
    timer_.setObjectName(name);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Tick.raise(); });
}

void QtTimer::setEnabled(bool on) {
    enabled_ = on;
    if (on)
        restart();
    else
        timer_.stop();
}

void QtTimer::setInterval(int ms) {
    interval_ = ms < 0 ? 0 : ms;
    if (enabled_) restart();
}

void QtTimer::restart() {
    if (interval_ > 0)
        timer_.start(interval_);  // start() on a running QTimer starts it afresh
    else
        timer_.stop();
}

}  // namespace td
