/*
 * Checks the sessions store against real files: what a read accepts, how the list is ordered, and
 * when a save or deletion counts as done. Many tests change the folder behind the store's back,
 * then read it again or open a second store, because the list in memory alone cannot prove what
 * reached the disk. Background work is steered with held writes and awaited through waitFor or
 * waitForWrites before results are checked. Search and the knowledge block are mostly fed through
 * setSessions, so those cases need no files of their own.
 */
#include "SessionStoreFixture.h"

TEST_F(SessionStoreTest, MissingOrEmptyFolderGivesAnEmptyListAndAPrivateFolder) {
    auto store = makeStore();
    EXPECT_TRUE(store->sessions().isEmpty());
    EXPECT_EQ(store->dir(), dir());
    // The mode is checked before any save, so opening the store is enough to create the folder.
    EXPECT_EQ(mode(dir()), 0700u);
    store->reload();
    EXPECT_TRUE(store->sessions().isEmpty());
}

TEST_F(SessionStoreTest, ReloadReadsSessionFilesOnlyAndSortsNewestFirstStably) {
    // Equal starts keep the order of the names.
    const QString first = "00000000-0000-4000-8000-000000000001.json",
                  second = "00000000-0000-4000-8000-000000000002.json";
    // Written in the reverse of name order, so the order of writing cannot produce the expected
    // result by accident.
    writeSession(second, make("second of equals"));
    writeSession(first, make("first of equals"));
    writeSession(anotherName(), make("older", kStart.addDays(-1)));
    writeSession(anotherName(), make("newest", kStart.addDays(1)));
    // Not a session's name: another program's, a copy, an earlier run's unfinished save.
    const MeetingSession stray = make("not ours", kStart.addDays(2));
    // The stray session starts two days after kStart, later than the others, so reading it under
    // one of these names would put it at the head of the list.
    for (const QString &name : {QString(".hidden"), QString("migrated.session"), QString("copy.json"),
                                nameOf(stray.id).toLower().replace(".json", ".JSON"), "." + nameOf(stray.id)})
        writeSession(name, stray);
    // A folder whose name is a valid session file name: the name alone must not get it listed.
    QDir().mkpath(dir() + "/" + anotherName());

    auto store = makeStore();
    // Connected after the constructor has done its own read, so the count of one belongs to the
    // reload below.
    QSignalSpy spy(store.get(), &SessionStore::sessionsChanged);
    store->reload();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(titles(store->sessions()),
              (QStringList{"newest", "first of equals", "second of equals", "older"}));
    EXPECT_TRUE(QFile::exists(dir() + "/copy.json"));

    // A second file holding a listed id: the id is listed once, from its own file.
    MeetingSession copy = store->sessions()[0];
    writeSession(nameOf(copy.id), copy);
    copy.title = "the copy";
    // Three files now hold this id: the one first loaded, the one under its own name, and this
    // one, whose different title would show if it were chosen.
    writeSession(anotherName(), copy);
    store->reload();
    EXPECT_EQ(titles(store->sessions()),
              (QStringList{"newest", "first of equals", "second of equals", "older"}));
    // Deleting it deletes every file that held it.
    EXPECT_TRUE(store->deleteSession(copy.id).ok());
    // Reading the folder again is the real check: a leftover file with this id would bring the
    // session back.
    store->reload();
    EXPECT_EQ(titles(store->sessions()), (QStringList{"first of equals", "second of equals", "older"}));
}

TEST_F(SessionStoreTest, IdOfFileName) {
    const QUuid id = QUuid::fromString(QStringLiteral("7C1D3A52-0A4B-4C3E-9F6D-2B1E5A8C9D01"));
    struct Case {
        const char *name;
        bool owned;
    };
    // Only the exact form passes. A suffix after .json, a leading dot, an upper-case extension, no
    // extension and a name that is no UUID each give no id.
    for (const Case c : {Case{"7C1D3A52-0A4B-4C3E-9F6D-2B1E5A8C9D01.json", true},
                         {"7C1D3A52-0A4B-4C3E-9F6D-2B1E5A8C9D01.json.k3j2a", false},
                         {".7C1D3A52-0A4B-4C3E-9F6D-2B1E5A8C9D01.json.k3j2a.tmp", false},
                         {"7C1D3A52-0A4B-4C3E-9F6D-2B1E5A8C9D01.json.bad-20260131T140509Z", false},
                         {"7C1D3A52-0A4B-4C3E-9F6D-2B1E5A8C9D01.JSON", false},
                         {"7C1D3A52-0A4B-4C3E-9F6D-2B1E5A8C9D01", false},
                         {"migrated.json", false}}) {
        const std::optional<QUuid> got = SessionStore::idOfFileName(c.name);
        EXPECT_EQ(got.has_value(), c.owned) << c.name;
        if (got) {
            EXPECT_EQ(*got, id) << c.name;
        }
    }
}

