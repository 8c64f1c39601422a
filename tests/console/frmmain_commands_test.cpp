// The command buttons and the reply path of the window: which bytes a button
// puts on the line, what it stores and clears, and what an answer does to
// the fields. The request texts and the decoding are tested from tables in
// tests/commands; here only the binding to the widgets is.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console/commands/registers.h"
#include "console/commands/requests.h"
#include "console_fixture.h"
#include "tests/sim/zt48_registers.h"
#include "tests/sim/zt48_sim.h"

static_assert(td::commands::kRestartCode == tdsim::kRestartCode,
              "the console and the simulated module must agree on the restart code");

namespace {

namespace cmd = td::commands;

// The answer fields, by objectName.
const char* const kFields[] = {"usart_stop", "usart_PS",  "bt",        "fhGPRSaddr", "random_ID",
                               "IN_Type",    "TM_User_revise", "relay_mode", "DACOUT_Type1", "ADCOUT1_H",
                               "ADCOUT1_L",  "PT_T1",     "PT_T2",     "PT_T3",      "PT_T4"};

// What a field shows: a list its chosen entry ("" for none), a text box its text.
QString shown(frmMain& f, const QString& name) {
    if (auto* l = f.findChild<td::ListCombo*>(name)) return l->Text();
    if (auto* t = f.findChild<td::TextBox*>(name)) return t->Text();
    ADD_FAILURE() << "no field " << name.toStdString();
    return {};
}

std::vector<std::pair<QString, QString>> snapshot(frmMain& f) {
    std::vector<std::pair<QString, QString>> s;
    for (const char* n : kFields) s.emplace_back(QString::fromLatin1(n), shown(f, QString::fromLatin1(n)));
    return s;
}

QPushButton* button(frmMain& f, const char* name) {
    auto* b = f.findChild<QPushButton*>(QString::fromLatin1(name));
    EXPECT_NE(b, nullptr) << name;
    return b;
}

// Every list and text a command looks at, chosen so that each field of a
// request is visible: station 1, CH2, RY3, and no value at its default.
void chooseAll(frmMain& f) {
    f.Slaveaddr->setText("1");
    ASSERT_TRUE(f.CHx->setListIndex(1));
    ASSERT_TRUE(f.DACch->setListIndex(2));
    f.temp_High->setChecked(false);
    ASSERT_TRUE(f.usart_stop->setListIndex(2));
    ASSERT_TRUE(f.usart_PS->setListIndex(1));
    ASSERT_TRUE(f.bt->setListIndex(11));
    ASSERT_TRUE(f.IN_Type->setListIndex(1));
    ASSERT_TRUE(f.relay_mode->setListIndex(1));
    ASSERT_TRUE(f.DACOUT_Type1->setListIndex(3));
    f.fhGPRSaddr->setText("300");
    f.TM_User_revise->setText("1.5");
    f.ADCOUT1_H->setText("12.5");
    f.ADCOUT1_L->setText("-3276.8");
    f.random_ID->setText("777");
    f.PT_T1->setText("11.1");
    f.PT_T2->setText("22.2");
    f.PT_T3->setText("33.3");
    f.PT_T4->setText("44.4");
}

// ------------------------------------------------------------ pty peer

class FrmMainCommandsTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        com1_ = &ports_.addPty(1);
        form_ = loadForm();
        openAt9600(*form_);
        if (HasFatalFailure()) return;
        ticks_ = form_->Timer1->Tick.bind([this] { ++timer1Ticks_; });
    }
    void TearDown() override {
        ticks_.reset();
        form_.reset();
        ConsoleTest::TearDown();
    }
    td::ByteFrame written(std::size_t n, int waitMs = 1000) { return com1_->readPeer(n, waitMs); }

    tdtest::PtyPair* com1_ = nullptr;
    std::unique_ptr<frmMain> form_;
    td::Connection ticks_;
    int timer1Ticks_ = 0;
};

struct ButtonCase {
    const char* button;
    bool temp_High;
    td::ByteFrame bytes;  // as they reach the line, CRC included
    std::int32_t code;    // PendingCommand afterwards
    int registers;        // of the pending read; 0 after a write
    std::vector<std::pair<QString, QString>> cleared;  // field -> what it shows afterwards
};

