// Connect, Disconnect and Properties List on the real frame against qzsim, the address, range and
// configuration dialogs while connected, and the probe-sharing handshake wired into the frame.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/checkbox.h>
#include <wx/propgrid/manager.h>
#include <wx/textctrl.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "gui/core/zorvek_settings.h"
#include "gui/frame/window/address_dialogs.h"
#include "gui/frame/window/command_ids.h"
#include "gui/frame/window/config_dialog.h"
#include "gui/frame/window/main_frame.h"
#include "gui/frame/window/properties_pane.h"
#include "gui/probesession/frame_globals.h"
#include "gui/probesession/probe_gate.h"
#include "gui_bench.h"
#include "sim/testing/hang_guard.h"
#include "targets/target_globals.h"

namespace qz::gui::testing {
namespace {

std::vector<std::string> Since(GuiSession& gui, size_t mark) {
    const std::vector<std::string> lines = gui.OutputLines();
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(std::min(mark, lines.size())),
                                    lines.end());
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string Mcu(CMainFrame& frame, int item) {
    return frame.Properties().PropertyValue(kGroupMcu, item);
}

// A listening socket on 127.0.0.1 at a free port; its port in `port`.
int LoopbackListener(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0)
        return -1;
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// A client of the window's server; its receives give up after the hang guard, so a request
// that never comes fails the test instead of holding it.
int ConnectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto guard = std::chrono::duration_cast<std::chrono::seconds>(qz::testing::HangGuard());
    const timeval bound{static_cast<time_t>(guard.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The console side of one exchange in a thread of its own while the window's loop runs.
struct Peer {
    std::atomic<int> received{-1};
    std::thread thread;
    void Ask(int fd, uint8_t request) {
        thread = std::thread([this, fd, request] {
            uint8_t byte = request;
            uint8_t answer = 0;
            if (::send(fd, &byte, 1, MSG_NOSIGNAL) == 1 && ::recv(fd, &answer, 1, 0) == 1)
                received = answer;
            else
                received = 0x100;
        });
    }
    // Answers the window's next request with `answer`; `received` is the request byte.
    void Answer(int fd, uint8_t answer) {
        thread = std::thread([this, fd, answer] {
            uint8_t request = 0;
            if (::recv(fd, &request, 1, 0) == 1) {
                received = request;
                uint8_t byte = answer;
                ::send(fd, &byte, 1, MSG_NOSIGNAL);
            }
        });
    }
    void Join() {
        if (thread.joinable())
            thread.join();
    }
};

constexpr const char* kChip64 = R"({"probes": [{"transport": "bulk", "serial": "Z1",
                                    "target": {"part": "QZ3201C064", "wire": "swd"}}]})";

