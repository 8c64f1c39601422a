// frmMain: the console's working window.
//
// Holds the one serial object (oComm) and the one scanner (oAC) for its whole
// life, lends oComm the poll timer timerPCComm, and carries the port panel,
// the command controls, the answer fields and the monitor pane. Every control
// carries its name as objectName and is reachable through the member of the
// same name.
//
// Form_Load runs once: when the window is first shown, or earlier when the
// caller runs it. Closing the window runs Form_Unload; the window never
// refuses to close.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

#include "console/commands/requests.h"  // command set
#include "console/toolkit/listcombo.h"
#include "console/toolkit/qttimer.h"
#include "console/toolkit/textbox.h"
#include "modbus/cautocomm.h"
#include "platform/event.h"
#include "platform/eventpump.h"
#include "platform/sio.h"
#include "platform/ticks.h"
#include "serial/ccomm.h"

class frmMain : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 703;   // 10545 twips
    static constexpr int kClientHeight = 585;  // 8775 twips

    // The library, tick counter and pump must outlive the window.
    frmMain(td::SioLibrary& sio, td::TickCounter& ticks, td::EventPump& pump, QWidget* parent = nullptr);
    ~frmMain() override;

    // The caption: "ZT48 调试软件 <maker's host in capitals> V1.1".
    static QString WindowCaption();

    // --- load, unload and the port panel --------------------------------
    void Form_Load();
    void Form_Unload();
    bool Loaded() const { return loaded_; }
    void cmdOpenPort_Click();
    void cmdClosePort_Click();
    void SetButtonState();
    // The guard on bt (its click and validate events both run it).
    void bt_Click();

    // --- frame sender and monitor log -----------------------------------
    // Request text without CRC -> frame with CRC, written and logged while
    // the port is open; otherwise "串口未打开!" and nothing is written.
    void SendHexFrame(const QString& text);
    void AppendMonitor(const QString& entry);
    void Command23_Click();  // "CLR"

    // --- reply path -----------------------------------------------------
    void oComm_OnComm();
    void Timer1_Timer();

    // --- command set (frmmain_commands.cpp) ------------------------------
    // Reads: store the code, clear the answer field, send the request.
    void Command65_Click();  // stop bits
    void Command55_Click();  // parity
    void Command7_Click();   // baud-rate code
    void Command20_Click();  // station address
    void Command29_Click();  // random number
    void Command30_Click();  // input type
    void Command11_Click();  // channel offset
    void Command9_Click();   // relay mode
    void Command46_Click();  // relay input source
    void Command50_Click();  // relay upper limit
    void Command52_Click();  // relay lower limit
    void Command41_Click();  // temperature CH1
    void Command43_Click();  // temperature CH2
    void Command2_Click();   // temperature CH3
    void Command3_Click();   // temperature CH4
    void Command45_Click();  // all four temperatures
    // Writes: test the lists, store 0, send the request.
    void Command38_Click();  // restart
    void Command27_Click();  // relay on
    void Command28_Click();  // relay off
    void Command64_Click();  // stop bits
    void Command60_Click();  // parity
    void Command6_Click();   // baud-rate code
    void Command21_Click();  // station address
    void Command10_Click();  // channel offset (station 00)
    void Command31_Click();  // input type
    void Command8_Click();   // relay mode
    void Command47_Click();  // relay input source
    void Command53_Click();  // relay lower limit
    void Command51_Click();  // relay upper limit
    // The read whose answer the decoder waits for (register count and the
    // temperature resolution it was sent with); a write resets it.
    td::commands::PendingRead pendingRead;
    // --- end of command set ----------------------------------------------

    // --- auto-find scan (frmmain_scan.cpp) -------------------------------
    void Command1_Click();
    void oAC_StartDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate);
    void oAC_EndDetect(std::int32_t CurCommPort, std::int32_t CurBaudrate, bool isOK);
    void oAC_RecvData(td::ByteFrame& outData, bool& isContinue);
    void oAC_AllOK();
    // --- port retry and utilities (frmmain_retry.cpp) --------------------
    void Timer2_Timer();
    void Command4_Click();  // "停止"
    void Command5_Click();
    // The file SaveMonitorText writes: dtat/ccc.txt in the home folder.
    static QString MonitorTextFile();
    void SaveMonitorText();
    void OpenWebSite();
    // Two bytes, high first, as a signed 16-bit number; Scratch32 keeps it.
    void byte_to_Integer(float& Nums, std::uint8_t a, std::uint8_t B);
    // Pumps events for ms milliseconds; returns early once flag (read on
    // every pass) and ReplyReceived are both true.
    void WaitForReply(std::int32_t ms, bool& flag);
    // --- end of auto-find, port retry and utilities -----------------------

    // --- state shared with the command set, decoder, scan and retry -----
    std::unique_ptr<cComm> oComm;
    std::unique_ptr<cAutoComm> oAC;
    bool AllowMonitor = false;
    std::int32_t PendingCommand = 0;
    std::uint8_t ScanCounter = 0;
    std::vector<std::int32_t> RetryRates;
    bool ReplyReceived = false;
    std::int32_t Scratch32 = 0;
    std::int16_t Scratch16 = 0;
    // The block the decoder took last.
    td::ByteFrame ReplyBytes;

    // --- controls (owned by the window) ---------------------------------
    QLabel* Label5 = nullptr;
    // port panel
    QGroupBox* StopBits = nullptr;
    td::ListCombo* ComboPort = nullptr;
    td::ListCombo* Combt = nullptr;
    td::ListCombo* StopBit = nullptr;
    QPushButton* cmdClosePort = nullptr;
    QPushButton* cmdOpenPort = nullptr;
    td::ListCombo* Parity = nullptr;
    QPushButton* Command1 = nullptr;  // auto-find, hidden
    // channel, station, restart
    QGroupBox* Frame4 = nullptr;
    td::ListCombo* CHx = nullptr;
    QGroupBox* Frame15 = nullptr;
    td::TextBox* Slaveaddr = nullptr;
    QPushButton* Command38 = nullptr;
    // ID
    QGroupBox* Frame11 = nullptr;
    td::TextBox* random_ID = nullptr;
    QPushButton* Command29 = nullptr;
    // station address
    QGroupBox* Frame5 = nullptr;
    QPushButton* Command21 = nullptr;
    td::TextBox* fhGPRSaddr = nullptr;
    QPushButton* Command20 = nullptr;
    // module baud rate
    QGroupBox* Frame7 = nullptr;
    QPushButton* Command6 = nullptr;
    td::ListCombo* bt = nullptr;
    QPushButton* Command7 = nullptr;
    // module stop bits
    QGroupBox* Frame24 = nullptr;
    QPushButton* Command64 = nullptr;
    td::ListCombo* usart_stop = nullptr;
    QPushButton* Command65 = nullptr;
    // module parity
    QGroupBox* Frame23 = nullptr;
    QPushButton* Command60 = nullptr;
    td::ListCombo* usart_PS = nullptr;
    QPushButton* Command55 = nullptr;
    // relays
    QGroupBox* Frame21 = nullptr;
    QLabel* Label1 = nullptr;
    td::ListCombo* DACch = nullptr;
    QPushButton* Command27 = nullptr;
    QPushButton* Command28 = nullptr;
    QPushButton* Command8 = nullptr;
    td::ListCombo* relay_mode = nullptr;
    QPushButton* Command9 = nullptr;
    QPushButton* Command47 = nullptr;
    td::ListCombo* DACOUT_Type1 = nullptr;
    QPushButton* Command46 = nullptr;
    QPushButton* Command51 = nullptr;
    td::TextBox* ADCOUT1_H = nullptr;
    QPushButton* Command50 = nullptr;
    QPushButton* Command53 = nullptr;
    td::TextBox* ADCOUT1_L = nullptr;
    QPushButton* Command52 = nullptr;
    // temperatures
    QGroupBox* Frame20 = nullptr;
    QCheckBox* temp_High = nullptr;
    td::TextBox* PT_T1 = nullptr;
    QPushButton* Command41 = nullptr;
    td::TextBox* PT_T2 = nullptr;
    QPushButton* Command43 = nullptr;
    td::TextBox* PT_T3 = nullptr;
    QPushButton* Command2 = nullptr;
    td::TextBox* PT_T4 = nullptr;
    QPushButton* Command3 = nullptr;
    QPushButton* Command45 = nullptr;
    // channel offset
    QGroupBox* Frame1 = nullptr;
    QPushButton* Command10 = nullptr;
    td::TextBox* TM_User_revise = nullptr;
    QPushButton* Command11 = nullptr;
    // input type
    QGroupBox* Frame12 = nullptr;
    QPushButton* Command31 = nullptr;
    td::ListCombo* IN_Type = nullptr;
    QPushButton* Command30 = nullptr;
    // monitor
    QPushButton* Command23 = nullptr;
    td::MonitorBox* txtMonitor = nullptr;
    // timers and the hidden buttons of the port retry
    td::QtTimer* timerPCComm = nullptr;
    td::QtTimer* Timer1 = nullptr;
    td::QtTimer* Timer2 = nullptr;
    QPushButton* Command4 = nullptr;
    QPushButton* Command5 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

public:
    void setVisible(bool visible) override;

private:
    void BuildLayout();
    void ConnectHandlers();
    // The command buttons' handlers and the reply decoder (frmmain_commands.cpp).
    void BindCommandHandlers();
    void DecodeReply();
    // --- command set helpers ---
    td::commands::ControlValues CurrentControlValues() const;
    void RunRead(td::commands::ReadButton button);
    void RunWrite(td::commands::WriteButton button);
    void ApplyFieldUpdate(const td::commands::FieldUpdate& update);

    td::SioLibrary& sio_;
    td::TickCounter& ticks_;
    td::EventPump& pump_;
    bool loaded_ = false;
    bool unloaded_ = false;
    bool centred_ = false;
    td::Connection onCommBinding_;
    td::Connection timer1Binding_;
    td::Connection btClickBinding_;
    td::Connection btValidateBinding_;
    // --- auto-find, port retry and utilities ---
    void BindScanHandlers();
    void BindRetryHandlers();
    td::Connection acRecvBinding_;
    td::Connection acStartBinding_;
    td::Connection acEndBinding_;
    td::Connection acAllOKBinding_;
    td::Connection timer2Binding_;
    // --- end ---
};