TEST_F(FrmMainCommandsTest, EveryButtonSendsItsFrameStoresItsCodeAndClearsItsField) {
    const ButtonCase cases[] = {
        // reads
        {"Command65", false, {0x01, 0x03, 0x00, 0x08, 0x00, 0x01, 0x05, 0xC8}, 34, 1, {{"usart_stop", ""}}},
        {"Command55", false, {0x01, 0x03, 0x00, 0x09, 0x00, 0x01, 0x54, 0x08}, 35, 1, {{"usart_PS", ""}}},
        {"Command7", false, {0x01, 0x03, 0x00, 0x1F, 0x00, 0x01, 0xB5, 0xCC}, 10, 1, {{"bt", ""}}},
        {"Command20", false, {0x01, 0x03, 0x00, 0x1E, 0x00, 0x01, 0xE4, 0x0C}, 13, 1, {{"fhGPRSaddr", " "}}},
        {"Command29", false, {0x01, 0x03, 0x00, 0x21, 0x00, 0x01, 0xD4, 0x00}, 8, 1, {{"random_ID", " "}}},
        {"Command30", false, {0x01, 0x03, 0x00, 0xDD, 0x00, 0x01, 0x14, 0x30}, 7, 1, {{"IN_Type", ""}}},
        {"Command11", false, {0x01, 0x03, 0x02, 0xF9, 0x00, 0x01, 0x55, 0x83}, 9, 1, {{"TM_User_revise", "0"}}},
        {"Command9", false, {0x01, 0x03, 0x03, 0x86, 0x00, 0x01, 0x65, 0xA7}, 29, 1, {{"relay_mode", ""}}},
        {"Command46", false, {0x01, 0x03, 0x03, 0x9A, 0x00, 0x01, 0xA4, 0x61}, 28, 1, {{"DACOUT_Type1", ""}}},
        {"Command50", false, {0x01, 0x03, 0x03, 0xAE, 0x00, 0x01, 0xE5, 0xAF}, 30, 1, {{"ADCOUT1_H", " "}}},
        {"Command52", false, {0x01, 0x03, 0x03, 0xC2, 0x00, 0x01, 0x25, 0xB2}, 31, 1, {{"ADCOUT1_L", " "}}},
        {"Command41", false, {0x01, 0x03, 0x00, 0x28, 0x00, 0x01, 0x04, 0x02}, 22, 1, {{"PT_T1", " "}}},
        {"Command43", true, {0x01, 0x03, 0x02, 0xAA, 0x00, 0x02, 0xE5, 0x93}, 23, 2, {{"PT_T2", " "}}},
        {"Command2", false, {0x01, 0x03, 0x00, 0x2A, 0x00, 0x01, 0xA5, 0xC2}, 24, 1, {{"PT_T3", " "}}},
        {"Command3", true, {0x01, 0x03, 0x02, 0xAE, 0x00, 0x02, 0xA4, 0x52}, 25, 2, {{"PT_T4", " "}}},
        {"Command45", false, {0x01, 0x03, 0x00, 0x28, 0x00, 0x04, 0xC4, 0x01}, 26, 4,
         {{"PT_T1", " "}, {"PT_T2", " "}, {"PT_T3", " "}, {"PT_T4", " "}}},
        {"Command45", true, {0x01, 0x03, 0x02, 0xA8, 0x00, 0x08, 0xC4, 0x54}, 26, 8,
         {{"PT_T1", " "}, {"PT_T2", " "}, {"PT_T3", " "}, {"PT_T4", " "}}},
        // writes: no field changes
        {"Command38", false, {0x01, 0x06, 0x00, 0x25, 0x5A, 0xA5, 0x62, 0xDA}, 0, 0, {}},
        {"Command27", false, {0x01, 0x06, 0x03, 0xD6, 0x00, 0x01, 0xA9, 0xB6}, 0, 0, {}},
        {"Command28", false, {0x01, 0x06, 0x03, 0xD6, 0x00, 0x00, 0x68, 0x76}, 0, 0, {}},
        {"Command64", false, {0x01, 0x06, 0x00, 0x08, 0x00, 0x02, 0x89, 0xC9}, 0, 0, {}},
        {"Command60", false, {0x01, 0x06, 0x00, 0x09, 0x00, 0x01, 0x98, 0x08}, 0, 0, {}},
        {"Command6", false, {0x01, 0x06, 0x00, 0x1F, 0x00, 0x0B, 0xF9, 0xCB}, 0, 0, {}},
        {"Command21", false, {0x01, 0x06, 0x00, 0x1E, 0x01, 0x2C, 0xE9, 0x81}, 0, 0, {}},
        {"Command10", false, {0x00, 0x06, 0x02, 0xF9, 0x00, 0x0F, 0x19, 0x96}, 0, 0, {}},  // station 00
        {"Command31", false, {0x01, 0x06, 0x00, 0xDD, 0x00, 0x01, 0xD8, 0x30}, 0, 0, {}},
        {"Command8", false, {0x01, 0x06, 0x03, 0x86, 0x00, 0x01, 0xA9, 0xA7}, 0, 0, {}},
        {"Command47", false, {0x01, 0x06, 0x03, 0x9A, 0x00, 0x03, 0xE9, 0xA0}, 0, 0, {}},
        {"Command53", false, {0x01, 0x06, 0x03, 0xC2, 0x80, 0x00, 0x49, 0xB2}, 0, 0, {}},
        {"Command51", false, {0x01, 0x06, 0x03, 0xAE, 0x00, 0x7D, 0x28, 0x4E}, 0, 0, {}},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.temp_High ? " ticked" : ""));
        chooseAll(*form_);
        form_->temp_High->setChecked(c.temp_High);
        form_->PendingCommand = 99;  // no command stores it
        form_->pendingRead = {99, 3, !c.temp_High};
        auto expected = snapshot(*form_);
        for (const auto& [name, text] : c.cleared)
            for (auto& e : expected)
                if (e.first == name) e.second = text;

        button(*form_, c.button)->click();

        EXPECT_EQ(written(c.bytes.size()), c.bytes);
        EXPECT_EQ(form_->PendingCommand, c.code);
        const cmd::PendingRead pending{c.code, c.registers, c.registers != 0 && c.temp_High};
        EXPECT_EQ(form_->pendingRead, pending);
        EXPECT_EQ(snapshot(*form_), expected);
        EXPECT_TRUE(boxes_.empty());
        boxes_.clear();
    }
    EXPECT_TRUE(written(64, 100).empty());
}