void ConnectedDialogs(GuiSession& gui, CMainFrame& frame) {
    uint32_t address = 0;
    CAddressDlg addressDialog(&frame, address);
    EXPECT_EQ(addressDialog.GetTitle(), "Enter Programming Address");
    EXPECT_EQ(addressDialog.StartEdit().GetValue(), "8000000");
    addressDialog.StartEdit().SetValue("30000000");
    gui.ClearDialogs();
    EXPECT_FALSE(addressDialog.Submit()) << "the dialog stays open";
    EXPECT_EQ(gui.BoxTexts(), std::vector<std::string>{"Please input a valid address!"});
    EXPECT_EQ(address, 0u);
    addressDialog.StartEdit().SetValue("1FFFF800");
    EXPECT_TRUE(addressDialog.Submit());
    EXPECT_EQ(address, 0x1FFFF800u);

    uint32_t start = 0;
    uint32_t end = 0;
    CSetAddressRangeDlg range(&frame, start, end);
    EXPECT_EQ(range.StartEdit().GetValue(), "8000000");
    EXPECT_EQ(range.EndEdit().GetValue(), "800FFFF");
    range.EndEdit().SetValue("7000000");
    gui.ClearDialogs();
    EXPECT_FALSE(range.Submit());
    EXPECT_EQ(gui.BoxTexts(), std::vector<std::string>{"Please input ending address!"});
    EXPECT_EQ(start, 0u);
    range.StartEdit().SetValue("");
    range.EndEdit().SetValue("800FFFF");
    gui.ClearDialogs();
    EXPECT_TRUE(range.Submit());
    EXPECT_EQ(gui.BoxTexts(), std::vector<std::string>{"Please input starting address!"});
    EXPECT_EQ(start, 0u) << "the view's start stays 0";
    EXPECT_EQ(end, 0x0800FFFFu);

    // The configuration: a refused limit changes nothing, in memory or in QZConfig.ini.
    ZorvekSettings& settings = *g_settings;
    settings.SNAddress = 0x80000000;
    settings.SaveSettings();
    const std::string saved = gui.ReadSettings();
    {
        CZorvekConfigDlg config(&frame, settings);
        EXPECT_EQ(config.GetTitle(), "Zorvek Configuration");
        EXPECT_EQ(config.Edit(kIdSnAddress).GetValue(), "80000000");
        config.Check(kIdLimitFlag).SetValue(true);
        config.Check(kIdOfflineSecure).SetValue(true);
        for (const char* limit : {"", "0", "50001"}) {
            config.Edit(kIdLimitValue).SetValue(limit);
            gui.ClearDialogs();
            EXPECT_FALSE(config.Submit()) << limit;
        }
        EXPECT_EQ(gui.BoxTexts(),
                  std::vector<std::string>{"Programming limit count should be less than or equal to 50000!"});
        EXPECT_EQ(settings.OfflineDownloadLimitFlag, 0);
        EXPECT_EQ(settings.OfflineReadProtect, 0);
        EXPECT_EQ(gui.ReadSettings(), saved);
        // Cancel: nothing taken over.
    }
    EXPECT_EQ(settings.OfflineReadProtect, 0);
    EXPECT_EQ(gui.ReadSettings(), saved);
    {
        CZorvekConfigDlg config(&frame, settings);
        config.Edit(kIdNextSn).SetValue("99999999999");
        EXPECT_TRUE(config.Submit());
    }
    EXPECT_EQ(settings.SNAddress, 0x80000000u) << "an address of 0x80000000 or above survives OK";
    EXPECT_EQ(settings.NextSN, 0xFFFFFFFFu);
}

void Handshake(GuiSession& gui, CMainFrame& frame) {
    ASSERT_NE(g_probeShareThread, nullptr);
    g_probeShareThread->answerTimeoutMs = 3000;
    uint16_t port = 0;
    const int listener = LoopbackListener(port);
    ASSERT_GE(listener, 0);
    ASSERT_TRUE(g_probeShareThread->Start(listener));
    const int client = ConnectTo(port);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(gui.PumpUntil([] { return g_probeShareLink->Connected != 0; }));
    // The accept's line, written before the link counts as connected, reaches the pane from the
    // standard-output reader's thread: in before any mark below is taken.
    ASSERT_TRUE(gui.PumpUntil([&] { return Contains(gui.OutputLines(), "Accept client IP:[127.0.0.1]"); }));

    // Holding a target and idle: the window pauses its connection (which keeps the probe open
    // here) on its own thread.
    ASSERT_EQ(g_probeShareState, 2);
    Peer peer;
    peer.Ask(client, 0x02);
    ASSERT_TRUE(gui.PumpUntil([&] { return peer.received != -1; }));
    peer.Join();
    EXPECT_EQ(peer.received, 0x04);
    EXPECT_NE(TargetConnectState, 0);
    // A command running: Busy.
    g_idle = 0;
    Peer busy;
    busy.Ask(client, 0x02);
    ASSERT_TRUE(gui.PumpUntil([&] { return busy.received != -1; }));
    busy.Join();
    EXPECT_EQ(busy.received, 0x05);
    g_idle = 1;

    // The gate asks the peer: Busy refuses the command.
    Peer refusing;
    refusing.Answer(client, 0x05);
    const size_t mark = gui.OutputLines().size();
    frame.DispatchCommand(kIdTargetDisconnect);
    refusing.Join();
    EXPECT_EQ(refusing.received, 0x01);
    // Written to standard output, and shown in the output pane as well: the pane gets it from
    // the standard-output reader's thread, so it may come after the command has returned.
    gui.PumpUntil([&] { return !Since(gui, mark).empty(); });
    EXPECT_EQ(Since(gui, mark), std::vector<std::string>{
                                    "Another application may be using the Zorvek. Please try again later."});
    EXPECT_NE(TargetConnectState, 0);

    // The close passes the gate too: a silent peer lets it go on after the bound (shortened here;
    // the unit tests keep the 3 s). Then the close shuts the connection down and joins the thread.
    g_probeShareThread->answerTimeoutMs = 100;
    gui.Close();
    EXPECT_EQ(g_probeShareThread, nullptr);
    uint8_t byte = 0;
    EXPECT_EQ(::recv(client, &byte, 1, 0), 1);
    EXPECT_EQ(byte, 0x01);
    EXPECT_EQ(::recv(client, &byte, 1, 0), 0) << "the window's side is closed";
    ::close(client);
}

