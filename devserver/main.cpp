// kvn-devserver: the stand-in KVN-Server for the demo, the tests and the benchmarks.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "devserver/core/control.h"
#include "devserver/core/options.h"
#include "devserver/core/server.h"
#include "platform/thread.h"

int main(int argc, char** argv) {
    using namespace kvn::dev;
    TDevOptions options;
    bool help = false;
    std::string error;
    if (!ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, help, error)) {
        std::cerr << "kvn-devserver: " << error << " (see --help)\n";
        return 2;
    }
    if (help) {
        std::cout << HelpText();
        return 0;
    }
    TDevServer server(options, [](const std::string& line) { std::cout << line << std::endl; });
    bool started = false;
    try {
        started = server.Start(error);
    } catch (const std::exception& e) {  // the random source failed while making a key
        error = e.what();
    }
    if (!started) {
        std::cerr << "kvn-devserver: " << error << "\n";
        return 1;
    }
    // Control lines on stdin. The reader may still wait for input when the program ends, so it
    // is not joined; at the end of input it simply stops.
    bool reading = kvn::TKvnThread::StartDetached([&server] {
        TControl control(server);
        std::string line;
        while (std::getline(std::cin, line))
            if (!line.empty()) server.Print(control.Execute(line));
    });
    if (!reading) std::cerr << "kvn-devserver: no control lines on stdin (no thread)\n";
    server.WaitForQuit();
    server.Stop();
    // The stdin reader may still hold the server: leave without destroying it.
    std::cout.flush();
    std::_Exit(0);
}
