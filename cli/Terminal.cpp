#include "Terminal.h"

#include "CliExit.h"
#include "CliOutput.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <QtGlobal>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// The first signal caught, set by the signal handler, read by the main thread.
volatile std::sig_atomic_t caught = 0;

#ifndef Q_OS_WIN
// The pipe through which the signal handler wakes the event loop: the handler writes its one
// byte, the main thread's notifier reads it. Made by the main thread before the handler is
// installed.
int wakePipe[2] = {-1, -1};

bool makeWakePipe() {
    if (pipe(wakePipe) != 0)
        return false;
    for (const int end : wakePipe) {
        fcntl(end, F_SETFD, FD_CLOEXEC);
        fcntl(end, F_SETFL, O_NONBLOCK);
    }
    return true;
}
#endif

extern "C" void onInterruptSignal(int signal) {
    if (caught == 0) {
        caught = signal;
#ifndef Q_OS_WIN
        if (wakePipe[1] >= 0) {
            const int savedErrno = errno;
            [[maybe_unused]] const auto woken = write(wakePipe[1], "!", 1);
            errno = savedErrno;
        }
#endif
        return;
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

#ifndef Q_OS_WIN
// The terminal while a password is typed, so that an interrupt gives its echo back. Written by
// the main thread before the handler is installed, read by the handler.
int promptTerminal = -1;
termios echoing{};

extern "C" void RestoreEchoAndStop(int signal) {
    tcsetattr(promptTerminal, TCSAFLUSH, &echoing);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}
#endif

} // namespace

void prepareStandardStreams() {
#ifdef Q_OS_WIN
    _setmode(_fileno(stdout), _O_BINARY);
#else
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool standardOutputGone() {
#ifdef Q_OS_WIN
    return false;
#else
    // The write end of a pipe reports an error once its last reader has closed it.
    pollfd output{STDOUT_FILENO, 0, 0};
    return poll(&output, 1, 0) == 1 && (output.revents & POLLERR) != 0;
#endif
}

void requireStandardOutput(const char* program) {
#ifdef Q_OS_WIN
    const bool open = _get_osfhandle(_fileno(stdout)) != -1;
#else
    const bool open = fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF;
#endif
    if (open)
        return;
    const QByteArray name = programName(QString::fromLocal8Bit(program)).toLocal8Bit();
    std::fprintf(stderr, "%s: standard output is closed; nothing was done\n", name.constData());
    std::_Exit(ExitFileRefused);
}

void catchInterrupt(QObject* context, std::function<void()> onInterrupt) {
#ifndef Q_OS_WIN
    if (wakePipe[0] >= 0 || makeWakePipe()) {
        auto* notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, context);
        QObject::connect(notifier, &QSocketNotifier::activated, context,
                         [notifier, onInterrupt = std::move(onInterrupt)] {
                             notifier->setEnabled(false);
                             onInterrupt();
                         });
        std::signal(SIGINT, onInterruptSignal);
        std::signal(SIGTERM, onInterruptSignal);
        return;
    }
#endif
    // Nothing the handler could wake the event loop with: it looks now and then.
    auto* look = new QTimer(context);
    look->setInterval(10);
    QObject::connect(look, &QTimer::timeout, context, [look, onInterrupt = std::move(onInterrupt)] {
        if (!interrupted())
            return;
        look->stop();
        onInterrupt();
    });
    look->start();
    std::signal(SIGINT, onInterruptSignal);
    std::signal(SIGTERM, onInterruptSignal);
}

bool interrupted() {
    return caught != 0;
}

int interruptSignal() {
    return caught;
}

std::optional<QString> askHidden(const QString& prompt) {
    QByteArray line;
    bool ended = false;
#ifdef Q_OS_WIN
    const HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE)
        return std::nullopt;
    if (!GetConsoleMode(input, &mode)) {
        CloseHandle(input);
        return std::nullopt;
    }
    std::fputs(qPrintable(prompt), stderr);
    std::fflush(stderr);
    SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    char c = 0;
    DWORD count = 0;
    while (ReadFile(input, &c, 1, &count, nullptr) && count == 1) {
        if (c == '\n') {
            ended = true;
            break;
        }
        if (c != '\r')
            line += c;
    }
    SetConsoleMode(input, mode);
    CloseHandle(input);
    std::fputs("\n", stderr);
#else
    const int terminal = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (terminal < 0)
        return std::nullopt;
    if (tcgetattr(terminal, &echoing) != 0) {
        close(terminal);
        return std::nullopt;
    }
    const QByteArray shown = prompt.toLocal8Bit();
    if (write(terminal, shown.constData(), static_cast<size_t>(shown.size())) < 0) {
        close(terminal);
        return std::nullopt;
    }
    termios hidden = echoing;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    promptTerminal = terminal;
    const auto interruptBefore = std::signal(SIGINT, RestoreEchoAndStop);
    const auto terminateBefore = std::signal(SIGTERM, RestoreEchoAndStop);
    tcsetattr(terminal, TCSAFLUSH, &hidden);
    char c = 0;
    while (read(terminal, &c, 1) == 1) {
        if (c == '\n') {
            ended = true;
            break;
        }
        line += c;
    }
    tcsetattr(terminal, TCSAFLUSH, &echoing);
    std::signal(SIGINT, interruptBefore);
    std::signal(SIGTERM, terminateBefore);
    // The entry counts even when the line end after it cannot be shown.
    [[maybe_unused]] const ssize_t shownEnd = write(terminal, "\n", 1);
    close(terminal);
#endif
    if (!ended)
        return std::nullopt;
    return QString::fromLocal8Bit(line);
}

void endProcess(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
