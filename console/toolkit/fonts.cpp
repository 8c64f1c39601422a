#include "console/toolkit/fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace td {

QString InstallSongFont() {
    static const QString chosen = [] {
        const QString song = QString::fromUtf8(kSongFamily);
        const QStringList families = QFontDatabase::families();
        QString pick;
        for (const char* preferred : {"AR PL UMing CN", "AR PL UMing TW", "Noto Serif CJK SC", "Noto Sans CJK SC",
                                      "WenQuanYi Micro Hei"}) {
            if (families.contains(QString::fromLatin1(preferred))) {
                pick = QString::fromLatin1(preferred);
                break;
            }
        }
        if (pick.isEmpty()) {
            const QStringList cjk = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
            if (!cjk.isEmpty()) pick = cjk.first();
        }
        if (!pick.isEmpty()) QFont::insertSubstitution(song, pick);
        return pick;
    }();
    return chosen;
}

QFont SongFont(double pointSize, bool bold) {
    InstallSongFont();
    QFont f(QString::fromUtf8(kSongFamily));
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}

}  // namespace td
