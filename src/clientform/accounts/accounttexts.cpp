/*
 * Adjusts the spelling of policy and login texts and splits secrets into groups, with stateless
 * functions that work on bytes.
 */
#include "clientform/accounts/accounttexts.h"

#include "kvnlang/kvnlang.h"

namespace kvn {

namespace {

// Every occurrence of from replaced by to (from not empty).
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // word cannot loop forever.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

std::string WithSharpS(const std::string& text) {
    return ReplaceAll(text, T("Gross"), T("Groß"));
}

std::string PolicyRuleText(const TPolicy& policy) {
    return WithSharpS(PolicyText(policy));
}

std::string NewPasswordReason(const std::string& why) {
    std::string reason = why;
    if (size_t at = reason.find("aelter"); at != std::string::npos) reason.replace(at, 6, "älter");
    // Translation comes last, so T looks up the corrected spelling.
    return T(ReplaceAll(reason, "Gross", "Groß"));
}

std::string GroupedSecret(const std::string& secret) {
    std::string grouped;
    // The last group may be shorter: "ABCDEFGHIJ" gives "ABCD EFGH IJ".
    for (size_t i = 0; i < secret.size(); i += 4) {
        if (i > 0) grouped += ' ';
        grouped += secret.substr(i, 4);
    }
    return grouped;
}

}  // namespace kvn
