#pragma once

#include <functional>
#include <utility>

#include <QObject>
#include <QPointer>

// A callback bound to a context object, as QObject::connect binds a slot to its context: once
// the context is destroyed, calling the callback does nothing. A callback held by an object with
// another owner (the request queue, the prompts) may then outlive the object it calls into.
//
// Call it on the context's thread only: the check and the call are not one step.
template <typename... Args>
std::function<void(Args...)> guardedBy(const QObject* context, std::function<void(Args...)> call) {
    if (!call)
        return call;
    return [guard = QPointer<const QObject>(context), call = std::move(call)](Args... args) {
        if (guard)
            call(std::forward<Args>(args)...);
    };
}