TEST_F(FrmMainCommandsTest, WriteWithAListNotChosenIsRefusedAndChangesNothing) {
    const struct {
        const char* button;
        td::ListCombo* frmMain::*list;
    } cases[] = {
        {"Command8", &frmMain::relay_mode},  // its value list
        {"Command51", &frmMain::DACch},      // its relay
        {"Command10", &frmMain::CHx},        // its channel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        chooseAll(*form_);
        ASSERT_TRUE(((*form_).*c.list)->setListIndex(-1));
        form_->PendingCommand = 22;
        const cmd::PendingRead before{22, 1, false};
        form_->pendingRead = before;
        const QString log = form_->txtMonitor->Text();

        button(*form_, c.button)->click();

        EXPECT_EQ(boxes_, (std::vector<RecordedBox>{{"请先选择\r\n", 0, ""}}));
        EXPECT_EQ(form_->PendingCommand, 22);
        EXPECT_EQ(form_->pendingRead, before);
        EXPECT_EQ(form_->txtMonitor->Text(), log);
        EXPECT_TRUE(written(64, 100).empty());
        boxes_.clear();
    }
}

TEST_F(FrmMainCommandsTest, ValueThatMakesNoRequestIsReportedAndNotSent) {
    chooseAll(*form_);
    const QString log = form_->txtMonitor->Text();
    form_->PendingCommand = 22;
    form_->ADCOUT1_H->setText("abc");
    form_->Command51->click();
    EXPECT_EQ(boxes_, (std::vector<RecordedBox>{{QString::fromUtf8(cmd::kBadUpperLimitMessage), 0, ""}}));
    EXPECT_EQ(form_->PendingCommand, 0);  // past the list test
    EXPECT_EQ(form_->ADCOUT1_H->Text(), "abc");
    boxes_.clear();

    // A read with a station text that is no whole number has stored its
    // code and cleared its field before it finds out.
    form_->Slaveaddr->setText("x");
    form_->Command50->click();
    EXPECT_EQ(boxes_, (std::vector<RecordedBox>{{QString::fromUtf8(cmd::kBadSlaveaddrMessage), 0, ""}}));
    EXPECT_EQ(form_->PendingCommand, 30);
    EXPECT_EQ(form_->ADCOUT1_H->Text(), " ");

    EXPECT_EQ(form_->txtMonitor->Text(), log);
    EXPECT_TRUE(written(64, 100).empty());
}

