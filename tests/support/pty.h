// Pseudo-terminal pairs linked as COMn in a temporary port folder.
//
//   PortDir dir;                        // a fresh folder; sets THERMODESK_PORTS
//   PtyPair& com3 = dir.addPty(3);      // COM3 -> the pty's slave side
//   com3.writePeer({0x01, 0x03});       // bytes the console will read
//   auto got = com3.readPeer(8, 500);   // bytes the console wrote
//
// The console opens the slave side through the port map; the test holds the
// master side ("the peer"). Nothing here touches a real serial device.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace tdtest {

class PtyPair {
public:
    PtyPair();                 // opens a master/slave pair; throws on failure
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slavePath() const { return slavePath_; }
    int masterFd() const { return master_; }
    // A descriptor of the slave side held by the pair (no lock on it): shows
    // the line settings the console made.
    int slaveFd() const { return slaveKeep_; }

    // Writes every byte to the master side.
    void writePeer(const td::ByteFrame& bytes);
    // Reads from the master side until n bytes arrived or timeoutMs passed.
    td::ByteFrame readPeer(std::size_t n, int timeoutMs);
    // Closes the master side: the peer goes away.
    void closePeer();
    // Bytes waiting unread in the slave side's input queue, or -1.
    int queuedInput() const;
    // Waits until at least n bytes wait in the slave side's input queue.
    bool waitQueued(int n, int timeoutMs) const;
    // Reads, through the held slave descriptor, what waits in the input
    // queue: at most n bytes, no waiting.
    td::ByteFrame readHeld(std::size_t n);
    // The device's exclusive-use flag (TIOCGEXCL): 1 set, 0 clear, -1 unknown.
    int exclusiveFlag() const;
    // The name of the device's UUCP lock file: "LCK..pts_N".
    std::string lockFileName() const;

private:
    int master_ = -1;
    int slaveKeep_ = -1;  // keeps the slave side from hanging up between opens
    std::string slavePath_;
};

class PortDir {
public:
    // Makes a temporary folder and points THERMODESK_PORTS at it (the old
    // value comes back when the PortDir goes).
    PortDir();
    ~PortDir();
    PortDir(const PortDir&) = delete;
    PortDir& operator=(const PortDir&) = delete;

    const std::string& path() const { return path_; }
    // A new pty linked as COMn.
    PtyPair& addPty(int n);
    // Links COMn to an arbitrary target (a dangling link, say).
    void link(int n, const std::string& target);

private:
    std::string path_;
    std::string oldEnv_;
    bool hadEnv_ = false;
    std::vector<std::unique_ptr<PtyPair>> ptys_;
};

// A temporary folder (a lock folder, say), removed with the files in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    // Writes a file of the folder with exactly this text.
    void writeFile(const std::string& name, const std::string& text) const;
    // The text of a file of the folder; "" with exists false when it is not there.
    std::string readFile(const std::string& name, bool* exists = nullptr) const;
    bool has(const std::string& name) const;

private:
    std::string path_;
};

// A lock file's text in HDB form: the pid as ten decimal characters, newline.
std::string HdbLockText(pid_t pid);

// A child process that lives until this object goes (a lock holder, say).
class LiveProcess {
public:
    LiveProcess();
    ~LiveProcess();
    LiveProcess(const LiveProcess&) = delete;
    LiveProcess& operator=(const LiveProcess&) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int wake_ = -1;
};

// The pid of a process that has ended (a stale lock's holder).
pid_t EndedProcessId();

}  // namespace tdtest
