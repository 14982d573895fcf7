/*
 * Judges from an update note's text and the time since it was first seen whether the update still
 * counts as running.
 */
#include "clientform/customers/appupdatenotes.h"

#include "kvnui/kvngriddata.h"

namespace kvn {

bool TAppUpdateNotes::SaysRunning(const std::string& updnote) {
    return updnote.starts_with("an die App gesendet") || updnote.starts_with("Update gestartet") ||
           updnote.find("startet neu") != std::string::npos;
}

bool TAppUpdateNotes::IsAppUpdating(const std::string& customer, const std::string& updnote, int64_t nowMs) {
    if (!SaysRunning(updnote)) {
        if (!seen_.empty()) seen_.erase(SortKey(customer));
        return false;
    }
    const std::string key = SortKey(customer);
    auto [it, added] = seen_.try_emplace(key, TSeen{updnote, nowMs});
    // A changed note restarts the clock: seen at 0 and changed at 400000, it counts as running up
    // to 999999.
    if (!added && it->second.note != updnote) it->second = {updnote, nowMs};
    return nowMs - it->second.sinceMs < kRunningMs;
}

}  // namespace kvn
