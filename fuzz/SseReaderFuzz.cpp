// A chat answer's event stream reads the same whatever chunks the network cuts it into.
#include "FuzzSupport.h"

#include "service/SseReader.h"

using namespace pevrix;

namespace {

// Feeds the pieces between neighbouring cuts, then the rest, so the cuts must ascend and stay
// within the bytes. Ten bytes cut at 3 and 7 are fed as 3, 4 and 3 bytes.
QList<SseReader::Event> read(QByteArrayView bytes, const QList<qsizetype> &cuts) {
    SseReader reader;
    QList<SseReader::Event> events;
    qsizetype at = 0;
    for (qsizetype cut : cuts) {
        events += reader.feed(bytes.sliced(at, cut - at));
        at = cut;
    }
    events += reader.feed(bytes.sliced(at));
    events += reader.finish();
    return events;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto whole = read(bytes, {});
    QList<qsizetype> everyByte;
    // Cuts at 1 to size - 1 give pieces of one byte, the last coming from the feed after read's
    // loop.
    for (qsizetype i = 1; i < bytes.size(); ++i)
        everyByte.append(i);
    FUZZ_CHECK(read(bytes, everyByte) == whole);
    FUZZ_CHECK(read(bytes, fuzz::cuts(bytes, bytes.size(), 6)) == whole);
    return 0;
}
