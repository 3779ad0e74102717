#include "UsbGadget.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

#include <QDir>
#include <QFile>

namespace {

const QByteArray GadgetRoot = "/sys/kernel/config/usb_gadget/";
const QByteArray Function = "functions/hid.usb0";
const QByteArray Configuration = "configs/c.1";

// The communicator's report descriptor: vendor-defined usage page 0xFF00, one application
// collection with a 64-byte input report and a 64-byte output report of 8-bit values.
const QByteArray ReportDescriptor =
    QByteArray::fromHex("0600FF0901A10115002600FF7508954009018102954009019102C0");

// How long the gadget's node may take to appear after a plug-in: devtmpfs makes it
// asynchronously, and an emulated machine is slow.
constexpr std::chrono::seconds NodeWait{10};

QString Failed(const QByteArray& what) {
    return QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

bool WriteText(const QByteArray& path, const QByteArray& text, QString& error) {
    QFile file(QString::fromLocal8Bit(path));
    // configfs takes each attribute in one write.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        file.write(text) != text.size()) {
        error = QStringLiteral("cannot write %1: %2")
                    .arg(QString::fromLocal8Bit(path), file.errorString());
        return false;
    }
    return true;
}

bool MakeFolder(const QByteArray& path, QString& error) {
    if (mkdir(path.constData(), 0755) == 0 || errno == EEXIST)
        return true;
    error = Failed("cannot make " + path);
    return false;
}

QByteArray Hex(uint16_t value) {
    return "0x" + QByteArray::number(value, 16).rightJustified(4, '0');
}

} // namespace

UsbGadget::UsbGadget(Identity identity) : id(std::move(identity)) {}

UsbGadget::~UsbGadget() {
    if (created)
        Remove();
}

QByteArray UsbGadget::Path(const QByteArray& relative) const {
    return GadgetRoot + id.Name + (relative.isEmpty() ? QByteArray() : "/" + relative);
}

bool UsbGadget::Create(QString& error) {
    if (!QFile::exists(QString::fromLocal8Bit(GadgetRoot))) {
        error = QStringLiteral("no %1: configfs is not mounted or libcomposite not loaded")
                    .arg(QString::fromLocal8Bit(GadgetRoot));
        return false;
    }
    // A gadget of this name left by an earlier run, bound or not, goes first.
    Remove();
    created = true;
    const QByteArray strings = "strings/0x409";
    const bool made =
        MakeFolder(Path(), error) && WriteText(Path("idVendor"), Hex(id.Vendor), error) &&
        WriteText(Path("idProduct"), Hex(id.Product), error) &&
        WriteText(Path("bcdDevice"), "0x0214", error) &&
        WriteText(Path("bcdUSB"), "0x0200", error) && MakeFolder(Path(strings), error) &&
        WriteText(Path(strings + "/manufacturer"), "Talvora", error) &&
        WriteText(Path(strings + "/product"), "GPRS communicator", error) &&
        WriteText(Path(strings + "/serialnumber"), id.Serial, error) &&
        MakeFolder(Path(Function), error) && WriteText(Path(Function + "/protocol"), "0", error) &&
        WriteText(Path(Function + "/subclass"), "0", error) &&
        WriteText(Path(Function + "/report_length"), "64", error) &&
        WriteText(Path(Function + "/report_desc"), ReportDescriptor, error) &&
        MakeFolder(Path(Configuration), error) &&
        MakeFolder(Path(Configuration + "/" + strings), error) &&
        WriteText(Path(Configuration + "/" + strings + "/configuration"), "HID", error) &&
        WriteText(Path(Configuration + "/MaxPower"), "100", error);
    if (!made)
        return false;
    if (symlink(Path(Function).constData(), Path(Configuration + "/hid.usb0").constData()) != 0 &&
        errno != EEXIST) {
        error = Failed("cannot link the HID function into the configuration");
        return false;
    }
    return true;
}

bool UsbGadget::Plug(QString& error) {
    if (plugged)
        return true;
    // The function's device number, to tell its node from another gadget's.
    QFile dev(QString::fromLocal8Bit(Path(Function + "/dev")));
    if (!dev.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the HID function's device number");
        return false;
    }
    const QList<QByteArray> numbers = dev.readAll().trimmed().split(':');
    const dev_t number = makedev(numbers.value(0).toUInt(), numbers.value(1).toUInt());
    if (!WriteText(Path("UDC"), id.Controller, error))
        return false;
    plugged = true;
    const auto until = std::chrono::steady_clock::now() + NodeWait;
    while (std::chrono::steady_clock::now() < until) {
        for (const QString& name :
             QDir(QStringLiteral("/dev")).entryList({QStringLiteral("hidg*")}, QDir::System)) {
            const QByteArray path = "/dev/" + name.toLocal8Bit();
            struct stat status {};
            if (stat(path.constData(), &status) == 0 && S_ISCHR(status.st_mode) &&
                status.st_rdev == number) {
                node = path;
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    error = QStringLiteral("the gadget's /dev/hidg node did not appear after the plug-in");
    return false;
}

bool UsbGadget::Unplug(QString& error) {
    if (!plugged)
        return true;
    plugged = false;
    node.clear();
    // An empty line unbinds the gadget from its controller.
    return WriteText(Path("UDC"), "\n", error);
}

void UsbGadget::Remove() {
    // Unbound first, then taken apart from the inside out, as configfs wants it; whatever is
    // not there is left alone.
    if (QFile::exists(QString::fromLocal8Bit(Path("UDC")))) {
        QString ignored;
        WriteText(Path("UDC"), "\n", ignored);
    }
    plugged = false;
    node.clear();
    const QByteArray strings = "strings/0x409";
    unlink(Path(Configuration + "/hid.usb0").constData());
    for (const QByteArray& folder :
         {Configuration + "/" + strings, Configuration, Function, strings, QByteArray()})
        rmdir(Path(folder).constData());
    created = false;
}
