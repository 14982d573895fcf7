// Seal + open of "D" frames with 12,000 data bytes, one at a time and in runs of sixteen (as
// kvn-devserver sends what one read of a service brings and the client's reader opens what one
// receive brings), beside raw AES-256-CTR + HMAC-SHA-256 over the same bytes (encrypt and MAC to
// send, MAC and decrypt to receive). Prints all three and the ratios. Then the receiving side alone
// in CPU seconds per GiB of tunnel bytes, as a download costs the client: opening runs of frames,
// beside ssh's cipher (ChaCha20-Poly1305 over 32 KiB packets) and the TLS layer under wss
// (AES-GCM over the 16 KiB records that carry the frames' Base64 text, a third more bytes).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kvncryptb/random.h"
#include "kvncryptb/securechannel.h"

namespace {

constexpr size_t kChunk = 12000;

// Fills the chunk with a fixed pattern, so each run works on the same bytes. The cast keeps the
// low eight bits: i = 1 gives 148, and i = 2 gives 279, stored as 23. As 131 is odd, the pattern
// repeats only after 256 bytes.
std::string Chunk() {
    std::string data(kChunk, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + 17);
    return data;
}

void ChannelSealOpen(benchmark::State& state) {
    const std::string secret = kvn::RandomHex(32), clientPub = kvn::RandomHex(32),
                      serverPub = kvn::RandomHex(32);
    // Both ends take the same secret and public values and differ only in the last argument. They
    // live across all iterations, so their construction stays out of the timing.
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
    // Counts the data bytes once per iteration although they are both sealed and opened, and
    // leaves the frame's extra text out. RawCtrHmac counts the same way, which is what makes the
    // ratios in main comparable.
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
    // Holds offsets instead of views because batch may move its storage while frames are still
    // being appended to it.
    std::vector<size_t> starts;
    std::vector<std::string_view> frames;
    size_t opened = 0;
    for (auto _ : state) {
        // Clearing instead of building new containers lets later iterations reuse the storage the
        // first one grew.
        batch.clear();
        starts.clear();
        sender.SealDataFrames(42, data, kChunk, batch,
                              [&](std::string& out, size_t) { starts.push_back(out.size()); });
        frames.clear();
        // A frame reaches from its own start to the next one, and the last frame to the end of the
        // batch. With starts 0 and 100 and a batch of 200 characters, the views cover 0 to 99 and
        // 100 to 199. They are taken only after sealing has finished, and hold until the batch is
        // cleared again.
        for (size_t i = 0; i < starts.size(); ++i)
            frames.push_back(std::string_view(batch).substr(
                starts[i], (i + 1 < starts.size() ? starts[i + 1] : batch.size()) - starts[i]));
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
    EVP_EncryptInit_ex(enc, EVP_aes_256_ctr(), nullptr, key, nullptr);
    // CTR mode decrypts by XORing the same key stream again, so the receiving context is set up
    // for encryption too.
    EVP_EncryptInit_ex(dec, EVP_aes_256_ctr(), nullptr, key, nullptr);
    EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    // A writable array, because the OSSL_PARAM constructor takes a non-const char pointer. The
    // length 0 passed with it makes OpenSSL measure the string itself.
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
        // A chunk spans 750 AES blocks, which count up in the last two bytes of the IV only. A
        // step in byte 11 therefore gives a key stream that does not overlap the one of the
        // iteration before.
        ++iv[11];
        // With cipher and key null, only the IV is replaced and the expanded key stays. The MAC
        // calls with a null key below likewise restart under the key given before the loop.
        EVP_EncryptInit_ex(enc, nullptr, nullptr, nullptr, iv);
        EVP_EncryptUpdate(enc, cipher.data(), &len, reinterpret_cast<const unsigned char*>(data.data()),
                          kChunk);
        EVP_MAC_init(sendMac, nullptr, 0, nullptr);
        EVP_MAC_update(sendMac, cipher.data(), cipher.size());
        EVP_MAC_final(sendMac, tag, &size, sizeof tag);

        // The receiving half computes its tag over the ciphertext and compares it before it
        // decrypts, so both halves run one MAC pass and one cipher pass over the chunk.
        EVP_MAC_init(receiveMac, nullptr, 0, nullptr);
        EVP_MAC_update(receiveMac, cipher.data(), cipher.size());
        EVP_MAC_final(receiveMac, check, &size, sizeof check);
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

// Opening only: runs of sixteen frames sealed beforehand, opened in order by a receiver that starts
// again (off the clock) when they are used up.
void ChannelOpenRuns(benchmark::State& state) {
    constexpr size_t kRun = 16, kRuns = 64;
    const std::string secret = kvn::RandomHex(32), clientPub = kvn::RandomHex(32),
                      serverPub = kvn::RandomHex(32);
    kvn::TSecureChannel sender(secret, clientPub, serverPub, true);
    std::string data;
    for (size_t i = 0; i < kRun; ++i) data += Chunk();
    // Sized once and never resized, since the views in frames point into these strings. Growing
    // the vector later could move the strings and leave the views dangling.
    std::vector<std::string> batches(kRuns);
    std::vector<std::vector<std::string_view>> frames(kRuns);
    for (size_t r = 0; r < kRuns; ++r) {
        std::vector<size_t> starts;
        sender.SealDataFrames(42, data, kChunk, batches[r],
                              [&](std::string& out, size_t) { starts.push_back(out.size()); });
        for (size_t i = 0; i < starts.size(); ++i)
            frames[r].push_back(
                std::string_view(batches[r])
                    .substr(starts[i],
                            (i + 1 < starts.size() ? starts[i + 1] : batches[r].size()) - starts[i]));
    }
    // Held by pointer so that the loop can replace it with a new receiver.
    auto receiver = std::make_unique<kvn::TSecureChannel>(secret, clientPub, serverPub, false);
    size_t opened = 0, next = 0;
    for (auto _ : state) {
        // After 64 iterations every batch has been opened once. The 65th finds next at 64, builds
        // a receiver with the same secret and keys while the clock stands still, and starts over
        // at batch 0.
        if (next == kRuns) {
            state.PauseTiming();
            receiver = std::make_unique<kvn::TSecureChannel>(secret, clientPub, serverPub, false);
            next = 0;
            state.ResumeTiming();
        }
        if (receiver->OpenDataFrames(
                frames[next++], [&](int32_t, std::string_view bytes) { opened += bytes.size(); }) != kRun)
            state.SkipWithError("frame did not open");
    }
    benchmark::DoNotOptimize(opened);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRun * kChunk));
}

// Decrypting and checking AEAD packets of `packet` bytes under one key, a fresh nonce each.
void AeadOpen(benchmark::State& state, const EVP_CIPHER* cipher, size_t packet) {
    // 32 bytes serve all three ciphers; AES-128 reads only the first 16.
    const unsigned char key[32] = {7, 8, 9};
    unsigned char nonce[12] = {};
    std::vector<unsigned char> plain(packet, 0x5a), sealed(packet), opened(packet);
    unsigned char tag[16];
    int len = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // One packet is sealed here, ahead of the timed loop, and each iteration opens that same
    // packet. The tag can be fetched only after the final call.
    EVP_EncryptInit_ex(ctx, cipher, nullptr, key, nonce);
    EVP_EncryptUpdate(ctx, sealed.data(), &len, plain.data(), static_cast<int>(packet));
    EVP_EncryptFinal_ex(ctx, sealed.data() + len, &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, sizeof tag, tag);
    // Sets cipher and key for decryption once. The call inside the loop passes just the nonce,
    // which resets the state for the next packet without paying for the key setup again.
    EVP_DecryptInit_ex(ctx, cipher, nullptr, key, nullptr);
    for (auto _ : state) {
        EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce);
        EVP_DecryptUpdate(ctx, opened.data(), &len, sealed.data(), static_cast<int>(packet));
        // The expected tag has to be in place before the final call, which returns 1 only if it
        // matches the data just decrypted.
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, sizeof tag, tag);
        if (EVP_DecryptFinal_ex(ctx, opened.data() + len, &len) != 1) state.SkipWithError("tag mismatch");
        benchmark::DoNotOptimize(opened.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packet));
}
void SshChaChaPolyOpen(benchmark::State& state) {
    AeadOpen(state, EVP_chacha20_poly1305(), 32768);
}
void TlsAes256GcmOpen(benchmark::State& state) {
    AeadOpen(state, EVP_aes_256_gcm(), 16384);
}
void TlsAes128GcmOpen(benchmark::State& state) {
    AeadOpen(state, EVP_aes_128_gcm(), 16384);
}

