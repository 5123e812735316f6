#pragma once

#include "FakeClock.h"
#include "TempHome.h"
#include "assistant/AssistantModel.h"
#include "platform/Paths.h"
#include "platform/PreferencesStore.h"
#include "store/AppSettings.h"
#include "store/ModeStore.h"
#include "store/SessionStore.h"

#include <QSignalSpy>
#include <QStringList>
#include <QTimeZone>
#include <memory>

namespace pevrix::test {

// The stores of a fresh temporary home, a fake clock, and a model made on demand.
class ModelFixture : public TempHomeTest {
protected:
    AppSettings settings() { return AppSettings(prefs); }

    AssistantModel::Services services() { return {prefs, sessions, modes, clock}; }

    AssistantModel &makeModel() {
        model = std::make_unique<AssistantModel>(services());
        model->onEvent = [this](const QString &name) { events << name; };
        return *model;
    }

    Paths paths = Paths::fromEnvironment();
    PreferencesStore prefs{paths.preferencesFile()};
    SessionStore sessions{paths};
    ModeStore modes{paths, prefs};
    FakeClock clock{QDateTime(QDate(2026, 3, 14), QTime(9, 30), Qt::UTC)};
    std::unique_ptr<AssistantModel> model;
    QStringList events;
};

} // namespace pevrix::test
