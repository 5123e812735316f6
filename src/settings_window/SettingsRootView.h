#pragma once

#include "settings_window/SettingsPage.h"

#include <QWidget>
#include <functional>
#include <map>

class QLabel;
class QLineEdit;
class QScrollArea;

namespace pevrix {

class Account;
class Avatar;
class Modals;
class ModeStore;
class SessionStore;
class PlainButton;
class SettingsModel;

// The settings window's whole content: the sidebar (search, account row, pages, mark) and, on
// the right, the navigation bar over the scrolling page. The pages the window does not build
// itself come from `factories`; a page without one shows empty.
class SettingsRootView : public QWidget {
    Q_OBJECT
public:
    using PageFactory = std::function<QWidget *(SettingsModel &)>;
    SettingsRootView(SettingsModel &s, Account &account, std::map<SettingsPage, PageFactory> factories = {},
                     QWidget *parent = nullptr);

    // The Account, Modes, Shortcuts, AI and Security pages over these stores and dialogs.
    static std::map<SettingsPage, PageFactory> standardFactories(ModeStore &modes, SessionStore &sessions,
                                                                 Modals &modals);

    static constexpr int minimumWidth = 860, minimumHeight = 640;
    static constexpr int defaultWidth = 960, defaultHeight = 700;

    // The parts, for the window's owner and tests.
    QLineEdit *searchField() const { return m_search; }
    PlainButton *accountRow() const { return m_accountRow; }
    QString accountTitle() const;
    QString accountSubtitle() const;
    // The page rows shown now, in order.
    QList<SettingsPage> listedPages() const;
    PlainButton *pageRow(SettingsPage page) const;
    PlainButton *backButton() const { return m_backButton; }
    PlainButton *forwardButton() const { return m_forwardButton; }
    // The navigation bar's title; empty when the page opens with its own header.
    QString navigationTitle() const;
    QWidget *pageView() const { return m_pageView; }
    QScrollArea *scrollArea() const { return m_scroll; }
    // Shown while a change of the settings could not be saved.
    QLabel *saveError() const { return m_saveError; }

protected:
    void paintEvent(QPaintEvent *) override;
    void hideEvent(QHideEvent *event) override;

private:
    void sync();
    void showPage();

    SettingsModel &m_s;
    Account &m_account;
    std::map<SettingsPage, PageFactory> m_factories;
    QWidget *m_sidebar;
    QLineEdit *m_search;
    PlainButton *m_accountRow;
    Avatar *m_avatar;
    QLabel *m_accountTitle, *m_accountSubtitle;
    std::map<SettingsPage, PlainButton *> m_pageRows;
    PlainButton *m_backButton, *m_forwardButton;
    QLabel *m_title, *m_saveError;
    QScrollArea *m_scroll;
    QWidget *m_pageView = nullptr;
    SettingsPage m_shownPage;
};

} // namespace pevrix
