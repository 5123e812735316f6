// RTF reference files: any bytes are read, or refused, in bounded time and memory.
#include "FuzzSupport.h"

#include "platform/RtfText.h"

using namespace pevrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QString> text = RtfText::toPlainText(bytes);
    if (!bytes.trimmed().startsWith("{\\rtf")) FUZZ_CHECK(!text);
    return 0;
}
