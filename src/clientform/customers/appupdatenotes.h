#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kvn {

// Remembers when each customer's running-update note was first seen, so that a note the app never
// replaces (the app died during the update) stops showing as running after ten minutes.
class TAppUpdateNotes {
  public:
    static constexpr int64_t kRunningMs = 600000;

    // The note says an update runs and it appeared or changed less than ten minutes ago.
    bool IsAppUpdating(const std::string& customer, const std::string& updnote, int64_t nowMs);

    // The server's texts for an update on its way (compared untranslated).
    static bool SaysRunning(const std::string& updnote);

  private:
    struct TSeen {
        std::string note;
        int64_t sinceMs = 0;
    };
    std::map<std::string, TSeen> seen_;  // by lower-cased customer name
};

}  // namespace kvn
