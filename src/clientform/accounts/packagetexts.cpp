/*
 * Builds the texts for a technician's client package purely from its arguments and a few shared
 * constants, without touching a file. PackageIniText checks its input before it writes the
 * settings, and PackageUpdateSection returns a piece that can be appended directly to them. The
 * other functions choose the address, propose the file name and word the closing message.
 */
#include "clientform/accounts/packagetexts.h"

#include <algorithm>
#include <cctype>

#include "clientform/customers/customertexts.h"
#include "kvnlang/kvnlang.h"
#include "kvnupdate/clientversion.h"
#include "techclient/clientsettings.h"

namespace kvn {

namespace {

constexpr char kLineEnd[] = "\r\n";

// The cast matters where char is signed: the UTF-8 bytes of "ü" (0xC3 0xBC) would be negative
// there and count as below 0x20.
bool HasControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

}  // namespace

std::string PackageAddress(const std::string& techUrl, const std::string& loginUrl) {
    return techUrl.empty() ? loginUrl : techUrl;
}

std::string PackageFileName(const std::string& user) {
    return "KVN-Client_" + user + ".zip";
}

bool PackageIniText(const std::string& address, const std::string& user, const std::string& serverKey,
                    std::string& text, std::string& error) {
    // The server key is checked as well, and on failure text keeps its former content.
    if (HasControl(address) || HasControl(user) || HasControl(serverKey)) {
        error = T("Name oder Serveradresse enthalten Steuerzeichen.");
        return false;
    }
    text = std::string("[Server]") + kLineEnd;
    text += "Url=" + address + kLineEnd;
    text += "User=" + user + kLineEnd;
    text += "FirstPort=" + std::to_string(kDefaultFirstPort) + kLineEnd;
    if (!serverKey.empty()) {
        text += kLineEnd;
        text += std::string("[Known]") + kLineEnd;
        // The entry's name is derived from the same address as Url=, so both must come from one
        // value.
        text += KnownKey(address) + "=" + serverKey + kLineEnd;
    }
    return true;
}

std::string PackageUpdateSection(const std::string& publisherKey) {
    // Exactly 64 hex digits in either case, which is 32 bytes; 63 digits or a single "g" give an
    // empty section.
    const bool isKey = publisherKey.size() == 64 &&
                       std::all_of(publisherKey.begin(), publisherKey.end(),
                                   [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
    if (!isKey) return {};
    // The leading line end makes a blank line, because the settings before it already end with
    // one.
    return std::string(kLineEnd) + "[Update]" + kLineEnd + "PublisherKey=" + publisherKey + kLineEnd;
}

// Only the library count goes through FillText. Path, user and address are joined on outside it,
// so a "%d" in one of them stays plain text.
std::string PackageSavedText(const std::string& zipPath, int libraryCount, const std::string& user,
                             const std::string& address) {
    // The shared libraries the client needs come with the system here, so a package without any
    // is the normal case and needs no warning.
    return T("Gespeichert: ") + zipPath + "\r\n\r\n" + T("Inhalt: KVN-Client ") + ClientVersion() +
           FillText(T(" mit %d gemeinsamen Bibliotheken und einer kvnclient.ini für "),
                    {std::to_string(libraryCount)}) +
           user + ":\r\n" + T("    Server:  ") + address + "\r\n" + T("    Benutzername:  ") + user +
           "\r\n\r\n" +
           T("Der Techniker entpackt die ZIP in einen eigenen Ordner und startet kvnclient. Sein Passwort "
             "steht nicht im Paket - ") +
           T("das bekommt er getrennt von dir.");
}

}  // namespace kvn
