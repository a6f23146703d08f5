/*
 * Exercises both ways of cutting input into lines: feed, which takes bytes in chunks and ends a
 * line only at a line feed, and splitLines, which takes a whole text and also breaks at CR, VT and
 * FF. Qt Test runs each test once per row of the function with the same name plus _data. State
 * matters only for feed, whose unterminated bytes stay in the splitter until a later chunk
 * completes them or the limit discards them.
 */
#include "core/base/LineSplitter.h"

#include <QtTest/QtTest>

using tw::LineSplitter;

class TestLineSplitter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void feed_data();
    void feed();
    void boundedPending();
    void splitLines_data();
    void splitLines();
};

void TestLineSplitter::feed_data() {
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("pending");

    QTest::newRow("empty lines skipped, CR kept")
        << QList<QByteArray>{"a\n\nb\r\n"} << QStringList{"a", "b\r"} << QByteArray();
    QTest::newRow("unterminated tail stays pending")
        << QList<QByteArray>{"a\nc"} << QStringList{"a"} << QByteArray("c");
    QTest::newRow("line across chunks") << QList<QByteArray>{"he", "l", "lo\nwor", "ld\n"}
                                        << QStringList{"hello", "world"} << QByteArray();
    QTest::newRow("lone CR does not end a line")
        << QList<QByteArray>{"x\ry\n"} << QStringList{"x\ry"} << QByteArray();
    // Neither 0xFF nor 0xFE can occur in UTF-8, so each becomes its own U+FFFD.
    QTest::newRow("ill-formed UTF-8 replaced")
        << QList<QByteArray>{QByteArray("ok\xff\xfe!\n")}
        << QStringList{QStringLiteral("ok\uFFFD\uFFFD!")} << QByteArray();
    // Decoding has to wait for the whole line: C3 alone is ill-formed, and only the joined C3 A9
    // gives U+00E9.
    QTest::newRow("multi-byte character split between chunks")
        << QList<QByteArray>{QByteArray("\xc3"), QByteArray("\xa9\n")}
        << QStringList{QStringLiteral("\u00e9")} << QByteArray();
    QTest::newRow("U+2028 inside a line is no break")
        << QList<QByteArray>{QByteArray("{\"t\":\"a\xe2\x80\xa8z\"}\n")}
        << QStringList{QStringLiteral("{\"t\":\"a\u2028z\"}")} << QByteArray();
}

void TestLineSplitter::feed() {
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, pending);
    LineSplitter splitter;
    QStringList got;
    // One splitter serves all chunks of a row, since the held tail must carry over between calls.
    for (const QByteArray& chunk : chunks)
        got += splitter.feed(chunk);
    QCOMPARE(got, lines);
    QCOMPARE(splitter.pending(), pending);
}

void TestLineSplitter::boundedPending() {
    LineSplitter splitter(65536);
    // The limit is inclusive: exactly 65536 unterminated bytes are still held.
    QVERIFY(splitter.feed(QByteArray(65536, 'x')).isEmpty());
    QCOMPARE(splitter.pending().size(), 65536);
    // One byte more without a line feed discards the held start.
    QVERIFY(splitter.feed("y").isEmpty());
    QVERIFY(splitter.pending().isEmpty());
    // The remainder up to the next feed arrives as a line of its own.
    QCOMPARE(splitter.feed("tail\nnext\n"), (QStringList{"tail", "next"}));

    // A long line whose feed arrives while its start is held comes back whole.
    LineSplitter small(4);
    QVERIFY(small.feed("abc").isEmpty());
    // The limit of 4 bounds only what is held without a line feed, so an 8-byte line completed by
    // this chunk passes.
    QCOMPARE(small.feed("defgh\n"), QStringList{"abcdefgh"});
}

void TestLineSplitter::splitLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("LF") << "a\nb" << QStringList{"a", "b"};
    QTest::newRow("CRLF") << "a\r\nb\r\n" << QStringList{"a", "b"};
    QTest::newRow("CR") << "a\rb" << QStringList{"a", "b"};
    QTest::newRow("VT and FF") << "a\vb\fc" << QStringList{"a", "b", "c"};
    QTest::newRow("empty pieces dropped") << "\n\na\r\n\r\nb\n\n" << QStringList{"a", "b"};
    QTest::newRow("NEL, LS, PS are not breaks")
        << QStringLiteral("x\u0085y\u2028z\u2029w")
        << QStringList{QStringLiteral("x\u0085y\u2028z\u2029w")};
    QTest::newRow("empty") << QString() << QStringList{};
}

void TestLineSplitter::splitLines() {
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(LineSplitter::splitLines(text), lines);
    // The UTF-8 overload must agree with the QString one on every row.
    QCOMPARE(LineSplitter::splitLines(text.toUtf8()), lines);
}

QTEST_GUILESS_MAIN(TestLineSplitter)
#include "tst_linesplitter.moc"
