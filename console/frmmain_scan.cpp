// frmMain: the auto-find scan. Command1 builds the probe and starts a fresh
// scanner on the window's serial object, with Timer1 as its clock; the four
// handlers log every probe, stop the scan at the first answer, select the
// port and rate found and release the scanner at the end.
#include <QPushButton>
#include <QString>

#include "console/commands/requests.h"
#include "console/frmmain.h"
#include "modbus/module1.h"

namespace {

QString portAndRate(std::int32_t port, std::int32_t rate) {
    return QStringLiteral("COM-") + QString::number(port) + QStringLiteral(", 波特率 = ") + QString::number(rate);
}

}  // namespace

void frmMain::BindScanHandlers() {
    connect(Command1, &QPushButton::clicked, this, [this] { Command1_Click(); });
}

void frmMain::Command1_Click() {
    bt->setListIndex(0);
    fhGPRSaddr->setText(QStringLiteral(" "));

    td::ByteFrame probe = Module1::GetByteArrForHexString(td::commands::ProbeRequest(), " ");
    const std::size_t n = probe.size();
    probe.resize(n + 2);
    Module1::GetCRC(probe, static_cast<std::int16_t>(n), probe[n], probe[n + 1]);

    Command1->setEnabled(false);
    PendingCommand = -1;

    // The bindings to the scanner held so far end before it is released.
    acRecvBinding_.reset();
    acStartBinding_.reset();
    acEndBinding_.reset();
    acAllOKBinding_.reset();
    oAC = std::make_unique<cAutoComm>(pump_);
    acRecvBinding_ = oAC->RecvData.bind([this](td::ByteFrame& outData, bool& isContinue) {
        oAC_RecvData(outData, isContinue);
    });
    acStartBinding_ = oAC->StartDetect.bind(
        [this](std::int32_t port, std::int32_t rate) { oAC_StartDetect(port, rate); });
    acEndBinding_ = oAC->EndDetect.bind(
        [this](std::int32_t port, std::int32_t rate, bool isOK) { oAC_EndDetect(port, rate, isOK); });
    acAllOKBinding_ = oAC->AllOK.bind([this] { oAC_AllOK(); });

    oAC->InitComm(oComm.get(), Timer1, probe);
    oAC->StartAutoDetect();
}

void frmMain::oAC_StartDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate) {
    AppendMonitor(QStringLiteral("开始检测: ") + portAndRate(CurCommPort, CurBaudrate));
}

void frmMain::oAC_EndDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate, bool isOK) {
    AppendMonitor(QStringLiteral("完成检测: ") + portAndRate(CurCommPort, CurBaudrate) + QStringLiteral(", ") +
                  (isOK ? QStringLiteral("通讯正常") : QStringLiteral("通讯超时")));
}

void frmMain::oAC_RecvData(td::ByteFrame& outData, bool& isContinue) {
    AppendMonitor(QStringLiteral("收到: \r\n    ") + QString::fromStdString(oAC->GetHEXString(outData)));
    isContinue = false;

    const QString port = QStringLiteral("COM") + QString::number(oAC->ComPort());
    for (int i = 0; i < ComboPort->ListCount(); ++i) {
        if (ComboPort->List(i) == port) {
            ComboPort->setListIndex(i);
            break;
        }
    }
    const std::int32_t rate = oAC->Baudrate();
    for (int i = 0; i < Combt->ListCount(); ++i) {
        bool ok = false;
        if (Combt->List(i).toInt(&ok) == rate && ok) {
            Combt->setListIndex(i);
            break;
        }
    }
}

// The scanner raises AllOK as the last thing it does in its step, and its
// event outlives it for the rest of the raise: it may be released here.
void frmMain::oAC_AllOK() {
    AppendMonitor(QStringLiteral("检测完成!"));
    oAC.reset();
    Command1->setEnabled(true);
}
