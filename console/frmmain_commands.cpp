// frmMain: the command buttons' handlers and the reply decoder.
//
// The handlers are thin: the request texts come from the composers of
// console/commands, the field updates from its decoder. What stays here is
// the order of the steps and the way values reach and leave the widgets.
#include <QLocale>
#include <QPushButton>
#include <QString>

#include "console/commands/decoder.h"
#include "console/commands/requests.h"
#include "console/frmmain.h"
#include "console/toolkit/msgbox.h"

namespace cmd = td::commands;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

void frmMain::BindCommandHandlers() {
    using Handler = void (frmMain::*)();
    const struct {
        QPushButton* button;
        Handler handler;
    } bindings[] = {
        // reads
        {Command65, &frmMain::Command65_Click},
        {Command55, &frmMain::Command55_Click},
        {Command7, &frmMain::Command7_Click},
        {Command20, &frmMain::Command20_Click},
        {Command29, &frmMain::Command29_Click},
        {Command30, &frmMain::Command30_Click},
        {Command11, &frmMain::Command11_Click},
        {Command9, &frmMain::Command9_Click},
        {Command46, &frmMain::Command46_Click},
        {Command50, &frmMain::Command50_Click},
        {Command52, &frmMain::Command52_Click},
        {Command41, &frmMain::Command41_Click},
        {Command43, &frmMain::Command43_Click},
        {Command2, &frmMain::Command2_Click},
        {Command3, &frmMain::Command3_Click},
        {Command45, &frmMain::Command45_Click},
        // writes
        {Command38, &frmMain::Command38_Click},
        {Command27, &frmMain::Command27_Click},
        {Command28, &frmMain::Command28_Click},
        {Command64, &frmMain::Command64_Click},
        {Command60, &frmMain::Command60_Click},
        {Command6, &frmMain::Command6_Click},
        {Command21, &frmMain::Command21_Click},
        {Command10, &frmMain::Command10_Click},
        {Command31, &frmMain::Command31_Click},
        {Command8, &frmMain::Command8_Click},
        {Command47, &frmMain::Command47_Click},
        {Command53, &frmMain::Command53_Click},
        {Command51, &frmMain::Command51_Click},
    };
    for (const auto& b : bindings) {
        const Handler h = b.handler;
        connect(b.button, &QPushButton::clicked, this, [this, h] { (this->*h)(); });
    }
}

// ---------------------------------------------------------------- reads

void frmMain::Command65_Click() { RunRead(cmd::ReadButton::Command65); }
void frmMain::Command55_Click() { RunRead(cmd::ReadButton::Command55); }
void frmMain::Command7_Click() { RunRead(cmd::ReadButton::Command7); }
void frmMain::Command20_Click() { RunRead(cmd::ReadButton::Command20); }
void frmMain::Command29_Click() { RunRead(cmd::ReadButton::Command29); }
void frmMain::Command30_Click() { RunRead(cmd::ReadButton::Command30); }
void frmMain::Command11_Click() { RunRead(cmd::ReadButton::Command11); }
void frmMain::Command9_Click() { RunRead(cmd::ReadButton::Command9); }
void frmMain::Command46_Click() { RunRead(cmd::ReadButton::Command46); }
void frmMain::Command50_Click() { RunRead(cmd::ReadButton::Command50); }
void frmMain::Command52_Click() { RunRead(cmd::ReadButton::Command52); }
void frmMain::Command41_Click() { RunRead(cmd::ReadButton::Command41); }
void frmMain::Command43_Click() { RunRead(cmd::ReadButton::Command43); }
void frmMain::Command2_Click() { RunRead(cmd::ReadButton::Command2); }
void frmMain::Command3_Click() { RunRead(cmd::ReadButton::Command3); }
void frmMain::Command45_Click() { RunRead(cmd::ReadButton::Command45); }

// Store the code and clear the field (in the order the read asks), then
// compose and send. A station text that makes no request is reported after
// the code is stored and the field cleared.
void frmMain::RunRead(cmd::ReadButton button) {
    const cmd::ReadCommand read = cmd::DescribeRead(button, temp_High->isChecked());
    const auto clear = [&] {
        for (const cmd::FieldUpdate& u : read.clears) ApplyFieldUpdate(u);
    };
    if (read.clear_before_code) clear();
    PendingCommand = read.pending.code;
    pendingRead = read.pending;
    if (!read.clear_before_code) clear();

    const cmd::Request req = cmd::ComposeRead(button, CurrentControlValues());
    if (!req) {
        td::MsgBox(q(req.message), req.style);
        return;
    }
    SendHexFrame(q(req.text));
}

// ---------------------------------------------------------------- writes

