/*
 * Turns the user array into what the accounts grid draws. AccountRows makes one row per user with
 * ten texts, a colour slot per column and a bit mask of actions; AccountsFingerprint joins the
 * role and user data into one string that a caller can compare with an earlier one. Rows keep the
 * order of the array, so a row index is also an index into it. Nothing is kept between calls.
 */
#include "clientform/accounts/accountrows.h"

#include "kvnlang/asciitext.h"

namespace kvn {

namespace {

const QColor kAdminColor{0xA8, 0x5A, 0x06};
const QColor kGrey{0x70, 0x70, 0x70};
const QColor kGreen{0x1C, 0x7A, 0x43};
const QColor kRed{0xFF, 0x00, 0x00};

bool IsAdmin(const TTechUser& user) {
    return user.role == "admin";
}

std::string CredentialsText(const TTechUser& user) {
    // The role outranks cred: an administrator gets full access even with cred 0. For others 2
    // means change, 1 view, and any other value no access.
    if (IsAdmin(user) || user.cred == 2) return "ansehen + ändern";
    return user.cred == 1 ? "ansehen" : "kein Zugriff";
}

std::string LastActiveText(const TTechUser& user) {
    if (user.online) return "jetzt angemeldet";
    if (user.lastActive.empty()) return "–";
    // At most 16 characters, never cutting a character in two.
    size_t end = 0;
    for (int chars = 0; end < user.lastActive.size() && chars < 16; ++chars) {
        // Each round takes one lead byte and then its continuation bytes (10xxxxxx), so "ä" counts
        // once though it has two bytes.
        ++end;
        while (end < user.lastActive.size() &&
               (static_cast<unsigned char>(user.lastActive[end]) & 0xC0) == 0x80)
            ++end;
    }
    return user.lastActive.substr(0, end);
}

int32_t ActionMask(const TTechUser& user, const std::string& ownName) {
    // Bit n stands for action n of TAccountAction. An unlocked technician without a second factor,
    // other than the own account, gets bits 0, 1, 4 and 5, which is 51.
    int32_t mask = 1 << uaPasswordRole;
    if (!IsAdmin(user)) mask |= 1 << uaRights;
    if (user.tfa) mask |= 1 << uaResetFactor;
    if (user.locked) mask |= 1 << uaUnlock;
    mask |= 1 << uaClientPackage;
    if (!EqualsNoCase(user.name, ownName)) mask |= 1 << uaDelete;
    return mask;
}

}  // namespace

std::string AccountsFingerprint(const std::string& ownRole, const TTechUserArray& users) {
    std::string key = ownRole;
    for (const TTechUser& u : users) {
        // The control characters keep neighbouring values apart, so "ab" with "c" differs from "a"
        // with "bc".
        key += '\x1f' + u.name + '\x1e' + u.role + '\x1e' + u.pwChanged + '\x1e';
        key += std::string{u.tfa ? '1' : '0', u.locked ? '1' : '0', u.online ? '1' : '0'};
        key += '\x1e' + u.lastActive + '\x1e' + std::to_string(u.cred) + '\x1e' + std::to_string(u.cfgedit);
    }
    return key;
}

TGridRows AccountRows(const TTechUserArray& users, const std::string& ownName) {
    TGridRows rows;
    for (const TTechUser& u : users) {
        const bool admin = IsAdmin(u);
        rows.texts.push_back({u.name, admin ? "Administrator" : "Techniker", CredentialsText(u),
                              admin || u.cfgedit != 0 ? "ändern" : "kein Zugriff",
                              u.tfa ? "eingerichtet" : "–", u.locked ? "gesperrt" : "aktiv",
                              LastActiveText(u), u.pwChanged, u.created, ""});
        // Slots not set below stay default-constructed, that is invalid, colours.
        std::vector<QColor> colors(ucColumnCount);
        if (admin) colors[ucRole] = kAdminColor;
        if (!admin && u.cred == 0) colors[ucCredentials] = kGrey;
        if (!admin && u.cfgedit == 0) colors[ucAppSettings] = kGrey;
        colors[ucSecondFactor] = u.tfa ? kGreen : kGrey;
        if (u.locked) colors[ucStatus] = kRed;
        if (u.online)
            colors[ucLastActive] = kGreen;
        else if (u.lastActive.empty())
            colors[ucLastActive] = kGrey;
        rows.colors.push_back(std::move(colors));
        rows.actions.push_back(ActionMask(u, ownName));
    }
    return rows;
}

}  // namespace kvn
