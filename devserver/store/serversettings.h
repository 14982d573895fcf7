#pragma once

#include <mutex>
#include <string>

namespace kvn::dev {

// What the administrators set for the server as a whole.
struct TServerSettings {
    std::string techUrl;        // the address pushed to the clients; empty: none
    std::string serverNameOwn;  // the display name entered; empty: the default name
    std::string serverLang = "de";
    int custlogDays = 90;  // days the customer log is kept; 0: for good
};

// The server settings, kept in a JSON file in the data folder. Reads and changes are safe from
// any thread; a change is in effect only once its file is written.
class TServerSettingsStore {
  public:
    explicit TServerSettingsStore(std::string path) : path_(std::move(path)) {}

    // Reads the file; a missing one gives the defaults. False with an English error when the file
    // is broken (it is not overwritten then).
    bool Load(std::string& error);
    TServerSettings Get() const;

    // Each checks its value (trimmed where it is a text) and saves it; false with a German reason.
    bool SetTechUrl(const std::string& url, std::string& error);
    bool SetServerLang(const std::string& lang, std::string& error);
    bool SetServerNameOwn(const std::string& name, std::string& error);
    bool SetCustlogDays(int days, std::string& error);

    static constexpr size_t kMaxNameChars = 60;
    static constexpr int kMaxCustlogDays = 3650;

  private:
    // Applies change to a copy, writes it and then makes it the current settings.
    template <typename TChange>
    bool Save(TChange change, std::string& error);

    const std::string path_;
    std::mutex writeLock_;  // one writer at a time; readers never wait for the file
    mutable std::mutex lock_;
    TServerSettings settings_;
};

}  // namespace kvn::dev
