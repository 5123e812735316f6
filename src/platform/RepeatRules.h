#pragma once

#include <QDateTime>
#include <functional>
#include <libical/ical.h>

namespace pevrix::RepeatRules {

// Work left to a file, or to one of its rules, which also draws on its file's. Time is the
// parsing thread's processor time, so a busy machine doesn't cut a rule short; it is read every
// few takes, as reading it is a system call.
class Budget {
public:
    Budget(qint64 steps, qint64 ms, Budget *file = nullptr);

    // False once the steps or the time ran out, here or in the file's budget.
    [[nodiscard]] bool take(qint64 steps);
    bool spent() const { return m_spent; }

private:
    static constexpr qint64 kTakesPerClockRead = 64;
    qint64 m_left;
    qint64 m_endNs;
    qint64 m_takes = 0;
    Budget *m_file;
    bool m_spent = false;
};

// The wall-clock fields of a time as a UTC QDateTime: arithmetic on it follows no zone's rules.
// The recurrence iterator gets such fields marked UTC too, which keeps the clock changes of the
// process's own zone out of its arithmetic (and is the fastest for it).
QDateTime clockOf(const icaltimetype &t);
icaltimetype fieldsOf(const QDateTime &clock, bool isDate);

// Whether some month the rule allows holds a day it asks for. libical searches for such a day
// until centuries ahead, and a monthly rule ignores UNTIL meanwhile: a rule asking for a day no
// month has (BYMONTH=2;BYMONTHDAY=30), for the fifth Monday on the first, or for a position past
// every month's set is refused here. Certain refusals only: what may exist is left to libical.
bool daysExist(const icalrecurrencetype &rule);

// Whether the rule gives at most one date a year: yearly, in at most one month, on at most one
// day of it.
bool onceAYear(const icalrecurrencetype &rule);

enum class WalkEnd {
    Done,    // the rule ended (its COUNT or UNTIL)
    Bound,   // the walk reached `to`
    Stopped, // the visitor said so
    Spent,   // the budget ran out
    NoRule,  // the rule is unusable: libical refuses it, or no month has its day
};

// Walks the dates `rule` gives from `first` (wall-clock fields) up to `to`, in order, handing
// each to `visit`. A rule without COUNT starts near `from` (earlier dates may come too); one
// with COUNT is counted from `first`. The walk goes in slices of whole periods: each slice's
// iterator starts a period early, so that the period its start cuts short lies before the
// slice, and ends with the slice, which also bounds libical's search for a date the rule never
// gives. Every period and date walked is taken from `budget`.
WalkEnd walk(icalrecurrencetype rule, icaltimetype first, const icaltimetype &from, const icaltimetype &to,
             Budget &budget, const std::function<bool(const icaltimetype &)> &visit);

} // namespace pevrix::RepeatRules
