// frmMain: the port retry on Timer2 with its two hidden buttons, and the
// window's utility routines (monitor text to a file, the maker's web site,
// two bytes as a signed number, a wait that ends at a reply).
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QString>

#include "console/branding.h"
#include "console/frmmain.h"
#include "console/modopenfile.h"
#include "console/module1_ports.h"
#include "console/toolkit/msgbox.h"

namespace {

// The monitor text's file, under the user's home folder. The folder is not
// created: without it the file cannot be written.
constexpr char kMonitorTextRelativePath[] = "dtat/ccc.txt";

constexpr int kRetryLastCount = 10;

}  // namespace

void frmMain::BindRetryHandlers() {
    timer2Binding_ = Timer2->Tick.bind([this] { Timer2_Timer(); });
    connect(Command4, &QPushButton::clicked, this, [this] { Command4_Click(); });
    connect(Command5, &QPushButton::clicked, this, [this] { Command5_Click(); });
}

void frmMain::Timer2_Timer() {
    // The rate list holds positions up to 10; a list not yet built (before
    // the window's load) ends the retry as its last count does.
    if (ScanCounter >= kRetryLastCount || static_cast<std::size_t>(ScanCounter) + 1 >= RetryRates.size()) {
        Timer2->setEnabled(false);
        td::MsgBox(QStringLiteral("未找到\r\n请确定硬件连接是否正常\r\n"), td::vbOKOnly);
        return;
    }
    Module1::ClosePortWithMessage(ComboPort->Text());
    ScanCounter += 1;
    const std::int32_t rate = RetryRates[ScanCounter];
    Module1::OpenPortWithMessage(ComboPort->Text(), rate);
    Command5_Click();
    // Written straight into the pane: the caret stays where it is.
    txtMonitor->appendText(QStringLiteral("使用") + QString::number(rate) + QStringLiteral("波特率连接\t\r\n"));
}

void frmMain::Command4_Click() { Timer2->setEnabled(false); }

void frmMain::Command5_Click() {}

QString frmMain::MonitorTextFile() {
    return QDir::homePath() + QChar('/') + QString::fromLatin1(kMonitorTextRelativePath);
}

void frmMain::SaveMonitorText() {
    const QString path = MonitorTextFile();
    QFile file(path);
    const QByteArray bytes = txtMonitor->Text().toUtf8();
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (written) {
        written = file.write(bytes) == bytes.size();
        file.close();
        written = written && file.error() == QFileDevice::NoError;
    }
    if (!written)
        td::MsgBox(QStringLiteral("无法写入文件: ") + QDir::toNativeSeparators(path), td::vbInformation);
}

void frmMain::OpenWebSite() { ModOpenFile::ShellOpen(QString::fromLatin1(kMakerWebAddress), QString(), 4); }

void frmMain::byte_to_Integer(float& Nums, std::uint8_t a, std::uint8_t B) {
    Scratch32 = static_cast<std::int32_t>(a) * 256 + B;
    if (Scratch32 > 32767) Scratch32 -= 65536;
    Nums = static_cast<float>(Scratch32);
}

void frmMain::WaitForReply(std::int32_t ms, bool& flag) {
    if (ms <= 0) return;
    const std::uint32_t start = ticks_.GetTickCount();
    const auto wait = static_cast<std::uint32_t>(ms);
    do {
        pump_.pump();
        if (flag && ReplyReceived) return;
    } while (static_cast<std::uint32_t>(ticks_.GetTickCount() - start) < wait);
}