// A probe listed but whose device node this user may not open (no udev rule yet): the connect's
// failure names the node and the rule that the install provides.
TEST(ConnectCommands, AProbeThatMayNotBeOpenedNamesItsNodeAndTheRule) {
    GuiSession gui;
    gui.StartSimulator(R"({"probes": [{"transport": "hid", "serial": "H1", "faults": {"openFails": true},
                                       "target": {"part": "QZ3201C064", "wire": "swd"}}]})");
    CMainFrame& frame = gui.Start();
    const size_t mark = gui.OutputLines().size();
    ::testing::internal::CaptureStdout();
    frame.DispatchCommand(kIdTargetConnect);
    ::testing::internal::GetCapturedStdout();
    const std::vector<std::string> lines = Since(gui, mark);
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "Connection failed!");
    EXPECT_EQ(lines[1].rfind("Permission denied on the probe's device node vusb:", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("install the udev rule 70-zorvek-probe.rules"), std::string::npos) << lines[1];
}

TEST(ConnectCommands, ConnectDialogsDisconnectAndHandshakeOnA64KbChip) {
    GuiSession gui;
    gui.StartSimulator(kChip64);
    CMainFrame& frame = gui.Start();
    size_t mark = gui.OutputLines().size();
    gui.PressKey(WXK_F2);
    std::vector<std::string> lines = Since(gui, mark);
    ASSERT_GE(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "Connection successful!");
    EXPECT_EQ(lines[1], "Getting option bytes successfully!");
    EXPECT_EQ(lines[2].size(), 48u);
    EXPECT_EQ(lines[2].back(), ' ');
    EXPECT_EQ(Mcu(frame, 0), "QZ3201C064");
    EXPECT_EQ(Mcu(frame, 2), "Little Endian");
    EXPECT_EQ(Mcu(frame, 7), "20KB");
    EXPECT_EQ(frame.Properties().PropertyValue(kGroupFlash, 0), "64KB");
    EXPECT_EQ(frame.Properties().PropertyValue(kGroupFlash, 1), "0x8000000");
    EXPECT_NE(Mcu(frame, 8), "Unknown") << "the chip's UID";
    EXPECT_EQ(frame.Properties().PropertyOptions(kGroupMcu, 1), std::vector<std::string>{"0(core)"});
    for (int32_t id : {kIdTargetProgram, kIdTargetMassErase, kIdTargetDisconnect})
        EXPECT_TRUE(gui.MenuItemEnabled(id)) << id;
    EXPECT_FALSE(gui.MenuItemEnabled(kIdTargetConnect));

    // No peer: every gated command proceeds, noting whether a target is held (Check Blank here).
    g_probeShareState = 0;
    mark = gui.OutputLines().size();
    frame.DispatchCommand(kIdTargetCheckBlank);
    EXPECT_EQ(g_probeShareState, 2);
    lines = Since(gui, mark);
    EXPECT_TRUE(Contains(lines, "Flash is blank.")) << ::testing::PrintToString(lines);

    ConnectedDialogs(gui, frame);

    mark = gui.OutputLines().size();
    frame.DispatchCommand(kIdTargetDisconnect);
    EXPECT_EQ(Since(gui, mark), std::vector<std::string>{"Disconnection successful!"});
    EXPECT_EQ(TargetConnectState, 0);
    EXPECT_EQ(frame.Properties().PropertyValue(kGroupFlash, 0), "64KB") << "the pane keeps its values";
    frame.DispatchCommand(kIdRefreshPropertiesList);
    EXPECT_EQ(g_probeShareState, 0);

    frame.DispatchCommand(kIdTargetConnect);
    ASSERT_NE(TargetConnectState, 0);
    EXPECT_EQ(RequestProbeAccess(), 1);
    Handshake(gui, frame);
}

