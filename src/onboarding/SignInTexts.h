#pragma once

#include <QString>

namespace pevrix {

// The account's state as the sign-in views show it.
struct SignInState {
    bool signedIn = false;
    bool signingIn = false; // a browser sign-in is pending
    QString message;        // the account's status or error line
    QString email;
};

} // namespace pevrix
