// Seal + open of "D" frames with 12,000 data bytes, one at a time and in runs of sixteen (as
// kvn-devserver sends what one read of a service brings and the client's reader opens what one
// receive brings), beside raw AES-256-CTR + HMAC-SHA-256 over the same bytes (encrypt and MAC to
// send, MAC and decrypt to receive). Prints all three and the ratios.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "kvncryptb/random.h"
#include "kvncryptb/securechannel.h"

namespace {

// Also the frame size given to SealDataFrames: 16 * 12,000 = 192,000 bytes must split into sixteen
// frames.
constexpr size_t kChunk = 12000;

// A fixed pattern, so all three benchmarks work on the same bytes: byte 0 is 17, byte 1 is 148,
// byte 2 is 279 - 256 = 23.
std::string Chunk() {
    std::string data(kChunk, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + 17);
    return data;
}

void ChannelSealOpen(benchmark::State& state) {
    const std::string secret = kvn::RandomHex(32), clientPub = kvn::RandomHex(32),
                      serverPub = kvn::RandomHex(32);
    // Both ends get the same secret and public values in the same order; only the last argument
    // tells the two sides apart.
    kvn::TSecureChannel sender(secret, clientPub, serverPub, true);
    kvn::TSecureChannel receiver(secret, clientPub, serverPub, false);
    const std::string data = Chunk();
    std::string_view out;
    int32_t sid = 0;
    for (auto _ : state) {
        const std::string frame = sender.SealData(42, data);
        if (!receiver.OpenData(frame, sid, out)) state.SkipWithError("frame did not open");
        benchmark::DoNotOptimize(out.data());
    }
    // This makes the library report bytes_per_second, the counter TThroughput reads. Each data
    // byte counts once, although it is both sealed and opened.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChunk));
}

void ChannelSealOpenRuns(benchmark::State& state) {
    constexpr size_t kRun = 16;
    const std::string secret = kvn::RandomHex(32), clientPub = kvn::RandomHex(32),
                      serverPub = kvn::RandomHex(32);
    kvn::TSecureChannel sender(secret, clientPub, serverPub, true);
    kvn::TSecureChannel receiver(secret, clientPub, serverPub, false);
    std::string data;
    for (size_t i = 0; i < kRun; ++i) data += Chunk();
    std::string batch;
    std::vector<size_t> starts;
    std::vector<std::string_view> frames;
    size_t opened = 0;
    for (auto _ : state) {
        // Offsets left from the previous iteration would point into old frames, so batch and
        // starts are emptied together.
        batch.clear();
        starts.clear();
        // The callback notes the length of the output each time it is called; the loop below takes
        // these offsets as the frame starts.
        sender.SealDataFrames(42, data, kChunk, batch,
                              [&](std::string& out, size_t) { starts.push_back(out.size()); });
        frames.clear();
        // Frame i ends where frame i + 1 starts, and the last one ends with the batch. The views
        // are cut only after sealing is done, because a growing batch could move its bytes and
        // leave them dangling.
        for (size_t i = 0; i < starts.size(); ++i)
            frames.push_back(std::string_view(batch).substr(
                starts[i], (i + 1 < starts.size() ? starts[i + 1] : batch.size()) - starts[i]));
        // The result must be sixteen, so a run that opens only in part counts as an error too.
        if (receiver.OpenDataFrames(frames,
                                    [&](int32_t, std::string_view bytes) { opened += bytes.size(); }) != kRun)
            state.SkipWithError("frame did not open");
    }
    benchmark::DoNotOptimize(opened);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRun * kChunk));
}

