/*
 * Checks how a streamed answer is turned into events, first one line at a time through readLine
 * and then as a whole body through feed and finish. The body tests cut the same bytes in many
 * places and expect the same events each time, because network chunks follow neither lines nor
 * characters. Events are compared as text made by describe, so a failure prints what was read. The
 * last two tests pin the limits: nothing is delivered after the end of the answer, and an
 * over-long line costs only itself.
 */
#include "service/SseReader.h"

#include <gtest/gtest.h>

using namespace pevrix;
using Kind = SseReader::Event::Kind;

namespace {

SseReader::Event piece(const QString &text) {
    return {Kind::Piece, text, {}};
}
SseReader::Event done() {
    return {Kind::Done, {}, {}};
}
SseReader::Event failed(const QString &code, const QString &message) {
    return {Kind::Failed, {}, {code, message}};
}

// Joins the events into one string, such as "piece:Hi | failed:a/b", which keeps order and count
// in the comparison. Text and error codes are copied in as they are.
std::string describe(const QList<SseReader::Event> &events) {
    QStringList out;
    for (const auto &e : events)
        out << (e.kind == Kind::Piece  ? "piece:" + e.text
                : e.kind == Kind::Done ? QStringLiteral("done")
                                       : "failed:" + e.error.code + "/" + e.error.message);
    return out.join(" | ").toStdString();
}

// Runs one fresh reader over the chunks in order. finish() has to come last, since a final line
// without a line break is delivered only then.
QList<SseReader::Event> readAll(const QList<QByteArray> &chunks) {
    SseReader reader;
    QList<SseReader::Event> events;
    for (const QByteArray &chunk : chunks)
        events += reader.feed(chunk);
    events += reader.finish();
    return events;
}

} // namespace

