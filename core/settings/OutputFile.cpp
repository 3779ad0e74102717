#include "OutputFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QSaveFile>
#endif

namespace {

QString Tr(const char* text) {
    return QCoreApplication::translate("OutputFile", text);
}

// Set on a file whose permissions let no one write it. The file system lets a privileged user
// replace it all the same, so it is checked here.
QString ReadOnly() {
    return Tr("it is read-only");
}

#ifdef Q_OS_UNIX
QString SystemError(int number) {
    return QString::fromLocal8Bit(std::strerror(number));
}
#endif

} // namespace

#ifdef Q_OS_UNIX

struct OutputFile::Parts {
    QFile File;
    QByteArray Target;    // the file the name leads to, links followed
    QByteArray Temporary; // the new file beside it; empty before Open
    bool Committed = false;
};

QString OutputFile::Refusal(const QString& fileName) {
    const QByteArray path = QFile::encodeName(fileName);
    struct stat info {};
    // Nothing there yet, or a folder on the way that cannot be searched: Open says which.
    if (lstat(path.constData(), &info) != 0)
        return QString();
    if (S_ISLNK(info.st_mode) && stat(path.constData(), &info) != 0)
        return Tr("it is a symbolic link to %1, which does not exist")
            .arg(QFileInfo(fileName).symLinkTarget());
    if (S_ISREG(info.st_mode))
        return QString();
    if (S_ISDIR(info.st_mode))
        return Tr("it is a folder");
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        return Tr("it is a device, not a file");
    if (S_ISFIFO(info.st_mode))
        return Tr("it is a pipe (FIFO), not a file");
    if (S_ISSOCK(info.st_mode))
        return Tr("it is a socket, not a file");
    return Tr("it is not a regular file");
}

OutputFile::OutputFile(const QString& name) : fileName(name), parts(std::make_unique<Parts>()) {}

OutputFile::~OutputFile() {
    if (parts->Temporary.isEmpty() || parts->Committed)
        return;
    parts->File.close();
    unlink(parts->Temporary.constData());
}

bool OutputFile::Open() {
    if (!parts->Temporary.isEmpty())
        return false;
    error = Refusal(fileName);
    if (!error.isEmpty())
        return false;
    const QFileInfo named(fileName);
    const QString target = named.isSymLink() ? named.canonicalFilePath() : named.absoluteFilePath();
    parts->Target = QFile::encodeName(target);
    struct stat old {};
    const bool replacing = stat(parts->Target.constData(), &old) == 0;
    if (replacing) {
        if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
            error = ReadOnly();
            return false;
        }
        if (access(parts->Target.constData(), W_OK) != 0) {
            error = SystemError(errno);
            return false;
        }
    }

    // Beside the target, so that the rename stays within one file system. mkstemp creates it
    // readable and writable by its owner only.
    const QFileInfo targetInfo(target);
    QByteArray temporary = QFile::encodeName(targetInfo.absolutePath() + QStringLiteral("/.") +
                                             targetInfo.fileName() + QStringLiteral(".XXXXXX"));
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
        error = SystemError(errno);
        return false;
    }
    fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    parts->Temporary = temporary;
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
    if (!parts->File.open(descriptor, QIODevice::WriteOnly | QIODevice::Unbuffered,
                          QFileDevice::AutoCloseHandle)) {
        error = parts->File.errorString();
        close(descriptor);
        return false;
    }
    return true;
}

QIODevice& OutputFile::Device() {
    return parts->File;
}

bool OutputFile::Commit() {
    if (!parts->File.isOpen() || parts->Committed)
        return false;
    if (parts->File.error() != QFileDevice::NoError) {
        error = parts->File.errorString();
        return false;
    }
    if (fsync(parts->File.handle()) != 0) {
        error = SystemError(errno);
        return false;
    }
    parts->File.close();
    if (rename(parts->Temporary.constData(), parts->Target.constData()) != 0) {
        error = SystemError(errno);
        return false;
    }
    parts->Committed = true;
    return true;
}

#else

struct OutputFile::Parts {
    explicit Parts(const QString& fileName) : File(fileName) {}
    QSaveFile File;
};

QString OutputFile::Refusal(const QString& fileName) {
    const QFileInfo info(fileName);
    if (info.isDir())
        return Tr("it is a folder");
    if (info.exists() && !info.isFile())
        return Tr("it is not a regular file");
    return QString();
}

OutputFile::OutputFile(const QString& name)
    : fileName(name), parts(std::make_unique<Parts>(name)) {}

OutputFile::~OutputFile() = default;

bool OutputFile::Open() {
    error = Refusal(fileName);
    if (!error.isEmpty())
        return false;
    const QFileInfo info(fileName);
    const auto writable = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    if (info.exists() && !(info.permissions() & writable)) {
        error = ReadOnly();
        return false;
    }
    if (!parts->File.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = parts->File.errorString();
        return false;
    }
    return true;
}

QIODevice& OutputFile::Device() {
    return parts->File;
}

bool OutputFile::Commit() {
    if (!parts->File.commit()) {
        error = parts->File.errorString();
        return false;
    }
    return true;
}

#endif

bool OutputFile::WriteWhole(const QString& fileName, const QByteArray& bytes, QString& why) {
    OutputFile file(fileName);
    if (!file.Open()) {
        why = file.ErrorString();
        return false;
    }
    if (file.Device().write(bytes) != bytes.size()) {
        why = file.Device().errorString();
        return false;
    }
    if (!file.Commit()) {
        why = file.ErrorString();
        return false;
    }
    return true;
}