// Both directions with their keys set up once, as the channel does.
void RawCtrHmac(benchmark::State& state) {
    const unsigned char key[32] = {1, 2, 3}, macKey[32] = {4, 5, 6};
    unsigned char iv[16] = {};
    EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
    // Cipher and key are set here without an IV; the loop then passes only the IV, which keeps the
    // key setup out of the timing.
    EVP_EncryptInit_ex(enc, EVP_aes_256_ctr(), nullptr, key, nullptr);
    // CTR mode XORs the data with a key stream, so the encrypt calls also decrypt when key and IV
    // are the same.
    EVP_EncryptInit_ex(dec, EVP_aes_256_ctr(), nullptr, key, nullptr);
    EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_END};
    EVP_MAC_CTX* sendMac = EVP_MAC_CTX_new(hmac);
    EVP_MAC_CTX* receiveMac = EVP_MAC_CTX_new(hmac);
    EVP_MAC_init(sendMac, macKey, sizeof macKey, params);
    EVP_MAC_init(receiveMac, macKey, sizeof macKey, params);

    const std::string data = Chunk();
    std::vector<unsigned char> cipher(kChunk), plain(kChunk);
    unsigned char tag[32], check[32];
    size_t size = 0;
    int len = 0;
    for (auto _ : state) {
        // Both directions use this IV. The change is in byte 11, clear of the block counter at the
        // end: 12,000 bytes are 750 blocks, which reach only the last two bytes.
        ++iv[11];
        EVP_EncryptInit_ex(enc, nullptr, nullptr, nullptr, iv);
        EVP_EncryptUpdate(enc, cipher.data(), &len, reinterpret_cast<const unsigned char*>(data.data()),
                          kChunk);
        // A null key restarts the MAC for a new message with the key set before the loop.
        EVP_MAC_init(sendMac, nullptr, 0, nullptr);
        EVP_MAC_update(sendMac, cipher.data(), cipher.size());
        EVP_MAC_final(sendMac, tag, &size, sizeof tag);

        EVP_MAC_init(receiveMac, nullptr, 0, nullptr);
        EVP_MAC_update(receiveMac, cipher.data(), cipher.size());
        EVP_MAC_final(receiveMac, check, &size, sizeof check);
        // The tag covers the ciphertext, so it can be compared before anything is decrypted.
        // CRYPTO_memcmp takes the same time wherever the tags differ.
        if (CRYPTO_memcmp(tag, check, sizeof tag) != 0) state.SkipWithError("tag mismatch");
        EVP_EncryptInit_ex(dec, nullptr, nullptr, nullptr, iv);
        EVP_EncryptUpdate(dec, plain.data(), &len, cipher.data(), kChunk);
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kChunk));
    EVP_MAC_CTX_free(sendMac);
    EVP_MAC_CTX_free(receiveMac);
    EVP_MAC_free(hmac);
    EVP_CIPHER_CTX_free(enc);
    EVP_CIPHER_CTX_free(dec);
}

BENCHMARK(ChannelSealOpen);
BENCHMARK(ChannelSealOpenRuns);
BENCHMARK(RawCtrHmac);

// Keeps the throughput of each benchmark: the median when repeated, else the single run.
class TThroughput : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The base class still prints the usual table; the rest only collects figures.
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            if (rate == run.counters.end()) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // Repetitions and their median share the function name as key. A single run is stored
            // only while no median is known, and later ones overwrite earlier ones. The rate is
            // kept in millions of bytes per second.
            if (median || (run.run_type == Run::RT_Iteration && !medians_.count(run.run_name.function_name)))
                (median ? medians_ : singles_)[run.run_name.function_name] = rate->second.value / 1e6;
        }
    }
    // Gives 0 for a benchmark that did not run, for example because a filter left it out; main
    // then skips the ratio that would divide by it.
    double MBps(const std::string& name) const {
        const auto m = medians_.find(name);
        if (m != medians_.end()) return m->second;
        const auto s = singles_.find(name);
        return s != singles_.end() ? s->second : 0;
    }

  private:
    std::map<std::string, double> medians_, singles_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TThroughput reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These names must match the functions registered with BENCHMARK, or the figures come back as
    // 0.
    const double channel = reporter.MBps("ChannelSealOpen"), runs = reporter.MBps("ChannelSealOpenRuns"),
                 raw = reporter.MBps("RawCtrHmac");
    std::printf("\n12,000-byte \"D\" frames, seal + open:\n");
    std::printf("  channel, one at a time   %9.1f MB/s\n", channel);
    std::printf("  channel, runs of 16      %9.1f MB/s\n", runs);
    std::printf("  raw AES-CTR + HMAC       %9.1f MB/s\n", raw);
    // Cost is the inverse of throughput, so the raw rate is on top: 3,000 MB/s raw and 1,500 MB/s
    // through the channel give 2.00.
    if (channel > 0) std::printf("  channel cost / raw cost  %9.2f (goal: at most 2.00)\n", raw / channel);
    if (runs > 0) std::printf("  runs: cost / raw cost    %9.2f\n", raw / runs);
    benchmark::Shutdown();
    return 0;
}
