#pragma once

#include <QDesktopServices>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <string>

#include "support/tempdir.h"

namespace kvntest {

// A stand-in browser: a script that writes its arguments, one a line, to a file beside it.
class FakeBrowser {
  public:
    FakeBrowser() {
        dir_.Write("browser",
                   "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\"\n"
                   "mv \"$0.tmp\" \"$0.args\"\n");
        std::filesystem::permissions(Path(), std::filesystem::perms::owner_all);
    }
    std::string Path() const { return dir_.File("browser"); }
    // Forgets the arguments of the last start.
    void Reset() const { std::filesystem::remove(Path() + ".args"); }
    // The arguments of its start, once it ran (empty when it did not within 10 s).
    QStringList WaitForArguments() const {
        const QString file = QString::fromStdString(Path() + ".args");
        if (!QTest::qWaitFor([&] { return QFile::exists(file); }, 10000)) return {};
        return QString::fromStdString(dir_.Read("browser.args")).split('\n', Qt::SkipEmptyParts);
    }

  private:
    TempDir dir_;
};

// Catches the URLs the program hands the default URL handler, instead of a real browser.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    UrlCatcher() {
        for (const char* scheme : {"http", "https"}) QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
    ~UrlCatcher() override {
        for (const char* scheme : {"http", "https"}) QDesktopServices::unsetUrlHandler(scheme);
    }
    QStringList urls;

  public slots:
    void Open(const QUrl& url) { urls.push_back(url.toString()); }
};

}  // namespace kvntest