// A connect that fails leaves no earlier chip in MCU Info and Flash Info (the part number and the
// access port stay: the user's choice for the next connect); a disconnect keeps the chip's values.
// A firmware version the probe answers as all ones (nothing written) reads "Unknown".
TEST(ConnectCommands, AFailedConnectShowsNoEarlierChipAndAnUnreadVersionIsUnknown) {
    GuiSession gui;
    gui.StartSimulator(R"({"probes": [
      {"transport": "bulk", "serial": "GOOD", "vendorCommands": {"firmwareVersion": 4294967295},
       "target": {"part": "QZ3201C064", "wire": "swd"}},
      {"transport": "bulk", "serial": "MUTE", "target": {"part": "QZ3201C064", "swj": false}}
    ]})");
    CMainFrame& frame = gui.Start();
    CPropertiesWnd& pane = frame.Properties();
    pane.ApplyChange(kGroupDevice, kItemConnect, "GOOD");
    frame.DispatchCommand(kIdRefreshPropertiesList);
    EXPECT_EQ(pane.PropertyValue(kGroupDevice, kItemFirmwareVersion), "Unknown");

    frame.DispatchCommand(kIdTargetConnect);
    ASSERT_NE(TargetConnectState, 0);
    EXPECT_EQ(Mcu(frame, 7), "20KB");
    frame.DispatchCommand(kIdTargetDisconnect);
    EXPECT_EQ(pane.PropertyValue(kGroupFlash, 0), "64KB") << "a disconnect keeps the chip's values";

    pane.ApplyChange(kGroupDevice, kItemConnect, "MUTE");
    const size_t mark = gui.OutputLines().size();
    frame.DispatchCommand(kIdTargetConnect);
    ASSERT_EQ(TargetConnectState, 0);
    EXPECT_TRUE(Contains(Since(gui, mark), kConnectionFailed)) << ::testing::PrintToString(Since(gui, mark));
    for (int item = 2; item <= 8; ++item)
        EXPECT_EQ(Mcu(frame, item), "Unknown") << "MCU Info item " << item;
    EXPECT_EQ(pane.PropertyValue(kGroupFlash, 0), "Unknown");
    EXPECT_EQ(pane.PropertyValue(kGroupFlash, 1), "Unknown");
    EXPECT_EQ(Mcu(frame, 0), "QZ3201C064") << "the part number stays for the next connect";
}

// Every chip a connect must handle besides the plain one, each behind a probe of its own, in one
// started frame: the pane's "Connect" chooses the probe.
constexpr const char* kChips = R"({"probes": [
  {"transport": "bulk", "serial": "UNKNOWN", "target": {"part": "QZ3201C064", "wire": "swd", "idWords": [0, 0]}},
  {"transport": "bulk", "serial": "NOPART", "target": {"part": "QZ3201C064", "wire": "swd", "idWords": [0, 0],
     "cpuid": "0x410CC601"}},
  {"transport": "bulk", "serial": "S14", "target": {"part": "QZ32100C128", "wire": "swd"}},
  {"transport": "bulk", "serial": "WP", "target": {"part": "QZ3201C064", "wire": "swd",
     "optionBytes": [165, 90, 255, 0, 255, 0, 255, 0, 254, 1, 255, 0, 255, 0, 255, 0]}},
  {"transport": "bulk", "serial": "RP", "target": {"part": "QZ3201C064", "wire": "swd",
     "optionBytes": [0, 255, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0]}},
  {"transport": "bulk", "serial": "APS", "target": {"part": "QZ3201C064", "wire": "swd",
     "aps": [{"index": 0}, {"index": 2, "kind": "other", "idr": "0x14770005"}, {"index": 4, "kind": "mem"}]}},
  {"transport": "bulk", "serial": "FOREIGN", "faults": {"productIdWhileOpen": "0x1234"},
     "target": {"part": "QZ3201C064", "wire": "swd"}},
  {"transport": "bulk", "serial": "RV501", "target": {"part": "QZ32501C128", "swj": false,
     "jtagChain": [{"riscvDtm": true, "idcode": "0x1E100C5B"}]}},
  {"transport": "bulk", "serial": "RV103", "target": {"part": "QZ32103R512", "swj": false,
     "jtagChain": [{"riscvDtm": true, "idcode": "0x1E200A6D"}]}}
]})";

struct ConnectRun {
    std::vector<std::string> lines;
    std::vector<std::string> boxes;
};

