#pragma once

namespace kvn::cli {

// The exit codes of kvn; the general help lists them.
enum TExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,       // anything else that went wrong (a request the server refused, no browser)
    kExitUsage = 2,        // the command line or a missing input
    kExitRefused = 3,      // the login was refused or could not be completed here
    kExitUnreachable = 4,  // no connection to the server
    kExitTrust = 5,        // the server's key was not confirmed or has changed
    kExitLost = 6,         // the connection ended while working
    kExitNotAllowed = 7,   // the account lacks the right
};

}  // namespace kvn::cli