TEST_F(SessionStoreTest, SaveWritesAPrivateUpperCaseUuidFileAndUpdatesInPlace) {
    auto store = makeStore();
    MeetingSession older = make("older", kStart.addDays(-1));
    MeetingSession s = make("Standup");
    // With no end time the key must be absent from the file, not written as null; the loop over
    // absent keys checks this.
    s.endedAt.reset();
    s.startedAt = kStart.addMSecs(480);
    EXPECT_TRUE(store->save(older));
    EXPECT_TRUE(store->save(s));
    EXPECT_EQ(titles(store->sessions()), (QStringList{"Standup", "older"}));

    const QString name = s.id.toString(QUuid::WithoutBraces).toUpper() + ".json";
    ASSERT_TRUE(files().contains(name));
    EXPECT_EQ(store->fileFor(s.id), dir() + "/" + name);
    EXPECT_EQ(mode(dir() + "/" + name), 0600u);
    QFile f(dir() + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.contains('\n')); // pretty-printed
    for (const char *absent : {"endedAt", "attendees", "kind"})
        EXPECT_FALSE(bytes.contains(absent)) << absent;

    // Saving again replaces in place, not re-sorted.
    older.title = "older, renamed";
    // The new start is later than Standup's, yet the session stays second until the reload sorts
    // the list again.
    older.startedAt = kStart.addDays(2);
    EXPECT_TRUE(store->save(older));
    EXPECT_EQ(titles(store->sessions()), (QStringList{"Standup", "older, renamed"}));
    EXPECT_EQ(files().size(), 2);

    store->reload();
    EXPECT_EQ(titles(store->sessions()), (QStringList{"older, renamed", "Standup"}));
    EXPECT_EQ(store->session(s.id)->startedAt, kStart); // cut to whole seconds
    EXPECT_FALSE(store->session(QUuid::createUuid()));
}

TEST_F(SessionStoreTest, DeletingRemovesTheFileTheSessionCameFrom) {
    const MeetingSession migrated = make("migrated");
    const MeetingSession plain = make("plain", kStart.addDays(-1));
    const QString fromBefore = anotherName();
    // The file's name belongs to another id, so deletion cannot rely on the name derived from the
    // session's id; it must also remove the file the session was loaded from.
    writeSession(fromBefore, migrated);
    writeSession(plain.id.toString(QUuid::WithoutBraces).toUpper() + ".json", plain);
    auto store = makeStore();
    ASSERT_EQ(store->sessions().size(), 2);

    EXPECT_TRUE(store->deleteSession(migrated.id).ok());
    EXPECT_EQ(titles(store->sessions()), QStringList{"plain"});
    EXPECT_FALSE(files().contains(fromBefore));
    store->reload();
    EXPECT_EQ(titles(store->sessions()), QStringList{"plain"});

    EXPECT_TRUE(store->deleteSession(plain.id).ok());
    EXPECT_TRUE(files().isEmpty());
    // An unknown id is a success, because no file holding it is left afterwards.
    EXPECT_TRUE(store->deleteSession(QUuid::createUuid()).ok()); // nothing to remove
}