TEST_F(FrmMainCommandsTest, DecodedBaudPosition8ShowsThe9600Entry) {
    form_->Timer1->setInterval(60);  // a shorter settle, as a scan may leave it
    chooseAll(*form_);
    form_->Command7->click();
    ASSERT_EQ(written(8).size(), 8u);
    const int before = timer1Ticks_;
    com1_->writePeer({0x01, 0x03, 0x02, 0x00, 0x08, 0xB9, 0x82});
    ASSERT_TRUE(waitUntil([&] { return timer1Ticks_ > before; }, 2000));
    EXPECT_EQ(form_->bt->ListIndex(), 5);
    EXPECT_EQ(form_->bt->Text(), "9600");
    EXPECT_TRUE(form_->ReplyReceived);
    EXPECT_TRUE(form_->txtMonitor->Text().endsWith(QStringLiteral("接收: \r\n01 03 02 00 08 B9 82\r\n")));
}

TEST_F(FrmMainCommandsTest, DuringAScanTheReplyPathLeavesTimer1AndTheBytesAlone) {
    form_->PendingCommand = cmd::kCodeScan;
    int onComm = 0;
    td::Connection c = form_->oComm->OnComm.bind([&] { ++onComm; });
    com1_->writePeer({0x01, 0x03, 0x02, 0x00, 0xFD, 0x79, 0xC5});
    ASSERT_TRUE(waitUntil([&] { return onComm > 0; }, 2000));
    EXPECT_FALSE(form_->Timer1->enabled());

    for (bool on : {true, false}) {
        form_->Timer1->setEnabled(on);
        form_->Timer1_Timer();
        EXPECT_EQ(form_->Timer1->enabled(), on);
    }
    EXPECT_EQ(form_->oComm->DataLen(), 7);  // left for the scanner
    EXPECT_EQ(form_->txtMonitor->Text(), kInitialMonitor);
}

// ------------------------------------------------------------ simulated module

// The module at station 1, 9600 bit/s, on COM1. Timer1's settle is shortened
// to 60 ms (the window keeps whatever interval a scan left), so that the
// many round trips here stay quick.
class FrmMainCommandsSimTest : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        sim_ = std::make_unique<tdsim::Zt48Simulator>(ports_.path(), 1);
        sim_->start();
        form_ = loadForm();
        openAt9600(*form_);
        if (HasFatalFailure()) return;
        form_->Timer1->setInterval(60);
        ticks_ = form_->Timer1->Tick.bind([this] { ++timer1Ticks_; });
        form_->Slaveaddr->setText("1");
    }
    void TearDown() override {
        ticks_.reset();
        form_.reset();
        sim_.reset();
        ConsoleTest::TearDown();
    }

    // Presses a button and waits for the next decode.
    bool pressAndDecode(QPushButton* b) {
        const int before = timer1Ticks_;
        b->click();
        return waitUntil([&] { return timer1Ticks_ > before; }, 2000);
    }
    // Until nothing is on its way: no bytes collected and Timer1 off for a
    // while longer than the serial object's end-of-burst wait.
    void settle() {
        QElapsedTimer quiet;
        quiet.start();
        const bool ok = waitUntil(
            [&] {
                if (form_->Timer1->enabled() || form_->oComm->DataLen() > 0) quiet.restart();
                return quiet.elapsed() > 200;
            },
            3000);
        ASSERT_TRUE(ok);
    }
    QString lastReplyEntry() const {
        return QStringLiteral("接收: \r\n") + QString::fromStdString(tdsim::HexText(sim_->lastReply())) +
               QStringLiteral("\r\n");
    }

    std::unique_ptr<tdsim::Zt48Simulator> sim_;
    std::unique_ptr<frmMain> form_;
    td::Connection ticks_;
    int timer1Ticks_ = 0;
};

