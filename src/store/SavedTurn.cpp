/*
 * Turns a saved question and answer into a JSON object and back; reading fails unless both are
 * present as strings, though either may be empty.
 */
#include "SavedTurn.h"

#include "RecordJson.h"

namespace pevrix {

QJsonObject SavedTurn::toJson() const {
    return {{"question", question}, {"answer", answer}};
}

std::optional<SavedTurn> SavedTurn::fromJson(const QJsonObject &o) {
    const auto question = RecordJson::string(o, QLatin1String("question"));
    const auto answer = RecordJson::string(o, QLatin1String("answer"));
    if (!question || !answer) return std::nullopt;
    return SavedTurn{*question, *answer};
}

} // namespace pevrix