TEST_F(SessionStoreTest, AFileThatCannotBeRemovedKeepsItsSessionAndSaysWhy) {
    const MeetingSession kept = make("kept"), gone = make("gone", kStart.addDays(-1));
    const QString fromBefore = anotherName();
    writeSession(fromBefore, kept);
    // What stands at the session's own name cannot be removed as a file, by any user.
    ASSERT_TRUE(QDir().mkpath(dir() + "/" + kept.id.toString(QUuid::WithoutBraces).toUpper() + ".json/x"));
    // The folder at the session's own name is passed over, so "kept" is loaded from the file with
    // the other name.
    auto store = makeStore();
    EXPECT_TRUE(store->save(gone));
    // The session stays listed after its file goes, so deleteAll below still has to handle it.
    ASSERT_TRUE(QFile::remove(store->fileFor(gone.id))); // a file already gone counts as removed

    const SessionStore::Removal one = store->deleteSession(kept.id);
    EXPECT_EQ(one.error, "Is a directory");
    EXPECT_EQ(one.left, 1);
    EXPECT_TRUE(store->session(kept.id));
    // The removable file must survive a deletion that fails on the other path. Otherwise the
    // session would still be listed but lost at the next read.
    EXPECT_TRUE(files().contains(fromBefore));

    const SessionStore::Removal all = store->deleteAll();
    EXPECT_EQ(all.error, "Is a directory");
    // Of two listed sessions one is left: "gone" leaves the list although its file was already
    // missing, and the failure for "kept" does not stop that.
    EXPECT_EQ(all.left, 1);
    EXPECT_EQ(titles(store->sessions()), QStringList{"kept"});
    store->reload();
    EXPECT_EQ(titles(store->sessions()), QStringList{"kept"});
}

TEST_F(SessionStoreTest, ASaveTheDiskRefusesLeavesTheLastFileAndReturnsFalse) {
    auto store = makeStore();
    MeetingSession s = make("standup");
    ASSERT_TRUE(store->save(s));
    QFile file(store->fileFor(s.id));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    for (const int lines : {1, 60, 150}) { // about 100 B, 8 KB and 20 KB more
        s.lines.clear();
        for (int i = 0; i < lines; ++i)
            s.lines.append({QUuid::createUuid(), "You", "Line " + QString::number(i), kStart.addSecs(i), {}});
        bool saved = true;
        {
            // The limit is the exact size of the saved file, so each longer version must fail to
            // be written in full. The inner scope lifts the limit before the checks run.
            test::FileSizeLimit full(before.size());
            saved = store->save(s);
        }
        EXPECT_FALSE(saved) << lines;
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before) << lines;
        file.close();
        // The listing includes hidden files, so an unfinished temporary file would show here even
        // with a leading dot in its name.
        EXPECT_EQ(files(), QStringList{QFileInfo(file).fileName()}) << lines;
    }
}

TEST_F(SessionStoreTest, SavingAMigratedSessionMovesItToItsOwnFile) {
    MeetingSession migrated = make("migrated");
    writeSession(anotherName(), migrated);
    auto store = makeStore();
    migrated.summary = "notes";
    EXPECT_TRUE(store->save(migrated));
    // The old file must go once the new one is written, or two files would hold the same id.
    EXPECT_EQ(files(), QStringList{migrated.id.toString(QUuid::WithoutBraces).toUpper() + ".json"});
    store->reload();
    ASSERT_EQ(store->sessions().size(), 1);
    EXPECT_EQ(store->sessions()[0].summary, "notes");
}

TEST_F(SessionStoreTest, DeleteAllLeavesFilesThatDidNotLoad) {
    writeSession(anotherName(), make("migrated"));
    home.writeFile(dir() + "/notes.txt", "not ours");
    auto store = makeStore();
    EXPECT_TRUE(store->save(make("new")));
    EXPECT_TRUE(store->deleteAll().ok());
    EXPECT_TRUE(store->sessions().isEmpty());
    // Deletion covers the files behind listed sessions, not the whole folder, so a file the store
    // never loaded stays.
    EXPECT_EQ(files(), QStringList{"notes.txt"});
    store->reload();
    EXPECT_TRUE(store->sessions().isEmpty());
}

