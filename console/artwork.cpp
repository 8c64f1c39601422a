#include "console/artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <array>

#include "console/toolkit/fonts.h"

namespace Artwork {

namespace {

// A stylised thermometer: bulb at the bottom, column filled to `level` (0..1).
void drawThermometer(QPainter& p, const QRectF& r, double level, const QColor& fill) {
    const double w = r.width();
    const double bulb = w;
    const double tubeW = w * 0.42;
    const QRectF tube(r.center().x() - tubeW / 2, r.top(), tubeW, r.height() - bulb * 0.8);
    const QRectF bulbRect(r.center().x() - bulb / 2, r.bottom() - bulb, bulb, bulb);

    QPainterPath glass;
    glass.addRoundedRect(tube, tubeW / 2, tubeW / 2);
    glass.addEllipse(bulbRect);
    glass.setFillRule(Qt::WindingFill);
    p.setPen(QPen(QColor(220, 230, 240), w * 0.08));
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawPath(glass.simplified());

    const double inset = w * 0.16;
    const QRectF innerBulb = bulbRect.adjusted(inset, inset, -inset, -inset);
    const double colW = tubeW - 2 * inset * 0.8;
    const double top = tube.top() + inset + (tube.height() - inset) * (1.0 - level);
    const QRectF column(r.center().x() - colW / 2, top, colW, innerBulb.center().y() - top);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(column, colW / 2, colW / 2);
    p.drawEllipse(innerBulb);
}

}  // namespace

QPixmap SplashPicture() {
    QPixmap pm(kSplashPictureWidth, kSplashPictureHeight);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    QLinearGradient bg(0, 0, 0, kSplashPictureHeight);
    bg.setColorAt(0.0, QColor(12, 38, 78));
    bg.setColorAt(1.0, QColor(4, 14, 32));
    p.fillRect(pm.rect(), bg);

    // A faint grid, like a plotter's chart paper.
    p.setPen(QPen(QColor(255, 255, 255, 18), 1));
    for (int x = 0; x < kSplashPictureWidth; x += 40) p.drawLine(x, 0, x, kSplashPictureHeight);
    for (int y = 0; y < kSplashPictureHeight; y += 40) p.drawLine(0, y, kSplashPictureWidth, y);

    // A temperature trace across the lower half.
    QPainterPath trace;
    trace.moveTo(0, 470);
    const std::array<QPointF, 8> pts{{{100, 455}, {200, 430}, {300, 445}, {400, 400},
                                      {500, 410}, {600, 380}, {700, 390}, {800, 360}}};
    for (const auto& pt : pts) trace.lineTo(pt);
    p.setPen(QPen(QColor(255, 140, 40, 200), 3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(trace);

    // The module: a DIN-rail housing with four channel windows.
    const QRectF body(470, 120, 260, 200);
    QLinearGradient metal(body.topLeft(), body.bottomLeft());
    metal.setColorAt(0, QColor(236, 240, 244));
    metal.setColorAt(1, QColor(170, 180, 192));
    p.setPen(QPen(QColor(60, 70, 84), 2));
    p.setBrush(metal);
    p.drawRoundedRect(body, 10, 10);
    const std::array<double, 4> levels{0.55, 0.7, 0.4, 0.85};
    const std::array<QColor, 4> colours{QColor(230, 60, 50), QColor(240, 120, 40), QColor(220, 80, 60),
                                        QColor(250, 150, 30)};
    for (int i = 0; i < 4; ++i) {
        const QRectF slot(body.left() + 22 + i * 60, body.top() + 24, 36, 130);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 40, 70));
        p.drawRoundedRect(slot.adjusted(-6, -6, 6, 6), 6, 6);
        drawThermometer(p, slot, levels[static_cast<std::size_t>(i)], colours[static_cast<std::size_t>(i)]);
        // Relay LED under each channel.
        QRadialGradient led(QPointF(slot.center().x(), body.bottom() - 22), 8);
        led.setColorAt(0, i % 2 ? QColor(120, 255, 120) : QColor(60, 90, 60));
        led.setColorAt(1, QColor(20, 40, 20));
        p.setBrush(led);
        p.drawEllipse(QPointF(slot.center().x(), body.bottom() - 22), 7, 7);
    }

    // Titles.
    p.setPen(Qt::white);
    QFont big("DejaVu Sans", 72, QFont::Bold);
    p.setFont(big);
    p.drawText(QRectF(60, 110, 400, 110), Qt::AlignLeft | Qt::AlignVCenter, "ZT48");
    const QFont cjk = td::SongFont(26);
    p.setFont(cjk);
    p.drawText(QRectF(64, 225, 420, 50), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromUtf8("四路温度变送模块"));
    QFont small("DejaVu Sans", 14);
    p.setFont(small);
    p.setPen(QColor(170, 200, 235));
    p.drawText(QRectF(66, 280, 420, 30), Qt::AlignLeft | Qt::AlignVCenter,
               "PT100 / PT1000  \u00b7  4 relays  \u00b7  Modbus RTU");
    p.setFont(td::SongFont(16));
    p.setPen(QColor(220, 230, 245));
    p.drawText(QRectF(66, 540, 680, 40), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromUtf8("调试软件  V1.1"));
    p.end();
    return pm;
}

QIcon ProgramIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = size;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(16, 52, 104));
        p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.18, s * 0.18);
        drawThermometer(p, QRectF(s * 0.34, s * 0.1, s * 0.32, s * 0.8), 0.65, QColor(235, 70, 50));
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace Artwork