TEST(SseReader, LineForms) {
    struct Case {
        const char *line;
        // Empty means that readLine must return false for the line.
        std::optional<SseReader::Event> event;
    };
    const QString hi = "Hi";
    // The line has to be sound as a whole before any of it is delivered: a stray 3 after the first
    // choice, a trailing x or the number 01 drops a line whose content is otherwise good. Only the
    // first choice's content is used, and for a repeated key the later value wins. An error object
    // takes precedence over choices in the same line. If its code is missing or not a string,
    // "http_200" stands in, and a missing message becomes "Pevrix server error (200).".
    const Case cases[] = {
        {R"(data: {"choices":[{"delta":{"content":"Hi"}}]})", piece(hi)},
        {R"(data:{"choices":[{"delta":{"content":"Hi"}}]})", piece(hi)},
        {"data: \t {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]} \t", piece(hi)},
        {R"(data: {"id":"c1","created":1700000000,"choices":[{"index":0,"delta":{"content":"Hi"},)"
         R"("finish_reason":null}],"usage":{"n":[1.5e3,-0,0.25E-2,true,false,null,{},[]]}})",
         piece(hi)},
        {R"(data: {"choices":[{"delta":{"content":"one"}},{"delta":{"content":"two"}}]})", piece("one")},
        {R"(data: {"choices":[{"delta":{"content":"a\"b\\c\/\n\t\u00e9\ud83d\ude00"}}]})",
         piece(QString::fromUtf8("a\"b\\c/\n\t\u00e9\U0001F600"))},
        {"data: {\"choices\":[{\"delta\":{\"content\":\"h\xC3\xA9llo \xF0\x9F\x98\x80\"}}]}",
         piece(QString::fromUtf8("h\u00e9llo \U0001F600"))},
        {R"(data: {"ch\u006fices":[{"delta":{"content":"Hi"}}]})", piece(hi)},
        {R"(data: {"choices":[{"delta":{"content":"old"}}],"choices":[{"delta":{"content":"new"}}]})",
         piece("new")},
        // Lines that deliver nothing
        {R"(data: {"choices":[{"delta":{"role":"assistant"}}]})", {}},
        {R"(data: {"choices":[{"delta":{"content":""}}]})", {}},
        {R"(data: {"choices":[]})", {}},
        {R"(data: {"choices":[{"delta":{"content":"Hi"}},3]})", {}},
        {R"(data: {"choices":{"delta":{"content":"Hi"}}})", {}},
        {R"(data: {"choices":[{"delta":"Hi"}]})", {}},
        {R"(data: {"choices":[{"delta":{"content":7}}]})", {}},
        {R"(data: {"choices":[{"delta":{"content":"Hi"}}]} x)", {}},
        {R"(data: {"choices":[{"delta":{"content":"Hi"}}])", {}},
        {R"(data: {"choices":[{"delta":{"content":"Hi"}}],"n":01})", {}},
        {"data: {\"choices\":[{\"delta\":{\"content\":\"a\x01\"}}]}", {}},
        {"data: {\"choices\":[{\"delta\":{\"content\":\"\xC3\"}}]}", {}},
        {R"(data: {"choices":[{"delta":{"content":"\x41"}}]})", {}},
        {"data: not json", {}},
        {"data: [1,2]", {}},
        {"data:", {}},
        {R"(DATA: {"choices":[{"delta":{"content":"Hi"}}]})", {}},
        {R"( data: {"choices":[{"delta":{"content":"Hi"}}]})", {}},
        {": keep-alive", {}},
        {"event: message", {}},
        {"id: 7", {}},
        {"retry: 1000", {}},
        {"", {}},
        // The end of the answer
        {"data: [DONE]", done()},
        {"data:[DONE]", done()},
        {"data:  [DONE] \t", done()},
        {"DATA: [DONE]", {}},
        {" data: [DONE]", {}},
        {"data: [DONE]x", {}},
        // An error sent inside the stream ends it
        {R"(data: {"error":{"code":"rate_limited","message":"Slow down."}})",
         failed("rate_limited", "Slow down.")},
        {R"(data: {"error":{"message":"Model overloaded."}})", failed("http_200", "Model overloaded.")},
        {R"(data: {"error":{"code":5}})", failed("http_200", "Pevrix server error (200).")},
        {R"(data: {"choices":[{"delta":{"content":"Hi"}}],"error":{"code":"x","message":"y"}})",
         failed("x", "y")},
        {R"(data: {"error":"text only"})", {}},
    };
    for (const Case &c : cases) {
        SseReader::Event event;
        // The view takes its length from the terminating zero, so a line in the table can't hold a
        // zero byte.
        const bool got = SseReader::readLine(QByteArrayView(c.line), event);
        EXPECT_EQ(got, c.event.has_value()) << c.line;
        // The event is compared only when one was both read and expected; a mismatch between the
        // two has already failed above.
        if (got && c.event) {
            EXPECT_EQ(describe({event}), describe({*c.event})) << c.line;
        }
    }
}

// One answer with every kind of line, written with each line end and read in every split.
TEST(SseReader, ChunkSplits) {
    const QList<QByteArray> lines{
        ": opening comment",
        "event: message",
        R"(data: {"choices":[{"delta":{"role":"assistant"}}]})",
        "",
        "data: {\"choices\":[{\"delta\":{\"content\":\"Gr\xC3\xBC\xC3\x9F\"}}]}",
        "",
        "id: 2",
        "data:{\"choices\":[{\"delta\":{\"content\":\" \xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD\"}}]}",
        "retry: 10",
        "",
        R"(data: {"choices":[{"delta":{"content":" end"}}]})",
    };
    // Three pieces from eleven lines: the comment, event, id, retry, role-only and blank lines add
    // nothing. The multi-byte characters are there so that cuts fall inside them; a reader that
    // decoded each chunk by itself would damage them.
    const QList<SseReader::Event> expected{piece(QString::fromUtf8("Gr\u00fc\u00df")),
                                           piece(QString::fromUtf8(" \U0001F44B\U0001F3FD")), piece(" end")};
    for (const QByteArray &ending : {QByteArray("\n"), QByteArray("\r\n"), QByteArray("\r")}) {
        // The last line has no line break: the end of the body ends it.
        const QByteArray body = lines.join(ending);
        EXPECT_EQ(describe(readAll({body})), describe(expected)) << ending.toHex().constData();

        // With one byte per chunk, no chunk holds a whole line, a whole \r\n or a whole multi-byte
        // character.
        QList<QByteArray> bytes;
        for (char c : body)
            bytes << QByteArray(1, c);
        EXPECT_EQ(describe(readAll(bytes)), describe(expected))
            << "byte by byte " << ending.toHex().constData();

        // Each cut makes three chunks, the middle one being 1 or 7 bytes long. When second equals
        // body.size() the last chunk is empty, so feeding nothing must do no harm either.
        for (qsizetype at = 1; at < body.size(); ++at)
            for (qsizetype second : {at + 1, at + 7}) {
                if (second > body.size()) continue;
                EXPECT_EQ(describe(readAll({body.left(at), body.mid(at, second - at), body.mid(second)})),
                          describe(expected))
                    << "split at " << at << "," << second << " " << ending.toHex().constData();
            }
    }
}

