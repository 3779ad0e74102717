#include "Terminal.h"

#include "CliExit.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <QFileInfo>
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
volatile std::sig_atomic_t interrupted = 0;

extern "C" void OnInterrupt(int signal) {
    if (interrupted == 0) {
        interrupted = signal;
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
    const QByteArray name = QFileInfo(QString::fromLocal8Bit(program)).fileName().toLocal8Bit();
    std::fprintf(stderr, "%s: standard output is closed; nothing was done\n", name.constData());
    std::_Exit(ExitFileRefused);
}

void catchInterrupt() {
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
}

bool interrupted() {
    return interrupted != 0;
}

int interruptSignal() {
    return interrupted;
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
