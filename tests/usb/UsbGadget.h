#pragma once

#include <cstdint>

#include <QByteArray>
#include <QString>

// A USB HID device made with the kernel's configfs gadget interface, with the communicator's
// identity and report descriptor: one 64-byte input and one 64-byte output report, no report
// IDs. Bound to a device controller of dummy_hcd it is a real USB device on the same machine's
// virtual host controller, which the kernel enumerates and binds to usbhid, so that a hidraw
// node appears; its own end is the character device /dev/hidgN.
//
// Needs root, configfs mounted on /sys/kernel/config, and the modules libcomposite, usb_f_hid
// and dummy_hcd. One thread.
class UsbGadget {
public:
    struct Identity {
        QByteArray name = "talvora0"; // the gadget's folder in configfs
        QByteArray controller = "dummy_udc.0";
        uint16_t vendor = 0x04D8;
        uint16_t product = 0x003F;
        QByteArray serial = "KT5-0001";
    };

    explicit UsbGadget(Identity identity);
    // Pulls the device out and removes it from configfs.
    ~UsbGadget();
    UsbGadget(const UsbGadget&) = delete;
    UsbGadget& operator=(const UsbGadget&) = delete;

    // Makes the gadget in configfs, unplugged; a gadget of the same name left by an earlier run
    // is removed first. False with the reason in error.
    bool create(QString& error);
    // Binds the gadget to its controller, which the host side sees as a plug-in, and waits for
    // the gadget's own node. False with the reason in error.
    bool plug(QString& error);
    // Unbinds it: the host side sees the device pulled out.
    bool unplug(QString& error);
    bool plugged() const { return bound; }
    // The gadget's end, /dev/hidgN; valid while plugged in.
    QByteArray node() const { return gadgetNode; }

private:
    QByteArray path(const QByteArray& relative = {}) const;
    void remove();

    Identity id;
    bool created = false;
    bool bound = false; // bound to its controller: plugged in
    QByteArray gadgetNode;
};
