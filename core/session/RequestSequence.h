#pragma once

#include "DeviceMark.h"
#include "DeviceRequests.h"

#include <functional>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

class DeviceAttachment;

// Requests to the device of a mark, one after another: each goes out once the one before it has
// ended, only to that device. Before each request it ends when stop() was called or the device
// of the mark has gone (pulled out, with or without coming back); a get that found no device,
// or whose answer is handled once the device has gone, ends it too, as nothing after it would
// reach that device. Each request's own handler runs first; finished() then tells how far it
// came, once, and the sequence deletes itself.
//
// Its requests hold it as their context: a sequence destroyed with a request on the wire is
// never called back.
//
// Threads: UI thread.
class RequestSequence : public QObject {
    Q_OBJECT
public:
    enum class End { Completed, Stopped, DeviceGone };
    struct Outcome {
        End end = End::Completed;
        // Gets answered and sets acknowledged.
        int answered = 0;
        // Gets given no answer and sets not acknowledged, in their order.
        QStringList notAnswered;
        // The keys whose requests were never sent, in their order.
        QStringList notSent;
    };
    using GetDone = std::function<void(const SettingReply& reply)>;
    // A set's reply, with the value that was sent.
    using SetDone = std::function<void(const SetReply& reply, const QString& sent)>;
    // A set's value, taken at its turn, just before it is sent.
    using Value = std::function<QString()>;

    RequestSequence(DeviceRequests& requests, const DeviceAttachment& attachment,
                    const DeviceMark& mark, QObject* parent = nullptr);

    void addGet(const QString& key, GetDone done);
    void addSet(const QString& key, Value value, SetDone done);
    int count() const { return static_cast<int>(steps.size()); }

    void start();
    // Once the request on the wire has ended, nothing more is sent.
    void stop();

signals:
    void finished(const RequestSequence::Outcome& outcome);

private:
    struct Step {
        QString key;
        bool isGet = true;
        Value value;
        GetDone getDone;
        SetDone setDone;
        QString sent;
    };

    void next();
    void gotten(const SettingReply& reply);
    void setDone(const SetReply& reply);
    void finish(End end);

    DeviceRequests& requests;
    const DeviceAttachment& attachment;
    const DeviceMark mark;
    std::vector<Step> steps;
    int nextStep = 0;
    bool stopAsked = false;
    Outcome outcome;
};
