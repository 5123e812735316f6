// The stored hot-key blob: any bytes decode or are refused, and what decodes is stored again as
// the same bindings.
#include "FuzzSupport.h"

#include "store/HotKeyBinding.h"

using namespace pevrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray blob(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<HotKeyBindings> bindings = HotKeyBinding::decode(blob);
    if (!bindings) return 0;
    const std::optional<HotKeyBindings> again = HotKeyBinding::decode(HotKeyBinding::encode(*bindings));
    FUZZ_CHECK(again && *again == *bindings);
    for (const auto &[action, binding] : *bindings)
        (void)binding.caps();
    return 0;
}