TEST_F(FrmMainCommandsSimTest, EveryReadShowsTheModulesValueAndLogsTheAnswer) {
    sim_->setBroken(4, true);
    const struct {
        const char* button;
        bool temp_High;
        std::vector<std::pair<QString, QString>> shows;
    } cases[] = {
        {"Command65", false, {{"usart_stop", "1.0"}}},
        {"Command55", false, {{"usart_PS", "NONE"}}},
        {"Command7", false, {{"bt", "9600"}}},
        {"Command20", false, {{"fhGPRSaddr", "1"}}},
        {"Command29", false, {{"random_ID", "14972"}}},  // 0x3A7C
        {"Command30", false, {{"IN_Type", "PT100"}}},
        {"Command9", false, {{"relay_mode", "报警模式"}}},
        {"Command46", false, {{"DACOUT_Type1", "CH3温度"}}},
        {"Command50", false, {{"ADCOUT1_H", "80.0"}}},
        {"Command52", false, {{"ADCOUT1_L", "20.0"}}},
        {"Command41", false, {{"PT_T1", "25.3"}}},
        {"Command43", true, {{"PT_T2", "26.10"}}},
        {"Command2", false, {{"PT_T3", "-5.0"}}},
        {"Command3", true, {{"PT_T4", "错误"}}},
        {"Command45", false, {{"PT_T1", "25.3"}, {"PT_T2", "26.1"}, {"PT_T3", "-5.0"}, {"PT_T4", "错误"}}},
        {"Command45", true, {{"PT_T1", "25.34"}, {"PT_T2", "26.10"}, {"PT_T3", "-5.00"}, {"PT_T4", "错误"}}},
    };
    ASSERT_TRUE(form_->CHx->setListIndex(0));
    ASSERT_TRUE(form_->DACch->setListIndex(2));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + (c.temp_High ? " ticked" : ""));
        form_->temp_High->setChecked(c.temp_High);
        ASSERT_TRUE(pressAndDecode(button(*form_, c.button)));
        for (const auto& [name, text] : c.shows) EXPECT_EQ(shown(*form_, name), text) << name.toStdString();
        EXPECT_TRUE(form_->txtMonitor->Text().endsWith(lastReplyEntry()));
    }
    EXPECT_TRUE(form_->ReplyReceived);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(FrmMainCommandsSimTest, WritesChangeTheModuleAndReadBack) {
    ASSERT_TRUE(form_->CHx->setListIndex(1));
    ASSERT_TRUE(form_->DACch->setListIndex(2));
    const struct {
        const char* button;
        std::function<void(frmMain&)> set;
        std::function<bool(const tdsim::Zt48Simulator&)> took;
    } cases[] = {
        {"Command38", {}, [](const auto& s) { return s.restartCount() == 1; }},
        {"Command27", {}, [](const auto& s) { return s.holding(982) == 1; }},
        {"Command28", {}, [](const auto& s) { return s.holding(982) == 0; }},
        {"Command64", [](frmMain& f) { f.usart_stop->setListIndex(2); },
         [](const auto& s) { return s.holding(8) == 2; }},
        {"Command60", [](frmMain& f) { f.usart_PS->setListIndex(1); },
         [](const auto& s) { return s.holding(9) == 1; }},
        {"Command31", [](frmMain& f) { f.IN_Type->setListIndex(1); },
         [](const auto& s) { return s.holding(221) == 1; }},
        {"Command8", [](frmMain& f) { f.relay_mode->setListIndex(1); },
         [](const auto& s) { return s.holding(902) == 1; }},
        {"Command47", [](frmMain& f) { f.DACOUT_Type1->setListIndex(4); },
         [](const auto& s) { return s.holding(922) == 4; }},
        {"Command53", [](frmMain& f) { f.ADCOUT1_L->setText("-12.5"); },
         [](const auto& s) { return s.holding(962) == 0xFF83; }},
        {"Command51", [](frmMain& f) { f.ADCOUT1_H->setText("12.5"); },
         [](const auto& s) { return s.holding(942) == 125; }},
        {"Command10", [](frmMain& f) { f.TM_User_revise->setText("1.5"); },
         [](const auto& s) { return s.holding(761) == 15; }},
        {"Command21", [](frmMain& f) { f.fhGPRSaddr->setText("7"); },
         [](const auto& s) { return s.holding(30) == 7; }},
    };
    std::uint64_t handled = sim_->requestsHandled();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        if (c.set) c.set(*form_);
        button(*form_, c.button)->click();
        EXPECT_EQ(form_->PendingCommand, 0);
        ASSERT_TRUE(sim_->waitForRequests(++handled, std::chrono::milliseconds(1000)));
        EXPECT_TRUE(c.took(*sim_));
    }
    settle();

    // The fields show what was written; the module now answers at 7.
    form_->Slaveaddr->setText("7");
    const std::pair<const char*, std::pair<QString, QString>> reads[] = {
        {"Command50", {"ADCOUT1_H", "12.5"}},  {"Command52", {"ADCOUT1_L", "-12.5"}},
        {"Command11", {"TM_User_revise", "1.5"}}, {"Command46", {"DACOUT_Type1", "CH4温度"}},
        {"Command20", {"fhGPRSaddr", "7"}},
    };
    for (const auto& [b, field] : reads) {
        SCOPED_TRACE(b);
        ASSERT_TRUE(pressAndDecode(button(*form_, b)));
        EXPECT_EQ(shown(*form_, field.first), field.second);
    }

    // The baud-rate code last: the module leaves 9600 after its reply.
    ASSERT_TRUE(form_->bt->setListIndex(6));
    handled = sim_->requestsHandled();
    form_->Command6->click();
    ASSERT_TRUE(sim_->waitForRequests(handled + 1, std::chrono::milliseconds(1000)));
    EXPECT_EQ(sim_->holding(31), 6);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(FrmMainCommandsSimTest, ExceptionAnswerIsLoggedAndLeavesTheFieldCleared) {
    // No channel chosen: the reads ask for the registers below their blocks,
    // which the module does not have.
    const struct {
        const char* button;
        const char* field;
        const char* cleared;
    } cases[] = {{"Command11", "TM_User_revise", "0"}, {"Command30", "IN_Type", ""}};
    ASSERT_TRUE(form_->IN_Type->setListIndex(1));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(pressAndDecode(button(*form_, c.button)));
        EXPECT_EQ(shown(*form_, c.field), QString::fromUtf8(c.cleared));
        EXPECT_TRUE(form_->txtMonitor->Text().endsWith(QStringLiteral("接收: \r\n01 83 02 C0 F1\r\n")));
    }
    EXPECT_TRUE(form_->ReplyReceived);
}

