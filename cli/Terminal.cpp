#include "Terminal.h"

#include "CliExit.h"
#include "CliOutput.h"
#include "SystemFileName.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include <QCoreApplication>
#include <QFile>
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
    // Delivered with its default action once the handler returns.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

#ifdef Q_OS_WIN
void catchSignals() {
    std::signal(SIGINT, onInterruptSignal);
    std::signal(SIGTERM, onInterruptSignal);
}
#else
// The signals that end a write after the request under way: Ctrl+C, a request to terminate, and
// the terminal hanging up (an SSH connection dropped).
constexpr int InterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Installed without SA_RESTART, so that a read waiting on a terminal or a pipe ends at once
// with EINTR instead of swallowing the signal until its data comes.
void setHandler(int signal, void (*handler)(int), struct sigaction* before = nullptr) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(signal, &action, before);
}

void catchSignals() {
    for (const int signal : InterruptSignals)
        setHandler(signal, onInterruptSignal);
}

// The terminal while a password is typed, so that a signal gives its echo back. Written by the
// main thread before the handlers are installed, read by them.
int promptTerminal = -1;
termios echoing{};
termios hidden{};
const char* promptText = nullptr;
size_t promptLength = 0;

// The signals that end or stop the program at the prompt.
constexpr int PromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU};

extern "C" void onPromptSignal(int signal);

void setPromptHandler(int signal, struct sigaction* before = nullptr) {
    struct sigaction action {};
    action.sa_handler = onPromptSignal;
    // The others wait while one is handled; SIGTTOU among them lets the handler set the
    // terminal from the background.
    sigemptyset(&action.sa_mask);
    for (const int other : PromptSignals)
        sigaddset(&action.sa_mask, other);
    action.sa_flags = 0;
    sigaction(signal, &action, before);
}

extern "C" void onPromptSignal(int signal) {
    const int savedErrno = errno;
    // The shell gets its terminal back as it gave it, echo on, whether the program stops or
    // ends; the line end keeps the shell's next line off the prompt.
    tcsetattr(promptTerminal, TCSANOW, &echoing);
    [[maybe_unused]] ssize_t shown = write(promptTerminal, "\n", 1);
    if (signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU) {
        // Stopped here with the signal's own default action (which the system drops in an
        // orphaned process group, where no one could continue it); continued, the echo is
        // hidden again and the prompt shown anew, as the terminal dropped what was typed.
        struct sigaction stop {};
        stop.sa_handler = SIG_DFL;
        sigemptyset(&stop.sa_mask);
        sigaction(signal, &stop, nullptr);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        raise(signal);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        setPromptHandler(signal);
        tcsetattr(promptTerminal, TCSAFLUSH, &hidden);
        shown = write(promptTerminal, promptText, promptLength);
        errno = savedErrno;
        return;
    }
    // Ended by the signal, as a shell expects: its default action once the handler returns.
    struct sigaction end {};
    end.sa_handler = SIG_DFL;
    sigemptyset(&end.sa_mask);
    sigaction(signal, &end, nullptr);
    raise(signal);
    errno = savedErrno;
}
#endif

} // namespace

QStringList systemArguments(int argc, char** argv) {
#ifdef Q_OS_WIN
    // The system's own arguments are UTF-16, which Qt takes as they are.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return QCoreApplication::arguments();
#else
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << fromSystemBytes(QByteArray(argv[i]));
    return arguments;
#endif
}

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
        catchSignals();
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
    catchSignals();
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
    hidden = echoing;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    promptTerminal = terminal;
    promptText = shown.constData();
    promptLength = static_cast<size_t>(shown.size());
    struct sigaction before[std::size(PromptSignals)];
    for (size_t i = 0; i < std::size(PromptSignals); ++i)
        setPromptHandler(PromptSignals[i], &before[i]);
    if (write(terminal, shown.constData(), static_cast<size_t>(shown.size())) >= 0) {
        tcsetattr(terminal, TCSAFLUSH, &hidden);
        char c = 0;
        for (;;) {
            const ssize_t got = read(terminal, &c, 1);
            // Interrupted by a stop and a continuation, after which the prompt is shown anew.
            if (got < 0 && errno == EINTR)
                continue;
            if (got != 1)
                break;
            if (c == '\n') {
                ended = true;
                break;
            }
            line += c;
        }
        tcsetattr(terminal, TCSAFLUSH, &echoing);
        // The entry counts even when the line end after it cannot be shown.
        [[maybe_unused]] const ssize_t shownEnd = write(terminal, "\n", 1);
    }
    for (size_t i = 0; i < std::size(PromptSignals); ++i)
        sigaction(PromptSignals[i], &before[i], nullptr);
    promptTerminal = -1;
    close(terminal);
#endif
    if (!ended)
        return std::nullopt;
    return QString::fromLocal8Bit(line);
}

std::optional<QByteArray> readFirstLine(const QString& fileName, QString& why) {
    // A password is four digits; a line this long is none, and the rest is not read.
    constexpr qsizetype LongestLine = 4096;
#ifdef Q_OS_WIN
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
        return std::nullopt;
    }
    QByteArray line = file.readLine(LongestLine);
#else
    // Opened as it is: a FIFO waits for its writer, as a password handed over through a pipe
    // should, but a signal the program catches ends the wait.
    const int file = open(systemBytes(fileName).constData(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    QByteArray line;
    char buffer[256];
    while (!line.contains('\n') && line.size() < LongestLine) {
        const ssize_t got = read(file, buffer, sizeof buffer);
        if (got < 0) {
            why = QString::fromLocal8Bit(std::strerror(errno));
            close(file);
            return std::nullopt;
        }
        if (got == 0)
            break;
        line.append(buffer, got);
    }
    close(file);
#endif
    if (const qsizetype end = line.indexOf('\n'); end >= 0)
        line.truncate(end);
    return line;
}

void endProcess(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}
