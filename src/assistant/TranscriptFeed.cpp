/*
 * Turns speech clips into transcript lines: a clip is uploaded, its text is filtered and inserted
 * by time, and the new line may then be translated and, in the live session, answered. Answers
 * come back later and look their session up again by token, because it may have gone in between.
 * Clips that fail wait in one list shared by all sessions; a timer sends the oldest as a probe,
 * and a success sends the others. Nothing here takes a lock, so calls and callbacks belong on this
 * object's thread.
 */
#include "TranscriptFeed.h"

#include "assistant/SessionRecorder.h"
#include "assistant/SessionRun.h"
#include "assistant/TranscriptRules.h"
#include "platform/Notifier.h"
#include "platform/PreferencesStore.h"
#include "service/OpenAIClient.h"
#include "service/PevrixAPI.h"
#include "service/Transcriber.h"
#include "store/AppSettings.h"
#include "store/Graphemes.h"
#include "store/Log.h"
#include "store/TranscriptStyle.h"

#include <QNetworkReply>

namespace pevrix {

namespace {

// Clips the service failed on wait for it to answer again, within these bounds.
constexpr qsizetype kKeptClips = 50;
constexpr qsizetype kKeptClipBytes = 5 * 60 * 32000; // five minutes of 16 kHz 16-bit audio
constexpr qint64 kClipRetryMs = 5000;

} // namespace

TranscriptFeed::TranscriptFeed(AssistantModel &model, SessionRecorder &recorder,
                               const AssistantModel::Services &services)
    : QObject(&model)
    , m_model(model)
    , m_recorder(recorder)
    , m_services(services) {}

TranscriptFeed::~TranscriptFeed() {
    close();
}

// Cancels the pending probe and zeroes its id in one step, so the destructor can call this again
// after an explicit close without cancelling twice. The clips themselves stay in the list.
void TranscriptFeed::close() {
    if (m_clipRetryTimer) m_services.clock.cancel(std::exchange(m_clipRetryTimer, 0));
}

void TranscriptFeed::clipArrived(quint64 token, const QByteArray &wav, const QDateTime &start,
                                 const QString &speaker) {
    // A clip of a deleted session goes nowhere.
    const SessionPtr run = m_recorder.runByToken(token);
    if (!run) return;
    // Whole seconds at 32000 bytes each: a clip of 100000 bytes is logged as 3s.
    Log::write(QStringLiteral("segment ") + speaker + u' ' + QString::number(wav.size() / 32000) + u's');
    // Signed out, the clip is dropped and not kept: only clips whose upload failed wait for
    // another try.
    if (!m_services.api.token()) return Log::write(QStringLiteral("signed out"));
    transcribe(run, wav, start, speaker, false);
}

// Uploads one clip and handles its answer. The callback holds the token and its own copy of the
// clip but not the run, so a pending upload does not keep a finished session in memory.
void TranscriptFeed::transcribe(const SessionPtr &run, const QByteArray &wav, const QDateTime &start,
                                const QString &speaker, bool retry) {
    const AppSettings settings(m_services.prefs);
    const QString mode = settings.transcriptLanguageMode();
    const TranscriptStyle::Request style = TranscriptStyle::request(mode);
    const bool arabicAccepted = TranscriptRules::acceptsArabic(mode);
    // The retry of a wrong-script result leaves the context out: it may be what led the way.
    const QString prompt = TranscriptRules::prompt(
        style.hint, retry ? QString() : TranscriptRules::context(run->session.lines, arabicAccepted));
    const quint64 token = run->token;
    // Taken when the upload starts and tested again when it fails: the error of a session that is
    // held but stopped stays off the status while another session is live.
    const bool ownsStatus = run->live || m_recorder.mayShowStopped();
    QNetworkReply *upload =
        Transcriber(m_services.api)
            .transcribe(wav, settings.effectiveTranscriptionModel(), style.language, prompt, this,
                        [this, token, wav, start, speaker, retry, arabicAccepted,
                         ownsStatus](const QString &text, const std::optional<APIError> &error) {
                            // Its session was deleted: cancelled, silently.
                            if (error && error->code == PevrixAPI::kCancelled) return;
                            if (error) {
                                Log::write(QStringLiteral("transcribe failed: ") + error->description());
                                const SessionPtr r = m_recorder.runByToken(token);
                                if (ownsStatus && (!r || r->live || m_recorder.mayShowStopped()))
                                    m_model.setStatus(error->description(), true);
                                // The retry flag is not kept, so a clip that failed on its second
                                // upload starts over as a first try, with the context in its
                                // prompt.
                                return keepClip({token, wav, start, speaker});
                            }
                            // The service answers again: what it failed on goes again, in order.
                            if (!m_keptClips.isEmpty()) sendKeptClips(m_keptClips.size());
                            // Where Arabic script is not accepted, such a result sends the same
                            // clip once more; if the second result has it too, the line is given
                            // up, so this cannot loop.
                            if (!arabicAccepted && TranscriptStyle::isArabicScript(text)) {
                                if (retry) return Log::write(QStringLiteral("dropped wrong-script line"));
                                if (const SessionPtr r = m_recorder.runByToken(token))
                                    transcribe(r, wav, start, speaker, true);
                                return;
                            }
                            acceptText(m_recorder.runByToken(token), text, start, speaker);
                        });
    // Replies destroyed since the last upload have left null pointers behind; they are cleared
    // here so that the list does not grow with the session.
    run->requests.removeAll(nullptr);
    if (upload) run->requests.append(upload);
}

void TranscriptFeed::keepClip(const KeptClip &clip) {
    // In the order spoken, so they go again in that order.
    const auto at = std::upper_bound(m_keptClips.begin(), m_keptClips.end(), clip.start,
                                     [](const QDateTime &t, const KeptClip &k) { return t < k.start; });
    // Equal starts go behind those already kept: with 10:00:05 and 10:00:12 waiting, another clip
    // of 10:00:05 lands at index 1.
    m_keptClips.insert(at, clip);
    qsizetype bytes = 0;
    for (const KeptClip &k : m_keptClips)
        bytes += k.wav.size();
    // The oldest clips go when either bound is passed: 9500000 bytes kept plus a new clip of
    // 200000 make 9700000, above 9600000, so the first is dropped. A single clip stays however
    // large it is.
    while (m_keptClips.size() > kKeptClips || (m_keptClips.size() > 1 && bytes > kKeptClipBytes)) {
        const KeptClip gone = m_keptClips.takeFirst();
        bytes -= gone.wav.size();
        Log::write(QStringLiteral("dropped ") + gone.speaker +
                   QStringLiteral(" clip: too many failed clips"));
    }
    // A running timer is left alone; restarting it on each failure would push the probe back for
    // as long as clips keep failing.
    if (m_clipRetryTimer) return;
    m_clipRetryTimer = m_services.clock.callAfter(kClipRetryMs, this, [this] {
        // Zeroed before sending: a probe that fails comes back through keepClip, which arms the
        // next timer only when none is set.
        m_clipRetryTimer = 0;
        // One clip asks whether the service is back; its success sends the rest.
        sendKeptClips(1);
    });
}

void TranscriptFeed::sendKeptClips(qsizetype count) {
    if (!m_services.api.token()) return;
    // The count is capped because first() must not be asked for more than the list holds. The
    // batch leaves the list before its uploads start, so a clip that fails again is put back once
    // and not held twice.
    const QList<KeptClip> due = m_keptClips.first(std::min(count, m_keptClips.size()));
    m_keptClips.remove(0, due.size());
    for (const KeptClip &clip : due) {
        if (const SessionPtr run = m_recorder.runByToken(clip.token))
            transcribe(run, clip.wav, clip.start, clip.speaker, false);
        else
            Log::write(QStringLiteral("dropped ") + clip.speaker +
                       QStringLiteral(" clip: its session ended"));
    }
}

// The run is null when its session ended during the upload; the text is then only counted in the
// log. The duplicate check has to come before the insertion, or the line would be compared with
// itself.
void TranscriptFeed::acceptText(const SessionPtr &run, const QString &text, const QDateTime &start,
                                const QString &speaker) {
    Log::write(QStringLiteral("transcribed ") + speaker + QStringLiteral(": ") +
               QString::number(Graphemes::count(text)) + QStringLiteral(" chars"));
    if (!run || text.isEmpty()) return;
    QList<TranscriptLine> &lines = run->session.lines;
    if (const auto reason = TranscriptRules::duplicateReason(lines, text, speaker, start))
        return Log::write(QStringLiteral("dropped ") + speaker + QStringLiteral(" line: ") + *reason);
    const TranscriptLine line{QUuid::createUuid(), speaker, text, start, std::nullopt};
    lines.insert(TranscriptRules::insertionIndex(lines, start), line);
    if (m_model.isShown(run)) {
        emit m_model.lineInserted(line.id);
        emit m_model.changed();
        m_model.bumpScroll();
    }
    m_recorder.scheduleCheckpoint(run);
    afterNewLine(run, line);
}

void TranscriptFeed::afterNewLine(const SessionPtr &run, const TranscriptLine &line) {
    const AppSettings settings(m_services.prefs);
    const QString language = settings.translateTo();
    if (!language.isEmpty() && !TranscriptRules::alreadyIn(line.text, language))
        translate(run, line, language);
    // Only a question of the live session is answered: the answer joins that session's chat.
    if (run != m_recorder.m_liveRun) return;
    const qint64 now = m_services.clock.monotonicMs();
    // Empty until the first automatic answer, so the first question waits for no gap. The reading
    // is shared by all sessions, and a change of the wall clock does not affect it.
    const std::optional<qint64> since =
        m_lastSuggestionMs ? std::optional<qint64>(now - *m_lastSuggestionMs) : std::nullopt;
    if (!TranscriptRules::wantsAutoAnswer(line.speaker, settings.autoSuggest(), m_model.m_isBusy, since,
                                          line.text))
        return;
    // Set before the request goes out, so the gap is counted from the asking and not from the end
    // of the answer.
    m_lastSuggestionMs = now;
    m_model.run(line.text, TranscriptRules::autoAnswerRequest(line.text), std::nullopt, false, false);
}

void TranscriptFeed::translate(const SessionPtr &run, const TranscriptLine &line, const QString &language) {
    const AppSettings settings(m_services.prefs);
    const QString system =
        QStringLiteral("Translate the user's text into ") + language +
        (language == u"Hinglish" ? QStringLiteral(" written in Roman letters") : QString()) +
        QStringLiteral(". Reply with only the translation, nothing else.");
    const QList<ChatMessage> messages{{QStringLiteral("system"), system, std::nullopt},
                                      {QStringLiteral("user"), line.text, std::nullopt}};
    const QUuid id = line.id;
    const QPointer<ChatStream> request =
        OpenAIClient(m_services.api)
            .complete(
                settings.effectiveAnswerModel(), messages, QStringLiteral("translate"), std::nullopt, this,
                [this, token = run->token, id](const QString &text, const std::optional<APIError> &error) {
                    const QString translation = text.trimmed();
                    const SessionPtr run = m_recorder.runByToken(token);
                    // A failed or blank translation leaves the line as it was, with no second try.
                    if (error || translation.isEmpty() || !run) return;
                    QList<TranscriptLine> &lines = run->session.lines;
                    // Found by id: lines inserted since have moved it.
                    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
                        if (lines[i].id != id) continue;
                        lines[i].translation = translation;
                        // The line may already be on disk without its translation, so the record
                        // is due for another write.
                        m_recorder.scheduleCheckpoint(run);
                        if (m_model.isShown(run)) {
                            emit m_model.lineChanged(id);
                            emit m_model.changed();
                            m_model.bumpScroll();
                        }
                        return;
                    }
                });
    run->translations.removeAll(nullptr);
    if (request) run->translations.append(request);
}

} // namespace pevrix