TEST_F(FrmMainCommandsSimTest, TemperatureIsDecodedWithTheResolutionItWasSentWith) {
    const struct {
        bool sentTicked;
        const char* shows;
    } cases[] = {{false, "25.3"}, {true, "25.34"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentTicked);
        form_->temp_High->setChecked(c.sentTicked);
        const int before = timer1Ticks_;
        form_->Command41->click();
        form_->temp_High->setChecked(!c.sentTicked);  // while the answer is on its way
        ASSERT_TRUE(waitUntil([&] { return timer1Ticks_ > before; }, 2000));
        EXPECT_EQ(form_->PT_T1->Text(), QString::fromUtf8(c.shows));
    }
}

TEST_F(FrmMainCommandsSimTest, AnswerWithABadCrcChangesNothingAndLogsNothing) {
    sim_->setCorruptCrc(true);
    ASSERT_TRUE(pressAndDecode(form_->Command41));
    EXPECT_EQ(form_->PT_T1->Text(), " ");
    EXPECT_FALSE(form_->txtMonitor->Text().contains(QStringLiteral("接收")));
    EXPECT_FALSE(form_->ReplyReceived);
    EXPECT_EQ(form_->oComm->DataLen(), 0);  // taken all the same
}

// The three below run Timer1 at the window's own 300 ms settle, which is
// what they are about.

