/*
 * Builds, plugs, unplugs and takes apart a USB HID gadget through configfs attribute files. create
 * first clears any gadget of the same name, then writes the descriptor fields, English strings,
 * the HID function and one configuration, and links the function into the configuration. plug
 * writes the controller name to UDC and polls /dev for the hidg node whose device number matches
 * the function's. unplug and remove write a newline to UDC. The created and bound flags decide
 * what plug, unplug and the destructor do, so create has to run before plug.
 */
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

// The trailing slash lets path() append the gadget name directly.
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

// Reads errno, so it has to be called right after the failing call, before anything else can
// change errno.
QString failed(const QByteArray& what) {
    return QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

bool writeText(const QByteArray& path, const QByteArray& text, QString& error) {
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

// A folder that already exists counts as made, so a partly removed earlier gadget does not stop
// create.
bool makeFolder(const QByteArray& path, QString& error) {
    if (mkdir(path.constData(), 0755) == 0 || errno == EEXIST)
        return true;
    error = failed("cannot make " + path);
    return false;
}

// Example: 0x04D8 gives "4d8", padded to "04d8", so the result is "0x04d8".
QByteArray Hex(uint16_t value) {
    return "0x" + QByteArray::number(value, 16).rightJustified(4, '0');
}

} // namespace

UsbGadget::UsbGadget(Identity identity) : id(std::move(identity)) {}

UsbGadget::~UsbGadget() {
    if (created)
        remove();
}

QByteArray UsbGadget::path(const QByteArray& relative) const {
    // path("idVendor") gives GadgetRoot + name + "/idVendor"; an empty relative path gives the
    // gadget's own folder with no trailing slash.
    return GadgetRoot + id.name + (relative.isEmpty() ? QByteArray() : "/" + relative);
}

bool UsbGadget::create(QString& error) {
    if (!QFile::exists(QString::fromLocal8Bit(GadgetRoot))) {
        error = QStringLiteral("no %1: configfs is not mounted or libcomposite not loaded")
                    .arg(QString::fromLocal8Bit(GadgetRoot));
        return false;
    }
    // A gadget of this name left by an earlier run, bound or not, goes first.
    remove();
    // Set before any write, so a gadget that is only partly built is still taken apart by the
    // destructor.
    created = true;
    const QByteArray strings = "strings/0x409";
    // The && chain stops at the first failed step, which has already put its reason into error.
    const bool made =
        makeFolder(path(), error) && writeText(path("idVendor"), Hex(id.vendor), error) &&
        writeText(path("idProduct"), Hex(id.product), error) &&
        writeText(path("bcdDevice"), "0x0214", error) &&
        writeText(path("bcdUSB"), "0x0200", error) && makeFolder(path(strings), error) &&
        writeText(path(strings + "/manufacturer"), "Talvora", error) &&
        writeText(path(strings + "/product"), "GPRS communicator", error) &&
        writeText(path(strings + "/serialnumber"), id.serial, error) &&
        makeFolder(path(Function), error) && writeText(path(Function + "/protocol"), "0", error) &&
        writeText(path(Function + "/subclass"), "0", error) &&
        writeText(path(Function + "/report_length"), "64", error) &&
        writeText(path(Function + "/report_desc"), ReportDescriptor, error) &&
        makeFolder(path(Configuration), error) &&
        makeFolder(path(Configuration + "/" + strings), error) &&
        writeText(path(Configuration + "/" + strings + "/configuration"), "HID", error) &&
        writeText(path(Configuration + "/MaxPower"), "100", error);
    if (!made)
        return false;
    // An existing link (EEXIST) counts as success.
    if (symlink(path(Function).constData(), path(Configuration + "/hid.usb0").constData()) != 0 &&
        errno != EEXIST) {
        error = failed("cannot link the HID function into the configuration");
        return false;
    }
    return true;
}

bool UsbGadget::plug(QString& error) {
    if (bound)
        return true;
    // The function's device number, to tell its node from another gadget's.
    QFile dev(QString::fromLocal8Bit(path(Function + "/dev")));
    if (!dev.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the HID function's device number");
        return false;
    }
    // The dev attribute reads "MAJOR:MINOR", e.g. "237:0" gives makedev(237, 0); a missing part
    // becomes 0.
    const QList<QByteArray> numbers = dev.readAll().trimmed().split(':');
    const dev_t number = makedev(numbers.value(0).toUInt(), numbers.value(1).toUInt());
    if (!writeText(path("UDC"), id.controller, error))
        return false;
    // Set as soon as UDC is written, so if the node never appears the gadget stays bound and
    // unplug or remove will unbind it.
    bound = true;
    const auto until = std::chrono::steady_clock::now() + NodeWait;
    // Scans /dev every 5 ms until NodeWait has passed.
    while (std::chrono::steady_clock::now() < until) {
        for (const QString& name :
             QDir(QStringLiteral("/dev")).entryList({QStringLiteral("hidg*")}, QDir::System)) {
            const QByteArray path = "/dev/" + name.toLocal8Bit();
            struct stat status {};
            if (stat(path.constData(), &status) == 0 && S_ISCHR(status.st_mode) &&
                status.st_rdev == number) {
                gadgetNode = path;
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    error = QStringLiteral("the gadget's /dev/hidg node did not appear after the plug-in");
    return false;
}

bool UsbGadget::unplug(QString& error) {
    if (!bound)
        return true;
    // The flags are cleared before the write, so the gadget counts as unplugged even if the write
    // fails.
    bound = false;
    gadgetNode.clear();
    // An empty line unbinds the gadget from its controller.
    return writeText(path("UDC"), "\n", error);
}

void UsbGadget::remove() {
    // Unbound first, then taken apart from the inside out, as configfs wants it; whatever is
    // not there is left alone.
    if (QFile::exists(QString::fromLocal8Bit(path("UDC")))) {
        QString ignored;
        writeText(path("UDC"), "\n", ignored);
    }
    bound = false;
    gadgetNode.clear();
    const QByteArray strings = "strings/0x409";
    // The link has to go before the function and configuration folders can be removed; the last
    // entry, an empty path, removes the gadget folder itself. Failures are ignored.
    unlink(path(Configuration + "/hid.usb0").constData());
    for (const QByteArray& folder :
         {Configuration + "/" + strings, Configuration, Function, strings, QByteArray()})
        rmdir(path(folder).constData());
    // Cleared so that the destructor does not run remove again.
    created = false;
}
