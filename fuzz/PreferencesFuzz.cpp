// The preferences file is outside input (anyone can edit it): any file is read without harm, each
// typed read agrees with the stored value's type, and a second reader sees the same values.
#include "FuzzSupport.h"

#include "platform/PreferencesStore.h"

#include <QFile>

using namespace pevrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString path = fuzz::scratchFolder() + "/preferences.json";
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        out.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    PreferencesStore store(path);
    const QJsonObject all = store.all();
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = store.value(key);
        FUZZ_CHECK(value == it.value());
        FUZZ_CHECK(store.contains(key));
        FUZZ_CHECK(store.boolValue(key).has_value() == value.isBool());
        FUZZ_CHECK(store.number(key).has_value() == value.isDouble());
        FUZZ_CHECK(store.string(key).has_value() == value.isString());
        FUZZ_CHECK(!store.data(key) || value.isObject());
    }
    FUZZ_CHECK(PreferencesStore(path).all() == all);
    return 0;
}
