#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kvnupdate/updateoffer.h"

namespace kvn {

class TTechClient;
class TWindowServices;
struct TLocalSettings;

// The client's self-update after a login: when the server offers a newer version, check the offer
// once per version and run, ask, fetch every file that differs into "<file>.neu", swap them in
// (the replaced ones stay as "<file>.alt"), start the new executable and end. Every failure puts
// back what was swapped, removes the ".neu" files and leaves the running client as it was.
// With a trusted publisher key an offer needs the publisher's signature (kvnclient.sig): without a
// valid one it is not offered, and the log panel says why.
class TClientUpdate {
  public:
    // What the update needs from the system; tests put their own program folder and restart in.
    struct THooks {
        std::function<std::string()> ExecutablePath;
        // Starts the executable in folder dir without arguments; false with the system's text.
        std::function<bool(const std::string& exe, const std::string& dir, std::string& error)> Start;
        std::function<void()> Quit;
    };

    // local: the trusted publisher keys come from its settings.
    TClientUpdate(TTechClient& client, TWindowServices& window, const TLocalSettings& local);
    TClientUpdate(const TClientUpdate&) = delete;
    TClientUpdate& operator=(const TClientUpdate&) = delete;

    THooks Hooks;

    // After each login: offers a newer version and installs it when wanted.
    void Check();
    // The download's progress: banner and footer, keep-alive, GUI messages; false to stop.
    bool Progress(int64_t received, int64_t total);
    const std::string& OfferedVersion() const { return offeredVersion_; }

  private:
    struct TItem;
    // Why the offer must not be installed, translated; empty when the publisher signed it.
    std::string SignatureFault(const TUpdateOffer& offer, const std::vector<std::string>& keys);
    // Installs exactly the files of the offer as checked, whatever the server offers meanwhile.
    void Install(const TUpdateOffer& offer);
    // Puts the ".alt" copies of the first count items back, removes the files they added and
    // every ".neu".
    static void Undo(const std::vector<TItem>& items, size_t swapped);
    void Fail(const std::string& pattern, const std::string& error);

    TTechClient& client_;
    TWindowServices& window_;
    const TLocalSettings& local_;
    std::string offeredVersion_;
    std::string checkedOffer_;  // OfferIdentity of the offer asked about or refused in this run
    std::string updateVersion_;
};

}  // namespace kvn