TEST(SseReader, NothingIsReadAfterTheEnd) {
    struct Case {
        QByteArray body;
        std::string events;
    };
    const QByteArray hi = R"(data: {"choices":[{"delta":{"content":"Hi"}}]})";
    for (const Case &c : {
             Case{hi + "\ndata: [DONE]\n" + hi + "\n", "piece:Hi | done"},
             Case{hi + "\r\ndata: {\"error\":{\"code\":\"a\",\"message\":\"b\"}}\r\n" + hi + "\r\n",
                  "piece:Hi | failed:a/b"},
             Case{"data: [DONE]", "done"},
             Case{hi + "\n", "piece:Hi | piece:Hi"},
         }) {
        // The second feed starts with a line break, which completes the "data: [DONE]" case that
        // has none of its own; the piece behind it must then be ignored. The last case has no end
        // marker, so it yields both pieces and ended() stays false.
        SseReader reader;
        auto events = reader.feed(c.body);
        events += reader.feed("\n" + hi + "\n");
        events += reader.finish();
        EXPECT_EQ(describe(events), c.events) << c.body.constData();
        EXPECT_EQ(reader.ended(),
                  c.events.find("done") != std::string::npos || c.events.find("failed") != std::string::npos);
    }
}

// A line is kept only up to the cap: past it the line is skipped to its end, however it arrives,
// and the stream goes on with the next line.
TEST(SseReader, ALineOverTheCapIsSkipped) {
    const QByteArray head = R"(data: {"choices":[{"delta":{"content":")", tail = R"("}}]})";
    const QByteArray hi = R"(data: {"choices":[{"delta":{"content":"Hi"}}]})";
    // Compares text lengths instead of the text, which keeps a failure message short when a piece
    // is nearly as long as the cap. A plain "Hi" shows up as 2.
    const auto lengths = [](const QList<SseReader::Event> &events) {
        QStringList out;
        for (const auto &e : events)
            out << QString::number(e.text.size());
        return out.join(' ').toStdString();
    };
    struct Case {
        qsizetype size;
        const char *lengths;
    };
    // The text that makes a line exactly as long as the cap. Head is 39 bytes and tail 5, so this
    // is kMaxLineBytes - 44.
    const qsizetype longest = SseReader::kMaxLineBytes - head.size() - tail.size();
    const std::string kept = std::to_string(longest) + " 2 " + std::to_string(longest);
    // A line of exactly the cap is kept, and one byte more drops it. The line break doesn't count:
    // the first case is at the cap before its \r\n is added.
    for (const Case c : {Case{SseReader::kMaxLineBytes, kept.c_str()},
                         {SseReader::kMaxLineBytes + 1, "2"},
                         {8 * SseReader::kMaxLineBytes, "2"}}) {
        const QByteArray line = head + QByteArray(c.size - head.size() - tail.size(), 'x') + tail;
        // The long line stands at both ends with a short one between. The first copy shows that
        // reading resumes after a skip; the second has no line break, so finish() must apply the
        // cap too.
        const QByteArray body = line + "\r\n" + hi + "\n" + line;
        EXPECT_EQ(lengths(readAll({body})), c.lengths) << "whole, " << c.size;
        QList<QByteArray> chunks;
        // One byte more than 64 KiB, so the cuts drift against 64 KiB blocks.
        for (qsizetype at = 0; at < body.size(); at += 64 * 1024 + 1)
            chunks << body.mid(at, 64 * 1024 + 1);
        EXPECT_EQ(lengths(readAll(chunks)), c.lengths) << "in chunks, " << c.size;
    }
}
