#pragma once

#include "DevicePassword.h"
#include "DeviceSession.h"
#include "SettingsCommands.h"
#include "SettingsModel.h"
#include "SimFixture.h"

#include <atomic>
#include <functional>
#include <optional>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

// The session and its commands over the simulated communicator, without widgets, for the tests
// that run them: a prompt fake that answers from a script, a rig that ticks the session itself,
// and the requests that reached the device.

constexpr int Patience = 20000;

// Runs the event loop until `done`, or for `timeoutMs` at most. QTest's waits sleep between
// turns, which would hold each request up for a slice.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = Patience) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer elapsed;
    elapsed.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || elapsed.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    return done();
}

// Answers the session's questions from a script, on a later turn of the event loop, as a dialog
// would.
class ScriptedPrompts : public SessionPrompts {
public:
    void askPassword(PasswordQuestion, std::function<void(std::optional<int>)> answer) override {
        ++passwordQuestions;
        std::optional<int> entered;
        if (!passwords.isEmpty() && passwords.first())
            entered = *passwords.first() + PasswordOffset;
        if (!passwords.isEmpty())
            passwords.removeFirst();
        QTimer::singleShot(0, [answer, entered] { answer(entered); });
    }
    void withdrawPassword() override {}
    void askKeepChanges(int, std::function<void(bool)> answer) override {
        ++keepQuestions;
        QTimer::singleShot(0, [answer, keepThem = keep] { answer(keepThem); });
    }

    // The four digits typed at each question in turn; nothing declines. Beyond them: declined.
    QList<std::optional<int>> passwords;
    bool keep = false;
    int passwordQuestions = 0;
    int keepQuestions = 0;
};

// The session over the simulated communicator, ticked by the test: ticks stop when the device
// is pulled out and go on once it is back, so that every re-plug falls between two ticks, the
// case no tick can see.
struct Rig {
    explicit Rig(int password = NoPasswordValue) {
        simulator().setValue("PW", QByteArray::number(password));
        simulator().plug();
        HidConnection& connection = session.connection();
        QObject::connect(
            &connection, &HidConnection::attachedChanged, &connection,
            [this, &connection](bool attached) {
                away = !attached;
                if (attached && connection.attachments() > 1)
                    cameBack = true;
            },
            Qt::DirectConnection);
        QObject::connect(&commands, &SettingsCommands::finished,
                         [this](const CommandOutcome& ended) { outcomes << ended; });
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            if (away)
                return;
            // The first turn after the device came back, before any tick has seen it go.
            if (cameBack.exchange(false) && onTick)
                onTick();
            session.tick();
        });
    }
    void start() {
        session.connection().start();
        ticker.start(10);
    }
    // Logged into the device's `plugIn`-th plug-in and read, the log-in over.
    bool ready(int plugIn = 1) {
        return waitUntil([this, plugIn] {
            return session.ready() && !session.loggingIn() && session.mark().attachments == plugIn;
        });
    }
    bool finished(int count = 1) {
        return waitUntil([this, count] { return outcomes.size() >= count; });
    }

    SimFixture sim;
    SettingsModel model;
    ScriptedPrompts prompts;
    DeviceSession session{model, prompts, SessionPace{0, false}};
    SettingsCommands commands{session};
    QList<CommandOutcome> outcomes;
    QTimer ticker;
    // Written on the reader thread as the device goes and comes; read by the ticks.
    std::atomic<bool> away{false};
    std::atomic<bool> cameBack{false};
    std::function<void()> onTick;
};

// "get KEY" and "set KEY=VALUE" of the requests that reached the device, in their order; only
// those that reached its plug-in `plugIn` unless it is 0.
inline QStringList wire(int plugIn = 0) {
    QStringList lines;
    for (const SimCommunicator::Request& request : simulator().requests()) {
        if (plugIn != 0 && request.plugIn != plugIn)
            continue;
        const QString text = QString::fromLatin1(request.text());
        lines << (request.code() == GetRequestCode ? QStringLiteral("get ")
                                                   : QStringLiteral("set ")) +
                     text;
    }
    return lines;
}

inline QStringList gets(const QStringList& keys) {
    QStringList lines;
    for (const QString& key : keys)
        lines << QStringLiteral("get ") + key;
    return lines;
}

inline QStringList sets(const SettingValues& values, const QStringList& keys) {
    QStringList lines;
    for (const QString& key : keys)
        lines << QStringLiteral("set %1=%2").arg(key, values.value(key));
    return lines;
}
