#pragma once

#include <cstdint>

#include <QList>
#include <QString>

// Told of received data. Nothing registers one in this program; the hook is kept for
// connections that pass raw data on.
class ReceiveEvent {
public:
    virtual ~ReceiveEvent() = default;
    virtual void Received(int32_t first, int32_t second) = 0;
};

// Receive listeners in the order they were added. The list does not own them.
class OnReceiveEventList : public QList<ReceiveEvent*> {};

// What any connection to a device offers.
class Connection {
public:
    Connection() = default;
    virtual ~Connection() = default;
    Q_DISABLE_COPY_MOVE(Connection)

    virtual bool IsOpen() = 0;
    virtual bool Send(const uint8_t* bytes, int length) = 0;
    virtual void SendText(const QString& text) = 0;
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    virtual QString Name() = 0;
    virtual void NotifyReceive(int32_t first, int32_t second);

    OnReceiveEventList ReceiveListeners;
};
