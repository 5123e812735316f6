// A streamed answer, shown piece by piece, ends up showing exactly what the whole answer shows.
#include "FuzzSupport.h"

#include "viewkit/MarkdownView.h"

using namespace pevrix;

// The view is a widget, so the application object has to exist before the first input builds one.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString answer = QString::fromUtf8(bytes);
    MarkdownView streamed(QString(), 12.6);
    streamed.resize(300, 10);
    // The cuts are drawn from the raw bytes but bounded by the decoded text's length, which is
    // shorter than the byte count when the input is not plain ASCII.
    for (qsizetype cut : fuzz::cuts(bytes, answer.size(), 8))
        streamed.setText(answer.left(cut));
    streamed.setText(answer);

    const MarkdownView whole(answer, 12.6);
    FUZZ_CHECK(streamed.blocks() == whole.blocks());
    // Compared before the loop, which indexes both views by the count of one.
    FUZZ_CHECK(streamed.blockViews().size() == whole.blockViews().size());
    for (qsizetype i = 0; i < whole.blockViews().size(); ++i)
        FUZZ_CHECK(streamed.shownText(int(i)) == whole.shownText(int(i)));
    return 0;
}