ConnectRun ConnectWith(GuiSession& gui, CMainFrame& frame, const std::string& serial) {
    if (TargetConnectState != 0)
        frame.DispatchCommand(kIdTargetDisconnect);
    frame.Properties().ApplyChange(kGroupDevice, kItemConnect, serial);
    gui.ClearDialogs();
    const size_t mark = gui.OutputLines().size();
    frame.DispatchCommand(kIdTargetConnect);
    return ConnectRun{Since(gui, mark), gui.BoxTexts()};
}

// Chooses a part number in the pane's "MCU Part No." as the user does: through the grid, which
// reports the change.
void ChoosePartNo(CMainFrame& frame, const std::string& partNo) {
    wxPropertyGridManager& grid = frame.Properties().Grid();
    wxPGProperty* property = grid.GetPropertyByLabel("MCU Part No.");
    ASSERT_NE(property, nullptr);
    ASSERT_TRUE(grid.GetGrid()->ChangePropertyValue(property, wxVariant(wxString::FromUTF8(partNo))));
}

TEST(ConnectCommands, ChipsThatNeedMoreThanThePlainConnect) {
    GuiSession gui;
    gui.StartSimulator(kChips, /*trace=*/true);
    CMainFrame& frame = gui.Start();
    const std::vector<std::string> failedBox{
        "Can not match the MCU Part No.! You can choose the right MCU Part No.."};

    // Unknown by its identification words: the core type stands in, with its notice; a part
    // number chosen in the pane recognises it without one.
    ConnectRun run = ConnectWith(gui, frame, "UNKNOWN");
    EXPECT_EQ(run.boxes,
              std::vector<std::string>{"The target MCU can not be recognized. But this software treats "
                                       "it as QZ3201C064 to continue work."});
    EXPECT_TRUE(Contains(run.lines, "Connection successful!")) << ::testing::PrintToString(run.lines);
    frame.Properties().ApplyChange(kGroupMcu, 0, "QZ3201C064");
    run = ConnectWith(gui, frame, "UNKNOWN");
    EXPECT_TRUE(run.boxes.empty()) << ::testing::PrintToString(run.boxes);
    EXPECT_TRUE(Contains(run.lines, "Connection successful!")) << ::testing::PrintToString(run.lines);
    EXPECT_NE(TargetConnectState, 0);
    frame.DispatchCommand(kIdTargetDisconnect);
    frame.Properties().ApplyChange(kGroupMcu, 0, "");

    // Unknown by its identification words and by its core type (a Cortex-M0+): the failed
    // recognition's box and line, nothing connected; then the user chooses its part number in the
    // pane and connects.
    run = ConnectWith(gui, frame, "NOPART");
    EXPECT_EQ(run.lines, std::vector<std::string>{"Can not match the MCU Part No.!"});
    EXPECT_EQ(run.boxes, failedBox);
    EXPECT_EQ(TargetConnectState, 0);
    EXPECT_TRUE(gui.MenuItemEnabled(kIdTargetConnect));
    EXPECT_FALSE(gui.MenuItemEnabled(kIdTargetProgram));
    const std::vector<std::string> partNos = frame.Properties().PropertyOptions(kGroupMcu, 0);
    ASSERT_TRUE(Contains(partNos, "QZ3201C064")) << "the pane offers the part numbers";
    ChoosePartNo(frame, "QZ3201C064");
    EXPECT_STREQ(SelectedPartNo.GetText(), "QZ3201C064");
    run = ConnectWith(gui, frame, "NOPART");
    EXPECT_TRUE(run.boxes.empty()) << ::testing::PrintToString(run.boxes);
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines[0], "Connection successful!") << ::testing::PrintToString(run.lines);
    EXPECT_NE(TargetConnectState, 0);
    EXPECT_EQ(Mcu(frame, 0), "QZ3201C064");
    EXPECT_EQ(Mcu(frame, 3), "0x410CC601") << "the CPUID as the chip shows it";
    EXPECT_TRUE(gui.MenuItemEnabled(kIdTargetProgram));
    frame.DispatchCommand(kIdTargetDisconnect);
    ChoosePartNo(frame, "");

    // A series no class drives: recognised, then ended as a failed recognition on a plain object.
    run = ConnectWith(gui, frame, "S14");
    const std::vector<std::string> unsupported{"The series of QZ32100C128 is not supported."};
    EXPECT_EQ(run.lines, unsupported) << "no success line, and the series named";
    EXPECT_EQ(run.boxes, unsupported);
    EXPECT_EQ(TargetConnectState, 0);
    ASSERT_NE(CurrentTarget, nullptr);
    EXPECT_EQ(typeid(*CurrentTarget), typeid(QZ32MCU));
    EXPECT_TRUE(gui.MenuItemEnabled(kIdTargetConnect));
    {
        // The probe is closed again: the simulator's last word on its handles is a close.
        const std::string trace = gui.SimulatorTrace();
        const size_t closed = trace.rfind("serial=\"S14\" bulk NOTE device closed");
        const size_t opened = trace.rfind("serial=\"S14\" bulk NOTE device opened");
        ASSERT_NE(opened, std::string::npos);
        ASSERT_NE(closed, std::string::npos);
        EXPECT_GT(closed, opened);
    }

    run = ConnectWith(gui, frame, "WP");
    EXPECT_TRUE(Contains(run.lines, "The chip is write protected!")) << ::testing::PrintToString(run.lines);
    run = ConnectWith(gui, frame, "RP");
    EXPECT_TRUE(Contains(run.lines, "Connection successful!")) << ::testing::PrintToString(run.lines);
    EXPECT_EQ(Mcu(frame, 8), "Unknown");

    // Ports at sparse numbers: every port up to the last one found.
    run = ConnectWith(gui, frame, "APS");
    EXPECT_EQ(frame.Properties().PropertyOptions(kGroupMcu, 1),
              (std::vector<std::string>{"0(core)", "2", "4(core)"}));
    const std::string chosen = Mcu(frame, 1);
    EXPECT_EQ(chosen, std::to_string(SelectedAP));
    // A port that is no memory port is refused: the previous number comes back.
    frame.Properties().ApplyChange(kGroupMcu, 1, "2");
    EXPECT_EQ(Mcu(frame, 1), chosen);
    // Another memory port is selected: its CPUID is read through it.
    const int32_t other = SelectedAP == 4 ? 0 : 4;
    frame.Properties().ApplyChange(kGroupMcu, 1, std::to_string(other) + "(core)");
    EXPECT_EQ(SelectedAP, other);
    EXPECT_EQ(Mcu(frame, 1), std::to_string(other));
    EXPECT_EQ(Mcu(frame, 3).rfind("0x41", 0), 0u) << Mcu(frame, 3);
    EXPECT_EQ(Mcu(frame, 5), "0x24770011") << "both memory ports have the default IDR";

    run = ConnectWith(gui, frame, "FOREIGN");
    EXPECT_EQ(run.boxes, std::vector<std::string>{"Fail to detect Zorvek."});
    EXPECT_TRUE(Contains(run.lines, "Connection successful!")) << ::testing::PrintToString(run.lines);
    EXPECT_NE(TargetConnectState, 0);

    // RISC-V cores on SWD, the default interface: nothing answers, and the failure says which
    // wire they answer on and where to choose it.
    for (const char* serial : {"RV501", "RV103"}) {
        run = ConnectWith(gui, frame, serial);
        EXPECT_EQ(run.lines,
                  (std::vector<std::string>{
                      "Connection failed!",
                      "Nothing answered on SWD. The RISC-V parts answer only on JTAG: choose JTAG as the "
                      "Device Interface in the Properties pane and connect again."}))
            << serial;
        EXPECT_EQ(TargetConnectState, 0) << serial;
    }

    // RISC-V cores after an Arm chip: no access port listed, CPU ID and AP ID unknown.
    frame.Properties().ApplyChange(kGroupDevice, kItemDeviceInterface, "JTAG");
    for (const char* serial : {"RV501", "RV103"}) {
        run = ConnectWith(gui, frame, serial);
        EXPECT_TRUE(Contains(run.lines, "Connection successful!"))
            << serial << ::testing::PrintToString(run.lines);
        EXPECT_NE(TargetConnectState, 0) << serial;
        EXPECT_NE(CurrentTarget->CoreKind, 0) << serial;
        EXPECT_TRUE(frame.Properties().PropertyOptions(kGroupMcu, 1).empty()) << serial;
        EXPECT_EQ(Mcu(frame, 3), "Unknown") << serial;
        EXPECT_EQ(Mcu(frame, 5), "Unknown") << serial;
    }
    frame.DispatchCommand(kIdTargetDisconnect);
}

}  // namespace
}  // namespace qz::gui::testing
