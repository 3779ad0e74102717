/*
 * Calls each receive listener, in list order, with both received values.
 */
#include "ConnectionInterface.h"

void Connection::NotifyReceive(int32_t first, int32_t second) {
    const qsizetype count = ReceiveListeners.size();
    for (qsizetype i = 0; i < count; ++i)
        ReceiveListeners[i]->Received(first, second);
}
