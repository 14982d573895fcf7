// The main window logged in to a kvn-devserver process with a large world (2,000 customers with
// three targets each, three quarters of them connected), left alone as a technician leaves it all
// day: this process's CPU time per 10 s and its resident memory. The server runs in its own
// process, so the figures are the client's alone; an idle process's own CPU time barely depends
// on what else the machine does. Goal: at most 50 ms of CPU per 10 s and 60 MB resident.
//
// Usage: idle_bench [--windows N] [--settle S] [--customers N] [--targets N]
//   --windows N    10-second windows measured after settling (default 6); the median is printed
//   --settle S     seconds after the login before the first window (default 15)
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "clientform/login/logindialogs.h"
#include "clientform/window/frmclient.h"
#include "kvnlang/kvnlang.h"
#include "platform/heaptuning.h"
#include "support/devserverprocess.h"
#include "support/tempdir.h"

namespace {

constexpr char kPassword[] = "Bench-Passwort-1";

struct TOptions {
    int windows = 6;
    int settleSeconds = 15;
    int customers = 2000;
    int targets = 3;
};

bool ReadOptions(int argc, char** argv, TOptions& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const int value = std::atoi(argv[i + 1]);
        if (value < 0) return false;
        if (std::strcmp(argv[i], "--windows") == 0)
            options.windows = std::max(1, value);
        else if (std::strcmp(argv[i], "--settle") == 0)
            options.settleSeconds = value;
        else if (std::strcmp(argv[i], "--customers") == 0)
            options.customers = value;
        else if (std::strcmp(argv[i], "--targets") == 0)
            options.targets = value;
        else
            return false;
    }
    return argc % 2 == 1;
}

// User plus system CPU time of this whole process (every thread), in milliseconds, to the
// nanosecond rather than in the 10 ms ticks of /proc.
double ProcessCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return 1000.0 * static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e6;
}

// A line of /proc/self/status in MB ("VmRSS", "VmHWM"); kB there.
double StatusMb(const char* name) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(std::string(name) + ":"))
            return std::stod(line.substr(line.find(':') + 1)) / 1024.0;
    return 0;
}

int Threads() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
    return 0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Trusts the server's key and logs in when the login asks; stops once the window is logged in.
class LoginAnswers : public QObject {
  public:
    LoginAnswers() {
        connect(&timer_, &QTimer::timeout, this, &LoginAnswers::Poll);
        timer_.start(20);
    }
    void Stop() { timer_.stop(); }

  private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == answered_) return;
        answered_ = modal;
        std::fprintf(stderr, "idle_bench: answering %s \"%s\"\n", modal->metaObject()->className(),
                     modal->windowTitle().toStdString().c_str());
        if (auto* login = qobject_cast<kvn::TLoginDialog*>(modal)) {
            login->edtPassword->setText(kPassword);
            Click(modal, "Anmelden");
        } else if (qobject_cast<QMessageBox*>(modal)) {
            Click(modal, "Ja");
        }
    }
    static void Click(QWidget* dialog, const QString& text) {
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == text) return b->click();
    }
    QTimer timer_;
    QWidget* answered_ = nullptr;
};

// Runs the event loop for ms milliseconds, sleeping while there is nothing to do.
void RunEvents(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    TOptions options;
    if (!ReadOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: idle_bench [--windows N] [--settle S] [--customers N] [--targets N]\n");
        return 2;
    }
    kvn::TuneHeapForLongRuns();  // as the program does
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    kvntest::TempDir dir, data, appData;
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(appData.path()));
    dir.Write("world.json", "{\"generate\": {\"customers\": " + std::to_string(options.customers) +
                                ", \"targets\": " + std::to_string(options.targets) + "}}");
    kvntest::DevServerProcess server(KVN_DEVSERVER_EXE, data.path(), "--scenario " + dir.File("world.json"));
    server.Control(R"({"cmd":"account","user":"bench","pass":")" + std::string(kPassword) +
                   R"(","role":"admin"})");
    dir.Write("kvnclient.ini", "[Server]\nUrl=" + server.Url() + "\nUser=bench\n");

    QApplication app(argc, argv);
    kvn::SetLanguage("de");
    LoginAnswers answers;
    kvn::TfrmClient form(dir.path());
    form.show();
    QElapsedTimer waited;
    waited.start();
    while (!form.LoggedIn() && waited.elapsed() < 60000) RunEvents(100);
    answers.Stop();
    if (!form.LoggedIn()) {
        std::fprintf(stderr, "idle_bench: the login did not succeed\n%s", server.Output().c_str());
        return 1;
    }
    RunEvents(options.settleSeconds * 1000);
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // A dialog would stop the refresh ticks: the figures would not be the idle main window's.
        std::fprintf(stderr, "idle_bench: a dialog is open: %s\n",
                     modal->windowTitle().toStdString().c_str());
        return 1;
    }

    std::vector<double> cpu;
    for (int w = 0; w < options.windows; ++w) {
        const double before = ProcessCpuMs();
        RunEvents(10000);
        cpu.push_back(ProcessCpuMs() - before);
        std::printf("window %d: %.1f ms CPU, %.1f MB resident\n", w + 1, cpu.back(), StatusMb("VmRSS"));
        std::fflush(stdout);
    }
    std::printf("idle CPU per 10 s: median %.1f ms (%.2f %% of a core), min %.1f, max %.1f over %d windows\n",
                Median(cpu), Median(cpu) / 100.0, *std::min_element(cpu.begin(), cpu.end()),
                *std::max_element(cpu.begin(), cpu.end()), options.windows);
    std::printf("resident: %.1f MB now, %.1f MB peak; threads: %d\n", StatusMb("VmRSS"), StatusMb("VmHWM"),
                Threads());
    return 0;  // not closed: closing asks about the open dial-in connections
}