void frmMain::Command38_Click() { RunWrite(cmd::WriteButton::Command38); }
void frmMain::Command27_Click() { RunWrite(cmd::WriteButton::Command27); }
void frmMain::Command28_Click() { RunWrite(cmd::WriteButton::Command28); }
void frmMain::Command64_Click() { RunWrite(cmd::WriteButton::Command64); }
void frmMain::Command60_Click() { RunWrite(cmd::WriteButton::Command60); }
void frmMain::Command6_Click() { RunWrite(cmd::WriteButton::Command6); }
void frmMain::Command21_Click() { RunWrite(cmd::WriteButton::Command21); }
void frmMain::Command10_Click() { RunWrite(cmd::WriteButton::Command10); }
void frmMain::Command31_Click() { RunWrite(cmd::WriteButton::Command31); }
void frmMain::Command8_Click() { RunWrite(cmd::WriteButton::Command8); }
void frmMain::Command47_Click() { RunWrite(cmd::WriteButton::Command47); }
void frmMain::Command53_Click() { RunWrite(cmd::WriteButton::Command53); }
void frmMain::Command51_Click() { RunWrite(cmd::WriteButton::Command51); }

// A list with no entry chosen refuses the write and changes nothing; past
// that test the write stores 0 (also when its value cannot be sent).
void frmMain::RunWrite(cmd::WriteButton button) {
    const cmd::WriteRequest req = cmd::ComposeWrite(button, CurrentControlValues());
    if (req.outcome == cmd::WriteOutcome::NotSelected) {
        td::MsgBox(q(req.message), req.style);
        return;
    }
    PendingCommand = cmd::kCodeWrite;
    pendingRead = cmd::PendingRead{};
    if (!req) {
        td::MsgBox(q(req.message), req.style);
        return;
    }
    SendHexFrame(q(req.text));
}

// ---------------------------------------------------------------- controls

cmd::ControlValues frmMain::CurrentControlValues() const {
    cmd::ControlValues v;
    v.Slaveaddr = Slaveaddr->Text().toStdString();
    v.CHx = CHx->ListIndex();
    v.DACch = DACch->ListIndex();
    v.temp_High = temp_High->isChecked();
    v.usart_stop = usart_stop->ListIndex();
    v.usart_PS = usart_PS->ListIndex();
    v.bt = bt->ListIndex();
    v.IN_Type = IN_Type->ListIndex();
    v.relay_mode = relay_mode->ListIndex();
    v.DACOUT_Type1 = DACOUT_Type1->ListIndex();
    v.fhGPRSaddr = fhGPRSaddr->Text().toStdString();
    v.TM_User_revise = TM_User_revise->Text().toStdString();
    v.ADCOUT1_H = ADCOUT1_H->Text().toStdString();
    v.ADCOUT1_L = ADCOUT1_L->Text().toStdString();
    v.decimal_separator = QLocale().decimalPoint().toStdString();
    return v;
}

// A text field takes its text; a list takes the position unless it refuses
// it (beyond its last entry), and then keeps its state. Setting bt raises
// its click, whose guard replaces 8 and 9 by 5.
void frmMain::ApplyFieldUpdate(const cmd::FieldUpdate& update) {
    td::ListCombo* list = nullptr;
    td::TextBox* text = nullptr;
    switch (update.field) {
        case cmd::Field::usart_stop: list = usart_stop; break;
        case cmd::Field::usart_PS: list = usart_PS; break;
        case cmd::Field::bt: list = bt; break;
        case cmd::Field::IN_Type: list = IN_Type; break;
        case cmd::Field::relay_mode: list = relay_mode; break;
        case cmd::Field::DACOUT_Type1: list = DACOUT_Type1; break;
        case cmd::Field::fhGPRSaddr: text = fhGPRSaddr; break;
        case cmd::Field::random_ID: text = random_ID; break;
        case cmd::Field::TM_User_revise: text = TM_User_revise; break;
        case cmd::Field::ADCOUT1_H: text = ADCOUT1_H; break;
        case cmd::Field::ADCOUT1_L: text = ADCOUT1_L; break;
        case cmd::Field::PT_T1: text = PT_T1; break;
        case cmd::Field::PT_T2: text = PT_T2; break;
        case cmd::Field::PT_T3: text = PT_T3; break;
        case cmd::Field::PT_T4: text = PT_T4; break;
    }
    if (update.kind == cmd::FieldUpdate::Kind::Position) {
        if (list) list->setListIndex(update.position);
    } else if (text) {
        text->setText(q(update.text));
    }
}

// ---------------------------------------------------------------- replies

// Takes the collected bytes and decodes them under the pending read. A code
// stored by anything but a read of this window (PendingRead out of step with
// PendingCommand) asks for no registers, so its block is only logged.
void frmMain::DecodeReply() {
    if (PendingCommand == cmd::kCodeScan || !oComm) return;
    const cmd::PendingRead pending =
        pendingRead.code == PendingCommand ? pendingRead : cmd::PendingRead{PendingCommand, 0, false};

    ReplyBytes = oComm->GetData();
    cmd::Scratch scratch{Scratch32, Scratch16};
    const cmd::DecodeResult r =
        cmd::DecodeReply(ReplyBytes, pending, scratch, QLocale().decimalPoint().toStdString());
    Scratch32 = scratch.Scratch32;
    Scratch16 = scratch.Scratch16;

    if (r.passed_crc) ReplyReceived = true;
    for (const cmd::FieldUpdate& u : r.updates) ApplyFieldUpdate(u);
    if (!r.log_entry.empty() && AllowMonitor) AppendMonitor(q(r.log_entry));
}
