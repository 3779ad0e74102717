#pragma once

#include "Reports.h"

#include <chrono>
#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>

// A simulated Talvora communicator behind a test double of the hidapi C functions
// (hid_enumerate, hid_open_path, hid_read_timeout, hid_write, hid_close...). Linked in place of
// the real hidapi library, it lets the production HID code run against a scriptable device.
//
// The model:
// - Devices are added with a vendor and product, unplugged; hid_enumerate lists the plugged
//   ones in the order they were added. Every plug gives the device a new path, and handles
//   opened before an unplug stay dead: their reads and writes fail, and a read that waits
//   when the device is pulled out fails at once.
// - One settings store serves every device, filled with plausible values, "PW" 907381 (no
//   password) and "VSTR". A get request (code 5) is answered with code 5 and the text
//   key "=" value; a set request (code 4) stores the value and is acknowledged with code 4.
//   Answers come after the chosen latency; they can also be held until the next request
//   arrives (late), never come, or repeat another key.
// - Status reports (codes 200 to 210) and events (code 206) are sent on demand or at a chosen
//   rate while a handle reads.
// - Every report written is recorded in order, and every breach of hidapi's threading rules
//   (see Misuses) is noted.
// - With a node folder (setNodeDir) each plugged device has a hidraw node file there, which the
//   device search watches.
//
// All of it is thread-safe: the reader thread and the UI thread call the hidapi side while a
// test scripts the model. simulator() is the one instance; reset it between tests (SimFixture.h).
class SimCommunicator {
public:
    enum class Answer {
        Normal, // after the latency
        Late,   // held, and sent when the next request arrives, before that request's answer
        Never,  // not at all
    };

    struct Request {
        int device;
        int plugIn;     // which plug-in of the device it reached: 1 for the first, and so on
        Report64 bytes; // the 64 report bytes, without the report-ID byte
        uint8_t code() const { return bytes[0]; }
        QByteArray text() const; // the NUL-terminated text from byte 4
    };

    static constexpr uint16_t CommunicatorVendor = 0x04D8;
    static constexpr uint16_t CommunicatorProduct = 0x003F;

    // No devices, the default settings, normal immediate answers, no rates, no record.
    void reset();

    // Adds an unplugged device; returns its number, counted from 0.
    int addDevice(uint16_t vendorId = CommunicatorVendor, uint16_t productId = CommunicatorProduct);
    void plug(int device = 0);
    void unplug(int device = 0);
    bool isPlugged(int device = 0) const;
    QByteArray pathOf(int device = 0) const;
    int openHandles(int device = 0) const;
    // The device can be opened once but refuses a second handle, as a back end that grants
    // one open per device does: opening for reading works, opening for writing then fails.
    void setSingleOpen(int device, bool singleOpen);
    // The device is listed but refuses to be opened, as a hidraw node without a rule granting
    // the user access does. Changing it changes the node's permissions, as udev granting or
    // taking access does, so that a watching search sees it.
    void setAccessDenied(int device, bool denied);
    // Every write fails while set.
    void setWritesFail(bool fail);
    // Every write throws std::runtime_error while set, as a fault deep inside a request would.
    void setWritesThrow(bool doThrow);
    // The device is pulled out as soon as its answer to the next get of this key has been
    // read, before any later request can reach it; empty: never.
    void setUnplugAfterAnswer(const QByteArray& key);
    // The device is pulled out as soon as its answer to the request-th request (gets and sets
    // alike, counted from 1 since the last clearRequests) has been read, and plugged in again
    // at once: a re-plug quicker than anything that samples the device can see. 0: never.
    void setReplugAfterAnswer(int request);
    // The next read of the device fails, as a passing read error does: the device stays listed,
    // its node stays, and it can be opened again.
    void failNextRead(int device = 0);
    int enumerationCount() const;
    // The next count readings of the device list find no device, as a reading that races a
    // plug-in, or that udev fails, may.
    void missEnumerations(int count);
    // The next reading of the device list plugs the device in just before it returns, and so
    // misses it: as when a device comes while the list is being read.
    void plugAfterNextEnumeration(int device = 0);

    // Gives the devices hidraw nodes in dir, as the kernel gives real ones in /dev: a file
    // "hidraw<n>" appears there when a device is plugged in and goes when it is unplugged. The
    // search then watches dir for node changes, as the program watches /dev. Call before the
    // reader thread starts. Without it (and after reset()) the devices have no nodes and every
    // search reads the device list.
    void setNodeDir(const QString& dir);
    // The device's node while it is plugged in with a node folder set; empty otherwise.
    QString nodeOf(int device = 0) const;

    void setValue(const QByteArray& key, const QByteArray& value);
    QByteArray value(const QByteArray& key) const;

    void setLatency(std::chrono::microseconds latency);
    // How long each write blocks before the device has taken the report.
    void setWriteTime(std::chrono::microseconds writeTime);
    void setAnswer(Answer answer);
    // Get replies repeat this key, with its value, instead of the key asked for; empty: the
    // key asked for.
    void setReplyKey(const QByteArray& key);
    // Get and set requests of this key are taken but never answered, as by a device that does
    // not know the key; empty: every key is answered.
    void setIgnoredKey(const QByteArray& key);
    // Set requests of this key are taken but neither stored nor answered; its gets are
    // answered. Empty: none.
    void setIgnoredSetKey(const QByteArray& key);

    // Queued for reading at once (dropped while the device is unplugged).
    void sendReport(const Report64& report, int device = 0);
    void sendStatus(uint8_t code, const QByteArray& text, int device = 0);
    void sendEvent(const QByteArray& text, int device = 0);
    // While a handle of the device reads: one status report every interval, in turn through
    // the codes 200 to 210 other than 201 and 206, and one event ("Event 1", "Event 2"...)
    // every eventInterval. Zero turns a rate off.
    void setStatusRate(std::chrono::milliseconds interval);
    void setEventRate(std::chrono::milliseconds eventInterval);

    std::vector<Request> requests() const;
    void clearRequests();

    // Every breach of hidapi's threading rules seen since the last reset(): two threads inside
    // one handle at once, a handle used after hid_close, or two threads enumerating, opening
    // or closing at once.
    QList<QByteArray> misuses() const;

private:
    SimCommunicator();
    friend SimCommunicator& simulator();
};

SimCommunicator& simulator();