TEST_F(FrmMainCommandsSimTest, ReadWithNoAnswerLeavesItsFieldClearedAndLogsNothingAfterTheRequest) {
    form_->Timer1->setInterval(300);
    sim_->setSilent(true);
    form_->temp_High->setChecked(false);
    form_->PT_T1->setText("99.9");
    form_->Command41->click();
    ASSERT_TRUE(sim_->waitForRequests(1, std::chrono::milliseconds(1000)));
    const QString log = form_->txtMonitor->Text();
    EXPECT_TRUE(log.endsWith(QStringLiteral("发送: \r\n01 03 00 28 00 01 04 02\r\n")));

    waitUntil([] { return false; }, 800);  // well past the silence and the settle
    EXPECT_EQ(form_->PT_T1->Text(), " ");
    EXPECT_EQ(form_->txtMonitor->Text(), log);
    EXPECT_EQ(timer1Ticks_, 0);
    EXPECT_FALSE(form_->Timer1->enabled());
    EXPECT_EQ(form_->PendingCommand, 22);
    EXPECT_FALSE(form_->ReplyReceived);
}

// Command41 at 0 ms is answered at once; its burst ends (OnComm) 100 to
// 200 ms later (the poll that reads it, then the first poll past 100 ms of
// silence), so Timer1 would decode it at 400 to 500 ms. Command43 at 200 ms
// is answered at once too: its bytes join the first answer's in the serial
// object, and its OnComm, at 300 to 400 ms, restarts Timer1. The one tick
// then finds both answers as one 14-byte block, which is no answer to
// Command43 (nor passes the CRC check). The margin is 200 ms either way.
TEST_F(FrmMainCommandsSimTest, TwoReads200MsApartWhoseAnswersMergeFillNeitherField) {
    form_->Timer1->setInterval(300);
    form_->temp_High->setChecked(false);
    form_->PT_T1->setText("1.0");
    form_->PT_T2->setText("2.0");
    QElapsedTimer t;
    t.start();
    form_->Command41->click();
    ASSERT_TRUE(sim_->waitForRequests(1, std::chrono::milliseconds(150)));
    waitUntil([&] { return t.elapsed() >= 200; }, 1000);
    ASSERT_EQ(timer1Ticks_, 0) << "the first answer was decoded alone";
    form_->Command43->click();
    ASSERT_TRUE(sim_->waitForRequests(2, std::chrono::milliseconds(1000)));

    ASSERT_TRUE(waitUntil([&] { return timer1Ticks_ > 0; }, 2000));
    waitUntil([] { return false; }, 500);  // nothing else comes
    EXPECT_EQ(timer1Ticks_, 1) << "the answers were not one block";
    EXPECT_EQ(form_->PT_T1->Text(), " ");
    EXPECT_EQ(form_->PT_T2->Text(), " ");
    EXPECT_FALSE(form_->txtMonitor->Text().contains(QStringLiteral("接收: ")));
    EXPECT_EQ(form_->PendingCommand, 23);
    EXPECT_FALSE(form_->ReplyReceived);
    EXPECT_EQ(form_->oComm->DataLen(), 0);
}

// A write pressed while a read's answer waits for Timer1 stores code 0: the
// answer is then only logged. The module leaves the write unanswered, so that
// no echo joins the answer.
TEST_F(FrmMainCommandsSimTest, WritePressedBeforeAReadsAnswerIsShownLeavesTheAnswerOnlyLogged) {
    form_->Timer1->setInterval(300);
    form_->temp_High->setChecked(false);
    form_->Command41->click();
    ASSERT_TRUE(sim_->waitForRequests(1, std::chrono::milliseconds(1000)));  // the answer is out
    const QString answer = lastReplyEntry();
    sim_->setSilent(true);
    ASSERT_TRUE(form_->DACch->setListIndex(2));
    form_->Command27->click();
    EXPECT_EQ(form_->PendingCommand, 0);
    ASSERT_TRUE(sim_->waitForRequests(2, std::chrono::milliseconds(1000)));

    ASSERT_TRUE(waitUntil([&] { return timer1Ticks_ > 0; }, 2000));
    EXPECT_EQ(form_->PT_T1->Text(), " ");
    EXPECT_TRUE(form_->txtMonitor->Text().endsWith(answer));
    EXPECT_TRUE(form_->ReplyReceived);
    EXPECT_TRUE(boxes_.empty());
}

}  // namespace
