// td::Timer on a QTimer of the user-interface thread.
//
// The wrapper and its inner QTimer both carry the timer's name as their
// objectName. Enabling (again) or setting the interval while enabled starts
// a fresh full interval; an interval of 0 never ticks, enabled or not.
#pragma once

#include <QObject>
#include <QTimer>

#include "platform/timer.h"

namespace td {

class QtTimer : public QObject, public Timer {
    Q_OBJECT
public:
    explicit QtTimer(const QString& name, QObject* parent = nullptr);

    void setEnabled(bool on) override;
    bool enabled() const override { return enabled_; }
    void setInterval(int ms) override;
    int interval() const override { return interval_; }

    // True while the underlying timer is counting (enabled, interval > 0).
    bool running() const { return timer_.isActive(); }

private:
    void restart();

    QTimer timer_;
    bool enabled_ = false;
    int interval_ = 0;
};

}  // namespace td
