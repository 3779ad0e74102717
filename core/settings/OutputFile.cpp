#include "OutputFile.h"

#include "SystemFileName.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QSaveFile>
#endif

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("OutputFile", text);
}

// Set on a file whose permissions let no one write it. The file system lets a privileged user
// replace it all the same, so it is checked here.
QString readOnly() {
    return tr("it is read-only");
}

#ifdef Q_OS_UNIX
QString systemError(int number) {
    return QString::fromLocal8Bit(std::strerror(number));
}

// The folder a path names its file in: "." for a bare name, "/" for one at the root.
QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// The longest name a folder holds on the file systems the tool meets (NAME_MAX).
constexpr qsizetype LongestName = 255;
#endif

} // namespace

#ifdef Q_OS_UNIX

struct OutputFile::Parts {
    QFile file;
    QByteArray target;    // the file the name leads to, links followed
    QByteArray temporary; // the new file beside it; empty before Open
    bool committed = false;
};

QString OutputFile::refusal(const QString& fileName) {
    const QByteArray path = systemBytes(fileName);
    struct stat info {};
    if (lstat(path.constData(), &info) != 0) {
        // Nothing there yet, and nowhere to put it: said before anything is read or asked.
        if (errno == ENOENT || errno == ENOTDIR) {
            const QByteArray folder = folderOf(path);
            struct stat folderInfo {};
            if (stat(folder.constData(), &folderInfo) != 0)
                return tr("the folder %1 does not exist").arg(fromSystemBytes(folder));
            if (!S_ISDIR(folderInfo.st_mode))
                return tr("%1 is not a folder").arg(fromSystemBytes(folder));
        }
        // Nothing there yet, or a folder on the way that cannot be searched: Open says which.
        return QString();
    }
    if (S_ISLNK(info.st_mode) && stat(path.constData(), &info) != 0) {
        QByteArray target(PATH_MAX, '\0');
        const ssize_t length = readlink(path.constData(), target.data(), PATH_MAX);
        target.truncate(std::max<ssize_t>(length, 0));
        return tr("it is a symbolic link to %1, which does not exist").arg(fromSystemBytes(target));
    }
    if (S_ISREG(info.st_mode))
        return QString();
    if (S_ISDIR(info.st_mode))
        return tr("it is a folder");
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return tr("it is a device, not a file");
    if (S_ISFIFO(info.st_mode))
        return tr("it is a pipe (FIFO), not a file");
    if (S_ISSOCK(info.st_mode))
        return tr("it is a socket, not a file");
    return tr("it is not a regular file");
}

OutputFile::OutputFile(const QString& name) : fileName(name), parts(std::make_unique<Parts>()) {}

OutputFile::~OutputFile() {
    if (parts->temporary.isEmpty() || parts->committed)
        return;
    parts->file.close();
    unlink(parts->temporary.constData());
}

bool OutputFile::open() {
    if (!parts->temporary.isEmpty())
        return false;
    error = refusal(fileName);
    if (!error.isEmpty())
        return false;
    const QByteArray path = systemBytes(fileName);
    struct stat link {};
    parts->target = path;
    if (lstat(path.constData(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* resolved = realpath(path.constData(), nullptr);
        if (!resolved) {
            error = systemError(errno);
            return false;
        }
        parts->target = resolved;
        std::free(resolved);
    }
    struct stat old {};
    const bool replacing = stat(parts->target.constData(), &old) == 0;
    if (replacing) {
        if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            error = readOnly();
            return false;
        }
        if (access(parts->target.constData(), W_OK) != 0) {
            error = systemError(errno);
            return false;
        }
    }

    // Beside the target, so that the rename stays within one file system, and named after it,
    // cut short where the target's name is too long to take the dot and the suffix. mkstemp
    // creates it readable and writable by its owner only.
    const QByteArray folder = folderOf(parts->target);
    const QByteArray suffix(".XXXXXX");
    const QByteArray name =
        parts->target.mid(parts->target.lastIndexOf('/') + 1).left(LongestName - 1 - suffix.size());
    QByteArray temporary = folder + (folder.endsWith('/') ? "." : "/.") + name + suffix;
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
        error = systemError(errno);
        return false;
    }
    fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    parts->temporary = temporary;
    if (replacing) {
        mode_t mode = old.st_mode & 07777;
        if (fchown(descriptor, old.st_uid, old.st_gid) != 0) {
            mode &= ~static_cast<mode_t>(S_ISUID);
            // Not the owner's to give: the group at least, when the process belongs to it.
            if (fchown(descriptor, static_cast<uid_t>(-1), old.st_gid) != 0)
                mode &= ~static_cast<mode_t>(S_ISGID | S_IRWXG);
        }
        // After the owner, whose change may clear the set-ID bits. Should it fail, the file
        // stays readable by its owner only.
        [[maybe_unused]] const int kept = fchmod(descriptor, mode);
    }
    if (!parts->file.open(descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered,
                          QFileDevice::AutoCloseHandle)) {
        error = parts->file.errorString();
        close(descriptor);
        return false;
    }
    return true;
}

QIODevice& OutputFile::device() {
    return parts->file;
}

bool OutputFile::commit() {
    if (!parts->file.isOpen() || parts->committed)
        return false;
    if (parts->file.error() != QFileDevice::NoError) {
        error = parts->file.errorString();
        return false;
    }
    if (fsync(parts->file.handle()) != 0) {
        error = systemError(errno);
        return false;
    }
    parts->file.close();
    if (rename(parts->temporary.constData(), parts->target.constData()) != 0) {
        error = systemError(errno);
        return false;
    }
    parts->committed = true;
    return true;
}

#else

struct OutputFile::Parts {
    explicit Parts(const QString& fileName) : file(fileName) {}
    QSaveFile file;
};

QString OutputFile::refusal(const QString& fileName) {
    const QFileInfo info(fileName);
    if (info.isDir())
        return tr("it is a folder");
    if (info.exists() && !info.isFile())
        return tr("it is not a regular file");
    return QString();
}

OutputFile::OutputFile(const QString& name)
    : fileName(name), parts(std::make_unique<Parts>(name)) {}

OutputFile::~OutputFile() = default;

bool OutputFile::open() {
    error = refusal(fileName);
    if (!error.isEmpty())
        return false;
    const QFileInfo info(fileName);
    const auto writable = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (info.exists() && !(info.permissions() & writable)) {
        error = readOnly();
        return false;
    }
    if (!parts->file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = parts->file.errorString();
        return false;
    }
    return true;
}

QIODevice& OutputFile::device() {
    return parts->file;
}

bool OutputFile::commit() {
    if (!parts->file.commit()) {
        error = parts->file.errorString();
        return false;
    }
    return true;
}

#endif

bool OutputFile::writeWhole(const QString& fileName, const QByteArray& bytes, QString& why) {
    OutputFile file(fileName);
    if (!file.open()) {
        why = file.errorString();
        return false;
    }
    if (file.device().write(bytes) != bytes.size()) {
        why = file.device().errorString();
        return false;
    }
    if (!file.commit()) {
        why = file.errorString();
        return false;
    }
    return true;
}
