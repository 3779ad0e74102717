/*
 * Checks refreshLiveState, which turns one set of device status texts into a LiveStateView
 * covering the nine fields of RowOrder, giving each field whether it was written, its text and its
 * shade, plus whether the event text is taken and a tooltip for the GSM signal. Each data row
 * gives the status texts and the expected results in RowOrder's order. refresh() places the texts
 * into StatusTexts through RowOrder, runs one refresh and compares the view field by field. The
 * rows show that the matching is case-sensitive and that a GSM value that is not a whole number
 * stops the refresh after the GPRS field.
 */
#include "LiveState.h"

#include <utility>

#include <QtTest>

namespace {

// The fields in the order the rows give them: Z1, Z2, SIM, GSM, GPRS, line, last station,
// station 1, station 2, the order in which the refresh writes them.
constexpr StateField RowOrder[] = {
    StateField::InputZ1,     StateField::InputZ2,        StateField::SimStatus,
    StateField::GsmSignal,   StateField::GprsConnection, StateField::LineState,
    StateField::LastStation, StateField::Station1,       StateField::Station2,
};

} // namespace

class TestLiveState : public QObject {
    Q_OBJECT
private slots:
    void refresh_data();
    void refresh();
};

void TestLiveState::refresh_data() {
    // Status texts and the texts written, in the rows' order; "-" for a field the refresh does
    // not write. Colours: G good, A alarm, - not recoloured.
    QTest::addColumn<QStringList>("status");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("colours");
    QTest::addColumn<bool>("eventTaken");
    QTest::addColumn<QString>("signalTip");

    const QStringList good{"IDLE", "IDLE", "READY", "16", "OK", "ONHOOK", "MS1", "OK", "OK"};
    // The SIM field, "-" in every colour string, is written but never recoloured. The event text
    // is taken in every row where the refresh runs to its end.
    QTest::newRow("all good") << good << good << "GG-GGG-GG" << true << "-81 dBm, good";

    QStringList inputs = good;
    inputs[0] = "ALARM";
    inputs[1] = "idle";
    QTest::newRow("an input other than IDLE is alarm, lower-case idle too")
        << inputs << inputs << "AA-GGG-GG" << true << "-81 dBm, good";

    QStringList lowerOk = good;
    lowerOk[4] = "ok";
    lowerOk[7] = "ok";
    lowerOk[8] = "Ok";
    QTest::newRow("lower-case ok is alarm")
        << lowerOk << lowerOk << "GG-GAG-AA" << true << "-81 dBm, good";

    QStringList offHook = good;
    offHook[5] = "OFFHOOK";
    QTest::newRow("a line other than ONHOOK is alarm")
        << offHook << offHook << "GG-GGA-GG" << true << "-81 dBm, good";

    QStringList gsm15 = good;
    gsm15[3] = "15";
    // The expected tips fit -113 + 2 × the GSM value in dBm: 16 gives -81, 15 gives -83 and 31
    // gives -51. 15 is already alarm while 16 is good.
    QTest::newRow("GSM 15 is alarm") << gsm15 << gsm15 << "GG-AGG-GG" << true << "-83 dBm, fair";

    QStringList gsm31 = good;
    gsm31[3] = "31";
    QTest::newRow("GSM 31 is good")
        << gsm31 << gsm31 << "GG-GGG-GG" << true << "-51 dBm or more, excellent";

    QStringList gsm99 = good;
    gsm99[3] = "99";
    QTest::newRow("GSM 99, not known, is alarm")
        << gsm99 << gsm99 << "GG-AGG-GG" << true << "unknown";

    QStringList gsm32 = good;
    gsm32[3] = "32";
    QTest::newRow("GSM 32, a whole number beyond the scale, is alarm and no level")
        << gsm32 << gsm32 << "GG-AGG-GG" << true << "";

    // These rows start from offHook, whose line alarm would show if the refresh reached that
    // field. Only Z1 to GPRS are expected written, with Z1 and Z2 still shaded, and nothing after
    // them: no event and no tooltip.
    const QStringList before{"-", "-", "-", "-", "-", "-", "-", "-", "-"};
    const auto stopped = [&](const QString& gsm) {
        QStringList status = offHook;
        status[3] = gsm;
        QStringList shown = before;
        for (int i = 0; i < 5; ++i)
            shown[i] = status[i];
        return std::pair{status, shown};
    };
    const auto [emptyStatus, emptyShown] = stopped("");
    QTest::newRow("empty GSM stops after the GPRS text")
        << emptyStatus << emptyShown << "GG-------" << false << "";
    const auto [wordStatus, wordShown] = stopped("n/a");
    QTest::newRow("non-numeric GSM stops after the GPRS text")
        << wordStatus << wordShown << "GG-------" << false << "";
    const auto [fractionStatus, fractionShown] = stopped("15.5");
    QTest::newRow("a fraction is not a whole number")
        << fractionStatus << fractionShown << "GG-------" << false << "";

    QStringList markup = good;
    markup[6] = "<b>MS2</b>";
    QTest::newRow("device texts are passed on as they came")
        << markup << markup << "GG-GGG-GG" << true << "-81 dBm, good";
}

void TestLiveState::refresh() {
    QFETCH(QStringList, status);
    QFETCH(QStringList, shown);
    QFETCH(QString, colours);
    QFETCH(bool, eventTaken);
    QFETCH(QString, signalTip);
    StatusTexts texts;
    for (int i = 0; i < StateFieldCount; ++i)
        texts[RowOrder[i]] = status[i];
    texts.eventText = QStringLiteral("not shown");

    const LiveStateView view = refreshLiveState(texts);

    using Colour = LiveStateView::Colour;
    for (int i = 0; i < StateFieldCount; ++i) {
        const LiveStateView::Field& field = view[RowOrder[i]];
        const QByteArray where = QByteArray("field ") + QByteArray::number(i);
        // A "-" in shown means the field must be left unwritten, and its text is then not
        // compared, since the refresh did not set it.
        QVERIFY2(field.refreshed == (shown[i] != "-"), where.constData());
        if (field.refreshed)
            QCOMPARE(field.text, shown[i]);
        // Any character other than G or A, such as "-", expects Colour::Unchanged.
        const Colour expected = colours[i] == 'G'   ? Colour::Good
                                : colours[i] == 'A' ? Colour::Alarm
                                                    : Colour::Unchanged;
        QVERIFY2(field.shade == expected, where.constData());
    }
    QCOMPARE(view.takesEvent, eventTaken);
    QCOMPARE(view.signalToolTip, signalTip);
}

QTEST_GUILESS_MAIN(TestLiveState)
#include "tst_LiveState.moc"
