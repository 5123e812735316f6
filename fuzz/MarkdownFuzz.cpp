// The Markdown of AI answers: any text parses, in bounded time, and the inline pass only ever
// removes markup (it never makes text up).
#include "FuzzSupport.h"

#include "viewkit/Markdown.h"

using namespace pevrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    int last = -1;
    for (const Markdown::Block &block : Markdown::blocks(text)) {
        FUZZ_CHECK(block.index > last);
        last = block.index;
        if (block.kind != Markdown::Block::Prose) continue;
        const QString prose = Markdown::normalize(block.text);
        const QList<Markdown::Span> spans = Markdown::inlineSpans(prose);
        FUZZ_CHECK(Markdown::plainText(spans).size() <= prose.size());
    }
    return 0;
}
