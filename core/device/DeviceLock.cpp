#include "DeviceLock.h"

#ifdef __linux__
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QFile>
#include <QList>
#endif
#ifdef _WIN32
#include <windows.h>

#include <QCryptographicHash>
#include <QString>
#endif

DeviceLock::Outcome DeviceLock::take(const QByteArray& path) {
    release();
    holderPid = 0;
#ifdef __linux__
    // Read-only is enough for flock, and a node this user may open at all opens so. A reader
    // that never reads costs the kernel a buffer of 64 reports, dropped when full.
    const int opened = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (opened < 0)
        return Outcome::Unlockable;
    struct stat node {};
    if (fstat(opened, &node) != 0 || !(S_ISCHR(node.st_mode) || S_ISREG(node.st_mode))) {
        ::close(opened);
        return Outcome::Unlockable;
    }
    int result = 0;
    do
        result = flock(opened, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const bool taken = errno == EWOULDBLOCK;
        ::close(opened);
        if (!taken)
            return Outcome::Unlockable;
        holderPid = lockHolder(path);
        return Outcome::HeldElsewhere;
    }
    descriptor = opened;
    return Outcome::Taken;
#elif defined(_WIN32)
    if (path.isEmpty())
        return Outcome::Unlockable;
    // Interface paths hold backslashes, which a mutex's name may not; the path's hash names it.
    const QString name =
        QStringLiteral("Local\\talvora-gprs-device-") +
        QString::fromLatin1(
            QCryptographicHash::hash(path.toLower(), QCryptographicHash::Sha1).toHex());
    HANDLE opened = CreateMutexW(nullptr, FALSE, reinterpret_cast<LPCWSTR>(name.utf16()));
    if (!opened)
        return Outcome::Unlockable;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(opened);
        return Outcome::HeldElsewhere;
    }
    mutex = opened;
    return Outcome::Taken;
#else
    Q_UNUSED(path)
    return Outcome::Unlockable;
#endif
}

void DeviceLock::release() {
#ifdef __linux__
    if (descriptor >= 0)
        ::close(descriptor); // which ends the lock
#endif
#ifdef _WIN32
    if (mutex)
        CloseHandle(static_cast<HANDLE>(mutex)); // the last handle's close ends the mutex
#endif
    descriptor = -1;
    mutex = nullptr;
}

qint64 DeviceLock::lockHolder(const QByteArray& path) {
#ifdef __linux__
    struct stat node {};
    if (stat(path.constData(), &node) != 0)
        return 0;
    // "1: FLOCK  ADVISORY  WRITE 4242 00:05:1234 0 EOF": the device holding the inode, in hex,
    // and the inode. Lines of waiters begin with "->" after the number.
    const QByteArray inode = QByteArray::number(major(node.st_dev), 16).rightJustified(2, '0') +
                             ':' +
                             QByteArray::number(minor(node.st_dev), 16).rightJustified(2, '0') +
                             ':' + QByteArray::number(quint64(node.st_ino));
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields.at(1) != "FLOCK" || fields.at(5) != inode)
            continue;
        bool ok = false;
        const qint64 pid = fields.at(4).toLongLong(&ok);
        if (ok && pid > 0)
            return pid;
    }
#else
    Q_UNUSED(path)
#endif
    return 0;
}