TEST_F(SessionStoreTest, Search) {
    auto store = makeStore();
    MeetingSession summary = make("Planning");
    summary.summary = "We agreed the budget for Q3.";
    MeetingSession transcript = make("Meeting", kStart.addSecs(-60));
    // One line ends with "bud" and the next begins with "get", so a search through joined text
    // would wrongly find "bud\nget". The word "budget" stands only in the translation, which is
    // not searched.
    transcript.lines = {
        {QUuid::createUuid(), "Them", "first line ends with bud", kStart, "budget translated"},
        {QUuid::createUuid(), "You", "get going. The Roadmap slips", kStart, std::nullopt}};
    MeetingSession chat = make("Chat about things", kStart.addSecs(-120));
    chat.kind = "chat";
    chat.chat = {{"what is the budget", "budget answer"}};
    chat.attendees = QStringList{"Budget Owner"};
    store->setSessions({summary, transcript, chat});

    struct Case {
        const char *query;
        QStringList found;
    };
    // Case is ignored, and spaces and tabs around the query are dropped, so " \t " acts like an
    // empty query and finds all three. A line break is not dropped, so "\n" finds nothing.
    const Case cases[] = {
        {"  BUDGET\t", {"Planning"}}, // summary; not chat, translation or attendees
        {"roadmap", {"Meeting"}},     // transcript only
        {"untitled", {"Meeting"}},    // display title
        {"bud\nget", {}},             // never across two lines
        {"budget for q3.", {"Planning"}},
        {"them", {}}, // speakers are not searched
        {"", {"Planning", "Meeting", "Chat about things"}},
        {" \t ", {"Planning", "Meeting", "Chat about things"}},
        {"\n", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(titles(store->search(c.query)), c.found) << c.query;

    // Stays true after changes through save and delete.
    MeetingSession changed = transcript;
    changed.lines[1].text = "nothing here";
    EXPECT_TRUE(store->save(changed));
    EXPECT_TRUE(store->search("roadmap").isEmpty());
    EXPECT_TRUE(store->deleteSession(summary.id).ok());
    // "budget" still stands in the transcript's translation and in the chat's turns and attendees,
    // so an empty result also shows that those stay out of the search.
    EXPECT_TRUE(store->search("budget").isEmpty());
    EXPECT_EQ(titles(store->search("nothing")), QStringList{"Meeting"});
}

TEST_F(SessionStoreTest, KnowledgeBlock) {
    auto store = makeStore();
    EXPECT_EQ(store->knowledgeBlock(60000), "");

    MeetingSession notes = make("Budget review");
    notes.summary = "Cut travel.";
    notes.lines = {{QUuid::createUuid(), "You", "Hello", kStart, std::nullopt}};
    MeetingSession chat = make("", kStart.addSecs(-10));
    chat.kind = "chat";
    store->setSessions({notes, chat});
    const QString block = store->knowledgeBlock(60000);
    EXPECT_TRUE(block.startsWith("\n=== Meeting: Budget review ("));
    EXPECT_TRUE(
        block.contains(") ===\nSummary:\nCut travel.\nTranscript:\n" + notes.transcriptText() + "\n"));
    // The last session has neither summary nor lines: its summary heading is left out, while the
    // transcript heading stays with an empty text.
    EXPECT_TRUE(block.endsWith(") ===\nTranscript:\n\n"));
    EXPECT_TRUE(block.contains("=== Meeting: Untitled session ("));

    // Each transcript gives at most its first 8000 characters.
    MeetingSession big = make("Big");
    big.lines = {{QUuid::createUuid(), "Them", QString(20000, 'x'), kStart, std::nullopt}};
    store->setSessions({big});
    const QString one = store->knowledgeBlock(60000);
    EXPECT_TRUE(one.contains("Transcript:\n" + big.transcriptText().left(8000) + "\n"));
    // The label of the line counts towards the 8000. It is 17 characters long, so 7983 of the
    // 20000 letters remain.
    EXPECT_EQ(one.count('x'), 8000 - QString("[00:00:00] Them: ").size());

    // Stops after the first session that passes the limit and cuts to it exactly.
    QList<MeetingSession> many;
    // Each transcript is cut to 8000 characters and gets a short header. Seven sessions come to a
    // little over 56000, so the eighth, S07, passes 60000 and is cut, and S08 is never added.
    for (int i = 0; i < 20; ++i) {
        MeetingSession s = make(QString("S%1").arg(i, 2, 10, QChar('0')), kStart.addSecs(-i));
        s.lines = {{QUuid::createUuid(), "Them", QString(9000, QChar('a' + i % 26)), kStart, std::nullopt}};
        many << s;
    }
    store->setSessions(many);
    const QString cut = store->knowledgeBlock(60000);
    EXPECT_EQ(cut.size(), 60000);
    EXPECT_TRUE(cut.contains("S07"));
    EXPECT_FALSE(cut.contains("S08"));

    // The cut counts user-perceived characters.
    MeetingSession accents = make("Accents");
    accents.lines = {{QUuid::createUuid(), "Them", QString("e\u0301").repeated(9000), kStart, std::nullopt}};
    store->setSessions({accents});
    // Each accented letter is two code units but one character. The cut must therefore count 1000
    // characters and must not part the last letter from its accent.
    const QString accented = store->knowledgeBlock(1000);
    EXPECT_EQ(Graphemes::count(accented), 1000);
    EXPECT_TRUE(accented.endsWith("e\u0301"));
}

TEST_F(SessionStoreTest, ReloadReadsRegularFilesOnly) {
    writeSession(anotherName(), make("good"));
    const MeetingSession linked = make("linked", kStart.addDays(-1));
    writeSession("target.json", linked);
    const QString pipe = dir() + "/" + anotherName(), zero = dir() + "/" + anotherName();
    // Opening a pipe to read waits for a writer, and none ever comes, so the type of the file has
    // to be known before it is opened.
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", zero));
    // A link to a regular file is followed. The session is listed through this name, since
    // target.json is not a session's name.
    ASSERT_TRUE(QFile::link(dir() + "/target.json", dir() + "/" + nameOf(linked.id)));
    auto store = makeStore(); // would block on the pipe, or read the device for ever
    EXPECT_EQ(titles(store->sessions()), (QStringList{"good", "linked"}));
    store->waitForWrites();
    // The check follows links and /dev/zero exists, so false means that the link is gone from this
    // name. It comes after waitForWrites so that background work has ended.
    EXPECT_FALSE(QFileInfo::exists(zero)); // set aside, not read
}

TEST_F(SessionStoreTest, SaveSaysWhetherItWrote) {
    auto store = makeStore();
    const MeetingSession first = make("first");
    EXPECT_TRUE(store->save(first));
    // The app folder is gone and a file stands in its way.
    QDir(paths.appFolderPath()).removeRecursively();
    // A plain file at the app folder's path keeps the sessions folder from being created, so the
    // next save must fail.
    home.writeFile(paths.appFolderPath(), "not a folder");
    MeetingSession second = make("second", kStart.addSecs(60));
    EXPECT_FALSE(store->save(second));
    EXPECT_EQ(titles(store->sessions()), (QStringList{"second", "first"})); // kept for this run
    Log::flush();
    QFile log(paths.logFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("session not saved"));

    QFile::remove(paths.appFolderPath());
    EXPECT_TRUE(store->save(second));
    EXPECT_EQ(mode(paths.appFolderPath()), 0700u);
    EXPECT_EQ(mode(dir()), 0700u);
    store->reload();
    // "first" was written before its folder was removed, so nothing holds it unsaved and the
    // reload drops it. "second" was saved once the way was clear.
    EXPECT_EQ(titles(store->sessions()), QStringList{"second"});
}

TEST_F(SessionStoreTest, BackgroundReloadKeepsTheListUntilReadAndChangesMadeMeanwhile) {
    const MeetingSession onDisk = make("on disk", kStart.addDays(-2));
    const MeetingSession doomed = make("doomed", kStart.addDays(-3));
    writeSession(nameOf(onDisk.id), onDisk);
    writeSession(nameOf(doomed.id), doomed);
    auto store = makeStore();
    const MeetingSession outside = make("written by another program", kStart.addDays(-1));
    writeSession(nameOf(outside.id), outside);

    QStringList heard;
    // Notes the list at the moment of the signal, to show that the old list is still in place just
    // before the new one replaces it.
    QObject::connect(store.get(), &SessionStore::aboutToReload,
                     [&] { heard << "about:" + titles(store->sessions()).join(","); });
    QObject::connect(store.get(), &SessionStore::reloaded, [&] { heard << "done"; });
    store->reloadInBackground();
    EXPECT_TRUE(store->isReloading());
    EXPECT_EQ(titles(store->sessions()), (QStringList{"on disk", "doomed"})); // still the old list

    // Made while the folder is read: the read may or may not have seen them.
    MeetingSession fresh = make("saved meanwhile", kStart.addDays(-5)); // out of order on purpose
    // A new session goes to the head of the list whatever its start, so it stands before "on disk"
    // until the reload sorts it last.
    EXPECT_TRUE(store->save(fresh));
    // The running read may already have decoded this file, so its result must not bring the
    // session back.
    EXPECT_TRUE(store->deleteSession(doomed.id).ok());
    store->reloadInBackground(); // runs once more after

    // Two finished reads are expected: a request made during a read is kept and run afterwards,
    // not dropped.
    ASSERT_TRUE(test::waitFor([&] { return heard.count("done") == 2 && !store->isReloading(); }));
    EXPECT_EQ(heard.first(), "about:saved meanwhile,on disk");
    EXPECT_EQ(titles(store->sessions()),
              (QStringList{"written by another program", "on disk", "saved meanwhile"}));
    EXPECT_FALSE(files().contains(nameOf(doomed.id)));
}

TEST_F(SessionStoreTest, BackgroundReloadDecodesOnlyFilesThatChanged) {
    const MeetingSession a = make("Alpha"), b = make("Bravo", kStart.addDays(-1));
    writeSession(nameOf(a.id), a);
    writeSession(nameOf(b.id), b);
    auto store = makeStore();
    const auto readInBackground = [&] {
        // The spy exists before the read is asked for, so the signal cannot be missed.
        QSignalSpy done(store.get(), &SessionStore::reloaded);
        store->reloadInBackground();
        return done.wait(5000);
    };
    ASSERT_TRUE(readInBackground());

    // Same size and time, same file: taken as read before. Another size: read again.
    const QString aPath = dir() + "/" + nameOf(a.id);
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(aPath).constData(), &before), 0);
    MeetingSession a2 = a, b2 = b;
    a2.title = "Alphx";
    b2.title = "Bravo, longer";
    {
        QFile f(aPath);
        // Opening for reading and writing does not truncate the file, and the new bytes have the
        // same length, so it stays the same file at the same size.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray bytes = QJsonDocument(a2.toJson()).toJson();
        ASSERT_EQ(bytes.size(), before.st_size);
        f.write(bytes);
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    // Puts back the access and modification times to the nanosecond. The change time cannot be set
    // this way, so the result below also shows that the store does not go by it.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(aPath).constData(), times, 0), 0);
    writeSession(nameOf(b.id), b2);
    ASSERT_TRUE(readInBackground());
    // The old title "Alpha" is the expected one here: it proves that the file was not decoded
    // again, though its content now says "Alphx".
    EXPECT_EQ(titles(store->sessions()), (QStringList{"Alpha", "Bravo, longer"}));

    // A reload on request reads everything.
    store->reload();
    EXPECT_EQ(titles(store->sessions()), (QStringList{"Alphx", "Bravo, longer"}));
}

TEST_F(SessionStoreTest, ALaterReloadOrListWinsOverABackgroundReadStillRunning) {
    writeSession(anotherName(), make("from disk"));
    auto store = makeStore();
    QSignalSpy done(store.get(), &SessionStore::reloaded);
    store->reloadInBackground();
    // Setting a list while the read runs makes that read's result void: it must neither replace
    // the samples nor emit reloaded.
    store->setSessions({make("samples")});
    ASSERT_TRUE(test::waitFor([&] { return !store->isReloading(); }));
    // Gives a late result queued for this thread the chance to arrive before the list is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(titles(store->sessions()), QStringList{"samples"});
    EXPECT_EQ(done.count(), 0);
}

TEST_F(SessionStoreTest, KnowledgeBlockCutsLongTranscriptsAsTheWholeTextWould) {
    auto store = makeStore();
    // Many lines, each far below the cut: plain, decomposed accents, line ends of two characters
    // and pictures of several code points.
    const QStringList texts = {"plain words here", QString("e\u0301").repeated(30), "a\r\nb\r\n",
                               QString::fromUtf8("\U0001F44D\U0001F3FD ok")};
    for (const QString &text : texts) {
        MeetingSession s = make("Long");
        // The shortest texts have 4 characters behind a label of 16 or 17, so 400 lines come to at
        // least 8200 and the cut at 8000 always takes effect.
        for (int i = 0; i < 400; ++i)
            s.lines.append(
                {QUuid::createUuid(), i % 2 ? "Them" : "You", text, kStart.addSecs(i), std::nullopt});
        store->setSessions({s});
        const QString block = store->knowledgeBlock(60000);
        // The expected text is made the plain way, by building the whole transcript and then
        // cutting it, so any shortcut in the store must give the same characters.
        const QString expected = "Transcript:\n" + Graphemes::prefix(s.transcriptText(), 8000) + "\n";
        EXPECT_TRUE(block.endsWith(expected)) << text.toStdString();
        // 8000 characters of transcript and the closing line break make 8001.
        EXPECT_EQ(Graphemes::count(block.section("Transcript:\n", 1)), 8001) << text.toStdString();
    }
}

TEST_F(SessionStoreTest, BackgroundSavesLandInTheOrderAskedAndNeverUndoADeletion) {
    auto store = makeStore();
    HeldDisk disk;
    store->writeFile = disk.writer();
    MeetingSession s = make("older");
    QList<bool> answers;
    store->saveInBackground(s, store.get(), [&](bool saved) { answers << saved; });
    // Listed at once, written later.
    EXPECT_EQ(titles(store->sessions()), QStringList{"older"});
    EXPECT_TRUE(store->isWriting());
    s.title = "newer";
    (void)store->checkpoint(s);
    // One permit for the save and one for the checkpoint, both held until now.
    disk.gate.release(2);
    ASSERT_TRUE(test::waitFor([&] { return !store->isWriting(); }));
    store->waitForWrites();
    EXPECT_EQ(answers, QList<bool>{true});
    // A second store reads the file itself. If the two writes had landed in the other order, it
    // would show "older".
    EXPECT_EQ(SessionStore(paths).session(s.id)->title, "newer");

    // Asked for before a deletion: the write running is waited for, the one queued lands nothing.
    (void)store->checkpoint(s);
    (void)store->checkpoint(s);
    // Two writes came in earlier, so the third is the first of the new checkpoints, now held at
    // the gate. The second stays queued behind it.
    ASSERT_TRUE(test::waitFor([&] { return disk.entered == 3; }));
    // The deletion below blocks this thread until the running write ends, so another thread has to
    // let that write go. The pause gives the deletion time to start waiting first.
    std::thread letGo([&] {
        QThread::msleep(200);
        disk.gate.release(1);
    });
    EXPECT_TRUE(store->deleteSession(s.id).ok());
    letGo.join();
    // A permit for the queued write, so that it would land and be counted if the deletion had not
    // cancelled it.
    disk.gate.release(1);
    store->waitForWrites();
    // Two writes from the first half and the one that was running; the queued one never reached
    // the disk.
    EXPECT_EQ(disk.landed, 3);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(SessionStoreTest, AFolderThatWillNotSyncAfterTheRenameStillCountsAsSaved) {
    auto store = makeStore();
    const MeetingSession s = make("standup");
    {
        FailingFolderSync failing;
        // The file already has its final name when the folder sync fails, so the save reports
        // success and the failure goes to the log only.
        EXPECT_TRUE(store->save(s));
        EXPECT_GE(FailingFolderSync::calls, 1);
    }
    // The failing hook is gone by now, and a new store finds the session by reading the folder.
    EXPECT_TRUE(makeStore()->session(s.id));
    EXPECT_TRUE(
        logText().contains("session saved, but cannot sync the folder " + dir() + ": Input/output error"));
}

TEST_F(SessionStoreTest, DeletionsSyncTheFolder) {
    auto store = makeStore();
    const MeetingSession one = make("one"), two = make("two");
    ASSERT_TRUE(store->save(one));
    ASSERT_TRUE(store->save(two));
    // Real syncs are still made here, only counted. It is built after the two saves, so their
    // syncs are not in the count.
    FailingFolderSync counting(false);
    EXPECT_TRUE(store->deleteSession(one.id).ok());
    store->waitForWrites();
    EXPECT_EQ(FailingFolderSync::calls, 1);
    EXPECT_TRUE(store->deleteAll().ok());
    store->waitForWrites();
    // The count runs on from the first deletion: one sync for deleteSession and one for deleteAll.
    // Waiting for the writes first makes sure that a sync done in the background is counted.
    EXPECT_EQ(FailingFolderSync::calls, 2);
    EXPECT_TRUE(files().isEmpty());
}
