#pragma once

// Waits for the model's account work to have ended, for the checks that a request is not made:
// a request can wait behind a turn of the event loop, the model's background work, a call of
// the keyring (the account client makes them one at a time, in order) or another request's
// answer, and each of those can lead to the next.

#include "AppModelTestAccess.h"
#include "RedirectingTransport.h"
#include "model/AppModel.h"

#include <QtTest/QTest>
#include <qcoro/qcorotask.h>

namespace tw::test {

// True once a round of all the waits above hands nothing new to the transport: every request
// the work begun by now makes has been sent and answered, so the stand-in relay has logged it.
// Only while the relay holds no answer back.
inline bool accountWorkEnded(AppModel& model, const RedirectingTransport& transport,
                             int milliseconds = 30000) {
    qsizetype sent = -1;
    while (sent != transport.sentInAll()) {
        sent = transport.sentInAll();
        if (!AppModelTestAccess::settle(model))
            return false;
        // Behind the keyring's calls made so far: their answers are taken first.
        (void)QCoro::waitFor(model.client().hasStoredSignIn());
        if (!QTest::qWaitFor([&] { return transport.isIdle(); }, milliseconds) ||
            !AppModelTestAccess::settle(model))
            return false;
    }
    return true;
}

} // namespace tw::test
