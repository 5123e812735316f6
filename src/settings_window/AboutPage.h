#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace pevrix {

// The release notes, newest first, one card per release. Read-only.
class AboutPage : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        QString title, version, date, subtitle;
        QStringList bullets;
    };
    static const QList<Entry> &entries();

    explicit AboutPage(QWidget *parent = nullptr);
};

} // namespace pevrix
