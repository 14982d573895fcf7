#pragma once

#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace kvn {

// SHA-256 over bytes that arrive in pieces (files read a buffer at a time).
class TSha256Stream {
  public:
    TSha256Stream();
    ~TSha256Stream();
    TSha256Stream(const TSha256Stream&) = delete;
    TSha256Stream& operator=(const TSha256Stream&) = delete;

    void Add(std::string_view bytes);
    // The digest of everything added, as 64 lowercase hex characters; the stream starts over.
    std::string FinishHex();

  private:
    struct TFree {
        void operator()(evp_md_ctx_st* ctx) const;
    };
    std::unique_ptr<evp_md_ctx_st, TFree> ctx_;
};

}  // namespace kvn
