// The account's dates: any text is read or refused, and every date read is written in a form that
// reads back as the same moment.
#include "FuzzSupport.h"

#include "service/ISODate.h"

using namespace pevrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QDateTime> moment = ISODate::parseWithFractions(text);
    if (!moment) return 0;
    FUZZ_CHECK(moment->isValid());
    const QString written = ISODate::withFractions(*moment);
    const std::optional<QDateTime> again = ISODate::parseWithFractions(written);
    FUZZ_CHECK(again && *again == *moment);
    FUZZ_CHECK(ISODate::withFractions(*again) == written);
    return 0;
}
