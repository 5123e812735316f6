/*
 * Converts a mode to and from JSON and defines when two modes count as the same. fromJson() checks
 * each field and the file list before building anything, so a bad field gives no mode at all.
 */
#include "Mode.h"

#include "RecordJson.h"

#include <QJsonArray>

namespace pevrix {

QJsonObject Mode::toJson() const {
    QJsonArray fileArray;
    for (const ContextFile &f : files)
        fileArray.append(f.toJson());
    QJsonObject o{{"id", id},
                  {"name", name},
                  {"icon", icon},
                  {"summary", summary},
                  {"instructions", instructions},
                  {"files", fileArray},
                  {"builtIn", builtIn}};
    if (group) o.insert("group", *group);
    return o;
}

std::optional<Mode> Mode::fromJson(const QJsonObject &o) {
    using namespace RecordJson;
    const auto id = string(o, QLatin1String("id"));
    const auto name = string(o, QLatin1String("name"));
    const auto icon = string(o, QLatin1String("icon"));
    const auto summary = string(o, QLatin1String("summary"));
    const auto instructions = string(o, QLatin1String("instructions"));
    const auto fileArray = array(o, QLatin1String("files"));
    const auto builtIn = boolean(o, QLatin1String("builtIn"));
    const auto group = optionalString(o, QLatin1String("group"));
    if (!id || !name || !icon || !summary || !instructions || !fileArray || !builtIn || !group)
        return std::nullopt;
    const auto files = list<ContextFile>(*fileArray);
    if (!files) return std::nullopt;
    // The values are matched to the fields by position. The first five are all strings, so
    // reordering them in the struct would still compile but mix them up.
    return Mode{*id, *name, *icon, *summary, *instructions, *files, *builtIn, *group};
}

// Icon, summary, group, builtIn and the files' text are not compared, so a mode whose icon alone
// changed still equals its earlier self.
bool Mode::operator==(const Mode &other) const {
    if (id != other.id || name != other.name || instructions != other.instructions) return false;
    if (files.size() != other.files.size()) return false;
    for (qsizetype i = 0; i < files.size(); ++i)
        if (files[i].id != other.files[i].id) return false;
    return true;
}

} // namespace pevrix