// The function names registered here are the keys under which TThroughput stores the rates and
// main looks them up. After a rename on one side only, the lookup yields 0.
BENCHMARK(ChannelSealOpen);
BENCHMARK(ChannelSealOpenRuns);
BENCHMARK(RawCtrHmac);
BENCHMARK(ChannelOpenRuns);
BENCHMARK(SshChaChaPolyOpen);
BENCHMARK(TlsAes256GcmOpen);
BENCHMARK(TlsAes128GcmOpen);

// Keeps the throughput of each benchmark: the median when repeated, else the single run.
class TThroughput : public benchmark::ConsoleReporter {
  public:
    // Prints the usual console output first, then picks out the rates. With three repetitions at
    // 900, 1100 and 1000 MB/s, singles_ keeps the last one, 1000, while medians_ takes the median
    // aggregate, which MBps prefers.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // SetBytesProcessed creates this counter. None of these benchmarks asks for real time,
            // so it is a rate per CPU second, which perGib relies on. Runs without the counter are
            // passed over.
            const auto rate = run.counters.find("bytes_per_second");
            if (rate == run.counters.end()) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && !medians_.count(run.run_name.function_name)))
                (median ? medians_ : singles_)[run.run_name.function_name] = rate->second.value / 1e6;
        }
    }
    // Answers 0 for a benchmark that left no rate, for example one excluded by a filter, so
    // callers test for that before they divide.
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
    // The reporter has its rates only once this returns, so the lookups must follow it.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double channel = reporter.MBps("ChannelSealOpen"), runs = reporter.MBps("ChannelSealOpenRuns"),
                 raw = reporter.MBps("RawCtrHmac");
    std::printf("\n12,000-byte \"D\" frames, seal + open:\n");
    std::printf("  channel, one at a time   %9.1f MB/s\n", channel);
    std::printf("  channel, runs of 16      %9.1f MB/s\n", runs);
    std::printf("  raw AES-CTR + HMAC       %9.1f MB/s\n", raw);
    // Cost is the inverse of throughput, hence raw divided by channel: 3000 MB/s raw against 2000
    // MB/s through the channel prints 1.50.
    if (channel > 0) std::printf("  channel cost / raw cost  %9.2f (goal: at most 2.00)\n", raw / channel);
    if (runs > 0) std::printf("  runs: cost / raw cost    %9.2f\n", raw / runs);
    // CPU seconds per GiB of tunnel bytes: one GiB of frames carries 4/3 GiB of Base64 text.
    const auto perGib = [&](const char* name, double wireBytesPerByte) {
        const double rate = reporter.MBps(name);
        // Turns MB/s back into bytes per second and divides a GiB by it: at 1000 MB/s and a factor
        // of 1 the result is about 1.074 s.
        return rate > 0 ? 1073741824.0 * wireBytesPerByte / (rate * 1e6) : 0.0;
    };
    // Wire characters per data byte. The integer division rounds up to whole Base64 groups: 12,004
    // bytes make 4,002 groups or 16,008 characters, and with the 33 outside the Base64 that is
    // 16,041 / 12,000, about 1.337. The cast comes last so that this rounding stays intact.
    const double frameText = (1 + 32 + (4 + kChunk + 2) / 3 * 4) / static_cast<double>(kChunk);
    std::printf("\nReceiving, CPU s per GiB of tunnel bytes (one core):\n");
    std::printf("  channel, opening runs of 16   %6.3f\n", perGib("ChannelOpenRuns", 1));
    std::printf("  ssh: ChaCha20-Poly1305        %6.3f\n", perGib("SshChaChaPolyOpen", 1));
    // This figure covers the TLS layer alone. The frames inside still have to be opened, so the
    // channel's own line above is to be added.
    std::printf("  wss: TLS AES-256-GCM          %6.3f (+ the channel)\n",
                perGib("TlsAes256GcmOpen", frameText));
    std::printf("  wss: TLS AES-128-GCM          %6.3f (+ the channel)\n",
                perGib("TlsAes128GcmOpen", frameText));
    benchmark::Shutdown();
    return 0;
}
