/*
 * Builds the account, provider key, model and data sections of the settings and keeps them in step
 * with the settings model, the account and the session store. The constructor creates the widgets
 * and connects the change signals to sync(), which reads the current state again and writes it
 * into them. User input goes the other way: pickers, key fields and buttons write to the model or
 * call the account, and the resulting signals bring the change back through sync(). Key drafts,
 * messages and the busy mark live in the model, so an answer from the account can still be
 * recorded after the page is destroyed.
 */
#include "AIPage.h"

#include "Card.h"
#include "GroupTitle.h"
#include "Labels.h"
#include "Picker.h"
#include "RowDivider.h"
#include "SettingRow.h"
#include "SettingsModel.h"
#include "SettingsStyle.h"
#include "SoftButton.h"
#include "TextField.h"
#include "TextLink.h"
#include "platform/PreferencesStore.h"
#include "platform/UrlOpener.h"
#include "service/PevrixAPI.h"
#include "store/SessionStore.h"
#include "viewkit/Fonts.h"
#include "viewkit/Modals.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QStandardItemModel>
#include <QUrl>
#include <QVBoxLayout>

namespace pevrix {

namespace {

// Returns the holder rather than its layout, so that a caller can hide the title and everything
// below it in one step. The holder's layout is a QVBoxLayout, and casts further down rely on that.
QWidget *group(QVBoxLayout *page, const QString &title) {
    auto *holder = new QWidget;
    auto *box = new QVBoxLayout(holder);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(new GroupTitle(title));
    page->addWidget(holder);
    return holder;
}

QLabel *footnote(const QString &text) {
    QLabel *label = plainLabel(text, Fonts::ui(12), SettingsStyle::tertiary());
    label->setWordWrap(true);
    label->setContentsMargins(6, 8, 6, 0);
    return label;
}

// Line breaks are not blank here: " \t" becomes empty, "\n" stays as it is. save() uses the result
// just to detect a blank draft and passes on the key as typed.
QString trimSpacesAndTabs(const QString &text) {
    qsizetype start = 0, end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

const QString kDeleteAllSubtitle = QStringLiteral("Permanently delete every saved transcript and note.");
const QString kFolderNotOpened =
    QStringLiteral("Couldn't open the sessions folder: no file manager answered.");

} // namespace

// The last two values go into one arg() call, which fills %2 and %3 in a single pass, so a "%1"
// inside the error text isn't taken for a placeholder. With one session left and the error "busy"
// it reads "Couldn't delete 1 session: busy".
QString AIPage::deleteAllFailure(const SessionStore::Removal &removal) {
    return QStringLiteral("Couldn't delete %1 %2: %3")
        .arg(removal.left)
        .arg(removal.left == 1 ? QStringLiteral("session") : QStringLiteral("sessions"), removal.error);
}

// Any id other than "gemini" gets the OpenAI name. icon(), keyPlaceholder() and the last line of
// keySubtitle() split the same way, so a further provider needs a branch in each of them.
QString AIPage::displayName(const QString &provider) {
    return provider == u"gemini" ? QStringLiteral("Gemini") : QStringLiteral("OpenAI");
}

QString AIPage::icon(const QString &provider) {
    return provider == u"gemini" ? QStringLiteral("diamond") : QStringLiteral("circle.hexagongrid");
}

QString AIPage::keyPlaceholder(const QString &provider) {
    return provider == u"gemini" ? QStringLiteral("AIza…") : QStringLiteral("sk-…");
}

// The presence of the last four characters is what marks a key as saved. For an OpenAI key ending
// in 1234 the title is "OpenAI key  ••••1234"; without one it is "OpenAI API key".
QString AIPage::keyTitle(const Account::Provider &provider) {
    if (provider.keyLast4)
        return displayName(provider.id) + QStringLiteral(" key  ••••") + *provider.keyLast4;
    return displayName(provider.id) + QStringLiteral(" API key");
}

// The first case that fits wins: a message from the last save or remove, then the user's own key,
// then the shared key, then the hint where to get one. The order matters because `available` can
// be true with or without an own key.
QString AIPage::keySubtitle(const Account::Provider &provider, const QString &message) {
    if (!message.isEmpty()) return message;
    // The count covers the answer models alone. Three of them give "Connected · 3 models", however
    // many transcription models the provider has.
    if (provider.keyLast4)
        return provider.available
                   ? QStringLiteral("Connected · ") + QString::number(provider.answerModels.size()) +
                         QStringLiteral(" models")
                   : QStringLiteral("Saved, but it couldn't list models.");
    if (provider.available)
        return QStringLiteral("Using Pevrix's shared key. Add your own to use your account.");
    return provider.id == u"gemini" ? QStringLiteral("From aistudio.google.com/apikey")
                                    : QStringLiteral("From platform.openai.com/api-keys");
}

QString AIPage::signInSubtitle(const QString &message, const QString &host) {
    if (!message.isEmpty()) return message;
    return QStringLiteral("Opens ") + host +
           QStringLiteral(" in your browser. Sign in with Google or email.");
}

// Lists the picker's rows: "Auto" with an empty tag, then a header and the models of each
// provider. With one OpenAI model "a" and `current` "b", the rows are Auto, the OpenAI header, "a"
// and "b".
QList<AIPage::Entry> AIPage::modelEntries(const QList<Account::Provider> &providers, Kind kind,
                                          const QString &current) {
    QList<Entry> entries{{QStringLiteral("Auto (recommended)"), QString(), false}};
    bool listed = false;
    for (const Account::Provider &p : providers) {
        const QStringList &models = kind == Kind::Answer ? p.answerModels : p.transcribeModels;
        // A provider without models of this kind gets no header, which would otherwise stand over
        // nothing.
        if (models.isEmpty()) continue;
        entries.append({displayName(p.id), QString(), true});
        for (const QString &m : models) {
            entries.append({m, m, false});
            listed = listed || m == current;
        }
    }
    // A chosen model that no provider lists, for instance while the provider list is empty, still
    // gets a row. syncPicker() can therefore show the real choice instead of a wrong one.
    if (!current.isEmpty() && !listed) entries.append({current, current, false});
    return entries;
}

// Takes the first preference that is set and not empty, in the order of `keys`, and the fixed name
// if neither is. sync() asks for this text only while the settings model holds no choice of its
// own.
QString AIPage::autoSubtitle(PreferencesStore &prefs, Kind kind) {
    const bool answer = kind == Kind::Answer;
    const QStringList keys =
        answer ? QStringList{QStringLiteral("model"), QStringLiteral("autoModel")}
               : QStringList{QStringLiteral("transcriptionModel"), QStringLiteral("autoTranscriptionModel")};
    for (const QString &key : keys) {
        const QString value = prefs.string(key).value_or(QString());
        if (!value.isEmpty()) return QStringLiteral("Auto: ") + value;
    }
    return QStringLiteral("Auto: ") +
           (answer ? QStringLiteral("gpt-6.2-sol") : QStringLiteral("gpt-4o-transcribe"));
}

// Only a count of 1 drops the plural: "0 saved sessions", "1 saved session", "2 saved sessions".
QString AIPage::sessionsSubtitle(qsizetype count) {
    return QString::number(count) + QStringLiteral(" saved session") +
           (count == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(". Audio is never saved — only text transcripts and notes.");
}

QString AIPage::sendingSubtitle(const QString &host) {
    return QStringLiteral(
               "Short audio clips for transcription, and your question with recent transcript, screenshot "
               "and active mode when you ask. It goes through ") +
           host + QStringLiteral(" to OpenAI or Gemini, depending on the model; Pevrix doesn't store it.");
}

// The page keeps references to the settings model, the account, the session store and the modals,
// so all of them must outlive it. Widgets that sync() writes to are created before the signals are
// connected and before its first call at the end.
AIPage::AIPage(SettingsModel &s, SessionStore &sessions, Modals &modals, QWidget *parent)
    : QWidget(parent)
    , m_s(s)
    , m_account(s.services().account)
    , m_sessions(sessions)
    , m_modals(modals) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const QString host = s.services().api.base().host();

    // 1. Sign-in, while signed out
    m_signedOut = group(layout, QStringLiteral("Account"));
    {
        auto *trailing = new QWidget;
        auto *box = new QHBoxLayout(trailing);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(8);
        m_cancelSignIn =
            new SoftButton(QStringLiteral("Cancel"), false, [this] { m_account.cancelSignIn(); });
        m_signIn = new SoftButton(QStringLiteral("Sign in"), true, [this] { m_account.beginSignIn(); });
        box->addWidget(m_cancelSignIn);
        box->addWidget(m_signIn);
        auto *card = new Card;
        m_signInRow =
            new SettingRow(QStringLiteral("person.crop.circle"), QStringLiteral("Sign in to Pevrix"),
                           signInSubtitle({}, host), false, trailing);
        card->add(m_signInRow);
        m_signedOut->layout()->addWidget(card);
    }

    // 2. Provider keys
    m_providers = group(layout, QStringLiteral("AI providers"));
    m_keyCard = new Card;
    m_providers->layout()->addWidget(m_keyCard);
    m_providers->layout()->addWidget(footnote(QStringLiteral(
        "Add a key for OpenAI, Gemini, or both. Keys are checked, then stored encrypted in your Pevrix "
        "account. "
        "They're only used for your requests, and only the last 4 characters are ever shown.")));

    // 3. Models
    m_models = group(layout, QStringLiteral("Models"));
    {
        auto makePicker = [this](Kind kind) {
            auto *picker = new Picker(280);
            // Each picker gets an item model of its own, because syncPicker() casts to this type
            // and needs its items to disable the header rows.
            picker->setModel(new QStandardItemModel(picker));
            // `activated` fires for a choice made by the user and not for setCurrentIndex(), so a
            // selection made by syncPicker() isn't written back as a new setting. The tag comes
            // from the user role; for "Auto" it is empty, which clears the choice.
            connect(picker, &QComboBox::activated, this, [this, picker, kind](int index) {
                const QString tag = picker->itemData(index).toString();
                if (kind == Kind::Answer)
                    m_s.setModel(tag);
                else
                    m_s.setTranscriptionModel(tag);
            });
            return picker;
        };
        m_answerPicker = makePicker(Kind::Answer);
        m_transcribePicker = makePicker(Kind::Transcribe);
        auto *card = new Card;
        m_answerRow = new SettingRow(QStringLiteral("sparkles"), QStringLiteral("Answer model"), QString(),
                                     false, m_answerPicker);
        m_transcribeRow = new SettingRow(QStringLiteral("waveform"), QStringLiteral("Transcription model"),
                                         QString(), false, m_transcribePicker);
        card->add(m_answerRow);
        card->add(new RowDivider);
        card->add(m_transcribeRow);
        m_models->layout()->addWidget(card);
        auto *footer = new QHBoxLayout;
        footer->setContentsMargins(6, 8, 6, 0);
        m_modelsFooter = plainLabel(QString(), Fonts::ui(12), SettingsStyle::tertiary());
        footer->addWidget(m_modelsFooter, 1);
        m_modelsRefresh = new TextLink(QStringLiteral("Refresh"), [this] { m_account.refreshProviders(); });
        footer->addWidget(m_modelsRefresh);
        // The cast is needed because QLayout has no addLayout(), and it holds because group()
        // always installs a vertical layout.
        static_cast<QVBoxLayout *>(m_models->layout())->addLayout(footer);
    }

    // 4. Your data
    QWidget *data = group(layout, QStringLiteral("Your data"));
    {
        auto *card = new Card;
        UrlOpener *opener = &s.services().opener;
        m_openFolder = new SoftButton(QStringLiteral("Open folder"), false, [this, opener] {
            // Remembered in a member because sync() rewrites this subtitle each time it runs. The
            // failure text therefore stays until a later click opens the folder.
            m_folderNotOpened = !opener->open(QUrl::fromLocalFile(m_sessions.dir()));
            sync();
        });
        m_folderRow = new SettingRow(QStringLiteral("internaldrive"),
                                     QStringLiteral("Sessions are stored on this computer"),
                                     sessionsSubtitle(sessions.sessions().size()), false, m_openFolder);
        card->add(m_folderRow);
        card->add(new RowDivider);
        card->add(new SettingRow(QStringLiteral("network"), QStringLiteral("What's sent to the AI"),
                                 sendingSubtitle(host), false, nullptr));
        card->add(new RowDivider);
        m_deleteAll = new SoftButton(QStringLiteral("Delete…"), false, [this] {
            // Put together at the click, so the question names the present number of sessions.
            // Both the count and the deletion go through the settings model's callbacks when those
            // are set, and otherwise straight to the store.
            const Modals::Question question{
                QStringLiteral("Delete all ") +
                    QString::number(m_s.onHeldSessionCount ? m_s.onHeldSessionCount()
                                                           : m_sessions.sessions().size()) +
                    QStringLiteral(" sessions?"),
                QStringLiteral("Transcripts and notes are removed from this computer. This can't be undone."),
                QStringLiteral("Delete All")};
            // Nothing has been touched up to here, so declining leaves every session in place.
            if (!m_modals.confirm(window(), question)) return;
            const SessionStore::Removal removal =
                m_s.onDeleteAllSessions ? m_s.onDeleteAllSessions() : m_sessions.deleteAll();
            // sync() leaves this subtitle alone, so a failure stays readable while the store's
            // change signals refresh the rest of the page. The next confirmed deletion replaces
            // it.
            m_deleteAllRow->setSubtitle(removal.ok() ? kDeleteAllSubtitle : deleteAllFailure(removal));
        });
        m_deleteAllRow = new SettingRow(QStringLiteral("trash"), QStringLiteral("Delete all sessions"),
                                        kDeleteAllSubtitle, true, m_deleteAll);
        card->add(m_deleteAllRow);
        data->layout()->addWidget(card);
    }
    layout->addStretch(1);

    // All signals lead to the same slot, which ignores their arguments. Since sync() derives
    // everything from current state, it doesn't matter in which order they arrive or how many of
    // them one change sets off.
    connect(&s, &SettingsModel::changed, this, &AIPage::sync);
    connect(&m_account, &Account::changed, this, &AIPage::sync);
    connect(&m_account, &Account::providersChanged, this, &AIPage::sync);
    connect(&m_account, &Account::isSignedInChanged, this, &AIPage::sync);
    connect(&m_account, &Account::signingInChanged, this, &AIPage::sync);
    connect(&m_account, &Account::messageChanged, this, &AIPage::sync);
    connect(&m_account, &Account::loadingModelsChanged, this, &AIPage::sync);
    connect(&sessions, &SessionStore::sessionsChanged, this, &AIPage::sync);
    // Fills in the titles, subtitles, picker rows and visibility that were left open above.
    sync();
}

// Makes one key row for each provider, and only when the list of ids or its order has changed.
// sync() calls this on every change, drafts included, and a rebuild each time would destroy the
// field the user is typing in.
void AIPage::buildKeyRows() {
    QStringList ids;
    for (const Account::Provider &p : m_account.providers())
        ids << p.id;
    if (ids == m_keyIDs) return;
    m_keyIDs = ids;
    // The map holds plain pointers into the old card, so it is emptied before that card is deleted
    // and filled again with the new widgets.
    m_keyRows.clear();
    auto *fresh = new Card;
    for (int i = 0; i < ids.size(); ++i) {
        const QString id = ids[i];
        if (i > 0) fresh->add(new RowDivider);
        auto *trailing = new QWidget;
        auto *box = new QHBoxLayout(trailing);
        box->setContentsMargins(0, 0, 0, 0);
        auto *form = new QWidget;
        auto *formBox = new QHBoxLayout(form);
        formBox->setContentsMargins(0, 0, 0, 0);
        formBox->setSpacing(8);
        auto *field = new TextField(keyPlaceholder(id), 200);
        field->setEchoMode(QLineEdit::Password);
        // The hints ask input methods not to store the key or offer it as a prediction; the
        // password echo mode hides it on screen.
        field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
        // `textEdited` reports the user's edits and not setText(), so text that sync() puts into
        // the field doesn't come back as a new draft.
        connect(field, &QLineEdit::textEdited, this, [this, id](const QString &text) {
            QMap<QString, QString> drafts = m_s.keyDrafts();
            drafts[id] = text;
            m_s.setKeyDrafts(drafts);
        });
        formBox->addWidget(field);
        // `this->` is needed: inside the lambda the plain name would mean the local button, not
        // the method. The same goes for `remove` below.
        auto *save = new SoftButton(QStringLiteral("Save"), true, [this, id] { this->save(id); });
        formBox->addWidget(save);
        box->addWidget(form);
        auto *remove = new SoftButton(QStringLiteral("Remove"), false, [this, id] { this->remove(id); });
        box->addWidget(remove);
        // Title and subtitle stay empty here; sync() sets them right after buildKeyRows() returns.
        auto *row = new SettingRow(icon(id), QString(), QString(), false, trailing);
        fresh->add(row);
        m_keyRows[id] = {row, form, field, save, remove};
    }
    auto *layout = static_cast<QVBoxLayout *>(m_providers->layout());
    // Replacing in place keeps the card above the footnote, whereas adding it anew would put it
    // below. What gets deleted on this line is the layout item alone; the old card and the rows in
    // it go with the next line.
    delete layout->replaceWidget(m_keyCard, fresh); // its layout item is the caller's
    delete m_keyCard;
    m_keyCard = fresh;
}

// Works in two steps: it rebuilds the rows if they differ from the wanted ones, then selects the
// row of `current`. When nothing has changed it touches neither, so a refresh doesn't disturb a
// list that is in use.
void AIPage::syncPicker(QComboBox *picker, Kind kind, const QString &current) {
    const QList<Entry> entries = modelEntries(m_account.providers(), kind, current);
    auto *model = static_cast<QStandardItemModel *>(picker->model());
    // Equal row counts are the condition for entering the loop, which keeps model->item(i) within
    // the model. Text, tag and header state all have to agree for the rows to be kept.
    bool same = model->rowCount() == entries.size();
    for (int i = 0; same && i < entries.size(); ++i) {
        const QStandardItem *item = model->item(i);
        same = item->text() == entries[i].text && item->data(Qt::UserRole).toString() == entries[i].tag &&
               item->isEnabled() == !entries[i].header;
    }
    if (!same) {
        // Clearing and refilling moves the current index. Blocking the picker hides those steps
        // from its listeners, while the model's own signals still reach the picker and its list.
        const QSignalBlocker block(picker);
        model->clear();
        for (const Entry &e : entries) {
            auto *item = new QStandardItem(e.text);
            item->setData(e.tag, Qt::UserRole);
            if (e.header) {
                // Without these flags the user could pick a provider's name, and its empty tag
                // would be stored as "Auto".
                item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
                QFont font = item->font();
                font.setBold(true);
                item->setFont(font);
            }
            model->appendRow(item);
        }
    }
    // Headers are skipped because their tag is empty, like that of "Auto". modelEntries() makes
    // sure there is a match: an empty `current` finds "Auto", and any other value is either listed
    // or appended. If two providers list the same model, the first row is taken.
    for (int i = 0; i < entries.size(); ++i)
        if (!entries[i].header && entries[i].tag == current) {
            if (picker->currentIndex() != i) {
                const QSignalBlocker block(picker);
                picker->setCurrentIndex(i);
            }
            break;
        }
}

// Brings the whole page in line with the current state. It can run at any time and repeatedly,
// since it reads everything afresh and takes no account of what triggered it.
void AIPage::sync() {
    const bool signedIn = m_account.isSignedIn();
    m_signedOut->setVisible(!signedIn);
    m_providers->setVisible(signedIn);
    m_models->setVisible(signedIn);

    const bool signingIn = m_account.signingIn();
    m_signInRow->setSubtitle(signInSubtitle(m_account.message(), m_s.services().api.base().host()));
    m_cancelSignIn->setVisible(signingIn);
    // The button stays usable during a sign-in and calls beginSignIn() again, so its caption
    // changes to say so.
    m_signIn->setText(signingIn ? QStringLiteral("Open again") : QStringLiteral("Sign in"));
    // The new caption can have another width, so the layout has to ask for the button's size
    // again.
    m_signIn->updateGeometry();

    // Has to come before the loop, which looks up a row for each provider and passes over those
    // that have none.
    buildKeyRows();
    const QMap<QString, QString> drafts = m_s.keyDrafts(), messages = m_s.keyMessages();
    for (const Account::Provider &p : m_account.providers()) {
        const auto it = m_keyRows.find(p.id);
        if (it == m_keyRows.end()) continue;
        KeyRow &row = it->second;
        // The model holds one busy provider id or none, so at most one id can match and show the
        // progress captions.
        const bool busy = m_s.keyBusy() == p.id;
        row.row->setTitle(keyTitle(p));
        row.row->setSubtitle(keySubtitle(p, messages.value(p.id)));
        // Exactly one side is visible: the field with "Save" while no key is stored, or "Remove"
        // once there is one.
        row.form->setVisible(!p.keyLast4);
        row.remove->setVisible(p.keyLast4.has_value());
        // Set only when it differs: the user's own keystroke is already there.
        if (row.field->text() != drafts.value(p.id)) row.field->setText(drafts.value(p.id));
        // Both captions are kept current although only one button shows. Each is set only when it
        // differs, which spares a new layout pass on every sync().
        const QString saveTitle = busy ? QStringLiteral("Checking…") : QStringLiteral("Save");
        const QString removeTitle = busy ? QStringLiteral("Removing…") : QStringLiteral("Remove");
        if (row.save->text() != saveTitle) {
            row.save->setText(saveTitle);
            row.save->updateGeometry();
        }
        if (row.remove->text() != removeTitle) {
            row.remove->setText(removeTitle);
            row.remove->updateGeometry();
        }
    }

    PreferencesStore &prefs = m_s.services().prefs;
    // An empty model name selects "Auto" here, and the subtitles below then name the model that
    // stands behind it.
    syncPicker(m_answerPicker, Kind::Answer, m_s.model());
    syncPicker(m_transcribePicker, Kind::Transcribe, m_s.transcriptionModel());
    m_answerRow->setSubtitle(m_s.model().isEmpty()
                                 ? autoSubtitle(prefs, Kind::Answer)
                                 : QStringLiteral("Used for answers about your screen and conversation."));
    m_transcribeRow->setSubtitle(m_s.transcriptionModel().isEmpty()
                                     ? autoSubtitle(prefs, Kind::Transcribe)
                                     : QStringLiteral("Turns meeting audio into the live transcript."));
    m_modelsFooter->setText(m_account.loadingModels()
                                ? QStringLiteral("Loading models…")
                                : QStringLiteral("Models come live from each provider your key can use."));
    m_folderRow->setSubtitle(m_folderNotOpened ? kFolderNotOpened
                                               : sessionsSubtitle(m_sessions.sessions().size()));
}

// Checks the draft, marks the provider busy and hands the key to the account; the outcome arrives
// in the callback. A blank draft ends early with a message and sets no busy mark.
void AIPage::save(const QString &provider) {
    const QString key = m_s.keyDrafts().value(provider);
    QMap<QString, QString> messages = m_s.keyMessages();
    if (trimSpacesAndTabs(key).isEmpty()) {
        messages[provider] = QStringLiteral("Paste a key first.");
        m_s.setKeyMessages(messages);
        return;
    }
    // Set before the request is made, so that the callback's clearing of the mark comes after it,
    // however soon the answer arrives.
    m_s.setKeyBusy(provider);
    // Removes the text of an earlier attempt, which keySubtitle() would otherwise go on showing
    // during the check.
    messages[provider] = QString();
    m_s.setKeyMessages(messages);
    // The model outlives the page; an answer for an account that has since gone is dropped.
    QPointer<SettingsModel> s(&m_s);
    const QString email = m_account.email();
    Account *account = &m_account;
    // The callback captures no `this`, since the page may be closed before the answer. `account`
    // is a plain pointer, used only after `s` has proved to be alive, so the account must live at
    // least as long as the settings model.
    m_account.saveKey(provider, key, [s, provider, email, account](std::optional<QString> error) {
        if (!s || !account->isSignedIn() || account->email() != email) return;
        s->setKeyBusy(std::nullopt);
        // Read again instead of reusing the map from above: another provider's message may have
        // changed in the meantime, and the old copy would overwrite it.
        QMap<QString, QString> messages = s->keyMessages();
        messages[provider] = error.value_or(QString());
        s->setKeyMessages(messages);
        // After a success the typed key is dropped from the model, and sync() then empties the
        // field. After a failure the draft stays, so the user can correct it.
        if (!error) {
            QMap<QString, QString> drafts = s->keyDrafts();
            drafts[provider] = QString();
            s->setKeyDrafts(drafts);
        }
    });
}

// Follows the same path as save(), but the callback carries no error, so it just clears the busy
// mark and the message. Whether the row goes back to the entry field depends on the account's
// provider data, which sync() reads.
void AIPage::remove(const QString &provider) {
    m_s.setKeyBusy(provider);
    QPointer<SettingsModel> s(&m_s);
    const QString email = m_account.email();
    Account *account = &m_account;
    m_account.removeKey(provider, [s, provider, email, account] {
        if (!s || !account->isSignedIn() || account->email() != email) return;
        s->setKeyBusy(std::nullopt);
        QMap<QString, QString> messages = s->keyMessages();
        messages[provider] = QString();
        s->setKeyMessages(messages);
    });
}

// Null for a provider without a row. This and the three lookups below return widgets that belong
// to the current card, so a pointer is good only until buildKeyRows() next replaces it.
SettingRow *AIPage::keyRow(const QString &provider) const {
    const auto it = m_keyRows.find(provider);
    return it == m_keyRows.end() ? nullptr : it->second.row;
}

QLineEdit *AIPage::keyField(const QString &provider) const {
    const auto it = m_keyRows.find(provider);
    return it == m_keyRows.end() ? nullptr : it->second.field;
}

SoftButton *AIPage::saveButton(const QString &provider) const {
    const auto it = m_keyRows.find(provider);
    return it == m_keyRows.end() ? nullptr : it->second.save;
}

SoftButton *AIPage::removeButton(const QString &provider) const {
    const auto it = m_keyRows.find(provider);
    return it == m_keyRows.end() ? nullptr : it->second.remove;
}

// Asks for the hidden flag that sync() sets, not for isVisible(), which would also be false while
// the settings window itself isn't shown.
bool AIPage::showsProviders() const {
    return !m_providers->isHidden();
}

bool AIPage::showsModels() const {
    return !m_models->isHidden();
}

} // namespace pevrix
